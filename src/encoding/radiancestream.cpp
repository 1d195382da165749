#include "radiancestream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace {

// The loader's limits: it refuses larger sides, and pictures whose floats
// need more than INT_MAX bytes.
const long long MaxSide = 1 << 24;
const long long MaxFloatBytes = INT_MAX;

// Widths that the format stores run-length encoded; others are flat.
const int MinEncodedWidth = 8;
const int MaxEncodedWidth = 32767;

// The loader keeps this much of a header line and skips the rest of it.
const int LineCapacity = 1024;

// The longest run a count byte can give, and the most pixels a scanline
// component can therefore cover with two bytes.
const int LongestRun = 127;

} // namespace

RadianceStream::RadianceStream(std::FILE *file)
    : file(file)
{
}

bool RadianceStream::refill()
{
    blockLength = std::fread(block, 1, sizeof block, file);
    blockPosition = 0;
    return blockLength > 0;
}

bool RadianceStream::readByte(unsigned char &byte)
{
    if (blockPosition == blockLength && !refill())
        return false;
    byte = block[blockPosition++];
    return true;
}

// One header line as a C string, cut as the loader cuts it. A line that the
// file ends in before its line feed is truncated and fails.
bool RadianceStream::readHeaderLine(char *line, int capacity)
{
    int length = 0;
    unsigned char byte;
    for (;;) {
        if (!readByte(byte))
            return false;
        if (byte == '\n')
            break;
        if (length < capacity - 1)
            line[length++] = static_cast<char>(byte);
    }
    line[length] = '\0';
    return true;
}

bool RadianceStream::readHeader()
{
    char line[LineCapacity];
    if (!readHeaderLine(line, LineCapacity) || std::strcmp(line, "#?RADIANCE") != 0)
        return false;

    bool knownFormat = false;
    for (;;) {
        if (!readHeaderLine(line, LineCapacity))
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
    if (!readHeaderLine(line, LineCapacity) || std::strncmp(line, "-Y ", 3) != 0)
        return false;
    char *token = line + 3;
    const long rows = std::strtol(token, &token, 10);
    while (*token == ' ')
        ++token;
    if (std::strncmp(token, "+X ", 3) != 0)
        return false;
    const long columns = std::strtol(token + 3, nullptr, 10);

    // Narrowed as the loader narrows them.
    pictureHeight = static_cast<int>(rows);
    pictureWidth = static_cast<int>(columns);
    if (pictureWidth < 0 || pictureHeight < 0 || pictureWidth > MaxSide || pictureHeight > MaxSide
            || static_cast<long long>(pictureWidth) * pictureHeight * 3 * static_cast<long long>(sizeof(float))
                > MaxFloatBytes)
        return false;

    headerLength = std::snprintf(header, sizeof header, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n",
                                 pictureHeight, pictureWidth);
    if (pictureWidth < MinEncodedWidth || pictureWidth > MaxEncodedWidth || pictureHeight == 0) {
        flatLeft = 4 * static_cast<std::uint64_t>(pictureWidth) * static_cast<std::uint64_t>(pictureHeight);
        stage = flatLeft > 0 ? Stage::Flat : Stage::Complete;
    } else {
        stage = Stage::RowStart;
    }
    return true;
}

bool RadianceStream::mayHoldPixelData()
{
    std::uint64_t needed = flatLeft;
    if (stage == Stage::RowStart) {
        // Every scanline: its four start bytes, then each component in runs
        // of the longest length, two bytes a run.
        const std::uint64_t runs = (static_cast<std::uint64_t>(pictureWidth) + LongestRun - 1) / LongestRun;
        needed = static_cast<std::uint64_t>(pictureHeight) * (4 + 4 * 2 * runs);
    }

    const off_t position = ftello(file);
    if (position < 0)
        return true;
    if (fseeko(file, 0, SEEK_END) != 0) {
        std::clearerr(file);
        return fseeko(file, position, SEEK_SET) == 0;
    }
    const off_t end = ftello(file);
    // The block keeps what was read; reading goes on where it ended.
    if (fseeko(file, position, SEEK_SET) != 0)
        return false;
    if (end < position)
        return false;
    const std::uint64_t available = static_cast<std::uint64_t>(end - position) + (blockLength - blockPosition);
    return available >= needed;
}

void RadianceStream::finishComponent()
{
    if (filled < pictureWidth) {
        stage = Stage::Count;
        return;
    }
    filled = 0;
    if (++component < 4) {
        stage = Stage::Count;
        return;
    }
    component = 0;
    stage = ++row < pictureHeight ? Stage::RowStart : Stage::Complete;
}

// Takes one byte where the loader would take it; false, with nothing
// changed, for a byte that would make the loader fail, loop or decode wrong.
bool RadianceStream::acceptByte(unsigned char byte)
{
    switch (stage) {
    case Stage::RowStart: {
        const bool notEncoded = (rowStartBytes < 2 && byte != 2) || (rowStartBytes == 2 && (byte & 0x80));
        if (notEncoded) {
            // The loader then reads the whole picture flat, from its first
            // pixel on; after the first scanline it would decode it wrong.
            if (row != 0)
                return false;
            flatLeft = 4 * static_cast<std::uint64_t>(pictureWidth) * static_cast<std::uint64_t>(pictureHeight)
                - static_cast<std::uint64_t>(rowStartBytes + 1);
            stage = Stage::Flat;
            return true;
        }
        if (rowStartBytes == 2 && byte != (pictureWidth >> 8))
            return false;
        if (rowStartBytes == 3 && byte != (pictureWidth & 0xff))
            return false;
        if (++rowStartBytes == 4) {
            rowStartBytes = 0;
            stage = Stage::Count;
        }
        return true;
    }
    case Stage::Count: {
        const int left = pictureWidth - filled;
        if (byte > 128) {
            if (byte - 128 > left)
                return false;
            filled += byte - 128;
            stage = Stage::RunValue;
        } else {
            // A count of zero would never move on.
            if (byte == 0 || byte > left)
                return false;
            filled += byte;
            dumpLeft = byte;
            stage = Stage::Dump;
        }
        return true;
    }
    case Stage::RunValue:
        finishComponent();
        return true;
    case Stage::Dump:
        if (--dumpLeft == 0)
            finishComponent();
        return true;
    case Stage::Flat:
        if (--flatLeft == 0)
            stage = Stage::Complete;
        return true;
    case Stage::Complete:
        break;
    }
    return false;
}

// The longest well-formed beginning of `bytes`, taking literal and flat
// bytes a stretch at a time.
std::size_t RadianceStream::accept(const unsigned char *bytes, std::size_t count)
{
    std::size_t taken = 0;
    while (taken < count && stage != Stage::Complete) {
        if (stage == Stage::Flat) {
            const std::uint64_t step = std::min<std::uint64_t>(flatLeft, count - taken);
            flatLeft -= step;
            taken += static_cast<std::size_t>(step);
            if (flatLeft == 0)
                stage = Stage::Complete;
        } else if (stage == Stage::Dump) {
            const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(dumpLeft), count - taken);
            dumpLeft -= static_cast<int>(step);
            taken += step;
            if (dumpLeft == 0)
                finishComponent();
        } else if (acceptByte(bytes[taken])) {
            ++taken;
        } else {
            break;
        }
    }
    return taken;
}

// After a failure: the next bytes that lead the loader, from where it is,
// straight to an error of its own.
void RadianceStream::makeStopBytes()
{
    stopLength = 0;
    stopHanded = 0;
    switch (stage) {
    case Stage::RowStart:
        // A scanline that announces a width other than the picture's.
        if (rowStartBytes < 3) {
            static const unsigned char widthZero[4] = { 2, 2, 0, 0 };
            for (int k = rowStartBytes; k < 4; ++k)
                stopBytes[stopLength++] = widthZero[k];
        } else {
            stopBytes[stopLength++] = static_cast<unsigned char>((pictureWidth & 0xff) ^ 1);
        }
        endAfterStopBytes = true;
        break;
    case Stage::Count: {
        const int left = pictureWidth - filled;
        if (left <= LongestRun) {
            // A dump longer than the rest of the component.
            stopBytes[stopLength++] = static_cast<unsigned char>(left + 1);
            endAfterStopBytes = true;
        } else {
            // A run of zeros, until such a dump can be longer than the rest.
            stopBytes[stopLength++] = 128 + LongestRun;
            stopBytes[stopLength++] = 0;
            acceptByte(128 + LongestRun);
            acceptByte(0);
        }
        break;
    }
    case Stage::RunValue:
    case Stage::Dump:
        // Zeros for the value or the literal bytes still due.
        while (stopLength < static_cast<int>(sizeof stopBytes) && (stage == Stage::RunValue || stage == Stage::Dump)) {
            stopBytes[stopLength++] = 0;
            acceptByte(0);
        }
        break;
    case Stage::Flat:
    case Stage::Complete:
        // Flat data has nothing that the loader could loop on: at the end it
        // reads zeros for the rest of the picture.
        ended = true;
        break;
    }
}

int RadianceStream::read(char *data, int size)
{
    int handed = 0;
    while (handed < size && !ended) {
        if (headerHanded < headerLength) {
            const int step = std::min(size - handed, headerLength - headerHanded);
            std::memcpy(data + handed, header + headerHanded, static_cast<std::size_t>(step));
            headerHanded += step;
            handed += step;
        } else if (failed) {
            if (stopHanded < stopLength)
                data[handed++] = static_cast<char>(stopBytes[stopHanded++]);
            else if (endAfterStopBytes)
                ended = true;
            else
                makeStopBytes();
        } else if (stage == Stage::Complete) {
            // Whatever follows the picture is never handed over.
            ended = true;
        } else if (blockPosition == blockLength && !refill()) {
            // The file ends inside the pixel data.
            failed = true;
        } else {
            const std::size_t offered = std::min(static_cast<std::size_t>(size - handed), blockLength - blockPosition);
            const std::size_t taken = accept(block + blockPosition, offered);
            std::memcpy(data + handed, block + blockPosition, taken);
            blockPosition += taken;
            handed += static_cast<int>(taken);
            if (taken < offered && stage != Stage::Complete)
                failed = true;
        }
    }
    return handed;
}
