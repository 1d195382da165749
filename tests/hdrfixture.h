#ifndef HDRFIXTURE_H
#define HDRFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// One Radiance pixel: three mantissas sharing one exponent. The value of a
// mantissa m is m * 2^(exponent - 136), and 0 when the exponent is 0, so
// (128, 129) is 1.0, (192, 129) 1.5, (128, 130) 2.0 and (128, 128) 0.5.
struct Rgbe
{
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    unsigned char exponent;
};

// Writes small Radiance pictures for the tests, well-formed or broken in one
// chosen way. Pixels are given top row first, as the loader returns them.
//
// The scanlines are stored as a Radiance writer stores them: flat RGBE
// quadruples for widths below 8 and from 32768 on, run-length encoded
// otherwise, each of the four components in runs of equal bytes and dumps of
// literal ones.
class HdrFixture
{
public:
    HdrFixture(int width, int height, const QVector<Rgbe> &pixels);
    static HdrFixture uniform(int width, int height, Rgbe pixel);

    int width() const { return pictureWidth; }
    int height() const { return pictureHeight; }
    const QVector<Rgbe> &rgbePixels() const { return pixels; }

    // The header's parts, each replaceable to break the header. Lines are
    // given without their line feed.
    void setSignatureLine(const QByteArray &line) { signatureLine = line; }
    void setHeaderLines(const QList<QByteArray> &lines) { headerLines = lines; }
    void setDimensionLine(const QByteArray &line) { dimensionLine = line; }

    QByteArray header() const;

    // The whole file as the format stores it at this width.
    QByteArray bytes() const;
    // Every scanline flat, also at a width that the format run-length encodes.
    QByteArray flatBytes() const;
    // The first scanline run-length encoded, then every scanline flat: as
    // many bytes as a decoder needs that goes on flat once a scanline does
    // not start as a run-length one.
    QByteArray runLengthThenFlatBytes() const;

    // Broken pixel data; the run-length ones need a run-length width.
    QByteArray truncatedBytes(int missingBytes) const;
    // A count byte of 0 at the start of one component of one scanline; the
    // rest of the file is complete.
    QByteArray zeroRunCountBytes(int row, int component) const;
    // Every scanline start announces this width instead of the picture's.
    QByteArray scanlineWidthBytes(int announcedWidth) const;

    static bool storesRunLength(int width);
    // The float value of one mantissa, as the format defines it.
    static float valueOf(unsigned char mantissa, unsigned char exponent);
    static bool writeFile(const QString &path, const QByteArray &bytes);

private:
    QByteArray flatScanline(int row) const;
    QByteArray runLengthScanline(int row, int zeroCountComponent, int announcedWidth) const;
    QByteArray runLengthData(int zeroCountRow, int zeroCountComponent, int announcedWidth) const;

    int pictureWidth;
    int pictureHeight;
    QVector<Rgbe> pixels;
    QByteArray signatureLine;
    QList<QByteArray> headerLines;
    QByteArray dimensionLine;
};

#endif // HDRFIXTURE_H
