#ifndef READGATE_H
#define READGATE_H

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// Holds every read of one file in the kernel until this object has let it
// through, by fanotify's permission events, and once, before it lets a
// chosen read through, calls `change`. A test thus decides at which read of
// a load the file changes, while the reader waits inside that read. The
// change runs on a thread of its own: it must not need the reader's thread.
//
// Permission events need the CAP_SYS_ADMIN capability (root).
class ReadGate
{
public:
    // `changeAtRead` counts from 1.
    ReadGate(const QString &path, int changeAtRead, const std::function<void()> &change);
    ~ReadGate();

    ReadGate(const ReadGate &) = delete;
    ReadGate &operator=(const ReadGate &) = delete;

    bool isReady() const { return ready; }
    // Reads let through so far, and those of them that saw the changed file.
    int reads() const { return readCount; }
    int readsAfterChange() const { return changed ? readCount - changeAt + 1 : 0; }

private:
    void answerReads();

    int changeAt;
    std::function<void()> change;
    int notification = -1;
    int stopPipe[2] = { -1, -1 };
    bool ready = false;
    std::atomic<int> readCount{ 0 };
    std::atomic<bool> changed{ false };
    std::thread answering;
};

#endif // READGATE_H
