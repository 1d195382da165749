/*
 * Sets up FullDisk in one of two ways. One is a small tmpfs mounted over the folder, which
 * leaveRoom fills until just the room is free. The other is a file size limit that leaveRoom only
 * records and beginRun applies to this process. Calls go in order: construct, check isReady, call
 * leaveRoom, then call beginRun and endRun around the writes under test. The destructor ends any
 * run and detaches the mount.
 */
#include "fulldisk.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

FullDisk::FullDisk(const QString &folder, Kind kind)
    : folder(folder)
    , kind(kind)
{
    if (kind == SizeLimit) {
        ready = true;
        return;
    }
    ready = mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                  "size=256k,mode=0700") == 0;
}

FullDisk::~FullDisk()
{
    endRun();
    if (kind == Tmpfs && ready)
        umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

bool FullDisk::holdSpaceOf(const QString &path)
{
    if (kind == SizeLimit)
        return true;
    return link(QFile::encodeName(path).constData(), QFile::encodeName(path + QStringLiteral(".held")).constData()) == 0;
}

bool FullDisk::leaveRoom(qint64 bytes)
{
    room = bytes;
    if (kind == SizeLimit)
        return true;

    const QByteArray name = QFile::encodeName(folder);
    struct statvfs disk;
    if (statvfs(name.constData(), &disk) != 0)
        return false;
    const qint64 page = static_cast<qint64>(disk.f_frsize);
    // Rounds the room up to whole fragments: with 4096-byte fragments, 5000 bytes become 8192, and
    // the filler takes all other free space.
    const qint64 wanted = (bytes + page - 1) / page * page;
    qint64 filler = static_cast<qint64>(disk.f_bavail) * page - wanted;
    if (filler < 0)
        return false;

    // O_EXCL makes a second call fail rather than reuse an earlier filler.
    const int file = open((name + "/filler").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    const QByteArray block(static_cast<int>(page), 'f');
    bool written = true;
    for (; filler > 0 && written; filler -= page)
        written = write(file, block.constData(), static_cast<size_t>(page)) == page;
    close(file);
    // Succeeds only if exactly the rounded room is free afterwards.
    return written && statvfs(name.constData(), &disk) == 0
        && static_cast<qint64>(disk.f_bavail) * page == wanted;
}

void FullDisk::beginRun()
{
    // Also skips when already limited, so savedLimit is never overwritten by the reduced limit.
    if (kind != SizeLimit || room < 0 || limited)
        return;
    if (getrlimit(RLIMIT_FSIZE, &savedLimit) != 0)
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, a write past the limit fails instead of ending the process; only the
    // soft limit changes below.
    sigaction(SIGXFSZ, &ignore, &savedAction);
    rlimit limit = savedLimit;
    limit.rlim_cur = static_cast<rlim_t>(room);
    limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!limited)
        sigaction(SIGXFSZ, &savedAction, nullptr);
}

void FullDisk::endRun()
{
    if (!limited)
        return;
    setrlimit(RLIMIT_FSIZE, &savedLimit);
    sigaction(SIGXFSZ, &savedAction, nullptr);
    limited = false;
}
