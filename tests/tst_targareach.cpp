/*
 * Checks that writeTarga puts the picture where the kernel's open(2) with the flags of the shell's
 * > would put it, across link, folder, pipe and sticky-folder cases. Each data row holds steps
 * that buildScenario runs twice, in two sibling roots. The test snapshots the first root, opens
 * the name there the way > does, and compares the error and the new tree with the tree that
 * withPicture expects. Then it calls writeTarga in the second root and holds it to the same
 * expectation, or to no change where writerAgrees is false. SystemSetting sets the fs.protected_*
 * settings for the rows that need them and restores them afterwards.
 */
#include "targabytes.h"
#include "targafile.h"
#include "testfiles.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int Width = 2;
const int Height = 1;
// A 2 by 1 picture with three channels per pixel, so Pixels holds 2 * 1 * 3 = 6 bytes.
const unsigned char Pixels[Width * Height * 3] = { 10, 20, 30, 40, 50, 60 };

QByteArray pictureBytes()
{
    // The bytes that both the kernel's write and writeTarga must leave in the reached file, since
    // both results are compared with trees whose content is these bytes.
    return targaFile(Width, Height, 3, QByteArray(reinterpret_cast<const char *>(Pixels), sizeof Pixels));
}

QByteArray nativePath(const QString &root, const QString &relative)
{
    return QFile::encodeName(root + QLatin1Char('/') + relative);
}

// Builds a scenario from steps of the form "what path [argument]". A link
// target starting with "@" points into the scenario's own root. Returns the
// step that failed, or nothing.
QString buildScenario(const QString &root, const QStringList &steps)
{
    // mkpath also creates root's missing parents. If it fails, root itself is returned as the
    // failed step.
    if (!QDir().mkpath(root))
        return root;
    for (const QString &step : steps) {
        // words.value yields an empty string for a missing word. For "link sky.tga other/own.tga",
        // path ends in sky.tga and argument is other/own.tga.
        const QStringList words = step.split(QLatin1Char(' '));
        const QByteArray path = nativePath(root, words.value(1));
        const QString argument = words.value(2);
        bool done = false;
        if (words[0] == QLatin1String("dir")) {
            done = mkdir(path.constData(), 0755) == 0;
        } else if (words[0] == QLatin1String("sticky")) {
            // chmod sets exactly 01777 whatever the umask took off mkdir's mode, giving a sticky
            // folder that every user can write.
            done = mkdir(path.constData(), 0700) == 0 && chmod(path.constData(), 01777) == 0;
        } else if (words[0] == QLatin1String("file")) {
            done = writeFile(QFile::decodeName(path), argument.toUtf8());
        } else if (words[0] == QLatin1String("link")) {
            // "@/other/own.tga" becomes root + "/other/own.tga", an absolute target inside this
            // root; snapshot turns the root back into "@".
            const QString target = argument.startsWith(QLatin1Char('@')) ? root + argument.mid(1) : argument;
            done = symlink(QFile::encodeName(target).constData(), path.constData()) == 0;
        } else if (words[0] == QLatin1String("fifo")) {
            done = mkfifo(path.constData(), 0644) == 0;
        } else if (words[0] == QLatin1String("foreign")) {
            // lchown changes the entry itself, not a link's target, to uid and gid 65534, which
            // differ from the root user running these rows.
            done = lchown(path.constData(), 65534, 65534) == 0;
        }
        if (!done)
            return step + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
    }
    return QString();
}

struct Entry
{
    QString kind;
    // Permission, set-id and sticky bits only; zero for links.
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    QByteArray content; // a file's bytes, a link's text
};

using Tree = QMap<QString, Entry>;

// Every entry as it is, links not followed. Absolute link texts lose the
// root, so that the two sibling trees compare equal.
Tree snapshot(const QString &root)
{
    Tree tree;
    for (const QString &relative : entriesUnder(root)) {
        const QByteArray path = nativePath(root, relative);
        struct stat status;
        // operator[] inserts the entry first, so a path that lstat can no longer see still shows
        // up, as "vanished".
        Entry &entry = tree[relative];
        if (lstat(path.constData(), &status) != 0) {
            entry.kind = QStringLiteral("vanished");
            continue;
        }
        entry.mode = status.st_mode & 07777;
        entry.owner = status.st_uid;
        entry.group = status.st_gid;
        if (S_ISLNK(status.st_mode)) {
            // readlink does not add a terminator, so only length bytes are kept; a failure (-1)
            // gives empty content.
            char text[4096];
            const ssize_t length = readlink(path.constData(), text, sizeof text);
            entry.kind = QStringLiteral("link");
            entry.mode = 0;
            entry.content = QByteArray(text, int(qMax<ssize_t>(length, 0)));
            // For example, "/tmp/x/kernel/other/own.tga" becomes "@/other/own.tga", so the same
            // link in the kernel root and the writer root compares equal.
            entry.content.replace(QFile::encodeName(root), "@");
        } else if (S_ISREG(status.st_mode)) {
            entry.kind = QStringLiteral("file");
            entry.content = readFile(QFile::decodeName(path));
        } else {
            entry.kind = S_ISDIR(status.st_mode) ? QStringLiteral("folder")
                       : S_ISFIFO(status.st_mode) ? QStringLiteral("pipe") : QStringLiteral("other");
        }
    }
    return tree;
}

// One line an entry, so that a failed comparison names the entry.
QStringList described(const Tree &tree)
{
    QStringList lines;
    for (auto entry = tree.cbegin(); entry != tree.cend(); ++entry) {
        const Entry &e = entry.value();
        // The picture is shown as a tag rather than as raw bytes. A line reads, for example,
        // "sky.tga: file 644 0:0 older", with the mode in octal.
        const QString content = e.content == pictureBytes() ? QStringLiteral("<picture>")
                                                            : QString::fromUtf8(e.content);
        lines << QStringLiteral("%1: %2 %3 %4:%5 %6")
                     .arg(entry.key(), e.kind, QString::number(e.mode, 8))
                     .arg(e.owner).arg(e.group).arg(content);
    }
    return lines;
}

// The tree as it must be once the picture went to `reached`: an older file
// keeps its mode and owner, a new one is made as open(2) makes it.
Tree withPicture(Tree tree, const QString &reached)
{
    // An empty reached means nothing was written, so the tree stays as it was.
    if (reached.isEmpty())
        return tree;
    // Only a name that did not exist gets a new entry, with the default mode from newFileMode and
    // the effective user and group.
    if (!tree.contains(reached)) {
        Entry &created = tree[reached];
        created.kind = QStringLiteral("file");
        created.mode = newFileMode();
        created.owner = geteuid();
        created.group = getegid();
    }
    // An existing entry keeps its kind, mode and owner. When a link was followed, reached is the
    // target, so the link's own entry is left alone.
    tree[reached].content = pictureBytes();
    return tree;
}

// Sets a system setting for as long as the object lives, and puts the
// older value back after, also when the test fails.
class SystemSetting
{
public:
    SystemSetting(const char *path, const QByteArray &value)
        : path(path), saved(readFile(QString::fromLatin1(path)).trimmed())
    {
        // set is true only if the old value was read and was not empty, the write succeeded, and
        // the new value reads back; otherwise the destructor writes nothing.
        set = !saved.isEmpty() && store(value) && readFile(QString::fromLatin1(path)).trimmed() == value;
    }
    ~SystemSetting()
    {
        if (set)
            store(saved);
    }
    // Copying is disabled so that no two objects restore the same setting.
    SystemSetting(const SystemSetting &) = delete;
    SystemSetting &operator=(const SystemSetting &) = delete;

    bool isSet() const { return set; }

private:
    bool store(const QByteArray &value) const
    {
        const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        const bool written = write(descriptor, value.constData(), size_t(value.size())) == value.size();
        // Success needs both the full write and a clean close, and close runs even when the write
        // fell short.
        return close(descriptor) == 0 && written;
    }

    // Only the pointer is kept; the callers pass string literals.
    const char *path;
    QByteArray saved;
    bool set = false;
};

} // namespace

class TargaReach : public QObject
{
    Q_OBJECT

private slots:
    void reachesWhatTheKernelReaches_data();
    void reachesWhatTheKernelReaches();
};

void TargaReach::reachesWhatTheKernelReaches_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("name");
    // The file the kernel's open writes, or nothing where it refuses.
    QTest::addColumn<QString>("reached");
    QTest::addColumn<int>("kernelError");
    // False where the writer refuses although the kernel writes.
    QTest::addColumn<bool>("writerAgrees");
    // Runs with fs.protected_symlinks and fs.protected_regular on.
    QTest::addColumn<bool>("protections");

    // Steps shared by the link rows: an own file in a sibling folder.
    const QStringList ownFileElsewhere { "dir other", "file other/own.tga older" };

    QTest::newRow("nothing at the name: created")
        << QStringList() << "sky.tga" << "sky.tga" << 0 << true << false;
    QTest::newRow("own file: replaced")
        << QStringList { "file sky.tga older" } << "sky.tga" << "sky.tga" << 0 << true << false;
    QTest::newRow("link to an own file elsewhere: followed")
        << ownFileElsewhere + QStringList { "link sky.tga other/own.tga" }
        << "sky.tga" << "other/own.tga" << 0 << true << false;
    QTest::newRow("absolute link")
        << ownFileElsewhere + QStringList { "link sky.tga @/other/own.tga" }
        << "sky.tga" << "other/own.tga" << 0 << true << false;
    // g/work points to real/deep, so g/work/sky_RGBM.tga is g/real/deep/sky_RGBM.tga. Its
    // ../target.tga is taken relative to g/real/deep, which gives g/real/target.tga rather than
    // the decoy g/target.tga.
    QTest::newRow(".. in a folder reached through a linked folder")
        << QStringList { "dir g", "dir g/real", "dir g/real/deep", "file g/target.tga decoy",
                         "file g/real/target.tga older", "link g/work real/deep",
                         "link g/real/deep/sky_RGBM.tga ../target.tga" }
        << "g/work/sky_RGBM.tga" << "g/real/target.tga" << 0 << true << false;
    // a → b/x; ../c/y is relative to b, giving c/y; file.tga is relative to c, giving c/file.tga.
    QTest::newRow("chain of links across folders")
        << QStringList { "dir b", "dir c", "file c/file.tga older", "link a b/x", "link b/x ../c/y",
                         "link c/y file.tga" }
        << "a" << "c/file.tga" << 0 << true << false;
    QTest::newRow("loop: refused")
        << QStringList { "link a b", "link b a" } << "a" << "" << ELOOP << true << false;
    QTest::newRow("link to itself: refused")
        << QStringList { "link a a" } << "a" << "" << ELOOP << true << false;
    QTest::newRow("link to a folder: refused")
        << QStringList { "dir d", "link sky.tga d" } << "sky.tga" << "" << EISDIR << true << false;
    // With O_NONBLOCK, opening a pipe that has no reader for writing fails with ENXIO instead of
    // waiting.
    QTest::newRow("pipe: refused")
        << QStringList { "fifo sky.tga" } << "sky.tga" << "" << ENXIO << true << false;
    QTest::newRow("missing folder on the way: refused")
        << QStringList() << "none/sky.tga" << "" << ENOENT << true << false;
    // The kernel would create the link's target; the writer refuses, as it
    // resolves no link itself and leaves no empty file behind.
    QTest::newRow("dangling link: refused by the writer only")
        << QStringList { "link sky.tga missing.tga" } << "sky.tga" << "missing.tga" << 0 << false << false;

    const QStringList stickyLink { "file own.tga older", "sticky s", "link s/sky.tga ../own.tga" };
    const QStringList stickyFile { "sticky s", "file s/sky.tga older" };
    QTest::newRow("own link in a sticky folder: followed")
        << stickyLink << "s/sky.tga" << "own.tga" << 0 << true << true;
    // With fs.protected_symlinks on, a link in a sticky, world-writable folder is not followed
    // when its owner is neither the follower nor the folder's owner.
    QTest::newRow("another user's link in a sticky folder: refused")
        << stickyLink + QStringList { "foreign s/sky.tga" } << "s/sky.tga" << "" << EACCES << true << true;
    QTest::newRow("own file in a sticky folder: replaced")
        << stickyFile << "s/sky.tga" << "s/sky.tga" << 0 << true << true;
    // With fs.protected_regular on, an O_CREAT open of an existing file in such a folder is
    // refused when the file belongs to another user.
    QTest::newRow("another user's file in a sticky folder: refused")
        << stickyFile + QStringList { "foreign s/sky.tga" } << "s/sky.tga" << "" << EACCES << true << true;
}

void TargaReach::reachesWhatTheKernelReaches()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, name);
    QFETCH(QString, reached);
    QFETCH(int, kernelError);
    QFETCH(bool, writerAgrees);
    QFETCH(bool, protections);

    // The scoped pointers restore each setting when the function returns, including through QSKIP
    // or a failed check.
    QScopedPointer<SystemSetting> protectedSymlinks, protectedRegular;
    if (protections) {
        if (geteuid() != 0)
            QSKIP("Only root can set fs.protected_symlinks and fs.protected_regular");
        protectedSymlinks.reset(new SystemSetting("/proc/sys/fs/protected_symlinks", "1"));
        protectedRegular.reset(new SystemSetting("/proc/sys/fs/protected_regular", "1"));
        // If only one setting took, the one that was set is still restored when the pointers go
        // out of scope.
        if (!protectedSymlinks->isSet() || !protectedRegular->isSet())
            QSKIP("fs.protected_symlinks and fs.protected_regular cannot be set here");
    }

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString kernelRoot = folder.filePath(QStringLiteral("kernel"));
    const QString writerRoot = folder.filePath(QStringLiteral("writer"));
    // Both roots get the same steps, so the kernel's result and the writer's result can be
    // compared entry by entry.
    QString failedStep = buildScenario(kernelRoot, steps);
    QVERIFY2(failedStep.isEmpty(), qPrintable(failedStep));
    failedStep = buildScenario(writerRoot, steps);
    QVERIFY2(failedStep.isEmpty(), qPrintable(failedStep));

    // What the shell's > does.
    const Tree kernelBefore = snapshot(kernelRoot);
    // The same flags as the shell's >. Mode 0666 is narrowed by the umask, which newFileMode must
    // reproduce for created files.
    const int descriptor = open(nativePath(kernelRoot, name).constData(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    const int openError = descriptor < 0 ? errno : 0;
    if (descriptor >= 0) {
        const QByteArray picture = pictureBytes();
        QCOMPARE(write(descriptor, picture.constData(), size_t(picture.size())), ssize_t(picture.size()));
        QCOMPARE(close(descriptor), 0);
    }
    // Comparing the strerror texts makes a failure name both errors. 0 against 0 passes.
    QCOMPARE(QString::fromLocal8Bit(strerror(openError)), QString::fromLocal8Bit(strerror(kernelError)));
    const Tree kernelAfter = snapshot(kernelRoot);
    QCOMPARE(described(kernelAfter), described(withPicture(kernelBefore, reached)));

    const Tree writerBefore = snapshot(writerRoot);
    // Both roots start equal, so any later difference comes from the writer alone.
    QCOMPARE(described(writerBefore), described(kernelBefore));
    const bool written = writeTarga(QFile::decodeName(nativePath(writerRoot, name)), Width, Height, 3, Pixels);
    // Where the writer refuses, it must return false and leave its tree exactly as it was.
    const QString writerReached = writerAgrees ? reached : QString();
    QCOMPARE(written, !writerReached.isEmpty());
    const Tree writerAfter = snapshot(writerRoot);
    QCOMPARE(described(writerAfter), described(withPicture(writerBefore, writerReached)));
    // Where it agrees, the writer's tree must equal the kernel's, including the owner and mode of
    // any file it created.
    if (writerAgrees)
        QCOMPARE(described(writerAfter), described(kernelAfter));
}

QTEST_GUILESS_MAIN(TargaReach)
#include "tst_targareach.moc"
