#include "targafile.h"
#include "atomicfile.h"

#include <QString>

#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

namespace {

const int MaxTargaSide = 65535;

// Gathers the writer's small pieces into large writes. A failed write is
// kept by the file, which then writes nothing more and does not commit.
struct WriteTarget
{
    AtomicFile *file;
    int length;
    char buffer[64 * 1024];

    void flush()
    {
        if (length > 0)
            file->write(buffer, length);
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
    AtomicFile file(path);
    if (!file.open())
        return false;

    // The writer compresses unless told otherwise; the files are uncompressed.
    stbi_write_tga_with_rle = 0;
    WriteTarget target;
    target.file = &file;
    target.length = 0;
    const bool written = stbi_write_tga_to_func(writeToTarget, &target, width, height, channels, pixels) != 0;
    target.flush();
    // An uncommitted file is removed when it goes out of scope.
    return written && file.commit();
}
