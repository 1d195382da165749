#include "atomicfile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int NameAttempts = 100;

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

} // namespace

AtomicFile::AtomicFile(const QString &path)
    : path(path.toUtf8())
{
}

AtomicFile::~AtomicFile()
{
    discard();
    if (folder >= 0)
        close(folder);
}

bool AtomicFile::open()
{
    return !path.isEmpty() && findFolder() && createFile();
}

// Finds what opening the name for writing reaches, as the kernel reaches
// it, and the folder that holds it. An existing file is opened for writing
// too, though nothing is written through that open: only such an open meets
// every rule that may forbid writing it, such as that against another
// user's file in a shared folder.
bool AtomicFile::findFolder()
{
    const int reached = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (reached < 0) {
        struct stat entry;
        // A link that leads nowhere would have the kernel create the file
        // it names; that file's folder can't be known without following
        // the link here, so it is refused.
        if (errno != ENOENT || fstatat(AT_FDCWD, path.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
            return false;
        QByteArray folderPath;
        if (!splitPath(path, &folderPath, &name))
            return false;
        folder = ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return folder >= 0;
    }
    struct stat reachedStatus;
    const bool regular = fstat(reached, &reachedStatus) == 0 && S_ISREG(reachedStatus.st_mode);
    close(reached);
    // Folders, pipes and devices are left alone; a pipe would block the open.
    if (!regular)
        return false;
    const int writable = ::open(path.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (writable < 0)
        return false;
    if (fstat(writable, &older) == 0 && S_ISREG(older.st_mode) && older.st_nlink > 0) {
        // The name itself holds the file, or the kernel tells where the
        // links led; either way the folder must really hold that file.
        folder = openHoldingFolder(path, older, &name);
        if (folder < 0) {
            char target[4096];
            const ssize_t length = readlink(descriptorLink(writable).constData(), target, sizeof target);
            if (length > 0 && length < static_cast<ssize_t>(sizeof target))
                folder = openHoldingFolder(QByteArray(target, static_cast<int>(length)), older, &name);
        }
    }
    close(writable);
    replacing = true;
    return folder >= 0;
}

bool AtomicFile::createFile()
{
    // Until the older file's owner and permissions are copied, nobody else
    // may read the new one.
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
    if (replacing) {
        // Where the process may not give the file away, it may still keep
        // the group; where it may do neither, the file stays its own. The
        // owner comes first, since changing it clears the set-id bits.
        if (fchown(descriptor, older.st_uid, older.st_gid) != 0)
            fchown(descriptor, static_cast<uid_t>(-1), older.st_gid);
        // A file system without permissions keeps its own.
        fchmod(descriptor, older.st_mode & 07777);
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
    if (!closed || renameat(folder, temporaryName.constData(), folder, name.constData()) != 0) {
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
