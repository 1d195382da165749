#ifndef RADIANCEFILE_H
#define RADIANCEFILE_H

#include <cstdio>
#include <ctime>
#include <sys/types.h>

// What a write to a file changes: which file it is, its size, and the times
// of its last change of content and of status, to the nanosecond. The
// status-change time cannot be set back, so a file rewritten with the same
// size and its times reset still shows. It also moves when a name is added
// to the file or taken from it, as when another file is renamed over its
// name, which leaves what the file holds as it was; hence its link count.
struct FileState
{
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    off_t size = 0;
    timespec modified = {};
    timespec statusChanged = {};
};

// Opens a regular file for reading in binary mode, or returns null. Anything
// else (a folder, a pipe, a device) is refused before it can block a read.
// `opened`, when given, receives the file's state at the open.
std::FILE *openRegularFile(const char *path, FileState *opened = nullptr);

// True when nothing has written to the open file since it was in the state
// `opened`. A file that another one was renamed over is still the file that
// was opened, and holds what it held.
bool isUnchanged(std::FILE *file, const FileState &opened);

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
