// Where the engine's bytes come from and go to. Files, pipes and strings all look the same to
// the readers and writers through these two small interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace scribolt {

namespace detail {
class FileWindow;
}

class Source {
public:
    virtual ~Source() = default;
    // Reads up to `size` bytes; returns how many, 0 at the end, or -1 on an error (with errno set).
    virtual ssize_t read(char* buffer, size_t size) = 0;
    // How many bytes are left to read when the source knows (a file, a string), else -1. Only a
    // hint for reserving memory: reading goes on to the real end either way.
    virtual int64_t sizeHint() const { return -1; }
    // A source that holds its bytes already (a string, a file it maps) can hand them out where
    // they lie instead of copying them. When canLend() says so, the source is read only
    // through lend(), which points `data` at the next bytes and returns how many there are: 0
    // at the end, -1 on an error (with errno set). They stay valid until the next lend().
    virtual bool canLend() const { return false; }
    virtual ssize_t lend(const char*& data);
};

class Sink {
public:
    virtual ~Sink() = default;
    // Writes all `size` bytes; returns false on an error (with errno set).
    virtual bool write(const char* data, size_t size) = 0;
};

class StringSource final : public Source {
public:
    explicit StringSource(std::string_view data) : data_(data) {}
    ssize_t read(char* buffer, size_t size) override;
    int64_t sizeHint() const override { return int64_t(data_.size()); }
    bool canLend() const override { return true; }
    ssize_t lend(const char*& data) override;  // the whole string at once

private:
    std::string_view data_;
};

class StringSink final : public Sink {
public:
    bool write(const char* data, size_t size) override {
        text.append(data, size);
        return true;
    }
    std::string text;
};

// A source reading a file descriptor until end of file; it does not close the descriptor.
// A regular file is lent a window at a time from a mapping of it (see file_window.h), which
// spares copying it; anything else, or a file that cannot be mapped, is read.
class FileSource final : public Source {
public:
    explicit FileSource(int fd);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    ssize_t read(char* buffer, size_t size) override;
    int64_t sizeHint() const override;  // a regular file's size less its offset
    bool canLend() const override { return lending_; }
    ssize_t lend(const char*& data) override;

private:
    int fd_;
    int64_t offset_ = 0;  // of the next byte to lend
    std::unique_ptr<detail::FileWindow> window_;  // set while the file is lent
    bool lending_ = false;
    size_t window_size_ = 0;
    std::unique_ptr<char[]> copy_;  // where a window that could not be mapped is read instead
};

// A sink writing to a file descriptor; it does not close the descriptor.
class FileSink final : public Sink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool write(const char* data, size_t size) override;

private:
    int fd_;
};

}  // namespace scribolt
