#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The descriptor a path names when it is one of the process's own: /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N. -1 for every other path.
int ownDescriptor(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!startsWith(path, prefix)) continue;
        std::string number = path.substr(std::char_traits<char>::length(prefix));
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::atoi(number.c_str());
    }
    return -1;
}

// The temporary file being written, for the handler of the signals that end the process (an
// interrupt, a hangup, a kill): the run dies as the signal says, but leaves no temporary behind.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char pending_path[PATH_MAX];
volatile sig_atomic_t have_pending = 0;

extern "C" void removePendingAndDie(int signal_number) {
    if (have_pending) ::unlink(pending_path);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

sigset_t fatalSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kFatalSignals) sigaddset(&set, signal_number);
    return set;
}

// Installs the handler once, for the signals whose default is to end the process; a signal the
// caller ignores (nohup) stays ignored.
void watchFatalSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal_number : kFatalSignals) {
        struct sigaction current;
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = removePendingAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

std::atomic<bool> remove_on_fatal_signal{true};

}  // namespace

void OutputFile::removeTemporaryOnFatalSignal(bool enabled) { remove_on_fatal_signal = enabled; }

void OutputFile::forgetTemporary() {
    if (registered_) have_pending = 0;
    registered_ = false;
    temporary_.clear();
}

bool OutputFile::open(const std::string& path) {
    abandon();
    if (path.empty()) {
        errno = ENOENT;  // as open("") says; a temporary beside no name could never be renamed
        return false;
    }
    // The process's own descriptors are written as the shell opened them: reopening would
    // truncate a file that `>>` opened for appending.
    if (int own = ownDescriptor(path); own >= 0) {
        struct stat st;
        if (::fstat(own, &st) == 0) {
            fd_ = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
            return fd_ >= 0;
        }
    }
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    // Devices, pipes and the descriptor links under /dev and /proc are written in place: a
    // rename would not reach what they stand for (the shell's redirection of /dev/stdout).
    bool direct = (exists && !S_ISREG(st.st_mode)) || startsWith(path, "/dev/") ||
                  startsWith(path, "/proc/");
    if (!exists) {
        struct stat link;
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) direct = true;  // dangling
    }
    if (direct) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd_ >= 0;
    }
    // A file that may not be written is not replaced either: the rename would get round its
    // permission, which only the directory's would then guard.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    target_ = path;
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target_ = resolved;  // replace what a link names
    }
    std::string pattern = directoryOf(target_) + "/.scribolt-XXXXXX";
    if (remove_on_fatal_signal) {
        watchFatalSignals();
        // No fatal signal between the file's creation and its registration for removal.
        const sigset_t fatal = fatalSignals();
        sigset_t previous;
        ::sigprocmask(SIG_BLOCK, &fatal, &previous);
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0 && pattern.size() < sizeof pending_path) {
            std::memcpy(pending_path, pattern.c_str(), pattern.size() + 1);
            have_pending = 1;
            registered_ = true;
        }
        int saved = errno;
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        errno = saved;
    } else {
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    }
    if (fd_ < 0) return false;
    temporary_ = pattern;
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    if (exists && geteuid() == 0) {
        if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Keeping the owner is a courtesy; the content matters more.
        }
    }
    if (::fchmod(fd_, mode) != 0) {
        int saved = errno;
        abandon();
        errno = saved;
        return false;
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    int fd = fd_;
    fd_ = -1;
    if (temporary_.empty()) return ::close(fd) == 0;
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int saved = errno;
        ::unlink(temporary_.c_str());
        forgetTemporary();
        errno = saved;
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary_.c_str());
        forgetTemporary();
        errno = saved;
        return false;
    }
    forgetTemporary();
    return true;
}

void OutputFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        forgetTemporary();
    }
}

bool OutputFileSink::write(const char* data, size_t size) {
    if (!out_.write(data, size)) return false;
    written_ += off_t(size);
    if (replacing_ && written_ - started_ >= kWritebackStep) {
        // Only a start: it returns without waiting, and a failure here is met again, and
        // reported, by commit()'s fsync.
        ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
    return true;
}
