// A file's bytes seen through a read-only mapping, one window at a time, so that reading a
// large file costs no copy. A file that another process shortens while it is mapped would make
// the lost pages raise SIGBUS when read: the window catches that, puts zeros in their place and
// remembers it, so that the source can report an error instead of the process dying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace scribolt::detail {

class FileWindow {
public:
    // Bytes to map at a time for a file of `size` bytes: an eighth of it, from 1 to 16 MB. The
    // kernel's work for a mapping falls per byte the larger it is, and its pages count as memory
    // in use while it is mapped, so a window adds no more than an eighth of the input (or 1 MB)
    // to the peak.
    static size_t sizeFor(int64_t size);
    static constexpr size_t kMinSize = size_t(1) << 20;
    static constexpr size_t kMaxSize = size_t(1) << 24;

    // A window on `fd`, or null while another one is open in this process (the bus-error
    // handler watches one mapping).
    static std::unique_ptr<FileWindow> open(int fd);
    ~FileWindow();
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Maps `length` bytes from `offset` (any offset) in place of the last ones; null when the
    // mapping fails.
    const char* map(int64_t offset, size_t length);
    // Whether any mapped page was lost to the file being shortened.
    bool lost() const;

private:
    explicit FileWindow(int fd) : fd_(fd) {}
    void unmap();

    int fd_;
    void* base_ = nullptr;
    size_t length_ = 0;
};

}  // namespace scribolt::detail
