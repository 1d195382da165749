// How a new Targa picture gets its name: in folders whose entries can't be
// removed or replaced, on file systems without unnamed files, renames that
// must not replace or hard links, where /proc is not mounted, and while
// another program takes the name or replaces the file it held.

#include "testfiles.h"
#include "writerprocess.h"

#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace {

const QByteArray WithoutUnnamedFiles = "--without-unnamed-files";
const QByteArray WithoutNoReplaceRename = "--without-noreplace-rename";
const QByteArray WithoutLinks = "--without-links";

// Sets a folder's append-only or immutable flag as chattr does, and clears
// it again at the end, so that the folder can be removed.
class FolderFlags
{
public:
    explicit FolderFlags(const QString &folder)
        : path(QFile::encodeName(folder))
    {
    }
    ~FolderFlags()
    {
        if (flagsSet)
            apply(0);
    }
    FolderFlags(const FolderFlags &) = delete;
    FolderFlags &operator=(const FolderFlags &) = delete;

    bool set(int flags)
    {
        flagsSet = apply(flags);
        return flagsSet;
    }

private:
    bool apply(int flags)
    {
        const int folder = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return false;
        int current = 0;
        bool applied = ioctl(folder, FS_IOC_GETFLAGS, &current) == 0;
        current = (current & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
        applied = applied && ioctl(folder, FS_IOC_SETFLAGS, &current) == 0;
        close(folder);
        return applied;
    }

    QByteArray path;
    bool flagsSet = false;
};

} // namespace

class TestTargaNaming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lockedFolderMakesNothing_data();
    void lockedFolderMakesNothing();
    void writesWithoutUnnamedFiles_data();
    void writesWithoutUnnamedFiles();
    void freeNameIsNeverTakenOver_data();
    void freeNameIsNeverTakenOver();
    void fileReplacedWhileReachedIsReachedAgain_data();
    void fileReplacedWhileReachedIsReachedAgain();
    void writesWithoutProc_data();
    void writesWithoutProc();
    void fileRemovedWhileOpenedLeavesNothing_data();
    void fileRemovedWhileOpenedLeavesNothing();
};

void TestTargaNaming::initTestCase()
{
    QVERIFY2(QFileInfo(QString::fromLocal8Bit(Writer)).isExecutable(), Writer);
}

void TestTargaNaming::lockedFolderMakesNothing_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("older");
    QTest::addColumn<QByteArrayList>("options");
    QTest::addColumn<bool>("written");

    // An append-only folder takes new names but lets none be removed or
    // renamed: only an unnamed file can become a new picture there.
    QTest::newRow("append-only, older file") << int(FS_APPEND_FL) << true << QByteArrayList() << false;
    QTest::newRow("append-only, older file, without unnamed files")
        << int(FS_APPEND_FL) << true << QByteArrayList{ WithoutUnnamedFiles } << false;
    QTest::newRow("immutable, older file") << int(FS_IMMUTABLE_FL) << true << QByteArrayList() << false;
    QTest::newRow("append-only, new name") << int(FS_APPEND_FL) << false << QByteArrayList() << true;
    QTest::newRow("append-only, new name, without unnamed files")
        << int(FS_APPEND_FL) << false << QByteArrayList{ WithoutUnnamedFiles } << false;
    QTest::newRow("immutable, new name") << int(FS_IMMUTABLE_FL) << false << QByteArrayList() << false;
}

// A refused write leaves the folder as it was, also when tried again and
// again: no short name that nobody could remove.
void TestTargaNaming::lockedFolderMakesNothing()
{
    QFETCH(int, flag);
    QFETCH(bool, older);
    QFETCH(QByteArrayList, options);
    QFETCH(bool, written);

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = temporary.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    const QString output = folder + QStringLiteral("/picture.tga");
    if (older)
        QVERIFY(writeFile(output, olderBytes()));
    FolderFlags flags(folder);
    if (!flags.set(flag))
        QSKIP("the folder's append-only and immutable flags cannot be set here");

    const QList<QByteArray> arguments = writerArguments(output, 3, 2, 4, options);
    for (int attempt = 0; attempt < (written ? 1 : 3); ++attempt) {
        const QString ending = runToEnd(arguments);
        if (ending == exitedWith(WriterCannotArrange))
            QSKIP("unnamed files cannot be refused to a process here");
        QCOMPARE(ending, exitedWith(written ? 0 : WriterFailed));
    }

    QCOMPARE(entryList(folder), older || written ? QStringLiteral("picture.tga") : QString());
    if (older || written)
        QVERIFY(readFile(output) == (written ? targaBytes(3, 2, 4) : olderBytes()));
}

void TestTargaNaming::writesWithoutUnnamedFiles_data()
{
    QTest::addColumn<bool>("older");
    QTest::addColumn<QByteArrayList>("options");

    const QByteArrayList noRenameWithoutReplacing = { WithoutUnnamedFiles, WithoutNoReplaceRename };
    const QByteArrayList neitherNorLinks = { WithoutUnnamedFiles, WithoutNoReplaceRename, WithoutLinks };
    QTest::newRow("new name") << false << QByteArrayList{ WithoutUnnamedFiles };
    QTest::newRow("older file of mode 0640") << true << QByteArrayList{ WithoutUnnamedFiles };
    QTest::newRow("new name, no rename without replacing") << false << noRenameWithoutReplacing;
    QTest::newRow("new name, no such rename and no links") << false << neitherNorLinks;
    QTest::newRow("older file, no such rename and no links") << true << neitherNorLinks;
}

// Where the file system makes no unnamed files, the picture is written under
// a short name of the writer's own and then takes the output's name: the
// same file in the end, and nothing else left.
void TestTargaNaming::writesWithoutUnnamedFiles()
{
    QFETCH(bool, older);
    QFETCH(QByteArrayList, options);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    mode_t mode = newFileMode();
    if (older) {
        mode = 0640;
        QVERIFY(writeOlderFile(output, mode));
    }

    const QString ending = runToEnd(writerArguments(output, 3, 2, 4, options));
    if (ending == exitedWith(WriterCannotArrange))
        QSKIP("unnamed files cannot be refused to a process here");
    QCOMPARE(ending, exitedWith(0));

    struct stat written;
    QVERIFY(statPath(output, &written));
    QCOMPARE(uint(written.st_mode & 07777), uint(mode));
    QVERIFY(readFile(output) == targaBytes(3, 2, 4));
    QCOMPARE(entryList(folder.path()), QStringLiteral("picture.tga"));
}

void TestTargaNaming::freeNameIsNeverTakenOver_data()
{
    QTest::addColumn<QByteArrayList>("options");

    QTest::newRow("unnamed file") << QByteArrayList();
    QTest::newRow("short name") << QByteArrayList{ WithoutUnnamedFiles };
    QTest::newRow("short name, no rename without replacing")
        << QByteArrayList{ WithoutUnnamedFiles, WithoutNoReplaceRename };
    QTest::newRow("short name, no such rename and no links")
        << QByteArrayList{ WithoutUnnamedFiles, WithoutNoReplaceRename, WithoutLinks };
}

// The name was free when the write began; another user's file appears
// there once the picture is complete, just before it gets the name. That
// file stays as it was, as the later of two runs finds it, and the write
// fails with nothing left of it.
void TestTargaNaming::freeNameIsNeverTakenOver()
{
    QFETCH(QByteArrayList, options);

    if (geteuid() != 0)
        QSKIP("only root can make a file that another user owns");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));

    const QString ending =
        runToEnd(writerArguments(output, 3, 2, 4, options + QByteArrayList{ "--take-name-before-naming" }));
    if (ending == exitedWith(WriterCannotArrange))
        QSKIP("the writer's calls cannot be filtered here");
    QCOMPARE(ending, exitedWith(WriterFailed));

    QCOMPARE(entryList(folder.path()), QStringLiteral("picture.tga"));
    QCOMPARE(readFile(output), QByteArray("taken"));
    struct stat taken;
    QVERIFY(statPath(output, &taken));
    QCOMPARE(uint(taken.st_uid), uint(NobodyUser));
    QCOMPARE(uint(taken.st_gid), uint(NobodyGroup));
    QCOMPARE(uint(taken.st_mode & 07777), 0644u);
}

// Another writer renames its picture over the name between the writer's
// open of the older file and its look at the folder: the writer looks the
// name up again and replaces what it holds now, as two runs at once do.
void TestTargaNaming::fileReplacedWhileReachedIsReachedAgain_data()
{
    QTest::addColumn<bool>("secondLink");

    // With a second link the file that the open reached still has a name.
    QTest::newRow("older file") << false;
    QTest::newRow("older file with a second link") << true;
}

void TestTargaNaming::fileReplacedWhileReachedIsReachedAgain()
{
    QFETCH(bool, secondLink);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    const QString otherPicture = folder.filePath(QStringLiteral("other.tga"));
    const QString copy = folder.filePath(QStringLiteral("copy.tga"));
    QVERIFY(writeFile(output, olderBytes()));
    if (secondLink)
        QCOMPARE(link(QFile::encodeName(output).constData(), QFile::encodeName(copy).constData()), 0);
    QVERIFY(writeFile(otherPicture, targaBytes(1, 1, 3)));
    QCOMPARE(chmod(QFile::encodeName(otherPicture).constData(), 0640), 0);

    const QString ending = runToEnd(
        writerArguments(output, 3, 2, 4, { "--replace-name-after-open", QFile::encodeName(otherPicture) }));
    if (ending == exitedWith(WriterCannotArrange))
        QSKIP("the writer's calls cannot be filtered here");
    QCOMPARE(ending, exitedWith(0));

    // other.tga went over the name, and the new picture over it, with its mode.
    QCOMPARE(entryList(folder.path()),
             secondLink ? QStringLiteral("copy.tga, picture.tga") : QStringLiteral("picture.tga"));
    QVERIFY(readFile(output) == targaBytes(3, 2, 4));
    if (secondLink)
        QVERIFY(readFile(copy) == olderBytes());
    struct stat written;
    QVERIFY(statPath(output, &written));
    QCOMPARE(uint(written.st_mode & 07777), 0640u);
}

void TestTargaNaming::writesWithoutProc_data()
{
    QTest::addColumn<QString>("atName");
    QTest::addColumn<bool>("written");

    QTest::newRow("new name") << QString() << true;
    QTest::newRow("older file of mode 0640") << QStringLiteral("file") << true;
    QTest::newRow("name that is a link") << QStringLiteral("link") << false;
}

// Without /proc an unnamed file can't be given a name, so the short name is
// used, and the folder that holds a file reached through a link can't be
// found without resolving the link, so such a name is refused.
void TestTargaNaming::writesWithoutProc()
{
    QFETCH(QString, atName);
    QFETCH(bool, written);

    if (geteuid() != 0)
        QSKIP("only root can unmount /proc for the writer");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    const QString target = folder.filePath(QStringLiteral("target.tga"));
    mode_t mode = newFileMode();
    if (atName == QLatin1String("file")) {
        mode = 0640;
        QVERIFY(writeOlderFile(output, mode));
    } else if (atName == QLatin1String("link")) {
        QVERIFY(writeFile(target, olderBytes()));
        QCOMPARE(symlink("target.tga", QFile::encodeName(output).constData()), 0);
    }

    const QString ending = runToEnd(writerArguments(output, 3, 2, 4, { "--without-proc" }));
    if (ending == exitedWith(WriterCannotArrange))
        QSKIP("/proc cannot be unmounted for the writer here");
    QCOMPARE(ending, exitedWith(written ? 0 : WriterFailed));

    if (written) {
        QCOMPARE(entryList(folder.path()), QStringLiteral("picture.tga"));
        QVERIFY(readFile(output) == targaBytes(3, 2, 4));
        struct stat file;
        QVERIFY(statPath(output, &file));
        QCOMPARE(uint(file.st_mode & 07777), uint(mode));
    } else {
        QCOMPARE(entryList(folder.path()), QStringLiteral("picture.tga, target.tga"));
        QCOMPARE(QFile::symLinkTarget(output), target);
        QVERIFY(readFile(target) == olderBytes());
    }
}

void TestTargaNaming::fileRemovedWhileOpenedLeavesNothing_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("writesFail");

    QTest::newRow("older file, every write fails") << false << true;
    QTest::newRow("older file") << false << false;
    // The link then leads nowhere, and such a name is refused.
    QTest::newRow("link's target, every write fails") << true << true;
    QTest::newRow("link's target") << true << false;
}

// Another program removes the file that the name holds between the
// writer's look at the name and its open of it for writing, which then
// makes an empty file of the writer's own. That file is never left behind:
// the name is looked up again and taken as a new one.
void TestTargaNaming::fileRemovedWhileOpenedLeavesNothing()
{
    QFETCH(bool, throughLink);
    QFETCH(bool, writesFail);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    const QString target = folder.filePath(QStringLiteral("target.tga"));
    QVERIFY(writeOlderFile(throughLink ? target : output, 0640));
    if (throughLink)
        QCOMPARE(symlink("target.tga", QFile::encodeName(output).constData()), 0);

    // A file size limit of one byte fails the picture's first write.
    const QList<QByteArray> arguments = writerArguments(
        output, 64, 64, 4,
        { "--ignore-size-limit-signal", "--remove-before-create-open", QFile::encodeName(throughLink ? target : output) });
    const QString ending = runToEnd(arguments, writesFail ? 1 : RLIM_INFINITY);
    if (ending == exitedWith(WriterCannotArrange))
        QSKIP("the writer's calls cannot be filtered here");
    const bool written = !writesFail && !throughLink;
    QCOMPARE(ending, exitedWith(written ? 0 : WriterFailed));

    // The older file is gone; only the link, or the new picture, is left.
    QCOMPARE(entryList(folder.path()), throughLink || written ? QStringLiteral("picture.tga") : QString());
    if (throughLink) {
        QCOMPARE(QFile::symLinkTarget(output), target);
    } else if (written) {
        QVERIFY(readFile(output) == targaBytes(64, 64, 4));
        struct stat file;
        QVERIFY(statPath(output, &file));
        QCOMPARE(uint(file.st_mode & 07777), uint(newFileMode()));
    }
}

QTEST_GUILESS_MAIN(TestTargaNaming)
#include "tst_targanaming.moc"
