#ifndef WRITERPROCESS_H
#define WRITERPROCESS_H

// The Targa writer as a process of its own (targawriter), started and
// watched from a test: it can be stopped, killed, run as another user or
// under a filter that stands in for an unusual file system.

#include "targabytes.h"
#include "testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QVector>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char Writer[] = LUMIVANE_TARGA_WRITER;
const char Setpriv[] = "/usr/bin/setpriv";
const int DeadlineMs = 60000;
const uid_t NobodyUser = 65534;
const gid_t NobodyGroup = 65534;

// The exit codes of targawriter, and of a child that could not be set up or
// could not start.
const int WriterFailed = 1;
const int WriterCannotArrange = 3;
const int ChildSetupFailed = 121;
const int ChildExecFailed = 122;

// The Targa file that targawriter writes for these sides: byte i of its
// pixels is (i * 7 + 3) & 0xff.
inline QByteArray targaBytes(int width, int height, int channels)
{
    QByteArray pixels(width * height * channels, '\0');
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return targaFile(width, height, channels, pixels);
}

// The older file that a test replaces: small, and unlike any new one.
inline QByteArray olderBytes()
{
    return targaBytes(2, 1, 3);
}

// That older file at the path, with this mode.
inline bool writeOlderFile(const QString &path, mode_t mode)
{
    return writeFile(path, olderBytes()) && chmod(QFile::encodeName(path).constData(), mode) == 0;
}

inline QString signalName(int signalNumber)
{
    return QStringLiteral("%1 (%2)").arg(signalNumber).arg(QString::fromLocal8Bit(strsignal(signalNumber)));
}

inline QString exitedWith(int code)
{
    return QStringLiteral("exited with %1").arg(code);
}

inline QString describeStatus(int status)
{
    if (WIFEXITED(status))
        return exitedWith(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("ended by signal ") + signalName(WTERMSIG(status));
    if (WIFSTOPPED(status))
        return QStringLiteral("stopped by signal ") + signalName(WSTOPSIG(status));
    return QStringLiteral("status %1").arg(status);
}

// A program started with fork and execv rather than QProcess, since a test
// has to see it stop, which QProcess does not report. A child still there
// at the end is killed.
class Child
{
public:
    Child() = default;
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Starts the program with a soft file size limit and with the signals
    // it depends on at their defaults: the test may have been started with
    // some of them ignored or blocked.
    bool start(const QList<QByteArray> &arguments, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        // The child may only make async-signal-safe calls, so everything
        // is made ready before the fork.
        QVector<char *> argv;
        for (const QByteArray &argument : arguments)
            argv << const_cast<char *>(argument.constData());
        argv << nullptr;
        struct rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
            return false;
        if (fileSizeLimit == RLIM_INFINITY)
            limit.rlim_cur = limit.rlim_max;
        else if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= fileSizeLimit)
            limit.rlim_cur = fileSizeLimit;
        else
            return false;
        struct sigaction defaultAction;
        std::memset(&defaultAction, 0, sizeof defaultAction);
        defaultAction.sa_handler = SIG_DFL;
        sigset_t noSignals;
        sigemptyset(&noSignals);

        pid = fork();
        if (pid == 0) {
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || sigaction(SIGXFSZ, &defaultAction, nullptr) != 0
                || sigaction(SIGTERM, &defaultAction, nullptr) != 0
                || sigprocmask(SIG_SETMASK, &noSignals, nullptr) != 0)
                _exit(ChildSetupFailed);
            execv(argv[0], argv.data());
            _exit(ChildExecFailed);
        }
        return pid > 0;
    }

    // Waits for the child to end or, with WUNTRACED, to stop. A watchdog
    // kills a child that does neither by the deadline; then false.
    bool waitForChange(int options, int *status)
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool returned = false;
        bool timedOut = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_for(lock, std::chrono::milliseconds(DeadlineMs), [&] { return returned; })) {
                timedOut = true;
                kill(pid, SIGKILL);
            }
        });
        pid_t result;
        while ((result = waitpid(pid, status, options)) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            returned = true;
        }
        changed.notify_one();
        watchdog.join();
        if (result == pid && !WIFSTOPPED(*status))
            pid = -1;
        return result > 0 && !timedOut;
    }

    bool waitForExit(int *status) { return waitForChange(0, status); }

    pid_t id() const { return pid; }

private:
    pid_t pid = -1;
};

// Runs the program to its end under the deadline, with this soft file size
// limit, and tells how it ended, as describeStatus() does.
inline QString runToEnd(const QList<QByteArray> &arguments, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    Child child;
    int status = 0;
    if (!child.start(arguments, fileSizeLimit))
        return QStringLiteral("did not start");
    if (!child.waitForExit(&status))
        return QStringLiteral("did not end in time");
    return describeStatus(status);
}

inline QList<QByteArray> writerArguments(const QString &output, int width, int height, int channels,
                                         const QList<QByteArray> &options = {})
{
    return QList<QByteArray>{ Writer } + options
        + QList<QByteArray>{ QFile::encodeName(output), QByteArray::number(width), QByteArray::number(height),
                             QByteArray::number(channels) };
}

// The command run by setpriv as the user and group, with these
// supplementary groups (none when empty).
inline QList<QByteArray> asUser(uid_t user, gid_t group, const QVector<gid_t> &groups,
                                const QList<QByteArray> &command)
{
    QByteArray groupList;
    for (const gid_t supplementary : groups)
        groupList += (groupList.isEmpty() ? "" : ",") + QByteArray::number(supplementary);
    return QList<QByteArray>{ Setpriv, "--reuid=" + QByteArray::number(user), "--regid=" + QByteArray::number(group),
                              groups.isEmpty() ? QByteArray("--clear-groups") : "--groups=" + groupList, "--" }
        + command;
}

inline bool statPath(const QString &path, struct stat *info)
{
    return stat(QFile::encodeName(path).constData(), info) == 0;
}

// Whether every user may start the program: each folder above it searchable
// and the file executable by others.
inline bool othersMayRun(const QString &program)
{
    QFileInfo info(program);
    struct stat file;
    if (!statPath(info.absoluteFilePath(), &file) || !(file.st_mode & S_IXOTH))
        return false;
    for (QDir folder = info.absoluteDir();; folder.cdUp()) {
        struct stat entry;
        if (!statPath(folder.absolutePath(), &entry) || !(entry.st_mode & S_IXOTH))
            return false;
        if (folder.isRoot())
            return true;
    }
}

// Why a test that runs the writer as nobody can't run here; empty when it can.
inline QString whyNobodyCannotWrite()
{
    if (geteuid() != 0)
        return QStringLiteral("only root can run the writer as another user");
    if (!QFileInfo(QString::fromLatin1(Setpriv)).isExecutable())
        return QStringLiteral("setpriv (util-linux) is missing");
    if (!othersMayRun(QString::fromLocal8Bit(Writer)))
        return QStringLiteral("other users may not start the writer where it was built");
    return QString();
}

#endif // WRITERPROCESS_H
