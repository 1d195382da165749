#include "targafile.h"

#include <QSaveFile>
#include <QString>

#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

namespace {

const int MaxTargaSide = 65535;

// Gathers the writer's small pieces into large writes.
struct WriteTarget
{
    QSaveFile *file;
    bool complete;
    int length;
    char buffer[64 * 1024];

    void flush()
    {
        if (complete && length > 0 && file->write(buffer, length) != length)
            complete = false;
        length = 0;
    }
};

void writeToTarget(void *context, void *data, int size)
{
    WriteTarget *target = static_cast<WriteTarget *>(context);
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        if (target->length == static_cast<int>(sizeof target->buffer))
            target->flush();
        const int step = std::min(size, static_cast<int>(sizeof target->buffer) - target->length);
        std::memcpy(target->buffer + target->length, bytes, static_cast<std::size_t>(step));
        target->length += step;
        bytes += step;
        size -= step;
    }
}

} // namespace

bool fitsTargaHeader(int width, int height)
{
    return width <= MaxTargaSide && height <= MaxTargaSide;
}

bool writeTarga(const QString &path, int width, int height, int channels, const unsigned char *pixels)
{
    if (!fitsTargaHeader(width, height))
        return false;
    // Written beside the name and moved over it only when complete, so that
    // a failure leaves an older file of the name as it was and no part of
    // the new one behind.
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only when the file is closed
    // does not stop the commit, which then puts an empty file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;

    // The writer compresses unless told otherwise; the files are uncompressed.
    stbi_write_tga_with_rle = 0;
    WriteTarget target;
    target.file = &file;
    target.complete = true;
    target.length = 0;
    const bool written = stbi_write_tga_to_func(writeToTarget, &target, width, height, channels, pixels) != 0;
    target.flush();
    if (!written || !target.complete || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    // The commit syncs the new file and moves it over the name; either may
    // still fail, which leaves the older file as it was.
    return file.commit();
}
