#ifndef TESTSTREAMS_H
#define TESTSTREAMS_H

#include <QByteArray>

#include <cstdio>
#include <functional>

// stdio streams for reading a Radiance file that does not hold still.

// Over a copy of `bytes`: a seek to the end finds all of them, but reading
// stops after the first `readable`, as when a file is cut short right after
// its size was looked up, with nothing of it read ahead.
std::FILE *openShortStream(const QByteArray &bytes, qint64 readable);

// When a stream over a real file changes the file under its reader.
enum class ChangeMoment {
    AfterSizeLookup, // at the first read after a seek to the file's end
    AtOffset,        // at the first read that reaches the given offset
};

// Over the open file `descriptor` (left open when the stream is closed),
// read with pread, so that every read sees the file as it is then. Once, at
// the moment given, it calls `change` with the descriptor: to truncate the
// file, grow it or overwrite part of it.
std::FILE *openChangingFile(int descriptor, ChangeMoment moment, qint64 offset,
                            const std::function<void(int descriptor)> &change);

// Loads a Radiance picture from `stream` as the run does and closes the
// stream; null for a null stream or a picture that does not load.
float *loadAndClose(std::FILE *stream, int *width, int *height, int *channels);

#endif // TESTSTREAMS_H
