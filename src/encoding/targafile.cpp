#include "targafile.h"

#include <QString>

#include <stb_image_write.h>

#include <cstdio>

namespace {

const int MaxTargaSide = 65535;

struct WriteTarget
{
    std::FILE *file;
    bool complete;
};

void writeToFile(void *context, void *data, int size)
{
    WriteTarget *target = static_cast<WriteTarget *>(context);
    if (target->complete && std::fwrite(data, 1, static_cast<std::size_t>(size), target->file)
            != static_cast<std::size_t>(size))
        target->complete = false;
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
    std::FILE *file = std::fopen(path.toUtf8().constData(), "wb");
    if (!file)
        return false;

    // The writer compresses unless told otherwise; the files are uncompressed.
    stbi_write_tga_with_rle = 0;
    WriteTarget target = { file, true };
    const bool written = stbi_write_tga_to_func(writeToFile, &target, width, height, channels, pixels) != 0;
    // A full disk may only show when the last block is flushed.
    const bool closed = std::fclose(file) == 0;
    return written && target.complete && closed;
}
