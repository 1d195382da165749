// Starts the built program the way a user does, on a real X server, and
// looks at its window from outside, as a window manager would.

#include "gldriver.h"
#include "hdrfixture.h"
#include "testfiles.h"
#include "x11client.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

static const int WindowWidth = 365;
static const int WindowHeight = 230;
static const int StartTimeoutMs = 30000;
static const int ExitTimeoutMs = 30000;
static const int DialogTimeoutMs = 20000;
static const int RunTimeoutMs = 30000;
static const int PollIntervalMs = 20;
static const int SettleTimeoutMs = 20000;

static const char GlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";

// A white picture whose encoded Targa file is 3 MiB and a header, far
// beyond the file size limit of the run that has to fail.
static const int PictureSide = 1024;
static const qint64 TargaHeaderSize = 18;
static const qint64 EncodedSize = TargaHeaderSize + 3 * PictureSide * PictureSide;
static const qint64 MultiplierSize = TargaHeaderSize + 3 * 16 * 16;
static const rlim_t FileSizeLimit = 1024 * 1024;

// The exit code of a child that could not set up its limits.
static const int ChildSetupFailed = 121;

// Starts the program with a lower file size limit and with the default
// action of SIGXFSZ, which ends the process: a test run may have inherited
// the signal ignored, and then it would not show whether the program itself
// keeps alive past the limit.
class FileSizeLimitedProcess : public QProcess
{
public:
    explicit FileSizeLimitedProcess(rlim_t limit)
        : m_limit(limit)
    {
    }

protected:
    // Runs in the child between fork and exec, so only async-signal-safe
    // calls. The hard limit stays, so that the test can raise the soft one
    // again without privileges.
    void setupChildProcess() override
    {
        struct rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_max < m_limit)
            _exit(ChildSetupFailed);
        limit.rlim_cur = m_limit;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = SIG_DFL;
        sigset_t fileSizeSignal;
        sigemptyset(&fileSizeSignal);
        sigaddset(&fileSizeSignal, SIGXFSZ);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || sigaction(SIGXFSZ, &action, nullptr) != 0
            || sigprocmask(SIG_UNBLOCK, &fileSizeSignal, nullptr) != 0)
            _exit(ChildSetupFailed);
    }

private:
    rlim_t m_limit;
};

// Ends a program that a failed test left running.
struct ProcessGuard
{
    QProcess &process;
    ~ProcessGuard()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

class TestProgramStart : public QObject
{
    Q_OBJECT

public:
    explicit TestProgramStart(const QString &program)
        : m_program(program)
    {
    }

private slots:
    void initTestCase();
    void startAndClose_data();
    void startAndClose();
    void startUpWindowAsPictured();
    void openGLDriver_data();
    void openGLDriver();
    void writeBeyondFileSizeLimit();

private:
    QString startSettled(QProcess &process, const QProcessEnvironment &environment, X11Client::Window &window,
                         QImage &picture);
    QString closeWindow(QProcess &process, X11Client::Window window, bool judgeExit = true);

    QString m_program;
    QTemporaryDir m_files;
    X11Client m_x11;
};

void TestProgramStart::initTestCase()
{
    QVERIFY2(m_x11.isConnected(), "no X server on DISPLAY; run this test under xvfb-run");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
    QVERIFY(m_files.isValid());
    QFile picture(m_files.filePath(QStringLiteral("sky.hdr")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write("#?RADIANCE\n");
}

void TestProgramStart::startAndClose_data()
{
    QTest::addColumn<QStringList>("arguments");

    const QString picture = m_files.filePath(QStringLiteral("sky.hdr"));
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("a picture path") << QStringList{ picture };
    QTest::newRow("toolkit option, unknown option and paths")
        << QStringList{ "-name", "lumivane-test", "--no-such-option", picture, "/no/such/file.png" };
}

void TestProgramStart::startAndClose()
{
    QFETCH(QStringList, arguments);

    QProcess process;
    ProcessGuard guard{ process };
    process.setProcessEnvironment(X11Client::desktopEnvironment());
    process.setProgram(m_program);
    process.setArguments(arguments);
    process.start();
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    const X11Client::Window window =
        m_x11.waitForTopLevel(process, QStringLiteral("Lumivane"), StartTimeoutMs);
    QVERIFY2(window, qPrintable(QStringLiteral("no window titled Lumivane appeared; the program said: ")
                                + QString::fromLocal8Bit(process.readAllStandardError())));

    // Without a window manager there is no frame: the window is the client.
    QVERIFY(m_x11.isDirectChildOfRoot(window));
    QTRY_COMPARE_WITH_TIMEOUT(m_x11.size(window), QSize(WindowWidth, WindowHeight), 10000);
    const X11Client::SizeHints hints = m_x11.normalHints(window);
    QVERIFY(hints.hasMinimum);
    QVERIFY(hints.hasMaximum);
    QCOMPARE(hints.minimum, QSize(WindowWidth, WindowHeight));
    QCOMPARE(hints.maximum, QSize(WindowWidth, WindowHeight));

    QVERIFY(m_x11.takesDeleteWindow(window));
    m_x11.sendDeleteWindow(window);
    QVERIFY2(process.waitForFinished(ExitTimeoutMs), "the program did not end after its window was closed");
    const QString output = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             qPrintable(QStringLiteral("exit code %1; the program said: %2")
                            .arg(process.exitCode())
                            .arg(output.right(4000))));
}

// Polls until the condition holds, for at most timeoutMs; false at the
// deadline. The pause between two looks also takes note of the process
// ending, so that a condition can ask for its state.
template <typename Condition>
static bool pollUntil(QProcess &process, int timeoutMs, Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        if (process.state() == QProcess::NotRunning)
            QThread::msleep(PollIntervalMs);
        else
            process.waitForFinished(PollIntervalMs);
    }
    return true;
}

// How the program is doing, for the message of a failed check.
static QString processReport(QProcess &process)
{
    QString state;
    if (process.state() != QProcess::NotRunning)
        state = QStringLiteral("the program still runs");
    else if (process.exitStatus() == QProcess::CrashExit)
        state = QStringLiteral("the program was killed by signal %1 (%2)")
                    .arg(process.exitCode())
                    .arg(QString::fromLocal8Bit(strsignal(process.exitCode())));
    else
        state = QStringLiteral("the program ended with exit code %1").arg(process.exitCode());
    const QString output = QString::fromLocal8Bit(process.readAllStandardError()).right(2000);
    return output.isEmpty() ? state : state + QStringLiteral("; it said: ") + output;
}

static qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

// How two pictures differ, for the message of a failed comparison.
static QString pictureDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("the window is %1x%2, the picture %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    int differing = 0;
    QRect where;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                ++differing;
                where |= QRect(x, y, 1, 1);
            }
        }
    }
    return QStringLiteral("%1 pixels differ, within x %2..%3, y %4..%5")
        .arg(differing)
        .arg(where.left())
        .arg(where.right())
        .arg(where.top())
        .arg(where.bottom());
}

// Starts the program in this environment and waits until its window has
// been drawn; what went wrong, or an empty string.
QString TestProgramStart::startSettled(QProcess &process, const QProcessEnvironment &environment,
                                       X11Client::Window &window, QImage &picture)
{
    process.setProcessEnvironment(environment);
    process.start(m_program, QStringList());
    if (!process.waitForStarted())
        return process.errorString();
    window = m_x11.waitForTopLevel(process, QStringLiteral("Lumivane"), StartTimeoutMs);
    if (!window)
        return QStringLiteral("no window titled Lumivane appeared; ") + processReport(process);
    // Taken as the picture in the README was taken (windowshot).
    picture = m_x11.settledGrab(window, SettleTimeoutMs);
    if (picture.isNull())
        return QStringLiteral("the window did not stop changing");
    return QString();
}

// Closes the window as a window manager does and waits for the program to
// end, with exit code 0 where its exit is judged.
QString TestProgramStart::closeWindow(QProcess &process, X11Client::Window window, bool judgeExit)
{
    m_x11.sendDeleteWindow(window);
    if (!process.waitForFinished(ExitTimeoutMs))
        return QStringLiteral("the program did not end after its window was closed");
    if (judgeExit && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0))
        return processReport(process);
    return QString();
}

// The window a user sees at start is the one that the README shows,
// pixel for pixel.
void TestProgramStart::startUpWindowAsPictured()
{
    const QImage expected = QImage(QStringLiteral(LUMIVANE_SCREENSHOT)).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!expected.isNull(), LUMIVANE_SCREENSHOT);

    QProcess process;
    ProcessGuard guard{ process };
    X11Client::Window window = 0;
    QImage actual;
    QString problem = startSettled(process, X11Client::desktopEnvironment(), window, actual);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(actual == expected, qPrintable(pictureDifference(actual, expected)));

    problem = closeWindow(process, window);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Where the credit line's link shows: the middle of the link-blue pixels in
// the lowest quarter of the window, below the blue output path.
static QPoint linkPosition(const QImage &picture)
{
    QRect link;
    for (int y = picture.height() * 3 / 4; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.blue() - qMax(pixel.red(), pixel.green()) >= 96)
                link |= QRect(x, y, 1, 1);
        }
    }
    return link.isNull() ? QPoint(-1, -1) : link.center();
}

// The window draws no OpenGL, so the program loads no GL driver unless the
// user's environment asks for Qt's GLX integration. Either way the browser
// that the credit link starts gets the user's environment as it was.
void TestProgramStart::openGLDriver_data()
{
    QTest::addColumn<QByteArray>("integration"); // a null value: not set
    QTest::addColumn<bool>("driverLoaded");

    QTest::newRow("not set") << QByteArray() << false;
    QTest::newRow("xcb_glx") << QByteArray("xcb_glx") << true;
}

void TestProgramStart::openGLDriver()
{
    QFETCH(QByteArray, integration);
    QFETCH(bool, driverLoaded);

    // The toolkit opens links with xdg-open from the PATH; this one notes
    // the environment that it was started with and stands in for the
    // browser.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString bin = folder.filePath(QStringLiteral("bin"));
    const QString noted = folder.filePath(QStringLiteral("browser-environment"));
    QVERIFY(QDir().mkpath(bin));
    const QString opener = bin + QStringLiteral("/xdg-open");
    const QString script = QStringLiteral("#!/bin/sh\nenv > '%1.part' && mv '%1.part' '%1'\n").arg(noted);
    QVERIFY(writeFile(opener, script.toLocal8Bit()));
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment = X11Client::desktopEnvironment();
    environment.remove(QLatin1String(GlIntegrationVariable));
    if (!integration.isNull())
        environment.insert(QLatin1String(GlIntegrationVariable), QString::fromLatin1(integration));
    environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));

    QProcess process;
    ProcessGuard guard{ process };
    X11Client::Window window = 0;
    QImage picture;
    const QString problem = startSettled(process, environment, window, picture);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    bool readable = false;
    const QStringList driverFiles = mappedGlDriverFiles(QString::number(process.processId()), &readable);
    QVERIFY2(readable, "the program's /proc/PID/maps can't be read");
    if (driverLoaded) {
        if (driverFiles.isEmpty() && !machineHasGlDriver())
            QSKIP("this machine has no GL driver (no *_dri.so in Mesa's folders): the GLX integration has "
                  "none to load");
        QVERIFY2(!driverFiles.isEmpty(),
                 "the program mapped no GL driver although the GLX integration was asked for");
    } else {
        QVERIFY2(driverFiles.isEmpty(),
                 qPrintable(QStringLiteral("the program mapped ") + driverFiles.join(QStringLiteral(", "))));
    }

    if (!m_x11.canSendInput())
        QSKIP("the X server has no XTest extension, or the test was built without libXtst "
              "(libxtst-dev): the credit link cannot be clicked");
    const QPoint link = linkPosition(picture);
    QVERIFY2(link.x() >= 0, "the credit line's link does not show");
    QVERIFY(m_x11.click(window, link));
    QVERIFY2(pollUntil(process, DialogTimeoutMs, [&] { return QFileInfo::exists(noted); }),
             qPrintable(QStringLiteral("clicking the credit link started no xdg-open; ") + processReport(process)));
    QString given;
    for (const QString &line : QString::fromLocal8Bit(readFile(noted)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(GlIntegrationVariable) + QLatin1Char('=')))
            given = line;
    }
    const QString expected =
        integration.isNull() ? QString() : QLatin1String(GlIntegrationVariable) + QLatin1Char('=') + integration;
    QCOMPARE(given, expected);

    // With the driver loaded, the sanitizer build's leak check at the exit
    // may report an allocation of the driver's own, whose code is unloaded
    // by then; that is the driver's, so only the run without it is judged.
    const QString ending = closeWindow(process, window, !driverLoaded);
    QVERIFY2(ending.isEmpty(), qPrintable(ending));
}

void TestProgramStart::writeBeyondFileSizeLimit()
{
    if (!m_x11.canSendInput())
        QSKIP("the X server has no XTest extension, or the test was built without libXtst "
              "(libxtst-dev): nothing can be typed into the program");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The program keeps its settings and caches here, out of the folder
    // whose files are counted.
    QTemporaryDir home;
    QVERIFY(home.isValid());

    const QString input = folder.filePath(QStringLiteral("sky.hdr"));
    const QString encoded = folder.filePath(QStringLiteral("sky_log10RGB.tga"));
    const QString multiplier = folder.filePath(QStringLiteral("sky_M.tga"));
    const QByteArray olderEncoded(3000, 'e');
    const QByteArray olderMultiplier(3000, 'm');
    const Rgbe white = { 128, 128, 128, 129 };
    QVERIFY(HdrFixture::writeFile(input, HdrFixture::uniform(PictureSide, PictureSide, white).bytes()));
    QVERIFY(HdrFixture::writeFile(encoded, olderEncoded));
    QVERIFY(HdrFixture::writeFile(multiplier, olderMultiplier));
    const QStringList allFiles = entriesUnder(folder.path());
    QCOMPARE(allFiles, (QStringList{ "sky.hdr", "sky_M.tga", "sky_log10RGB.tga" }));

    FileSizeLimitedProcess process(FileSizeLimit);
    ProcessGuard guard{ process };
    QProcessEnvironment environment = X11Client::desktopEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.setProgram(m_program);
    process.start();
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    const qint64 processId = process.processId();

    const X11Client::Window window =
        m_x11.waitForTopLevel(process, QStringLiteral("Lumivane"), StartTimeoutMs);
    QVERIFY2(window, qPrintable(QStringLiteral("no window titled Lumivane appeared; ") + processReport(process)));

    // The path field has the focus; Browse is the next stop. The keys go to
    // the window that has the X focus, and the server sends the FocusIn
    // before them, so Qt has the window active when they arrive.
    QVERIFY(m_x11.focus(window));
    QVERIFY(m_x11.pressKey("Tab"));
    QVERIFY(m_x11.pressKey("space"));

    // The dialog starts in the working folder with its file name field
    // focused.
    const X11Client::Window dialog =
        m_x11.waitForTopLevel(process, QStringLiteral("Open File..."), DialogTimeoutMs);
    QVERIFY2(dialog, qPrintable(QStringLiteral("Tab and space did not open the Open File... dialog; ")
                                + processReport(process)));
    QVERIFY(m_x11.focus(dialog));
    QVERIFY(m_x11.typeText(QStringLiteral("sky.hdr")));
    QVERIFY(m_x11.pressKey("Return"));
    // Keys sent while the dialog is still open would be lost to the main
    // window, which the dialog blocks.
    QVERIFY2(pollUntil(process, DialogTimeoutMs,
                       [&] { return !m_x11.findTopLevel(processId, QStringLiteral("Open File...")); }),
             "the Open File... dialog did not close after sky.hdr and Return");

    // From Browse: the check box, the encoding, the two gamma buttons, the
    // gamma and Encode, which the chosen file enabled.
    QVERIFY2(m_x11.focus(window), "the main window did not take the focus back from the dialog");
    for (int stop = 0; stop < 6; ++stop)
        QVERIFY(m_x11.pressKey("Tab"));
    QVERIFY(m_x11.pressKey("space"));

    X11Client::Window errorBox = m_x11.waitForTopLevel(process, QStringLiteral("Error"), RunTimeoutMs);
    QVERIFY2(process.state() == QProcess::Running,
             qPrintable(QStringLiteral("the program did not live to report the write beyond its file size "
                                       "limit; ")
                        + processReport(process)));
    QVERIFY2(errorBox,
             qPrintable(QStringLiteral("no Error box within %1 s of pressing Encode at a file size limit of "
                                       "%2 bytes: the keys may not have reached Encode")
                            .arg(RunTimeoutMs / 1000)
                            .arg(quint64(FileSizeLimit))));
    QVERIFY2(readFile(encoded) == olderEncoded,
             "the failed write changed the older sky_log10RGB.tga");
    QVERIFY2(readFile(multiplier) == olderMultiplier, "the failed run changed the older sky_M.tga");
    QCOMPARE(entriesUnder(folder.path()), allFiles);

    QVERIFY(m_x11.focus(errorBox));
    QVERIFY(m_x11.pressKey("Return"));
    QVERIFY2(pollUntil(process, DialogTimeoutMs,
                       [&] { return !m_x11.findTopLevel(processId, QStringLiteral("Error")); }),
             "the Error box did not close after Return");

    // Without the limit the same run has to succeed: the first one failed
    // because of the limit alone, and the window still works.
    struct rlimit limit;
    QVERIFY2(prlimit(pid_t(processId), RLIMIT_FSIZE, nullptr, &limit) == 0, std::strerror(errno));
    QCOMPARE(quint64(limit.rlim_cur), quint64(FileSizeLimit));
    QVERIFY2(limit.rlim_max == RLIM_INFINITY || limit.rlim_max > rlim_t(2 * EncodedSize),
             "the hard file size limit of the test leaves no room for the picture");
    limit.rlim_cur = limit.rlim_max;
    QVERIFY2(prlimit(pid_t(processId), RLIMIT_FSIZE, &limit, nullptr) == 0, std::strerror(errno));

    // Encode kept the focus while the box was open.
    QVERIFY(m_x11.focus(window));
    QVERIFY(m_x11.pressKey("space"));
    const bool ended = pollUntil(process, RunTimeoutMs, [&] {
        errorBox = m_x11.findTopLevel(processId, QStringLiteral("Error"));
        return errorBox || process.state() == QProcess::NotRunning
            || (fileSize(multiplier) == MultiplierSize && fileSize(encoded) == EncodedSize);
    });
    QVERIFY2(ended, qPrintable(QStringLiteral("no new Targa files within %1 s of pressing Encode again; ")
                                   .arg(RunTimeoutMs / 1000)
                               + processReport(process)));
    QVERIFY2(!errorBox, "an Error box came without the file size limit too");
    QVERIFY2(process.state() == QProcess::Running, qPrintable(processReport(process)));

    // A 1024x1024 picture of 24 bits, stored bottom row first.
    const QByteArray header = readFile(encoded).left(int(TargaHeaderSize));
    static const char expectedHeader[] = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x04, 24, 0 };
    QCOMPARE(header.toHex(), QByteArray(expectedHeader, sizeof expectedHeader).toHex());
    QCOMPARE(fileSize(multiplier), MultiplierSize);
    QCOMPARE(entriesUnder(folder.path()), allFiles);

    m_x11.sendDeleteWindow(window);
    QVERIFY2(process.waitForFinished(ExitTimeoutMs), "the program did not end after its window was closed");
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             qPrintable(processReport(process)));
}

// The first argument names the program under test; the rest are QtTest's.
int main(int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <path-to-lumivane> [test options]\n", argv[0]);
        return 2;
    }
    // Absolute, as a test may start it in a folder of its own.
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    for (int i = 1; i + 1 < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;

    QCoreApplication application(argc, argv);
    TestProgramStart test(program);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programstart.moc"
