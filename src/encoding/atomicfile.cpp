#include "atomicfile.h"
#include "fileattributes.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const int NameAttempts = 100;
// How often the name is looked up again when another program replaced the
// file it led to in the moment between two looks.
const int ReachAttempts = 10;

// Sixteen bytes, within every file system's limit whatever the name it
// stands in for.
QByteArray randomTemporaryName()
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(".lumivane-");
    for (int i = 0; i < 6; ++i)
        name += Letters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof Letters) - 1)];
    return name;
}

// The folder part and the last part of a path, as the kernel splits it:
// the text is not cleaned, since ".." after a link leads where the link
// leads and not back along the text.
bool splitPath(const QByteArray &path, QByteArray *folderPath, QByteArray *lastPart)
{
    const int slash = path.lastIndexOf('/');
    *folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    *lastPart = path.mid(slash + 1);
    return !lastPart->isEmpty() && *lastPart != "." && *lastPart != "..";
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray descriptorLink(int descriptor)
{
    return "/proc/self/fd/" + QByteArray::number(descriptor);
}

// Opens the folder of `path` where it holds `file` under its last part
// itself, not through a link; -1 elsewhere.
int openHoldingFolder(const QByteArray &path, const struct stat &file, QByteArray *lastPart)
{
    QByteArray folderPath;
    if (!splitPath(path, &folderPath, lastPart))
        return -1;
    const int folder = ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat entry;
    if (folder >= 0 && fstatat(folder, lastPart->constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(entry.st_mode) && sameFile(entry, file))
        return folder;
    if (folder >= 0)
        close(folder);
    return -1;
}

struct FolderFlags
{
    bool appendOnly = false;
    bool immutable = false;
};

FolderFlags folderFlags(int folder)
{
    FolderFlags flags;
    const unsigned int asked = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx status;
    if (statx(folder, "", AT_EMPTY_PATH, STATX_TYPE, &status) == 0 && (status.stx_attributes_mask & asked) == asked) {
        flags.appendOnly = status.stx_attributes & STATX_ATTR_APPEND;
        flags.immutable = status.stx_attributes & STATX_ATTR_IMMUTABLE;
        return flags;
    }
    // Where statx does not tell, the flags themselves, which take a folder
    // opened for reading.
    const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    int attributes = 0;
    if (readable >= 0 && ioctl(readable, FS_IOC_GETFLAGS, &attributes) == 0) {
        flags.appendOnly = attributes & FS_APPEND_FL;
        flags.immutable = attributes & FS_IMMUTABLE_FL;
    }
    if (readable >= 0)
        close(readable);
    return flags;
}

} // namespace

AtomicFile::AtomicFile(const QString &path)
    : path(path.toUtf8())
{
}

AtomicFile::~AtomicFile()
{
    discard();
    forgetReach();
}

bool AtomicFile::open()
{
    if (path.isEmpty())
        return false;
    for (int attempt = 0; attempt < ReachAttempts; ++attempt) {
        const Reach reach = findFolder();
        if (reach == Reach::Found) {
            const bool created = createFile();
            close(olderFile);
            olderFile = -1;
            return created;
        }
        forgetReach();
        if (reach == Reach::Refused)
            return false;
    }
    return false;
}

// Finds what opening the name for writing reaches, as the kernel reaches
// it, and the folder that holds it. An existing file is opened for writing
// too, though nothing is written through that open: only such an open meets
// every rule that may forbid writing it, such as that against another
// user's file in a shared folder. That open is kept to read the file's ACL
// and attributes.
AtomicFile::Reach AtomicFile::findFolder()
{
    const int reached = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (reached < 0) {
        struct stat entry;
        // A link that leads nowhere would have the kernel create the file
        // it names; that file's folder can't be known without following
        // the link here, so it is refused.
        if (errno != ENOENT || fstatat(AT_FDCWD, path.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
            return Reach::Refused;
        QByteArray folderPath;
        if (!splitPath(path, &folderPath, &name))
            return Reach::Refused;
        folder = ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return folder >= 0 ? Reach::Found : Reach::Refused;
    }
    struct stat reachedStatus;
    const bool regular = fstat(reached, &reachedStatus) == 0 && S_ISREG(reachedStatus.st_mode);
    // Folders, pipes and devices are left alone; a pipe would block the open.
    if (!regular) {
        close(reached);
        return Reach::Refused;
    }
    olderFile = ::open(path.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    // Held until now, the file first reached keeps its inode number from a
    // file that the second open may have made.
    close(reached);
    if (olderFile < 0 || fstat(olderFile, &older) != 0 || !S_ISREG(older.st_mode))
        return Reach::Refused;
    replacing = true;
    // The name itself holds the file, or the kernel tells where the links
    // led; either way the folder must really hold that file.
    folder = openHoldingFolder(path, older, &name);
    if (folder < 0) {
        char target[4096];
        const ssize_t length = readlink(descriptorLink(olderFile).constData(), target, sizeof target);
        if (length > 0 && length < static_cast<ssize_t>(sizeof target))
            folder = openHoldingFolder(QByteArray(target, static_cast<int>(length)), older, &name);
    }
    if (folder >= 0 && sameFile(older, reachedStatus))
        return Reach::Found;
    if (folder >= 0) {
        // Another program removed the file between the two opens, and the
        // second made a new one, or renamed another over it: the name is
        // looked up again, without the empty file that this open made.
        removeFileOpenMade();
        return Reach::Moved;
    }
    // Another program removed the file, or renamed another over it, after
    // the open reached it: the name leads elsewhere now.
    struct stat now;
    const bool moved = stat(path.constData(), &now) == 0 ? !sameFile(now, older) : errno == ENOENT;
    return moved ? Reach::Moved : Reach::Refused;
}

// Only a file that can be nobody's but this open's: the one that the name
// still holds, empty and the process's own.
void AtomicFile::removeFileOpenMade()
{
    struct stat entry;
    if (fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(entry, older)
        && entry.st_size == 0 && entry.st_uid == geteuid())
        unlinkat(folder, name.constData(), 0);
}

void AtomicFile::forgetReach()
{
    if (folder >= 0)
        close(folder);
    if (olderFile >= 0)
        close(olderFile);
    folder = -1;
    olderFile = -1;
    name.clear();
    older = {};
    replacing = false;
}

bool AtomicFile::createFile()
{
    // Where no entry can be removed or replaced, neither can the older file,
    // and a short name of the writer's could never be removed again.
    const FolderFlags flags = folderFlags(folder);
    if (flags.immutable || (flags.appendOnly && replacing))
        return false;
    // Until what the older file carries is copied, nobody else may read the
    // new one.
    const mode_t mode = replacing ? 0600 : 0666;
    descriptor = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (descriptor >= 0) {
        // The unnamed file is named later through its link in /proc; without
        // that link it could never be named.
        struct stat created;
        struct stat linked;
        unnamed = fstat(descriptor, &created) == 0
            && stat(descriptorLink(descriptor).constData(), &linked) == 0 && sameFile(created, linked);
        if (!unnamed) {
            close(descriptor);
            descriptor = -1;
        }
    }
    if (!unnamed && flags.appendOnly)
        return false;
    for (int attempt = 0; attempt < NameAttempts && descriptor < 0; ++attempt) {
        temporaryName = randomTemporaryName();
        descriptor = openat(folder, temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0) {
        temporaryName.clear();
        return false;
    }
    if (replacing && !copyFileAttributes(olderFile, older, descriptor, path)) {
        discard();
        return false;
    }
    return true;
}

bool AtomicFile::write(const char *data, qint64 size)
{
    while (!failed && size > 0) {
        const ssize_t step = ::write(descriptor, data, static_cast<size_t>(size));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            failed = true;
        } else {
            data += step;
            size -= step;
        }
    }
    return !failed;
}

bool AtomicFile::commit()
{
    // A file system may report a failed write only when the file is synced
    // or closed; the sync comes before the file has any name.
    if (descriptor < 0 || failed || fdatasync(descriptor) != 0) {
        discard();
        return false;
    }
    if (unnamed && !replacing)
        return nameUnnamedFile();
    if (unnamed && !linkUnderTemporaryName()) {
        discard();
        return false;
    }
    const bool closed = close(descriptor) == 0;
    descriptor = -1;
    const bool named = closed
        && (replacing ? renameat(folder, temporaryName.constData(), folder, name.constData()) == 0 : takeFreeName());
    if (!named) {
        discard();
        return false;
    }
    temporaryName.clear();
    return true;
}

// No older file: the new one takes the name itself, and fails where
// anything took the name meanwhile.
bool AtomicFile::nameUnnamedFile()
{
    const bool linked = linkat(AT_FDCWD, descriptorLink(descriptor).constData(), folder, name.constData(),
                               AT_SYMLINK_FOLLOW) == 0;
    const bool closed = close(descriptor) == 0;
    descriptor = -1;
    if (linked && !closed)
        unlinkat(folder, name.constData(), 0);
    return linked && closed;
}

bool AtomicFile::linkUnderTemporaryName()
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        temporaryName = randomTemporaryName();
        if (linkat(AT_FDCWD, descriptorLink(descriptor).constData(), folder, temporaryName.constData(),
                   AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    temporaryName.clear();
    return false;
}

// The name was free when the file was opened: it gets the new file only
// while it still is, as an unnamed file gets it.
bool AtomicFile::takeFreeName()
{
    if (renameat2(folder, temporaryName.constData(), folder, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that can't rename without replacing may link: a second
    // name, which fails where the name is taken, then the short one gone.
    if (linkat(folder, temporaryName.constData(), folder, name.constData(), 0) == 0) {
        unlinkat(folder, temporaryName.constData(), 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Neither: an empty file of the writer's own holds the name until the
    // new file is renamed over it.
    const int placeholder = openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0)
        return false;
    struct stat held;
    const bool heldKnown = fstat(placeholder, &held) == 0;
    close(placeholder);
    if (renameat(folder, temporaryName.constData(), folder, name.constData()) == 0)
        return true;
    struct stat entry;
    if (heldKnown && fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(entry, held))
        unlinkat(folder, name.constData(), 0);
    return false;
}

void AtomicFile::discard()
{
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    if (!temporaryName.isEmpty()) {
        unlinkat(folder, temporaryName.constData(), 0);
        temporaryName.clear();
    }
}
