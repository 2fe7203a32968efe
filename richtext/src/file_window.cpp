#include "file_window.h"

#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace scribolt::detail {
namespace {

// The one open window, as the handler sees it. Atomics of these sizes are lock-free, so the
// handler may read them.
std::atomic<bool> taken{false};
std::atomic<uintptr_t> mapped_begin{0};
std::atomic<uintptr_t> mapped_end{0};
std::atomic<bool> pages_lost{false};
uintptr_t page_size = 4096;
struct sigaction previous_action;

void onBusError(int signal_number, siginfo_t* info, void* /*context*/) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR && at >= mapped_begin.load() && at < mapped_end.load()) {
        // A page of the file that is gone: zeros in its place, and the read is tried again.
        void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
        if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            pages_lost.store(true);
            return;
        }
    }
    // Not ours: the signal does what it did before the window was open. A fault happens again
    // once this returns; a signal that was sent is sent again.
    ::sigaction(SIGBUS, &previous_action, nullptr);
    if (info->si_code <= 0) ::raise(signal_number);
}

}  // namespace

size_t FileWindow::sizeFor(int64_t size) {
    size_t window = kMinSize;
    while (window < kMaxSize && int64_t(window) * 16 <= size) window *= 2;
    return window;
}

std::unique_ptr<FileWindow> FileWindow::open(int fd) {
    if (taken.exchange(true)) return nullptr;
    page_size = uintptr_t(::sysconf(_SC_PAGESIZE));
    pages_lost.store(false);
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previous_action) != 0) {
        taken.store(false);
        return nullptr;
    }
    return std::unique_ptr<FileWindow>(new FileWindow(fd));
}

FileWindow::~FileWindow() {
    unmap();
    ::sigaction(SIGBUS, &previous_action, nullptr);
    taken.store(false);
}

const char* FileWindow::map(int64_t offset, size_t length) {
    unmap();
    const int64_t start = offset & ~int64_t(page_size - 1);
    const size_t span = length + size_t(offset - start);
    // Populated at once: one call maps every page instead of a fault per few pages.
    void* base = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, off_t(start));
    if (base == MAP_FAILED) return nullptr;
    base_ = base;
    length_ = span;
    mapped_begin.store(reinterpret_cast<uintptr_t>(base));
    mapped_end.store(reinterpret_cast<uintptr_t>(base) + span);
    return static_cast<const char*>(base) + (offset - start);
}

bool FileWindow::lost() const { return pages_lost.load(); }

void FileWindow::unmap() {
    if (!base_) return;
    mapped_begin.store(0);
    mapped_end.store(0);
    ::munmap(base_, length_);
    base_ = nullptr;
    length_ = 0;
}

}  // namespace scribolt::detail
