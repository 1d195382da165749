#ifndef TARGAFILE_H
#define TARGAFILE_H

class QString;

// The Targa header stores each side in 16 bits.
bool fitsTargaHeader(int width, int height);

// Writes an uncompressed true-colour Targa file (24 bits a pixel for three
// channels, 32 for four). The file replaces any file of that name only once
// every byte of it is written; false, with the older file untouched and no
// new file left, when it cannot be created or completed.
bool writeTarga(const QString &path, int width, int height, int channels, const unsigned char *pixels);

#endif // TARGAFILE_H
