/*
 * Builds Radiance picture bytes for tests from a width, a height and RGBE pixels: a text header
 * made of three replaceable parts, then scanlines stored flat or run-length encoded. Each public
 * variant joins header() with scanlines from flatScanline or runLengthScanline. runLengthData
 * passes a row and component for the zero-count defect, plus an announced width, to every
 * scanline, and -1 means no defect.
 */
#include "hdrfixture.h"
#include "testfiles.h"

#include <QFile>

#include <cmath>

// Widths outside this range are stored flat.
static const int MinRunLengthWidth = 8;
// 32767 is the largest width that fits in the marker's 15 bits.
static const int MaxRunLengthWidth = 32767;

// Shorter repeats go into dumps, as Radiance's own writer does with short ones.
static const int MinRun = 3;
// A run's count byte is 128 plus its length, so 127 keeps it within 255; a dump's count byte is
// its length, from 1 to 128.
static const int MaxRun = 127;
static const int MaxDump = 128;

// Counts equal bytes from start, capped at MaxRun: on "AAAAB" at 0 it gives 4, and at the last
// byte it gives 1.
static int runLengthAt(const QByteArray &component, int start)
{
    int length = 1;
    while (start + length < component.size() && length < MaxRun
           && component.at(start + length) == component.at(start))
        ++length;
    return length;
}

// One component of a scanline as runs (count above 128, then the byte) and
// dumps (count 1 to 128, then that many bytes).
static QByteArray encodeComponent(const QByteArray &component)
{
    QByteArray encoded;
    int position = 0;
    while (position < component.size()) {
        const int run = runLengthAt(component, position);
        if (run >= MinRun) {
            encoded.append(static_cast<char>(128 + run));
            encoded.append(component.at(position));
            position += run;
            continue;
        }
        const int dumpStart = position;
        // A dump stops where a run of three begins or after 128 bytes, so "ABCCCD" encodes as 2 A
        // B, then 131 C, then 1 D.
        while (position < component.size() && position - dumpStart < MaxDump
               && runLengthAt(component, position) < MinRun)
            ++position;
        encoded.append(static_cast<char>(position - dumpStart));
        encoded.append(component.mid(dumpStart, position - dumpStart));
    }
    return encoded;
}

HdrFixture::HdrFixture(int width, int height, const QVector<Rgbe> &pixels)
    : pictureWidth(width)
    , pictureHeight(height)
    , pixels(pixels)
    , signatureLine("#?RADIANCE")
    , headerLines({ QByteArray("FORMAT=32-bit_rle_rgbe") })
    , dimensionLine(QByteArray("-Y ") + QByteArray::number(height) + " +X " + QByteArray::number(width))
{
    // Multiplies in long long so that width times height cannot overflow int before the
    // comparison; a mismatch ends the test at once.
    if (static_cast<long long>(width) * height != pixels.size())
        qFatal("HdrFixture: %d x %d pixels wanted, %d given", width, height, pixels.size());
}

HdrFixture HdrFixture::uniform(int width, int height, Rgbe pixel)
{
    return HdrFixture(width, height, QVector<Rgbe>(width * height, pixel));
}

QByteArray HdrFixture::header() const
{
    QByteArray text = signatureLine + '\n';
    for (const QByteArray &line : headerLines)
        text += line + '\n';
    text += '\n';
    text += dimensionLine + '\n';
    return text;
}

QByteArray HdrFixture::bytes() const
{
    if (!storesRunLength(pictureWidth))
        return flatBytes();
    return header() + runLengthData(-1, -1, pictureWidth);
}

QByteArray HdrFixture::flatBytes() const
{
    QByteArray file = header();
    for (int row = 0; row < pictureHeight; ++row)
        file += flatScanline(row);
    return file;
}

QByteArray HdrFixture::runLengthThenFlatBytes() const
{
    // Row 0 appears twice, once run-length encoded and again flat among all the rows.
    QByteArray file = header() + runLengthScanline(0, -1, pictureWidth);
    for (int row = 0; row < pictureHeight; ++row)
        file += flatScanline(row);
    return file;
}

QByteArray HdrFixture::truncatedBytes(int missingBytes) const
{
    const QByteArray file = bytes();
    return file.left(file.size() - missingBytes);
}

QByteArray HdrFixture::zeroRunCountBytes(int row, int component) const
{
    return header() + runLengthData(row, component, pictureWidth);
}

QByteArray HdrFixture::scanlineWidthBytes(int announcedWidth) const
{
    return header() + runLengthData(-1, -1, announcedWidth);
}

bool HdrFixture::storesRunLength(int width)
{
    return width >= MinRunLengthWidth && width <= MaxRunLengthWidth;
}

float HdrFixture::valueOf(unsigned char mantissa, unsigned char exponent)
{
    if (exponent == 0)
        return 0.0f;
    // The result is narrowed from double; the largest value, mantissa 255 at exponent 255, is 255
    // * 2^119, about 1.7e38, which still fits in a float.
    return static_cast<float>(std::ldexp(static_cast<double>(mantissa), exponent - 136));
}

bool HdrFixture::writeFile(const QString &path, const QByteArray &bytes)
{
    return ::writeFile(path, bytes);
}

QByteArray HdrFixture::flatScanline(int row) const
{
    QByteArray line;
    line.reserve(4 * pictureWidth);
    for (int column = 0; column < pictureWidth; ++column) {
        const Rgbe &pixel = pixels.at(row * pictureWidth + column);
        line.append(static_cast<char>(pixel.red));
        line.append(static_cast<char>(pixel.green));
        line.append(static_cast<char>(pixel.blue));
        line.append(static_cast<char>(pixel.exponent));
    }
    return line;
}

QByteArray HdrFixture::runLengthScanline(int row, int zeroCountComponent, int announcedWidth) const
{
    // The start marker: 2, 2, then the width in 15 bits, high byte first.
    QByteArray line;
    line.append(char(2));
    line.append(char(2));
    // A width of 300 gives the bytes 1 and 44.
    line.append(static_cast<char>((announcedWidth >> 8) & 0xff));
    line.append(static_cast<char>(announcedWidth & 0xff));

    // Components follow one another across the whole row: all reds, then all greens, blues and
    // exponents.
    for (int component = 0; component < 4; ++component) {
        // Filled from pictureWidth, not announcedWidth, so a different announced width disagrees
        // with the data that follows it.
        QByteArray values(pictureWidth, Qt::Uninitialized);
        for (int column = 0; column < pictureWidth; ++column) {
            const Rgbe &pixel = pixels.at(row * pictureWidth + column);
            const unsigned char channels[4] = { pixel.red, pixel.green, pixel.blue, pixel.exponent };
            values[column] = static_cast<char>(channels[component]);
        }
        // The zero byte goes before the component's own encoded bytes, which stay complete.
        if (component == zeroCountComponent)
            line.append(char(0));
        line.append(encodeComponent(values));
    }
    return line;
}

QByteArray HdrFixture::runLengthData(int zeroCountRow, int zeroCountComponent, int announcedWidth) const
{
    QByteArray data;
    for (int row = 0; row < pictureHeight; ++row)
        data += runLengthScanline(row, row == zeroCountRow ? zeroCountComponent : -1, announcedWidth);
    return data;
}
