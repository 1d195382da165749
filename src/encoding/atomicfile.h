#ifndef ATOMICFILE_H
#define ATOMICFILE_H

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// A new file for a name, given the name only once it is complete and synced.
// Until then an older file of the name stays as it was, and a new file that
// is not committed leaves nothing behind.
//
// The file replaced is the one that the kernel's own open of the name for
// writing reaches, so that links, loops and the system's link protections
// work as they work for any other program; the writer resolves no link
// itself. The new file is made in the folder that holds the file reached,
// unnamed where the file system allows it, so that even a killed process
// leaves no part of it; elsewhere under a short name of its own, which fits
// beside any name that can take a file. It carries the older file's owner,
// extended attributes, ACL and mode before it gets any name, and a name
// that was free when the file was opened is never taken from whoever took
// it meanwhile.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile();

    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the new file. False when opening the name for writing would
    // fail, when it would reach anything but a regular file or nothing at
    // all (a link that leads nowhere), when the folder that would hold the
    // file takes no new file or would keep an older file from being
    // replaced, or when what the older file carries can't be carried over.
    bool open();
    // False once any write has failed; nothing after it is written.
    bool write(const char *data, qint64 size);
    // Syncs the new file and gives it the name. False, with the new file
    // gone and the older one untouched, when anything failed.
    bool commit();

private:
    enum class Reach { Found, Moved, Refused };

    Reach findFolder();
    void removeFileOpenMade();
    void forgetReach();
    bool createFile();
    bool nameUnnamedFile();
    bool linkUnderTemporaryName();
    bool takeFreeName();
    void discard();

    QByteArray path;
    int folder = -1;
    int olderFile = -1;
    int descriptor = -1;
    QByteArray name;
    QByteArray temporaryName;
    struct stat older = {};
    bool replacing = false;
    bool unnamed = false;
    bool failed = false;
};

#endif // ATOMICFILE_H
