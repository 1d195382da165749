#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>

// The whole file, or nothing when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file made anew with these bytes; false when anything failed.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush();
}

// The mode that the kernel gives a file made with mode 0666 now.
inline mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Every file, folder and pipe below the folder, hidden ones included, as
// sorted relative paths.
inline QStringList entriesUnder(const QString &root)
{
    QStringList entries;
    QDirIterator iterator(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                          QDirIterator::Subdirectories);
    while (iterator.hasNext())
        entries << QDir(root).relativeFilePath(iterator.next());
    entries.sort();
    return entries;
}

// The same entries on one line, so that a failed comparison names them all.
inline QString entryList(const QString &root)
{
    return entriesUnder(root).join(QStringLiteral(", "));
}

#endif // TESTFILES_H
