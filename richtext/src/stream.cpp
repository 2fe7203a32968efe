#include "scribolt/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_window.h"

namespace scribolt {

ssize_t Source::lend(const char*& data) {
    data = nullptr;
    errno = ENOTSUP;
    return -1;
}

ssize_t StringSource::lend(const char*& data) {
    data = data_.data();
    const size_t n = data_.size();
    data_ = {};
    return ssize_t(n);
}

ssize_t StringSource::read(char* buffer, size_t size) {
    size_t n = std::min(size, data_.size());
    std::memcpy(buffer, data_.data(), n);
    data_.remove_prefix(n);
    return ssize_t(n);
}

FileSource::FileSource(int fd) : fd_(fd) {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;  // read() it
    offset_ = ::lseek(fd_, 0, SEEK_CUR);
    if (offset_ < 0) return;
    window_ = detail::FileWindow::open(fd_);
    lending_ = window_ != nullptr;
    window_size_ = detail::FileWindow::sizeFor(st.st_size - offset_);
    if (lending_) ::posix_fadvise(fd_, offset_, 0, POSIX_FADV_SEQUENTIAL);
}

FileSource::~FileSource() = default;

ssize_t FileSource::lend(const char*& data) {
    data = nullptr;
    if (!lending_) return Source::lend(data);
    if (window_->lost()) {
        errno = EIO;  // the file was shortened while it was read: what was read is not the file
        return -1;
    }
    // The size as it is now: a file that grows while it is read is read to its new end, as
    // read() would.
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    if (offset_ >= st.st_size) return 0;
    const size_t n = size_t(std::min<int64_t>(int64_t(window_size_), st.st_size - offset_));
    data = window_->map(offset_, n);
    if (!data) {
        // No room to map: read the window instead.
        if (!copy_) copy_.reset(new char[window_size_]);
        ssize_t got;
        do {
            got = ::pread(fd_, copy_.get(), n, offset_);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return got;
        data = copy_.get();
        offset_ += got;
        return got;
    }
    offset_ += int64_t(n);
    return ssize_t(n);
}

ssize_t FileSource::read(char* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t FileSource::sizeHint() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (lending_) return offset_ > st.st_size ? 0 : int64_t(st.st_size - offset_);
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 || at > st.st_size ? -1 : int64_t(st.st_size - at);
}

bool FileSink::write(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace scribolt
