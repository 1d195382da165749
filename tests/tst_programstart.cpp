// Starts the built program the way a user does, on a real X server, and
// looks at its window from outside, as a window manager would.

#include "x11client.h"

#include <QtTest>

static const int WindowWidth = 365;
static const int WindowHeight = 230;
static const int StartTimeoutMs = 30000;
static const int ExitTimeoutMs = 30000;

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

private:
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

// The first argument names the program under test; the rest are QtTest's.
int main(int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <path-to-lumivane> [test options]\n", argv[0]);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    for (int i = 1; i + 1 < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;

    QCoreApplication application(argc, argv);
    TestProgramStart test(program);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programstart.moc"
