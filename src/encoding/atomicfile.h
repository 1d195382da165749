#ifndef ATOMICFILE_H
#define ATOMICFILE_H

#include <QByteArray>
#include <QString>

// A new file for a name, written beside it under a short name of its own and
// moved over the name only once it is complete and synced. Until then an
// older file of the name stays as it was, and a new file that is not
// committed is removed. The name of its own is short, so that every name
// that can take a file can also have it replaced.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile();

    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the new file. False when the name is held by anything but a
    // regular file, by a file that may not be written, or when its folder
    // takes no new file.
    bool open();
    // False once any write has failed; nothing after it is written.
    bool write(const char *data, qint64 size);
    // Syncs the new file and moves it over the name. False, with the new
    // file removed and the older one untouched, when anything failed.
    bool commit();

private:
    void discard();

    QString path;
    int folder = -1;
    int descriptor = -1;
    QByteArray name;
    QByteArray temporaryName;
    bool failed = false;
};

#endif // ATOMICFILE_H
