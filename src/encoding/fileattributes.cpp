#include "fileattributes.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <cerrno>
#include <unistd.h>

namespace {

// Whether an attribute failed for any reason but the process not being
// allowed to set that kind of attribute, the file system not taking it, or
// the attribute going away before it was read.
struct AttributeErrors
{
    error_context context;
    bool failed;
};

bool unsupported(int error)
{
    return error == ENOTSUP || error == ENOSYS;
}

// EACCES fails too: a user attribute of a file that the process may write
// but not read could be set, yet can't be carried over.
void noteAttributeError(error_context *context, const char *, ...)
{
    if (errno != EPERM && errno != ENODATA && !unsupported(errno))
        reinterpret_cast<AttributeErrors *>(context)->failed = true;
}

// The attributes that /etc/xattr.conf does not reserve for the permissions
// or leave out. The picture's bytes are written after them, and that write
// drops any capabilities, as it does in every file.
bool copyExtendedAttributes(int olderFile, int newFile, const QByteArray &path)
{
    AttributeErrors errors = { { noteAttributeError, nullptr, nullptr }, false };
    attr_copy_fd(path.constData(), olderFile, path.constData(), newFile, nullptr, &errors.context);
    return !errors.failed;
}

// Takes from the owning group's entry every right that others lack.
bool narrowGroupToOthers(acl_t acl)
{
    acl_entry_t entry;
    acl_entry_t groupEntry = nullptr;
    acl_permset_t groupPermissions = nullptr;
    acl_permset_t otherPermissions = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0)
            continue;
        if (tag == ACL_GROUP_OBJ && acl_get_permset(entry, &groupPermissions) == 0)
            groupEntry = entry;
        else if (tag == ACL_OTHER)
            acl_get_permset(entry, &otherPermissions);
    }
    bool narrowed = groupEntry != nullptr && otherPermissions != nullptr;
    for (const acl_perm_t permission : { ACL_READ, ACL_WRITE, ACL_EXECUTE }) {
        if (narrowed && acl_get_perm(otherPermissions, permission) != 1)
            narrowed = acl_delete_perm(groupPermissions, permission) == 0;
    }
    return narrowed && acl_set_permset(groupEntry, groupPermissions) == 0;
}

enum class AclCopy { Copied, ModeAlone, Failed };

// The older file's access ACL for the new file, set in one step. An older
// file without an ACL of its own needs just its mode, unless the new file
// inherited entries from its folder's default ACL: then it gets the older
// file's minimal ACL, the mode alone, which takes those entries away.
AclCopy copyAcl(int olderFile, int newFile, bool narrowGroup)
{
    const int olderExtended = acl_extended_fd(olderFile);
    if (olderExtended < 0)
        return unsupported(errno) ? AclCopy::ModeAlone : AclCopy::Failed;
    if (olderExtended == 0) {
        const int inherited = acl_extended_fd(newFile);
        if (inherited == 0 || (inherited < 0 && unsupported(errno)))
            return AclCopy::ModeAlone;
        if (inherited < 0)
            return AclCopy::Failed;
    }
    acl_t acl = acl_get_fd(olderFile);
    if (acl == nullptr)
        return AclCopy::Failed;
    const bool copied = (!narrowGroup || narrowGroupToOthers(acl)) && acl_set_fd(newFile, acl) == 0;
    acl_free(acl);
    return copied ? AclCopy::Copied : AclCopy::Failed;
}

// The older file's mode, its group's rights no wider than others' where the
// group is not kept.
mode_t modeFor(const struct stat &older, bool groupKept)
{
    mode_t mode = older.st_mode & 07777;
    if (!groupKept)
        mode &= ~(070 & ~((mode & 07) << 3));
    return mode;
}

} // namespace

bool copyFileAttributes(int olderFile, const struct stat &older, int newFile, const QByteArray &path)
{
    // Where the process may not give the file away it may still keep the
    // group; where it may do neither, the file stays its own. The owner
    // comes first, since changing it clears the set-id bits.
    if (fchown(newFile, older.st_uid, older.st_gid) != 0)
        fchown(newFile, static_cast<uid_t>(-1), older.st_gid);
    struct stat created;
    if (fstat(newFile, &created) != 0)
        return false;
    // A group of the process's own that the older file did not have gets no
    // more than everyone else got.
    const bool groupKept = created.st_gid == older.st_gid;

    // The attributes come before the final mode, as cp -a copies them: only
    // a file that its owner may write takes user attributes, and the older
    // file's mode may not let its owner write. Meanwhile the owner alone may
    // open the new file, whatever its folder's default ACL gave it.
    fchmod(newFile, 0600);
    if (!copyExtendedAttributes(olderFile, newFile, path))
        return false;

    switch (copyAcl(olderFile, newFile, !groupKept)) {
    case AclCopy::Copied:
        // The ACL holds the permission bits; the set-id bits follow.
        if ((older.st_mode & 07000) != 0) {
            struct stat withAcl;
            return fstat(newFile, &withAcl) == 0
                && fchmod(newFile, (withAcl.st_mode & 0777) | (older.st_mode & 07000)) == 0;
        }
        return true;
    case AclCopy::ModeAlone:
        // Also on a file system without ACLs; one without permissions keeps
        // its own.
        fchmod(newFile, modeFor(older, groupKept));
        return true;
    case AclCopy::Failed:
        break;
    }
    return false;
}
