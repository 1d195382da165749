#ifndef GLDRIVER_H
#define GLDRIVER_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

// The files of the system's OpenGL driver that a process has mapped, read
// from its /proc/PID/maps ("self" for this process): Mesa's DRI driver, its
// GLX vendor library and the LLVM that the software driver compiles with.
// `readable` tells whether the map could be read at all.
inline QStringList mappedGlDriverFiles(const QString &process, bool *readable)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process));
    QStringList files;
    *readable = maps.open(QIODevice::ReadOnly);
    if (!*readable)
        return files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int start = line.indexOf('/');
        if (start < 0)
            continue;
        const QString file = QString::fromLocal8Bit(line.mid(start));
        const QString name = file.section(QLatin1Char('/'), -1);
        if ((name.contains(QLatin1String("_dri.so")) || name.startsWith(QLatin1String("libGLX_mesa"))
             || name.startsWith(QLatin1String("libLLVM")))
            && !files.contains(file))
            files << file;
    }
    return files;
}

// Whether the machine has any DRI driver that the toolkit's GLX integration
// could load, in Mesa's usual folders or where LIBGL_DRIVERS_PATH points.
inline bool machineHasGlDriver()
{
    QStringList folders = QString::fromLocal8Bit(qgetenv("LIBGL_DRIVERS_PATH")).split(QLatin1Char(':'));
    folders << QStringLiteral("/usr/lib/dri") << QStringLiteral("/usr/lib64/dri");
    for (const QString &multiarch : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << QStringLiteral("/usr/lib/%1/dri").arg(multiarch);
    for (const QString &folder : folders) {
        if (!folder.isEmpty() && !QDir(folder).entryList({ QStringLiteral("*_dri.so") }, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

#endif // GLDRIVER_H
