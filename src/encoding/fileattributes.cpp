#include "fileattributes.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <cerrno>
#include <unistd.h>

namespace {

// Whether an attribute failed for any reason but the process not being
// allowed to read or set it, or the file system not taking it.
struct AttributeErrors
{
    error_context context;
    bool failed;
};

void noteAttributeError(error_context *context, const char *, ...)
{
    switch (errno) {
    case EPERM:
    case EACCES:
    case ENOTSUP:
    case ENODATA:
    case ENOSYS:
        break;
    default:
        reinterpret_cast<AttributeErrors *>(context)->failed = true;
    }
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

// The older file's ACL for the new file, with the owning group's entry no
// wider than the others', set in one step.
bool copyAclNarrowingGroup(int olderFile, int newFile)
{
    acl_t acl = acl_get_fd(olderFile);
    if (acl == nullptr)
        return false;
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
    narrowed = narrowed && acl_set_permset(groupEntry, groupPermissions) == 0 && acl_set_fd(newFile, acl) == 0;
    acl_free(acl);
    return narrowed;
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

    const int extended = acl_extended_fd(olderFile);
    if (extended == 1) {
        // The ACL sets the permission bits of the mode with it; the set-id
        // bits follow, and with them the same mask once more.
        const bool aclCopied = groupKept
            ? perm_copy_fd(path.constData(), olderFile, path.constData(), newFile, nullptr) == 0
            : copyAclNarrowingGroup(olderFile, newFile);
        if (!aclCopied || fchmod(newFile, older.st_mode & 07777) != 0)
            return false;
    } else if (extended < 0 && errno != ENOTSUP && errno != ENOSYS) {
        return false;
    } else {
        mode_t mode = older.st_mode & 07777;
        if (!groupKept)
            mode &= ~(070 & ~((mode & 07) << 3));
        // A file system without permissions keeps its own.
        fchmod(newFile, mode);
    }
    return copyExtendedAttributes(olderFile, newFile, path);
}
