/*
 * Opens regular files and records their state, tells whether an open file has been written since,
 * and decodes Radiance pictures through stb_image. A picture is loaded by checking the signature
 * without moving the position, letting a RadianceStream read and check the header, then handing
 * the decoder only the stream's checked bytes through three callbacks that cast their context back
 * to that stream. A caller can compare the FileState from the open with isUnchanged afterwards.
 */
#include "radiancefile.h"
#include "radiancestream.h"

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char Signature[] = "#?RADIANCE\n";
// sizeof counts the terminating NUL, so the length is the 11 signature bytes.
const std::size_t SignatureLength = sizeof(Signature) - 1;

int readStream(void *stream, char *data, int size)
{
    // The context is the RadianceStream passed as user data to the loader below.
    return static_cast<RadianceStream *>(stream)->read(data, size);
}

// Only the other formats' decoders skip; they read through the check too.
void skipStream(void *stream, int count)
{
    char scratch[256];
    while (count > 0) {
        // The stream returns 0 once it has ended, which stops this loop instead of spinning.
        const int step = static_cast<RadianceStream *>(stream)->read(scratch, std::min<int>(count, sizeof scratch));
        if (step == 0)
            return;
        count -= step;
    }
}

int streamAtEnd(void *stream)
{
    return static_cast<RadianceStream *>(stream)->atEnd() ? 1 : 0;
}

FileState stateOf(const struct stat &status)
{
    FileState state;
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.links = status.st_nlink;
    state.size = status.st_size;
    state.modified = status.st_mtim;
    state.statusChanged = status.st_ctim;
    return state;
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::FILE *openRegularFile(const char *path, FileState *opened)
{
    // Non-blocking, so that opening a pipe does not wait for a writer.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    // O_NONBLOCK is cleared only after the file is known to be regular, so later reads block
    // normally.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
            || fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    std::FILE *file = fdopen(descriptor, "rb");
    // fdopen takes the descriptor only on success; on failure it is still ours to close.
    if (!file) {
        close(descriptor);
        return nullptr;
    }
    // The state comes from the same descriptor that was opened, not from a second lookup of the
    // path.
    if (opened)
        *opened = stateOf(status);
    return file;
}

bool isUnchanged(std::FILE *file, const FileState &opened)
{
    struct stat status;
    const int descriptor = fileno(file);
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return false;
    const FileState now = stateOf(status);
    // A name added or taken moves the status-change time too; the content
    // stays what it was.
    return now.device == opened.device && now.inode == opened.inode && now.size == opened.size
        && sameTime(now.modified, opened.modified)
        && (now.links != opened.links || sameTime(now.statusChanged, opened.statusChanged));
}

bool hasRadianceSignature(std::FILE *file)
{
    // The position is restored afterwards so that readHeader starts at the signature line again.
    const off_t start = ftello(file);
    if (start < 0)
        return false;
    char head[SignatureLength];
    const bool matches = std::fread(head, 1, SignatureLength, file) == SignatureLength
        && std::memcmp(head, Signature, SignatureLength) == 0;
    // The seek back is done even when the read fails; either failure gives false.
    return fseeko(file, start, SEEK_SET) == 0 && matches;
}

float *loadRadiancePicture(std::FILE *file, int *width, int *height, int *channels)
{
    if (!hasRadianceSignature(file))
        return nullptr;
    RadianceStream stream(file);
    // Rejecting a file too short for its header's size keeps the decoder from allocating a picture
    // it cannot fill.
    if (!stream.readHeader() || !stream.mayHoldPixelData())
        return nullptr;

    const stbi_io_callbacks callbacks = { readStream, skipStream, streamAtEnd };
    int loadedWidth = 0;
    int loadedHeight = 0;
    int loadedChannels = 0;
    // The last argument asks for three floats a pixel, so the buffer holds width * height * 3
    // floats.
    float *picture = stbi_loadf_from_callbacks(&callbacks, &stream, &loadedWidth, &loadedHeight, &loadedChannels, 3);
    // After a failure the stream may have let the loader finish on bytes of
    // its own; such a picture is not the file's.
    if (picture && (!stream.isComplete() || loadedWidth != stream.width() || loadedHeight != stream.height())) {
        std::free(picture);
        picture = nullptr;
    }
    // The outputs are written only on success and are left untouched when null is returned.
    if (picture) {
        *width = loadedWidth;
        *height = loadedHeight;
        *channels = loadedChannels;
    }
    return picture;
}
