// Where the engine's bytes come from and go to. Files, pipes and strings all look the same to
// the readers and writers through these two small interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace scribolt {

class Source {
public:
    virtual ~Source() = default;
    // Reads up to `size` bytes; returns how many, 0 at the end, or -1 on an error (with errno set).
    virtual ssize_t read(char* buffer, size_t size) = 0;
    // How many bytes are left to read when the source knows (a file, a string), else -1. Only a
    // hint for reserving memory: reading goes on to the real end either way.
    virtual int64_t sizeHint() const { return -1; }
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
class FileSource final : public Source {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    ssize_t read(char* buffer, size_t size) override;
    int64_t sizeHint() const override;  // a regular file's size less its offset

private:
    int fd_;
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
