#ifndef TARGABYTES_H
#define TARGABYTES_H

#include <QByteArray>

inline void appendLittleEndian16(QByteArray &bytes, int value)
{
    bytes.append(static_cast<char>(value & 0xff));
    bytes.append(static_cast<char>((value >> 8) & 0xff));
}

// An uncompressed true-colour Targa file of the given pixels (red, green,
// blue and, with four channels, alpha; top row first): the 18-byte header,
// then the rows from the bottom up, each pixel blue, green, red (, alpha).
inline QByteArray targaFile(int width, int height, int channels, const QByteArray &pixels)
{
    QByteArray file("\0\0\2\0\0\0\0\0\0\0\0\0", 12);
    file.reserve(18 + pixels.size());
    appendLittleEndian16(file, width);
    appendLittleEndian16(file, height);
    file.append(static_cast<char>(8 * channels));
    file.append(static_cast<char>(channels == 4 ? 8 : 0));
    for (int row = height - 1; row >= 0; --row) {
        for (int column = 0; column < width; ++column) {
            const char *pixel = pixels.constData() + (row * width + column) * channels;
            file.append(pixel[2]).append(pixel[1]).append(pixel[0]);
            if (channels == 4)
                file.append(pixel[3]);
        }
    }
    return file;
}

#endif // TARGABYTES_H
