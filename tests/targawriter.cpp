// Writes one picture through writeTarga and nothing else, so that a test can
// kill the writer midway or run it as another user:
//
//   targawriter [--stop-at-size-limit] [--without-unnamed-files] <output> <width> <height> <channels>
//
// --without-unnamed-files has the kernel refuse unnamed files (O_TMPFILE) to
// the writer, as a file system without them does; exit code 3 where that
// cannot be arranged.
// Byte i of the picture, rows from the top, is (i * 7 + 3) & 0xff. Exits 0
// when the picture was written, 1 when writeTarga failed, 2 on bad arguments.

#include "targafile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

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

// openat() with O_TMPFILE fails with EOPNOTSUPP from now on; everything else
// goes through. Checked by trying one.
bool refuseUnnamedFiles()
{
    if (Architecture == 0)
        return false;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The flags, the third argument; O_TMPFILE's own bit is in the low word.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = { static_cast<unsigned short>(sizeof program / sizeof program[0]), program };
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        return false;
    const int probe = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0)
        close(probe);
    return probe < 0 && errno == EOPNOTSUPP;
}

int side(const char *argument)
{
    bool ok = false;
    const int value = QByteArray(argument).toInt(&ok);
    return ok && value > 0 ? value : -1;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    if (argc > first && std::strcmp(argv[first], "--stop-at-size-limit") == 0) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = stopAtSizeLimit;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGXFSZ, &action, nullptr) != 0)
            return 2;
        ++first;
    }
    if (argc > first && std::strcmp(argv[first], "--without-unnamed-files") == 0) {
        if (!refuseUnnamedFiles())
            return 3;
        ++first;
    }
    if (argc - first != 4) {
        std::fprintf(stderr, "usage: %s [--stop-at-size-limit] [--without-unnamed-files] <output> <width> <height> <channels>\n", argv[0]);
        return 2;
    }
    const QString output = QFile::decodeName(argv[first]);
    const int width = side(argv[first + 1]);
    const int height = side(argv[first + 2]);
    const int channels = side(argv[first + 3]);
    if (output.isEmpty() || width < 0 || height < 0 || !fitsTargaHeader(width, height)
        || (channels != 3 && channels != 4)) {
        std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
        return 2;
    }

    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                      * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 7 + 3) & 0xff);
    return writeTarga(output, width, height, channels, pixels.data()) ? 0 : 1;
}
