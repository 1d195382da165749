/*
 * Builds stdio streams with glibc's fopencookie over two cookies: a ShortStream that owns a copy
 * of some bytes but lets only a prefix of them be read, and a ChangingFile that reads a descriptor
 * with pread and calls a callback once at a chosen moment. Each open function allocates its cookie
 * and hands it to fopencookie, and the close callback deletes it; when fopencookie fails, the
 * cookie is deleted at once. Both seek callbacks leave the arithmetic to moveTo. loadAndClose
 * passes such a stream to loadRadiancePicture and then closes it, which frees the cookie.
 */
#include "teststreams.h"

#include "radiancefile.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Moves a stream's position to `base` + *offset, as fseek asks.
int moveTo(qint64 &position, qint64 base, off64_t *offset)
{
    // A negative base, such as -1 from a failed lseek, or a target before the start makes the seek
    // fail and leaves the position as it was. For example, position 10 with SEEK_CUR and offset
    // -12 gives -2, so the seek fails.
    if (base < 0 || base + *offset < 0)
        return -1;
    position = base + *offset;
    *offset = position;
    return 0;
}

struct ShortStream
{
    QByteArray bytes;
    qint64 readable;
    qint64 position;
};

ssize_t readShort(void *cookie, char *data, size_t size)
{
    ShortStream *stream = static_cast<ShortStream *>(cookie);
    // The step is clamped at zero, and a read of 0 is end of file. For example, with readable 5,
    // position 3 and a request of 10, the step is 2; once the position reaches 5 or goes past it,
    // every read returns 0.
    const qint64 step = std::max<qint64>(0, std::min<qint64>(static_cast<qint64>(size),
                                                             stream->readable - stream->position));
    if (step > 0)
        std::memcpy(data, stream->bytes.constData() + stream->position, static_cast<size_t>(step));
    stream->position += step;
    return static_cast<ssize_t>(step);
}

int seekShort(void *cookie, off64_t *offset, int whence)
{
    ShortStream *stream = static_cast<ShortStream *>(cookie);
    // SEEK_END measures the whole copy, not `readable`, so a size lookup sees the file as it was
    // before the cut.
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? stream->position : stream->bytes.size();
    return moveTo(stream->position, base, offset);
}

int closeShort(void *cookie)
{
    delete static_cast<ShortStream *>(cookie);
    return 0;
}

struct ChangingFile
{
    int descriptor;
    ChangeMoment moment;
    qint64 offset;
    std::function<void(int)> change;
    qint64 position;
    bool sizeLookedUp;
    bool changed;
};

ssize_t readChanging(void *cookie, char *data, size_t size)
{
    ChangingFile *file = static_cast<ChangingFile *>(cookie);
    // With AtOffset, the change is due when this read would cover the byte at `offset` or any byte
    // past it. For example, position 0, a request of 4096 and offset 100 make the first read due.
    const bool due = file->moment == ChangeMoment::AfterSizeLookup
        ? file->sizeLookedUp
        : file->position + static_cast<qint64>(size) > file->offset;
    if (due && !file->changed) {
        file->changed = true;
        file->change(file->descriptor);
    }
    // pread at the stream's own position, so the descriptor's offset, which the SEEK_END lookup
    // moves, plays no part, and a change made just above is already seen by this read.
    const ssize_t step = pread(file->descriptor, data, size, static_cast<off_t>(file->position));
    if (step > 0)
        file->position += step;
    return step;
}

int seekChanging(void *cookie, off64_t *offset, int whence)
{
    ChangingFile *file = static_cast<ChangingFile *>(cookie);
    qint64 base = file->position;
    if (whence == SEEK_SET) {
        base = 0;
    } else if (whence == SEEK_END) {
        base = lseek(file->descriptor, 0, SEEK_END);
        file->sizeLookedUp = true;
    }
    return moveTo(file->position, base, offset);
}

int closeChanging(void *cookie)
{
    // Only the cookie is freed; the descriptor stays open for the caller.
    delete static_cast<ChangingFile *>(cookie);
    return 0;
}

} // namespace

std::FILE *openShortStream(const QByteArray &bytes, qint64 readable)
{
    ShortStream *stream = new ShortStream{ bytes, readable, 0 };
    std::FILE *file = fopencookie(stream, "rb", { readShort, nullptr, seekShort, closeShort });
    if (!file)
        delete stream;
    return file;
}

std::FILE *openChangingFile(int descriptor, ChangeMoment moment, qint64 offset,
                            const std::function<void(int descriptor)> &change)
{
    ChangingFile *file = new ChangingFile{ descriptor, moment, offset, change, 0, false, false };
    std::FILE *stream = fopencookie(file, "rb", { readChanging, nullptr, seekChanging, closeChanging });
    if (!stream)
        delete file;
    return stream;
}

float *loadAndClose(std::FILE *stream, int *width, int *height, int *channels)
{
    if (!stream)
        return nullptr;
    float *picture = loadRadiancePicture(stream, width, height, channels);
    // The stream is closed, and its cookie freed, whether or not the picture loaded.
    std::fclose(stream);
    return picture;
}
