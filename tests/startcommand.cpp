// Runs the command that a user types to start the program, on the X server
// named by DISPLAY, and checks that it does start it:
//   startcommand <command> [arguments...]
// It waits until a window titled "Lumivane" is shown, closes it as a window
// manager does and ends with 0 only when the command then ends with 0. The
// command may install and build first, so the window may take minutes; its
// output goes straight through. Any window of that title counts, since the
// command may start the program as a child of its own: run this on a server
// of its own (xvfb-run -a).

#include "x11client.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

static const int StartTimeoutMs = 20 * 60 * 1000;
static const int ExitTimeoutMs = 60 * 1000;

static int fail(QProcess &command, const char *message)
{
    std::fprintf(stderr, "startcommand: %s\n", message);
    if (command.state() != QProcess::NotRunning) {
        command.kill();
        command.waitForFinished(5000);
    }
    return 1;
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <command> [arguments...]\n", argv[0]);
        return 2;
    }
    X11Client x11;
    if (!x11.isConnected()) {
        std::fprintf(stderr, "startcommand: no X server on DISPLAY\n");
        return 1;
    }

    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess command;
    command.setProcessEnvironment(X11Client::desktopEnvironment());
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.setInputChannelMode(QProcess::ForwardedInputChannel);
    command.start(QString::fromLocal8Bit(argv[1]), arguments);
    if (!command.waitForStarted())
        return fail(command, "the command cannot be started");

    const X11Client::Window window = x11.waitForTopLevel(command, QStringLiteral("Lumivane"), StartTimeoutMs,
                                                         X11Client::Owner::Anyone);
    if (!window) {
        if (command.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "startcommand: the command ended with exit code %d and showed no window\n",
                         command.exitCode());
            return 1;
        }
        return fail(command, "no window titled Lumivane appeared");
    }
    std::printf("startcommand: the window titled Lumivane is shown; closing it\n");
    std::fflush(stdout);

    x11.sendDeleteWindow(window);
    if (!command.waitForFinished(ExitTimeoutMs))
        return fail(command, "the command did not end after its window was closed");
    if (command.exitStatus() != QProcess::NormalExit || command.exitCode() != 0) {
        std::fprintf(stderr, "startcommand: the command ended with exit code %d%s\n", command.exitCode(),
                     command.exitStatus() == QProcess::CrashExit ? " (crashed)" : "");
        return 1;
    }
    std::printf("startcommand: the command ended with exit code 0\n");
    return 0;
}
