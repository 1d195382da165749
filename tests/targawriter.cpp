// Writes one picture through writeTarga and nothing else, so that a test can
// kill the writer midway, run it as another user, or have the kernel act as
// an unusual file system or another program would:
//
//   targawriter [options] <output> <width> <height> <channels>
//
//   --stop-at-size-limit     stop (SIGSTOP) where the file size limit cuts a write
//   --ignore-size-limit-signal  SIGXFSZ ignored, as the program ignores it, so
//                            that a write beyond the file size limit fails
//   --without-unnamed-files  the kernel refuses unnamed files (O_TMPFILE), as
//                            a file system without them does
//   --without-noreplace-rename  renames that must not replace fail with EINVAL
//   --without-links          hard links fail with EPERM, as on FAT
//   --failing-attribute-writes  setting an ACL or extended attribute fails with EIO
//   --without-proc           run where /proc is not mounted
//   --take-name-before-naming   just before the writer names a file with the
//                            output's name, another file of that name appears:
//                            "taken", mode 0644, owned by 65534:65534
//   --replace-name-after-open <file>  the first time the writer looks at the
//                            file it opened for writing at the output's name,
//                            <file> is renamed over that name
//   --remove-before-create-open <file>  just before the writer first opens
//                            the output's name for writing, creating what is
//                            missing, another program removes <file>: the
//                            file that the name holds, or a link's target
//
// Byte i of the picture, rows from the top, is (i * 7 + 3) & 0xff. Exits 0
// when the picture was written, 1 when writeTarga failed, 2 on bad
// arguments, 3 where an option cannot be arranged here.

#include "targafile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

const char TakenBytes[] = "taken";
const uid_t TakerUser = 65534;
const gid_t TakerGroup = 65534;

// The writer stops itself where the file size limit cuts its picture, so
// that its parent can look at what it holds before it ends it: the default
// action of SIGXFSZ would end it with a signal of its own.
void stopAtSizeLimit(int)
{
    raise(SIGSTOP);
}

#if defined(__x86_64__)
const unsigned int Architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const unsigned int Architecture = AUDIT_ARCH_AARCH64;
#else
const unsigned int Architecture = 0;
#endif

// One rule of the filter: a system call, where `flag` is set also one bit
// of the low word of its argument `argument`, and what the kernel does
// with the call.
struct Rule
{
    long call;
    unsigned int action;
    int argument = -1;
    unsigned int flag = 0;
};

unsigned int failWith(int error)
{
    return SECCOMP_RET_ERRNO | (static_cast<unsigned int>(error) & SECCOMP_RET_DATA);
}

// The first rule that matches a call decides; other calls go through.
std::vector<sock_filter> filterProgram(const std::vector<Rule> &rules)
{
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const Rule &rule : rules) {
        const bool withFlag = rule.argument >= 0;
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        const __u8 rulesRest = withFlag ? 3 : 1;
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned int>(rule.call), 0, rulesRest));
        if (withFlag) {
            const std::size_t argumentOffset =
                offsetof(seccomp_data, args) + sizeof(__u64) * static_cast<std::size_t>(rule.argument);
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned int>(argumentOffset)));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, rule.flag, 0, 1));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, rule.action));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// Installs the rules for this thread and those it starts. Returns the
// descriptor on which the calls that notify arrive, 0 when no rule
// notifies, -1 when the filter cannot be installed.
int installFilter(const std::vector<Rule> &rules, bool notifies)
{
    if (Architecture == 0)
        return -1;
    std::vector<sock_filter> program = filterProgram(rules);
    sock_fprog filter = { static_cast<unsigned short>(program.size()), program.data() };
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    const long result = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER,
                                notifies ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0, &filter);
    return result < 0 ? -1 : notifies ? static_cast<int>(result) : 0;
}

// Whether a refused call fails as it should: checked by trying one.
bool failsWith(int result, int error)
{
    if (result >= 0)
        close(result);
    return result < 0 && errno == error;
}

QByteArray lastPart(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return QByteArray(slash ? slash + 1 : path);
}

// What the other program does, from a thread of the writer's own process
// that the filter does not reach: the calls it is told of are stopped until
// it has acted, then carried out as they were made. It shares the writer's
// memory and descriptors, so it reads their arguments directly.
class OtherProgram
{
public:
    QByteArray output;
    QByteArray replacement;
    QByteArray removed;
    bool takesName = false;
    bool replacesName = false;
    bool removesFile = false;

    void watch(int listener)
    {
        for (;;) {
            seccomp_notif request;
            std::memset(&request, 0, sizeof request);
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                if (errno == EINTR || errno == ENOENT)
                    continue;
                return;
            }
            if (takesName)
                takeNameIfNamed(request.data);
            if (replacesName)
                replaceNameIfLookedAt(request.data);
            if (removesFile)
                removeFileIfNameOpened(request.data);
            seccomp_notif_resp response;
            std::memset(&response, 0, sizeof response);
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }

private:
    // A rename, a link or an exclusive create that gives a file the
    // output's name: the name is taken first.
    void takeNameIfNamed(const seccomp_data &call)
    {
        const char *target = nullptr;
        if (call.nr == __NR_renameat || call.nr == __NR_renameat2 || call.nr == __NR_linkat)
            target = reinterpret_cast<const char *>(call.args[3]);
        else if (call.nr == __NR_openat)
            target = reinterpret_cast<const char *>(call.args[1]);
        if (target == nullptr || lastPart(target) != lastPart(output.constData()))
            return;
        const int file = open(output.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0)
            return;
        const ssize_t length = static_cast<ssize_t>(std::strlen(TakenBytes));
        const bool made = write(file, TakenBytes, static_cast<size_t>(length)) == length
            && fchown(file, TakerUser, TakerGroup) == 0 && fchmod(file, 0644) == 0;
        close(file);
        takesName = !made;
    }

    // A look at a descriptor open for writing on the file that the output
    // name holds: another file is renamed over the name first.
    void replaceNameIfLookedAt(const seccomp_data &call)
    {
        const int descriptor = static_cast<int>(call.args[0]);
        if (call.nr == __NR_newfstatat) {
            const char *name = reinterpret_cast<const char *>(call.args[1]);
            if (!(call.args[3] & AT_EMPTY_PATH) || name == nullptr || *name != '\0')
                return;
        }
        const int flags = fcntl(descriptor, F_GETFL);
        struct stat held;
        struct stat named;
        if (flags < 0 || (flags & O_ACCMODE) != O_WRONLY || fstat(descriptor, &held) != 0
            || stat(output.constData(), &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
            return;
        if (rename(replacement.constData(), output.constData()) == 0)
            replacesName = false;
    }

    // An open that may create a file at the output's name, and would not
    // fail where one is there: the file goes first.
    void removeFileIfNameOpened(const seccomp_data &call)
    {
        const char *target = reinterpret_cast<const char *>(call.args[1]);
        if (call.nr != __NR_openat || (call.args[2] & O_EXCL) || target == nullptr
            || std::strcmp(target, output.constData()) != 0)
            return;
        if (unlink(removed.constData()) == 0)
            removesFile = false;
    }
};

OtherProgram otherProgram;

// A mount namespace of the writer's own in which /proc is gone.
bool leaveProc()
{
    struct stat entry;
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && umount2("/proc", MNT_DETACH) == 0 && stat("/proc/self/fd", &entry) != 0;
}

int side(const char *argument)
{
    bool ok = false;
    const int value = QByteArray(argument).toInt(&ok);
    return ok && value > 0 ? value : -1;
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s [options] <output> <width> <height> <channels>\n", program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<Rule> rules;
    bool notifies = false;
    bool withoutUnnamedFiles = false;
    bool withoutProc = false;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const QByteArray option(argv[first]);
        if (option == "--stop-at-size-limit") {
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = stopAtSizeLimit;
            sigemptyset(&action.sa_mask);
            if (sigaction(SIGXFSZ, &action, nullptr) != 0)
                return 2;
        } else if (option == "--ignore-size-limit-signal") {
            if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
                return 2;
        } else if (option == "--without-unnamed-files") {
            // O_TMPFILE's own bit; the flag also holds O_DIRECTORY.
            rules.push_back({ __NR_openat, failWith(EOPNOTSUPP), 2, O_TMPFILE & ~O_DIRECTORY });
            withoutUnnamedFiles = true;
        } else if (option == "--without-noreplace-rename") {
            rules.push_back({ __NR_renameat2, failWith(EINVAL), 4, RENAME_NOREPLACE });
        } else if (option == "--without-links") {
            rules.push_back({ __NR_linkat, failWith(EPERM) });
        } else if (option == "--failing-attribute-writes") {
            for (const long call : { __NR_fsetxattr, __NR_setxattr, __NR_lsetxattr })
                rules.push_back({ call, failWith(EIO) });
        } else if (option == "--without-proc") {
            withoutProc = true;
        } else if (option == "--take-name-before-naming") {
            for (const long call : { __NR_renameat, __NR_renameat2, __NR_linkat })
                rules.push_back({ call, SECCOMP_RET_USER_NOTIF });
            rules.push_back({ __NR_openat, SECCOMP_RET_USER_NOTIF, 2, O_EXCL });
            otherProgram.takesName = notifies = true;
        } else if (option == "--replace-name-after-open" && first + 1 < argc) {
            otherProgram.replacement = argv[++first];
            for (const long call : { __NR_fstat, __NR_newfstatat })
                rules.push_back({ call, SECCOMP_RET_USER_NOTIF });
            otherProgram.replacesName = notifies = true;
        } else if (option == "--remove-before-create-open" && first + 1 < argc) {
            otherProgram.removed = argv[++first];
            rules.push_back({ __NR_openat, SECCOMP_RET_USER_NOTIF, 2, O_CREAT });
            otherProgram.removesFile = notifies = true;
        } else {
            return usage(argv[0]);
        }
    }
    if (argc - first != 4)
        return usage(argv[0]);
    const QString output = QFile::decodeName(argv[first]);
    const int width = side(argv[first + 1]);
    const int height = side(argv[first + 2]);
    const int channels = side(argv[first + 3]);
    if (output.isEmpty() || width < 0 || height < 0 || !fitsTargaHeader(width, height)
        || (channels != 3 && channels != 4)) {
        std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
        return 2;
    }
    otherProgram.output = argv[first];
    if (withoutProc && !leaveProc())
        return 3;

    // The other program's thread starts before the filter, which so does
    // not reach it.
    std::promise<int> listener;
    if (notifies) {
        std::thread([future = listener.get_future()]() mutable { otherProgram.watch(future.get()); }).detach();
    }
    // A call that fails fails at once; only those that go through are told
    // of, so that the other program sees the calls that would really name.
    std::stable_partition(rules.begin(), rules.end(),
                          [](const Rule &rule) { return rule.action != SECCOMP_RET_USER_NOTIF; });
    if (!rules.empty()) {
        const int installed = installFilter(rules, notifies);
        if (installed < 0)
            return 3;
        if (notifies)
            listener.set_value(installed);
    }
    if (withoutUnnamedFiles && !failsWith(open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600), EOPNOTSUPP))
        return 3;

    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                      * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 7 + 3) & 0xff);
    const int written = writeTarga(output, width, height, channels, pixels.data()) ? 0 : 1;
    // The sanitizers' leak check at the exit reads /proc.
    if (withoutProc && mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return 3;
    return written;
}
