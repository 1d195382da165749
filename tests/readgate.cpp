/*
 * Implements ReadGate with a fanotify group marked for permission events on one path, plus a
 * thread that answers those events. The constructor sets ready only after the group, the stop pipe
 * and the mark all succeed, and only then starts the thread. The destructor wakes the thread
 * through the pipe and joins it before closing the descriptors.
 */
#include "readgate.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

ReadGate::ReadGate(const QString &path, int changeAtRead, const std::function<void()> &change)
    : changeAt(changeAtRead)
    , change(change)
{
    notification = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (notification < 0 || pipe2(stopPipe, O_CLOEXEC) != 0)
        return;
    if (fanotify_mark(notification, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, QFile::encodeName(path).constData())
        != 0)
        return;
    ready = true;
    answering = std::thread([this] { answerReads(); });
}

ReadGate::~ReadGate()
{
    if (answering.joinable()) {
        const char stop = 0;
        // If the wake-up cannot be written, the thread is detached rather than left to block the
        // destructor forever.
        if (write(stopPipe[1], &stop, 1) == 1)
            answering.join();
        else
            answering.detach();
    }
    // Reads still held are let through once the group is gone.
    for (int descriptor : { notification, stopPipe[0], stopPipe[1] }) {
        if (descriptor >= 0)
            close(descriptor);
    }
}

void ReadGate::answerReads()
{
    for (;;) {
        pollfd waiting[2] = { { notification, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };
        if (poll(waiting, 2, -1) <= 0)
            continue;
        if (waiting[1].revents)
            return;
        alignas(fanotify_event_metadata) char buffer[4096];
        ssize_t length = read(notification, buffer, sizeof buffer);
        if (length <= 0)
            continue;
        for (auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer); FAN_EVENT_OK(event, length);
             event = FAN_EVENT_NEXT(event, length)) {
            if (event->mask & FAN_ACCESS_PERM) {
                // change runs before the allow is written, so the reader stays blocked inside the
                // read that triggered it.
                if (++readCount == changeAt) {
                    change();
                    changed = true;
                }
                const fanotify_response allow = { event->fd, FAN_ALLOW };
                if (write(notification, &allow, sizeof allow) != sizeof allow)
                    return;
            }
            // Each event carries its own open descriptor of the file, which is closed here whether
            // or not the event was a permission event.
            if (event->fd >= 0)
                close(event->fd);
        }
    }
}
