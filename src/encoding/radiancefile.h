#ifndef RADIANCEFILE_H
#define RADIANCEFILE_H

#include <cstdio>

// Opens a regular file for reading in binary mode, or returns null. Anything
// else (a folder, a pipe, a device) is refused before it can block a read.
std::FILE *openRegularFile(const char *path);

// True when the stream, from its current position, begins with the 11 bytes
// "#?RADIANCE" and a line feed. The position is restored.
bool hasRadianceSignature(std::FILE *file);

// Loads a Radiance picture from the current position as width * height pixels
// of three floats (free it with free()), or returns null when the file is not
// a complete, well-formed Radiance picture or its memory cannot be had. The
// file is read once, as it is decoded, and only its checked bytes reach the
// decoder, so that a file that changes meanwhile cannot make it hang.
float *loadRadiancePicture(std::FILE *file, int *width, int *height, int *channels);

#endif // RADIANCEFILE_H
