// What a Targa output that replaces an older file keeps (owner, group, mode,
// ACL, extended attributes), and what a writer ended midway leaves.

#include "testfiles.h"
#include "writerprocess.h"

#include <QtTest>

#include <algorithm>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/xattr.h>

namespace {

// Any user but nobody and root: "daemon" on Debian, with its own group.
const uid_t OtherUser = 1;
const gid_t OtherGroup = 1;
// Two more users for the ACL's entries: "bin" and "sys".
const uid_t NamedUser = 2;
const uid_t GroupMember = 3;
// A group other than nobody's own: "users" on Debian.
const gid_t SecondGroup = 100;

// 64 MiB of pixels, of which the writer gets a quarter on disk before the
// file size limit stops it.
const int LargeSide = 4096;
const rlim_t PartLimit = 16 * 1024 * 1024;

// An ACL that keeps OtherUser out though others may read, lets NamedUser
// and SecondGroup read only, since the mask narrows their rw-, and lets the
// owning group write.
const char NarrowingAcl[] = "u::rw-,u:1:---,u:2:rw-,g::rw-,g:100:rw-,m::r--,o::r--";

// A regular file that a process holds open.
struct HeldFile
{
    QString descriptorPath;
    struct stat info;
};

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

// A folder for the test in which every user may reach the files, and, for
// a test run as nobody, one below it that nobody owns and writes in.
QString reachableFolder(const QTemporaryDir &temporary, bool forNobody)
{
    if (chmod(QFile::encodeName(temporary.path()).constData(), 0755) != 0)
        return QString();
    if (!forNobody)
        return temporary.path();
    const QString folder = temporary.filePath(QStringLiteral("nobody"));
    if (!QDir().mkdir(folder) || chown(QFile::encodeName(folder).constData(), NobodyUser, NobodyGroup) != 0)
        return QString();
    return folder;
}

// The file's access ACL as short text with numeric ids; empty when it
// can't be read.
QString aclText(const QString &path)
{
    acl_t acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return QString();
    char *text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    const QString result = QString::fromLatin1(text);
    acl_free(text);
    acl_free(acl);
    return result;
}

enum class AclGiven { Yes, Unsupported, No };

AclGiven giveAcl(const QString &path, const QString &text, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = acl_from_text(text.toLatin1().constData());
    if (acl == nullptr)
        return AclGiven::No;
    const bool set = acl_set_file(QFile::encodeName(path).constData(), type, acl) == 0;
    const int error = errno;
    acl_free(acl);
    return set ? AclGiven::Yes : error == ENOTSUP ? AclGiven::Unsupported : AclGiven::No;
}

// picture.tga with the older picture in the folder, given to the owner;
// empty when it can't be made.
QString olderFileIn(const QString &folder, uid_t owner, gid_t group)
{
    const QString output = folder + QStringLiteral("/picture.tga");
    return !folder.isEmpty() && writeFile(output, olderBytes())
            && chown(QFile::encodeName(output).constData(), owner, group) == 0
        ? output
        : QString();
}

bool setAttribute(const QString &path, const QString &nameAndValue)
{
    const QByteArray name = nameAndValue.section(QLatin1Char('='), 0, 0).toLatin1();
    const QByteArray value = nameAndValue.section(QLatin1Char('='), 1).toLatin1();
    return setxattr(QFile::encodeName(path).constData(), name.constData(), value.constData(),
                    static_cast<size_t>(value.size()), 0) == 0;
}

// The file's extended attributes outside the ACL's own, as name=value,
// sorted.
QStringList attributes(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray names(65536, '\0');
    const ssize_t length = listxattr(file.constData(), names.data(), static_cast<size_t>(names.size()));
    QStringList result;
    for (const QByteArray &name : names.left(length < 0 ? 0 : static_cast<int>(length)).split('\0')) {
        if (name.isEmpty() || name.startsWith("system."))
            continue;
        QByteArray value(65536, '\0');
        const ssize_t size =
            getxattr(file.constData(), name.constData(), value.data(), static_cast<size_t>(value.size()));
        result << QString::fromLatin1(name + '=' + value.left(size < 0 ? 0 : static_cast<int>(size)));
    }
    result.sort();
    return result;
}

// Gives the file a permitted capability (CAP_CHOWN), as setcap does.
bool setCapabilities(const QString &path)
{
    const quint32 capabilities[] = { 0x02000000u, 1u, 0u, 0u, 0u };
    return setxattr(QFile::encodeName(path).constData(), "security.capability", capabilities, sizeof capabilities, 0)
        == 0;
}

// The writer of a 3 by 2 picture of four channels, as root or as nobody
// with these supplementary groups.
QList<QByteArray> smallPictureWriter(const QString &output, bool asNobody, const QVector<gid_t> &groups = {})
{
    const QList<QByteArray> arguments = writerArguments(output, 3, 2, 4);
    return asNobody ? asUser(NobodyUser, NobodyGroup, groups, arguments) : arguments;
}

// Makes an empty file as the shell's > does, as root or as nobody.
bool makeAsShellDoes(const QString &path, bool asNobody)
{
    const QList<QByteArray> command = { "/bin/sh", "-c", ": >\"$1\"", "sh", QFile::encodeName(path) };
    return runToEnd(asNobody ? asUser(NobodyUser, NobodyGroup, {}, command) : command) == exitedWith(0);
}

// Whether the user may open the file for reading or writing, as the kernel
// decides it for the shell's < and >> (which writes nothing).
bool userMayOpen(uid_t user, gid_t group, const QString &path, QIODevice::OpenModeFlag mode)
{
    const QByteArray redirect =
        mode == QIODevice::ReadOnly ? "exec 2>/dev/null 3<\"$1\"" : "exec 2>/dev/null 3>>\"$1\"";
    return runToEnd(asUser(user, group, {}, { "/bin/sh", "-c", redirect, "sh", QFile::encodeName(path) }))
        == exitedWith(0);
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
    void replacedFileKeepsAclAndAttributes_data();
    void replacedFileKeepsAclAndAttributes();
    void groupNotKeptGetsNoMoreThanOthers_data();
    void groupNotKeptGetsNoMoreThanOthers();
    void folderDefaultAclIsNotInherited_data();
    void folderDefaultAclIsNotInherited();
    void attributesKeptWhereOwnerMayNotWrite_data();
    void attributesKeptWhereOwnerMayNotWrite();
    void failedAttributeCopyKeepsOlderFile_data();
    void failedAttributeCopyKeepsOlderFile();
    void otherLinksKeepOlderPicture();
    void anotherUsersFileInStickyFolderIsKept();
    void bindMountIsKept();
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
    QCOMPARE(entryList(folder.path()), QStringLiteral("picture.tga"));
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
    if (asNobody && !whyNobodyCannotWrite().isEmpty())
        QSKIP(qPrintable(whyNobodyCannotWrite()));

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = reachableFolder(temporary, asNobody);
    const QString output = olderFileIn(folder, owner, group);
    QVERIFY(!output.isEmpty());
    QCOMPARE(chmod(QFile::encodeName(output).constData(), mode), 0);

    QCOMPARE(runToEnd(smallPictureWriter(output, asNobody, { SecondGroup })), exitedWith(0));

    struct stat replaced;
    QVERIFY(statPath(output, &replaced));
    QCOMPARE(uint(replaced.st_uid), newOwner);
    QCOMPARE(uint(replaced.st_gid), group);
    QCOMPARE(uint(replaced.st_mode & 07777), mode);
    QVERIFY(readFile(output) == targaBytes(3, 2, 4));
    QCOMPARE(entryList(folder), QStringLiteral("picture.tga"));
}

void TestTargaReplace::replacedFileKeepsAclAndAttributes_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<uint>("setIdBits");
    QTest::addColumn<QStringList>("attributesSet");
    QTest::addColumn<QStringList>("attributesKept");

    // Root may set every attribute; nobody may not set security.* and does
    // not even see trusted.*, so those are left out. The set-id bits, which
    // the ACL does not hold, stay with the mode.
    const QStringList all = { QStringLiteral("security.lumivane=label"), QStringLiteral("trusted.lumivane=mark"),
                              QStringLiteral("user.tag=keep") };
    QTest::newRow("root replaces nobody's file") << false << 06000u << all << all;
    QTest::newRow("nobody replaces its own file")
        << true << 02000u << all << QStringList{ QStringLiteral("user.tag=keep") };
}

// The ACL keeps users out whom the mode alone would let in, and narrows
// others' rights; the new picture must do the same, and carry the
// attributes.
void TestTargaReplace::replacedFileKeepsAclAndAttributes()
{
    QFETCH(bool, asNobody);
    QFETCH(uint, setIdBits);
    QFETCH(QStringList, attributesSet);
    QFETCH(QStringList, attributesKept);

    if (!whyNobodyCannotWrite().isEmpty())
        QSKIP(qPrintable(whyNobodyCannotWrite()));

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = reachableFolder(temporary, asNobody);
    const QString output = olderFileIn(folder, NobodyUser, NobodyGroup);
    QVERIFY(!output.isEmpty());
    const AclGiven given = giveAcl(output, QString::fromLatin1(NarrowingAcl));
    if (given == AclGiven::Unsupported)
        QSKIP("the file system takes no ACL");
    QVERIFY(given == AclGiven::Yes);
    for (const QString &attribute : attributesSet)
        QVERIFY2(setAttribute(output, attribute), qPrintable(attribute));
    // Writing into a file drops its capabilities, and so does replacing it:
    // the new picture's bytes come after its attributes.
    QVERIFY(setCapabilities(output));
    const QString acl = aclText(output);
    QCOMPARE(acl, QString::fromLatin1(NarrowingAcl));
    struct stat before;
    QVERIFY(statPath(output, &before));
    QCOMPARE(chmod(QFile::encodeName(output).constData(), (before.st_mode & 0777) | setIdBits), 0);
    QVERIFY(statPath(output, &before));
    QCOMPARE(uint(before.st_mode & 07000), setIdBits);

    QCOMPARE(runToEnd(smallPictureWriter(output, asNobody)), exitedWith(0));

    QVERIFY(readFile(output) == targaBytes(3, 2, 4));
    QCOMPARE(entryList(folder), QStringLiteral("picture.tga"));
    struct stat after;
    QVERIFY(statPath(output, &after));
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(uint(after.st_uid), uint(NobodyUser));
    QCOMPARE(uint(after.st_gid), uint(NobodyGroup));
    QCOMPARE(uint(after.st_mode & 07777), uint(before.st_mode & 07777));
    QCOMPARE(aclText(output), acl);
    QCOMPARE(attributes(output), attributesKept);

    // The same rights, tried as the users themselves.
    QVERIFY2(!userMayOpen(OtherUser, OtherGroup, output, QIODevice::ReadOnly),
             "a user whom the ACL keeps out may read the new picture");
    QVERIFY2(userMayOpen(GroupMember, SecondGroup, output, QIODevice::ReadOnly),
             "a member of a group that may read can't");
    QVERIFY2(!userMayOpen(GroupMember, SecondGroup, output, QIODevice::WriteOnly),
             "a group whose rights the mask narrowed may write the new picture");
    QVERIFY2(userMayOpen(NamedUser, NamedUser, output, QIODevice::ReadOnly), "a user that may read can't");
    QVERIFY2(!userMayOpen(NamedUser, NamedUser, output, QIODevice::WriteOnly),
             "a user whose rights the mask narrowed may write the new picture");
}

void TestTargaReplace::groupNotKeptGetsNoMoreThanOthers_data()
{
    QTest::addColumn<QString>("acl");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("newAcl");

    // nobody may write another user's file through the others' rights or
    // its own ACL entry, but may give its new file neither owner nor group.
    QTest::newRow("mode alone") << QString() << 0662u << QStringLiteral("u::rw-,g::-w-,o::-w-");
    QTest::newRow("ACL") << QStringLiteral("u::rw-,u:65534:rw-,g::r--,m::rw-,o::---") << 0u
                         << QStringLiteral("u::rw-,u:65534:rw-,g::---,m::rw-,o::---");
}

// The new file's group is then the writer's own, whose members the older
// file kept among the others.
void TestTargaReplace::groupNotKeptGetsNoMoreThanOthers()
{
    QFETCH(QString, acl);
    QFETCH(uint, mode);
    QFETCH(QString, newAcl);

    if (!whyNobodyCannotWrite().isEmpty())
        QSKIP(qPrintable(whyNobodyCannotWrite()));

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString output = olderFileIn(reachableFolder(temporary, true), OtherUser, OtherGroup);
    QVERIFY(!output.isEmpty());
    if (acl.isEmpty()) {
        QCOMPARE(chmod(QFile::encodeName(output).constData(), mode), 0);
    } else {
        const AclGiven given = giveAcl(output, acl);
        if (given == AclGiven::Unsupported)
            QSKIP("the file system takes no ACL");
        QVERIFY(given == AclGiven::Yes);
    }

    QCOMPARE(runToEnd(smallPictureWriter(output, true)), exitedWith(0));

    QVERIFY(readFile(output) == targaBytes(3, 2, 4));
    struct stat after;
    QVERIFY(statPath(output, &after));
    QCOMPARE(uint(after.st_uid), uint(NobodyUser));
    QCOMPARE(uint(after.st_gid), uint(NobodyGroup));
    QCOMPARE(aclText(output), newAcl);
    QVERIFY2(!userMayOpen(GroupMember, NobodyGroup, output, QIODevice::ReadOnly),
             "a member of the writer's group may read the new picture, which the older file kept from others");
    QVERIFY2(userMayOpen(NobodyUser, NobodyGroup, output, QIODevice::ReadOnly), "the writer can't read its picture");
}

void TestTargaReplace::folderDefaultAclIsNotInherited_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("olderAcl");
    QTest::addColumn<QString>("expectedAcl");

    // An empty ACL: no older file. A minimal ACL, the mode alone, takes the
    // older file's inherited entries away and leaves it without one of its
    // own.
    const QString minimal = QStringLiteral("u::rw-,g::rw-,o::---");
    const QString narrowing = QString::fromLatin1(NarrowingAcl);
    QTest::newRow("root replaces its file without an ACL") << false << minimal << minimal;
    QTest::newRow("nobody replaces its file without an ACL") << true << minimal << minimal;
    QTest::newRow("root replaces a file with its own ACL") << false << narrowing << narrowing;
    QTest::newRow("root takes a new name") << false << QString() << QString();
    QTest::newRow("nobody takes a new name") << true << QString() << QString();
}

// The folder's default ACL lets OtherUser read and write what is made
// there, whom NarrowingAcl keeps out. A replaced file keeps the older file's access ACL, its mode alone
// included, as the shell's > into it keeps it; a new name inherits the
// default as > gives it.
void TestTargaReplace::folderDefaultAclIsNotInherited()
{
    QFETCH(bool, asNobody);
    QFETCH(QString, olderAcl);
    QFETCH(QString, expectedAcl);

    if (!whyNobodyCannotWrite().isEmpty())
        QSKIP(qPrintable(whyNobodyCannotWrite()));

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = reachableFolder(temporary, asNobody);
    QVERIFY(!folder.isEmpty());
    const AclGiven given =
        giveAcl(folder, QStringLiteral("u::rwx,u:%1:rw-,g::r-x,m::rwx,o::---").arg(OtherUser), ACL_TYPE_DEFAULT);
    if (given == AclGiven::Unsupported)
        QSKIP("the file system takes no ACL");
    QVERIFY(given == AclGiven::Yes);

    const uid_t owner = asNobody ? NobodyUser : 0;
    const gid_t group = asNobody ? NobodyGroup : 0;
    QString output = folder + QStringLiteral("/picture.tga");
    const bool replacing = !olderAcl.isEmpty();
    if (replacing) {
        QCOMPARE(olderFileIn(folder, owner, group), output);
        // The older file was made in the folder too: it starts with the
        // default's entries, which it then loses or trades for its own.
        QVERIFY(aclText(output).contains(QStringLiteral("u:%1:").arg(OtherUser)));
        QVERIFY(giveAcl(output, olderAcl) == AclGiven::Yes);
        QCOMPARE(aclText(output), expectedAcl);
    } else {
        const QString byShell = folder + QStringLiteral("/shell.tga");
        QVERIFY(makeAsShellDoes(byShell, asNobody));
        expectedAcl = aclText(byShell);
        QVERIFY2(expectedAcl.contains(QStringLiteral("u:%1:rw-").arg(OtherUser)), qPrintable(expectedAcl));
        QVERIFY(QFile::remove(byShell));
    }
    struct stat before;
    QVERIFY(!replacing || statPath(output, &before));

    QCOMPARE(runToEnd(smallPictureWriter(output, asNobody)), exitedWith(0));

    QVERIFY(readFile(output) == targaBytes(3, 2, 4));
    QCOMPARE(entryList(folder), QStringLiteral("picture.tga"));
    QCOMPARE(aclText(output), expectedAcl);
    struct stat after;
    QVERIFY(statPath(output, &after));
    QCOMPARE(uint(after.st_uid), uint(owner));
    if (replacing)
        QCOMPARE(uint(after.st_mode & 07777), uint(before.st_mode & 07777));
    const bool namedUserMay = !replacing;
    QCOMPARE(userMayOpen(OtherUser, OtherGroup, output, QIODevice::ReadOnly), namedUserMay);
    QCOMPARE(userMayOpen(OtherUser, OtherGroup, output, QIODevice::WriteOnly), namedUserMay);
}

void TestTargaReplace::attributesKeptWhereOwnerMayNotWrite_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("written");

    // nobody, in the file's group "users", writes daemon's file through the
    // group's rights. The new file is nobody's, and its owner's bits give
    // no write. Where nobody may not read the older file, it can't read the
    // attribute either, and the older file is kept.
    QTest::newRow("mode 0464, the owner may not write") << 0464u << true;
    QTest::newRow("mode 0420, nobody may write but not read") << 0420u << false;
}

void TestTargaReplace::attributesKeptWhereOwnerMayNotWrite()
{
    QFETCH(uint, mode);
    QFETCH(bool, written);

    if (!whyNobodyCannotWrite().isEmpty())
        QSKIP(qPrintable(whyNobodyCannotWrite()));

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = reachableFolder(temporary, true);
    const QString output = olderFileIn(folder, OtherUser, SecondGroup);
    QVERIFY(!output.isEmpty());
    if (!setAttribute(output, QStringLiteral("user.note=hello")))
        QSKIP("the file system takes no user attributes");
    QCOMPARE(chmod(QFile::encodeName(output).constData(), mode), 0);

    const QString ending = runToEnd(smallPictureWriter(output, true, { SecondGroup }));
    QCOMPARE(ending, exitedWith(written ? 0 : WriterFailed));

    QCOMPARE(attributes(output), QStringList{ QStringLiteral("user.note=hello") });
    QVERIFY(readFile(output) == (written ? targaBytes(3, 2, 4) : olderBytes()));
    struct stat after;
    QVERIFY(statPath(output, &after));
    QCOMPARE(uint(after.st_uid), uint(written ? NobodyUser : OtherUser));
    QCOMPARE(uint(after.st_gid), uint(SecondGroup));
    QCOMPARE(uint(after.st_mode & 07777), mode);
    QCOMPARE(entryList(folder), QStringLiteral("picture.tga"));
}

void TestTargaReplace::failedAttributeCopyKeepsOlderFile_data()
{
    QTest::addColumn<QString>("acl");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<bool>("written");

    QTest::newRow("ACL") << QString::fromLatin1(NarrowingAcl) << QString() << false;
    QTest::newRow("user attribute") << QString() << QStringLiteral("user.tag=keep") << false;
    QTest::newRow("mode alone") << QString() << QString() << true;
}

// Where setting an ACL or an attribute fails for a reason other than the
// writer not being allowed to, the older file is not replaced by a picture
// that lacks it; a file with neither is written as ever.
void TestTargaReplace::failedAttributeCopyKeepsOlderFile()
{
    QFETCH(QString, acl);
    QFETCH(QString, attribute);
    QFETCH(bool, written);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    QVERIFY(writeOlderFile(output, 0640));
    if (!acl.isEmpty() && giveAcl(output, acl) != AclGiven::Yes)
        QSKIP("the file system takes no ACL");
    if (!attribute.isEmpty() && !setAttribute(output, attribute))
        QSKIP("the file system takes no user attributes");
    const QString aclBefore = aclText(output);
    const QStringList attributesBefore = attributes(output);

    const QString ending = runToEnd(writerArguments(output, 3, 2, 4, { "--failing-attribute-writes" }));
    if (ending == exitedWith(WriterCannotArrange))
        QSKIP("attribute writes cannot be made to fail here");
    QCOMPARE(ending, exitedWith(written ? 0 : WriterFailed));

    QVERIFY(readFile(output) == (written ? targaBytes(3, 2, 4) : olderBytes()));
    QCOMPARE(aclText(output), aclBefore);
    QCOMPARE(attributes(output), attributesBefore);
    QCOMPARE(entryList(folder.path()), QStringLiteral("picture.tga"));
}

void TestTargaReplace::otherLinksKeepOlderPicture()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    const QString otherLink = folder.filePath(QStringLiteral("copy.tga"));
    QVERIFY(writeFile(output, olderBytes()));
    QCOMPARE(link(QFile::encodeName(output).constData(), QFile::encodeName(otherLink).constData()), 0);

    QCOMPARE(runToEnd(writerArguments(output, 3, 2, 3)), exitedWith(0));

    QVERIFY(readFile(output) == targaBytes(3, 2, 3));
    QVERIFY(readFile(otherLink) == olderBytes());
    QCOMPARE(entryList(folder.path()), QStringLiteral("copy.tga, picture.tga"));
}

// nobody may write daemon's file through its group, as > would, but may
// neither remove it nor rename another file over it in root's sticky
// folder: the write fails, and nothing is made there.
void TestTargaReplace::anotherUsersFileInStickyFolderIsKept()
{
    if (!whyNobodyCannotWrite().isEmpty())
        QSKIP(qPrintable(whyNobodyCannotWrite()));

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = temporary.filePath(QStringLiteral("sticky"));
    QVERIFY(!reachableFolder(temporary, false).isEmpty());
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), 01777), 0);
    const QString output = olderFileIn(folder, OtherUser, SecondGroup);
    QVERIFY(!output.isEmpty());
    QCOMPARE(chmod(QFile::encodeName(output).constData(), 0664), 0);

    const QString ending = runToEnd(smallPictureWriter(output, true, { SecondGroup }));
    QCOMPARE(ending, exitedWith(WriterFailed));

    QVERIFY(readFile(output) == olderBytes());
    struct stat kept;
    QVERIFY(statPath(output, &kept));
    QCOMPARE(uint(kept.st_uid), uint(OtherUser));
    QCOMPARE(entryList(folder), QStringLiteral("picture.tga"));
}

// A file mounted over the output's name can't be renamed over: the write
// fails, and both files stay as they were.
void TestTargaReplace::bindMountIsKept()
{
    if (geteuid() != 0)
        QSKIP("only root can mount");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("picture.tga"));
    const QString mounted = folder.filePath(QStringLiteral("mounted.tga"));
    QVERIFY(writeFile(output, olderBytes()));
    QVERIFY(writeFile(mounted, targaBytes(1, 1, 3)));
    if (mount(QFile::encodeName(mounted).constData(), QFile::encodeName(output).constData(), nullptr, MS_BIND,
              nullptr)
        != 0)
        QSKIP(qPrintable(QStringLiteral("a file cannot be mounted here: ") + QString::fromLocal8Bit(strerror(errno))));
    auto unmount = qScopeGuard([&output] { umount2(QFile::encodeName(output).constData(), MNT_DETACH); });

    QCOMPARE(runToEnd(writerArguments(output, 3, 2, 4)), exitedWith(WriterFailed));

    QVERIFY(readFile(output) == targaBytes(1, 1, 3));
    QCOMPARE(umount2(QFile::encodeName(output).constData(), 0), 0);
    unmount.dismiss();
    QVERIFY(readFile(output) == olderBytes());
    QVERIFY(readFile(mounted) == targaBytes(1, 1, 3));
    QCOMPARE(entryList(folder.path()), QStringLiteral("mounted.tga, picture.tga"));
}

QTEST_GUILESS_MAIN(TestTargaReplace)
#include "tst_targareplace.moc"
