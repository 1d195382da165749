#ifndef RADIANCESTREAM_H
#define RADIANCESTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads a Radiance file for the loader, and hands over only what is well
// formed. The loader spins forever on a run-length count of zero, which is
// what it reads at the end of a file, so it must never see the file end, or
// a malformed byte, inside a scanline. The stream checks every byte before it
// hands it on; at the first one that is wrong or missing it hands over a few
// bytes of its own that make the loader stop with an error, and from then on
// it is at its end. Whatever the file does while it is read (shrink, grow,
// change), the loader either decodes a complete, well-formed picture or
// fails.
//
// The header is read and checked by the stream itself; the loader is handed
// a plain header of the same size, so that both agree on it.
class RadianceStream
{
public:
    explicit RadianceStream(std::FILE *file);

    RadianceStream(const RadianceStream &) = delete;
    RadianceStream &operator=(const RadianceStream &) = delete;

    // Reads the header from the file's current position: the signature line,
    // the lines up to the empty one (one of them the 32-bit RLE format), and
    // the "-Y height +X width" line. False when it is not complete or not a
    // picture the loader can hold.
    bool readHeader();
    int width() const { return pictureWidth; }
    int height() const { return pictureHeight; }

    // False when the file is too short to hold the smallest pixel data of the
    // header's size, so that the loader is not asked to allocate a picture
    // that the file cannot fill. A file whose size cannot be told passes.
    bool mayHoldPixelData();

    // The loader's reading interface: up to `size` bytes, and whether the
    // stream has reached its end (a complete picture or a failure).
    int read(char *data, int size);
    bool atEnd() const { return ended; }

    // True once the whole pixel data was handed over well formed.
    bool isComplete() const { return stage == Stage::Complete && !failed; }

private:
    enum class Stage { RowStart, Count, RunValue, Dump, Flat, Complete };

    bool readByte(unsigned char &byte);
    bool readHeaderLine(char *line, int capacity);
    bool refill();
    std::size_t accept(const unsigned char *bytes, std::size_t count);
    bool acceptByte(unsigned char byte);
    void finishComponent();
    void makeStopBytes();

    std::FILE *file;
    unsigned char block[64 * 1024];
    std::size_t blockPosition = 0;
    std::size_t blockLength = 0;

    int pictureWidth = 0;
    int pictureHeight = 0;
    char header[80];
    int headerLength = 0;
    int headerHanded = 0;

    Stage stage = Stage::Complete;
    int row = 0;
    int component = 0;
    int filled = 0;
    int rowStartBytes = 0;
    int dumpLeft = 0;
    std::uint64_t flatLeft = 0;

    bool failed = false;
    bool ended = false;
    unsigned char stopBytes[4];
    int stopLength = 0;
    int stopHanded = 0;
    bool endAfterStopBytes = false;
};

#endif // RADIANCESTREAM_H
