#include "atomicfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// A name that is a link is written through, as opening it for writing
// would: the file that it leads to is replaced, and the link stays.
QString followLinks(const QString &path)
{
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

} // namespace

AtomicFile::AtomicFile(const QString &path)
    : path(path)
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
    const QFileInfo target(followLinks(path));
    name = target.fileName().toUtf8();
    const QByteArray nativePath = target.filePath().toUtf8();
    if (name.isEmpty())
        return false;
    struct stat older;
    const bool exists = stat(nativePath.constData(), &older) == 0;
    if (exists && (!S_ISREG(older.st_mode) || access(nativePath.constData(), W_OK) != 0))
        return false;

    // The folder is held open and the names taken relative to it, so that
    // the new file and the rename stay in the folder whatever its path.
    folder = ::open(target.absolutePath().toUtf8().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    // Until the older file's permissions are copied, nobody else may read it.
    const mode_t mode = exists ? 0600 : 0666;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporaryName = randomTemporaryName();
        descriptor = openat(folder, temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0) {
        temporaryName.clear();
        return false;
    }
    // A file system without permissions keeps its own.
    if (exists)
        fchmod(descriptor, older.st_mode & 07777);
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
    if (descriptor < 0 || failed) {
        discard();
        return false;
    }
    // A file system may report a failed write only when the file is synced
    // or closed; either must come before the file takes the name.
    const bool synced = fdatasync(descriptor) == 0;
    const bool closed = close(descriptor) == 0;
    descriptor = -1;
    if (!synced || !closed || renameat(folder, temporaryName.constData(), folder, name.constData()) != 0) {
        discard();
        return false;
    }
    temporaryName.clear();
    return true;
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
