#ifndef PROCESSSTATUS_H
#define PROCESSSTATUS_H

#include <QByteArray>
#include <QFile>

#include <cstring>

// A field of /proc/self/status that counts memory, such as "VmRSS:", in
// KiB; -1 when it cannot be read.
inline qint64 processStatusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

#endif // PROCESSSTATUS_H
