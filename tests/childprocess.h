#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QByteArray>
#include <QElapsedTimer>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// What a body run in a child process wrote back, and whether it ended in time.
struct ChildResult
{
    bool finished = false;
    QByteArray output;
};

// Runs `body` in a forked child and gives back what it returned, so that a
// body that hangs is killed at the deadline and fails the test instead of
// stalling the suite.
inline ChildResult runInChild(int deadlineMs, const std::function<QByteArray()> &body)
{
    ChildResult result;
    int channel[2];
    if (pipe(channel) != 0)
        return result;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return result;
    }
    if (child == 0) {
        close(channel[0]);
        const QByteArray output = body();
        qint64 written = 0;
        while (written < output.size()) {
            const ssize_t step = write(channel[1], output.constData() + written, static_cast<size_t>(output.size() - written));
            if (step <= 0)
                break;
            written += step;
        }
        _exit(0);
    }

    close(channel[1]);
    QElapsedTimer clock;
    clock.start();
    bool open = true;
    while (open && clock.elapsed() < deadlineMs) {
        pollfd readable = { channel[0], POLLIN, 0 };
        if (poll(&readable, 1, static_cast<int>(deadlineMs - clock.elapsed())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t step = read(channel[0], chunk, sizeof chunk);
        if (step > 0)
            result.output.append(chunk, static_cast<int>(step));
        else
            open = false;
    }
    close(channel[0]);
    int status = 0;
    if (open) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return result;
    }
    waitpid(child, &status, 0);
    result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

#endif // CHILDPROCESS_H
