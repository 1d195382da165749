#include "radiancefile.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char Signature[] = "#?RADIANCE\n";
const std::size_t SignatureLength = sizeof(Signature) - 1;

// The loader's limits: it refuses larger sides, and pictures whose floats
// need more than INT_MAX bytes.
const long long MaxSide = 1 << 24;
const long long MaxFloatBytes = INT_MAX;

// Widths that the format stores run-length encoded; others are flat.
const int MinEncodedWidth = 8;
const int MaxEncodedWidth = 32767;

// The loader keeps this much of a header line and skips the rest of it.
const int LineCapacity = 1024;

class BlockReader
{
public:
    explicit BlockReader(std::FILE *file) : file(file) {}

    bool readByte(unsigned char &byte)
    {
        if (position == length && !refill())
            return false;
        byte = block[position++];
        return true;
    }

    bool skip(std::uint64_t count)
    {
        while (count > 0) {
            if (position == length && !refill())
                return false;
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, length - position));
            position += step;
            count -= step;
        }
        return true;
    }

private:
    bool refill()
    {
        length = std::fread(block, 1, sizeof block, file);
        position = 0;
        return length > 0;
    }

    std::FILE *file;
    unsigned char block[64 * 1024];
    std::size_t position = 0;
    std::size_t length = 0;
};

// One header line, cut as the loader cuts it, as a C string. A line that the
// file ends in before its line feed is truncated and fails.
bool readHeaderLine(BlockReader &reader, char (&line)[LineCapacity])
{
    int length = 0;
    unsigned char byte;
    for (;;) {
        if (!reader.readByte(byte))
            return false;
        if (byte == '\n')
            break;
        if (length < LineCapacity - 1)
            line[length++] = static_cast<char>(byte);
    }
    line[length] = '\0';
    return true;
}

bool readHeader(BlockReader &reader, int *width, int *height)
{
    char line[LineCapacity];
    if (!readHeaderLine(reader, line) || std::strcmp(line, "#?RADIANCE") != 0)
        return false;

    bool knownFormat = false;
    for (;;) {
        if (!readHeaderLine(reader, line))
            return false;
        // The loader compares C strings, so a line that begins with NUL ends
        // the header as an empty one does.
        if (line[0] == '\0')
            break;
        if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe") == 0)
            knownFormat = true;
    }
    if (!knownFormat)
        return false;

    // Only the loader's layout: top to bottom, left to right.
    if (!readHeaderLine(reader, line) || std::strncmp(line, "-Y ", 3) != 0)
        return false;
    char *token = line + 3;
    const long rows = std::strtol(token, &token, 10);
    while (*token == ' ')
        ++token;
    if (std::strncmp(token, "+X ", 3) != 0)
        return false;
    const long columns = std::strtol(token + 3, nullptr, 10);

    // Narrowed as the loader narrows them.
    *height = static_cast<int>(rows);
    *width = static_cast<int>(columns);
    if (*width < 0 || *height < 0 || *width > MaxSide || *height > MaxSide)
        return false;
    return static_cast<long long>(*width) * *height * 3 * static_cast<long long>(sizeof(float))
        <= MaxFloatBytes;
}

// One component of a run-length scanline: runs and literal dumps that must
// fill the width exactly. A zero count would never advance.
bool checkEncodedComponent(BlockReader &reader, int width)
{
    int filled = 0;
    while (filled < width) {
        unsigned char count;
        if (!reader.readByte(count))
            return false;
        const int left = width - filled;
        if (count > 128) {
            unsigned char value;
            if (count - 128 > left || !reader.readByte(value))
                return false;
            filled += count - 128;
        } else {
            if (count == 0 || count > left || !reader.skip(count))
                return false;
            filled += count;
        }
    }
    return true;
}

bool checkPixelData(BlockReader &reader, int width, int height)
{
    const std::uint64_t flatBytes = 4 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (width < MinEncodedWidth || width > MaxEncodedWidth || height == 0)
        return reader.skip(flatBytes);

    for (int row = 0; row < height; ++row) {
        unsigned char start[4];
        for (unsigned char &byte : start) {
            if (!reader.readByte(byte))
                return false;
        }
        if (start[0] != 2 || start[1] != 2 || (start[2] & 0x80)) {
            // A flat picture at an encodable width. The loader only reads it
            // right when it is flat from the first scanline on.
            return row == 0 && reader.skip(flatBytes - 4);
        }
        if (((start[2] << 8) | start[3]) != width)
            return false;
        for (int component = 0; component < 4; ++component) {
            if (!checkEncodedComponent(reader, width))
                return false;
        }
    }
    return true;
}

} // namespace

std::FILE *openRegularFile(const char *path)
{
    // Non-blocking, so that opening a pipe does not wait for a writer.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
            || fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    std::FILE *file = fdopen(descriptor, "rb");
    if (!file)
        close(descriptor);
    return file;
}

bool hasRadianceSignature(std::FILE *file)
{
    const off_t start = ftello(file);
    if (start < 0)
        return false;
    char head[SignatureLength];
    const bool matches = std::fread(head, 1, SignatureLength, file) == SignatureLength
        && std::memcmp(head, Signature, SignatureLength) == 0;
    return fseeko(file, start, SEEK_SET) == 0 && matches;
}

bool hasCompleteRadianceData(std::FILE *file)
{
    const off_t start = ftello(file);
    if (start < 0)
        return false;
    BlockReader reader(file);
    int width = 0;
    int height = 0;
    const bool complete = readHeader(reader, &width, &height) && checkPixelData(reader, width, height);
    return fseeko(file, start, SEEK_SET) == 0 && complete;
}

float *loadRadiancePicture(std::FILE *file, int *width, int *height, int *channels)
{
    if (!hasRadianceSignature(file) || !hasCompleteRadianceData(file))
        return nullptr;
    return stbi_loadf_from_file(file, width, height, channels, 3);
}
