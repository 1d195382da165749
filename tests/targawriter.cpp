// Writes one picture through writeTarga and nothing else, so that a test can
// kill the writer midway or run it as another user:
//
//   targawriter [--stop-at-size-limit] <output> <width> <height> <channels>
//
// Byte i of the picture, rows from the top, is (i * 7 + 3) & 0xff. Exits 0
// when the picture was written, 1 when writeTarga failed, 2 on bad arguments.

#include "targafile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The writer stops itself where the file size limit cuts its picture, so
// that its parent can look at what it holds before it ends it: the default
// action of SIGXFSZ would end it with a signal of its own.
void stopAtSizeLimit(int)
{
    raise(SIGSTOP);
}

int side(const char *argument)
{
    bool ok = false;
    const int value = QByteArray(argument).toInt(&ok);
    return ok && value > 0 ? value : -1;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    if (argc > first && std::strcmp(argv[first], "--stop-at-size-limit") == 0) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = stopAtSizeLimit;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGXFSZ, &action, nullptr) != 0)
            return 2;
        ++first;
    }
    if (argc - first != 4) {
        std::fprintf(stderr, "usage: %s [--stop-at-size-limit] <output> <width> <height> <channels>\n", argv[0]);
        return 2;
    }
    const QString output = QFile::decodeName(argv[first]);
    const int width = side(argv[first + 1]);
    const int height = side(argv[first + 2]);
    const int channels = side(argv[first + 3]);
    if (output.isEmpty() || width < 0 || height < 0 || !fitsTargaHeader(width, height)
        || (channels != 3 && channels != 4)) {
        std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
        return 2;
    }

    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                      * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 7 + 3) & 0xff);
    return writeTarga(output, width, height, channels, pixels.data()) ? 0 : 1;
}
