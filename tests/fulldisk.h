#ifndef FULLDISK_H
#define FULLDISK_H

#include <QString>

#include <signal.h>
#include <sys/resource.h>

// A folder on a disk that is full but for a little room, as long as the
// object lives, in one of two ways:
// - a small tmpfs mounted on the folder, really full but for the room
//   (only where the test may mount one, as root);
// - an ordinary folder, where during a run this process may write no file
//   larger than the room: a file size limit, with its signal ignored so that
//   the write fails instead of ending the process.
class FullDisk
{
public:
    enum Kind { Tmpfs, SizeLimit };

    FullDisk(const QString &folder, Kind kind);
    ~FullDisk();

    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // False when a tmpfs cannot be mounted here.
    bool isReady() const { return ready; }

    // Keeps the disk space of `path` taken when the file is replaced, as
    // when another name still holds it; the same file under the name plus
    // ".held". Nothing to do under a size limit.
    bool holdSpaceOf(const QString &path);

    // Fills the disk so that `bytes` more fit: on tmpfs rounded up to whole
    // pages, with a file named "filler"; under a size limit, the limit.
    bool leaveRoom(qint64 bytes);

    // The size limit holds only between these two, so that the test's own
    // files are not cut short.
    void beginRun();
    void endRun();

private:
    QString folder;
    Kind kind;
    bool ready = false;
    qint64 room = -1; // no limit until leaveRoom()
    bool limited = false;
    rlimit savedLimit = {};
    struct sigaction savedAction = {};
};

#endif // FULLDISK_H
