#ifndef RADIANCEFILE_H
#define RADIANCEFILE_H

#include <cstdio>

// Opens a regular file for reading in binary mode, or returns null. Anything
// else (a folder, a pipe, a device) is refused before it can block a read.
std::FILE *openRegularFile(const char *path);

// True when the stream, from its current position, begins with the 11 bytes
// "#?RADIANCE" and a line feed. The position is restored.
bool hasRadianceSignature(std::FILE *file);

// True when the header and every scanline after the current position are
// complete and well-formed, so that the loader decodes the whole picture.
// Reads the file in small blocks and restores the position.
bool hasCompleteRadianceData(std::FILE *file);

// Loads a Radiance picture from the current position as width * height pixels
// of three floats (free it with free()), or returns null when the file is not
// a complete Radiance picture or its memory cannot be had.
float *loadRadiancePicture(std::FILE *file, int *width, int *height, int *channels);

#endif // RADIANCEFILE_H
