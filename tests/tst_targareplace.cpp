// What a Targa output that replaces an older file keeps, and what a writer
// ended midway leaves. The writer runs as a process of its own (targawriter)
// so that it can be stopped, killed and run as another user.

#include "targabytes.h"
#include "testfiles.h"

#include <QtTest>

#include <algorithm>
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

namespace {

const char Writer[] = LUMIVANE_TARGA_WRITER;
const char Setpriv[] = "/usr/bin/setpriv";
const int DeadlineMs = 60000;
const uid_t NobodyUser = 65534;
const gid_t NobodyGroup = 65534;
// Any user but nobody and root: "daemon" on Debian.
const uid_t OtherUser = 1;
// A group other than nobody's own: "users" on Debian.
const gid_t SecondGroup = 100;

// 64 MiB of pixels, of which the writer gets a quarter on disk before the
// file size limit stops it.
const int LargeSide = 4096;
const rlim_t PartLimit = 16 * 1024 * 1024;

// The exit code of a child that could not be set up or could not start.
const int ChildSetupFailed = 121;
const int ChildExecFailed = 122;

// The Targa file that targawriter writes for these sides: byte i of its
// pixels is (i * 7 + 3) & 0xff.
QByteArray targaBytes(int width, int height, int channels)
{
    QByteArray pixels(width * height * channels, '\0');
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return targaFile(width, height, channels, pixels);
}

// The older file that each test replaces: small, and unlike any new one.
QByteArray olderBytes()
{
    return targaBytes(2, 1, 3);
}

QString signalName(int signalNumber)
{
    return QStringLiteral("%1 (%2)").arg(signalNumber).arg(QString::fromLocal8Bit(strsignal(signalNumber)));
}

QString describeStatus(int status)
{
    if (WIFEXITED(status))
        return QStringLiteral("exited with %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("ended by signal ") + signalName(WTERMSIG(status));
    if (WIFSTOPPED(status))
        return QStringLiteral("stopped by signal ") + signalName(WSTOPSIG(status));
    return QStringLiteral("status %1").arg(status);
}

// A program started with fork and execv rather than QProcess, since the
// test has to see it stop, which QProcess does not report. A child still
// there at the end is killed.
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

// A regular file that a process holds open.
struct HeldFile
{
    QString descriptorPath;
    struct stat info;
};

bool statPath(const QString &path, struct stat *info)
{
    return stat(QFile::encodeName(path).constData(), info) == 0;
}

// The regular files on the device that the process holds open, named or
// not: an unnamed file shows only among its descriptors.
QVector<HeldFile> regularFilesHeld(pid_t pid, dev_t device)
{
    QVector<HeldFile> held;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &entry : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        HeldFile file;
        file.descriptorPath = descriptors.filePath(entry);
        if (statPath(file.descriptorPath, &file.info) && S_ISREG(file.info.st_mode) && file.info.st_dev == device)
            held << file;
    }
    return held;
}

// The files that the process opened itself besides the older file: not
// those it got from the test, such as a log file as its output.
QVector<HeldFile> filesOpenedBy(pid_t pid, const struct stat &older)
{
    const QVector<HeldFile> inherited = regularFilesHeld(getpid(), older.st_dev);
    QVector<HeldFile> opened;
    for (const HeldFile &file : regularFilesHeld(pid, older.st_dev)) {
        const auto sameFile = [&file](const HeldFile &other) { return other.info.st_ino == file.info.st_ino; };
        if (file.info.st_ino != older.st_ino && std::none_of(inherited.begin(), inherited.end(), sameFile))
            opened << file;
    }
    return opened;
}

// Whether every user may start the program: each folder above it searchable
// and the file executable by others.
bool othersMayRun(const QString &program)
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

QList<QByteArray> writerArguments(const QString &output, int width, int height, int channels)
{
    return { Writer, QFile::encodeName(output), QByteArray::number(width), QByteArray::number(height),
             QByteArray::number(channels) };
}

} // namespace

class TestTargaReplace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWriteLeavesOlderFile_data();
    void killedWriteLeavesOlderFile();
    void replacedFileKeepsOwnerAndMode_data();
    void replacedFileKeepsOwnerAndMode();
    void otherLinksKeepOlderPicture();
    void writesWithoutUnnamedFiles_data();
    void writesWithoutUnnamedFiles();
};

void TestTargaReplace::initTestCase()
{
    QVERIFY2(QFileInfo(QString::fromLocal8Bit(Writer)).isExecutable(), Writer);
}

void TestTargaReplace::killedWriteLeavesOlderFile_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGKILL") << int(SIGKILL);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestTargaReplace::killedWriteLeavesOlderFile()
{
    QFETCH(int, signalNumber);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    QVERIFY(writeFile(output, olderBytes()));
    struct stat older;
    QVERIFY(statPath(output, &older));

    // The writer stops itself where the limit cuts the picture, with a
    // quarter of it written and the rest to come.
    Child writer;
    QList<QByteArray> arguments = writerArguments(output, LargeSide, LargeSide, 4);
    arguments.insert(1, "--stop-at-size-limit");
    QVERIFY(writer.start(arguments, PartLimit));
    const pid_t pid = writer.id();
    int status = 0;
    QVERIFY2(writer.waitForChange(WUNTRACED, &status), "the writer neither stopped nor ended in time");
    QVERIFY2(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP,
             qPrintable(QStringLiteral("the writer did not stop at the size limit: ") + describeStatus(status)));

    const QVector<HeldFile> held = filesOpenedBy(pid, older);
    QCOMPARE(held.size(), 1);
    QCOMPARE(qint64(held.first().info.st_size), qint64(PartLimit));
    QVERIFY2(readFile(held.first().descriptorPath) == targaBytes(LargeSide, LargeSide, 4).left(int(PartLimit)),
             "the file that the writer holds is not the start of the new picture");

    // A stopped process acts on SIGTERM only once it runs again.
    QCOMPARE(kill(pid, signalNumber), 0);
    if (signalNumber != SIGKILL)
        QCOMPARE(kill(pid, SIGCONT), 0);
    QVERIFY2(writer.waitForExit(&status), "the writer did not end in time");
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber, qPrintable(describeStatus(status)));

    QVERIFY(readFile(output) == olderBytes());
    QCOMPARE(entriesUnder(folder.path()).join(QStringLiteral(", ")), QStringLiteral("picture.tga"));
}

void TestTargaReplace::replacedFileKeepsOwnerAndMode_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("newOwner");

    // Root may give the file back to its owner; nobody may give it a group
    // that it is in besides its own, also where another user's file of
    // that group, which it may write, is replaced by a file of its own.
    QTest::newRow("root replaces nobody's file")
        << false << uint(NobodyUser) << uint(NobodyGroup) << 0640u << uint(NobodyUser);
    QTest::newRow("nobody replaces its file of a second group")
        << true << uint(NobodyUser) << uint(SecondGroup) << 0664u << uint(NobodyUser);
    QTest::newRow("nobody replaces another user's file of its second group")
        << true << uint(OtherUser) << uint(SecondGroup) << 0664u << uint(NobodyUser);
}

void TestTargaReplace::replacedFileKeepsOwnerAndMode()
{
    QFETCH(bool, asNobody);
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(uint, mode);
    QFETCH(uint, newOwner);

    if (geteuid() != 0)
        QSKIP("only root can give files to another user");
    if (asNobody && !QFileInfo(QString::fromLatin1(Setpriv)).isExecutable())
        QSKIP("setpriv (util-linux) is missing");
    if (asNobody && !othersMayRun(QString::fromLocal8Bit(Writer)))
        QSKIP("other users may not start the writer where it was built");

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QString folder = temporary.path();
    if (asNobody) {
        // nobody needs a folder of its own to write in, and a way to it.
        QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0755), 0);
        folder = temporary.filePath(QStringLiteral("nobody"));
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(chown(QFile::encodeName(folder).constData(), NobodyUser, NobodyGroup), 0);
    }
    const QString output = folder + QStringLiteral("/picture.tga");
    const QByteArray outputName = QFile::encodeName(output);
    QVERIFY(writeFile(output, olderBytes()));
    QCOMPARE(chown(outputName.constData(), owner, group), 0);
    QCOMPARE(chmod(outputName.constData(), mode), 0);

    QList<QByteArray> arguments = writerArguments(output, 3, 2, 4);
    if (asNobody) {
        arguments = QList<QByteArray>{ Setpriv, "--reuid=" + QByteArray::number(NobodyUser),
                                       "--regid=" + QByteArray::number(NobodyGroup),
                                       "--groups=" + QByteArray::number(SecondGroup), "--" }
                    + arguments;
    }
    Child writer;
    QVERIFY(writer.start(arguments));
    int status = 0;
    QVERIFY2(writer.waitForExit(&status), "the writer did not end in time");
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(describeStatus(status)));

    struct stat replaced;
    QVERIFY(statPath(output, &replaced));
    QCOMPARE(uint(replaced.st_uid), newOwner);
    QCOMPARE(uint(replaced.st_gid), group);
    QCOMPARE(uint(replaced.st_mode & 07777), mode);
    QVERIFY(readFile(output) == targaBytes(3, 2, 4));
    QCOMPARE(entriesUnder(folder).join(QStringLiteral(", ")), QStringLiteral("picture.tga"));
}

void TestTargaReplace::otherLinksKeepOlderPicture()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    const QString otherLink = folder.filePath(QStringLiteral("copy.tga"));
    QVERIFY(writeFile(output, olderBytes()));
    QCOMPARE(link(QFile::encodeName(output).constData(), QFile::encodeName(otherLink).constData()), 0);

    Child writer;
    QVERIFY(writer.start(writerArguments(output, 3, 2, 3)));
    int status = 0;
    QVERIFY2(writer.waitForExit(&status), "the writer did not end in time");
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(describeStatus(status)));

    QVERIFY(readFile(output) == targaBytes(3, 2, 3));
    QVERIFY(readFile(otherLink) == olderBytes());
    QCOMPARE(entriesUnder(folder.path()).join(QStringLiteral(", ")), QStringLiteral("copy.tga, picture.tga"));
}

void TestTargaReplace::writesWithoutUnnamedFiles_data()
{
    QTest::addColumn<bool>("older");

    QTest::newRow("new name") << false;
    QTest::newRow("older file of mode 0640") << true;
}

// Where the file system makes no unnamed files, the picture is written under
// a short name of the writer's own and then takes the output's name: the
// same file in the end, and nothing else left.
void TestTargaReplace::writesWithoutUnnamedFiles()
{
    QFETCH(bool, older);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    mode_t mode = 0640;
    if (older) {
        QVERIFY(writeFile(output, olderBytes()));
        QCOMPARE(chmod(QFile::encodeName(output).constData(), mode), 0);
    } else {
        mode = umask(0);
        umask(mode);
        mode = 0666 & ~mode;
    }

    QList<QByteArray> arguments = writerArguments(output, 3, 2, 4);
    arguments.insert(1, "--without-unnamed-files");
    Child writer;
    QVERIFY(writer.start(arguments));
    int status = 0;
    QVERIFY2(writer.waitForExit(&status), "the writer did not end in time");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        QSKIP("unnamed files cannot be refused to a process here");
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(describeStatus(status)));

    struct stat written;
    QVERIFY(statPath(output, &written));
    QCOMPARE(uint(written.st_mode & 07777), uint(mode));
    QVERIFY(readFile(output) == targaBytes(3, 2, 4));
    QCOMPARE(entriesUnder(folder.path()).join(QStringLiteral(", ")), QStringLiteral("picture.tga"));
}

QTEST_GUILESS_MAIN(TestTargaReplace)
#include "tst_targareplace.moc"
