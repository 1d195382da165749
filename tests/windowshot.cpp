// Takes a picture of the program's window on the X server named by DISPLAY:
//   windowshot <path-to-lumivane> <picture.png>
// It starts the program, waits until its window has been drawn and stays
// unchanged, saves the window's pixels and closes the window again.

#include "x11client.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <path-to-lumivane> <picture.png>\n", argv[0]);
        return 2;
    }
    X11Client x11;
    if (!x11.isConnected()) {
        std::fprintf(stderr, "no X server on DISPLAY\n");
        return 1;
    }

    QProcess program;
    program.setProcessEnvironment(X11Client::desktopEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromLocal8Bit(argv[1]), QStringList());
    if (!program.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }

    const X11Client::Window window = x11.waitForTopLevel(program, QStringLiteral("Lumivane"), 30000);
    if (!window) {
        std::fprintf(stderr, "no window titled Lumivane appeared\n");
        program.kill();
        return 1;
    }

    // Taken once the window has stopped changing, or else as it is then.
    QImage picture = x11.settledGrab(window, 20000);
    if (picture.isNull())
        picture = x11.grab(window);

    const bool saved = picture.save(QString::fromLocal8Bit(argv[2]), "PNG");
    x11.sendDeleteWindow(window);
    if (!program.waitForFinished(30000))
        program.kill();
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[2], picture.width(), picture.height());
    return 0;
}
