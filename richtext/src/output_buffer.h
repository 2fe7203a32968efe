// Collects a writer's output into large blocks before handing it to the sink.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>

#include "scribolt/stream.h"

namespace scribolt::detail {

class OutputBuffer {
public:
    explicit OutputBuffer(Sink& sink) : sink_(sink), data_(new char[kSize]) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void put(char c) {
        if (used_ == kSize) flush();
        data_[used_++] = c;
    }
    void put(std::string_view s) {
        if (s.size() > kSize - used_) {
            flush();
            if (s.size() >= kSize) {
                putDirect(s);
                return;
            }
        }
        std::memcpy(data_.get() + used_, s.data(), s.size());
        used_ += s.size();
    }
    // A place to write up to n bytes (n at most kSize) straight into the buffer; wrote() then
    // says where the writing stopped.
    char* room(size_t n) {
        if (n > kSize - used_) flush();
        return data_.get() + used_;
    }
    void wrote(const char* end) { used_ = size_t(end - data_.get()); }
    // Writes what is buffered; false once any write has failed.
    bool flush() {
        if (used_ > 0) writeOut();
        return ok_;
    }
    // Whether nothing has been written since the last line end.
    bool atLineStart() const { return (used_ > 0 ? data_[used_ - 1] : last_) == '\n'; }
    bool ok() const { return ok_; }

    static constexpr size_t kSize = 256 * 1024;

private:
    [[gnu::noinline]] void writeOut() {
        last_ = data_[used_ - 1];
        if (ok_ && !sink_.write(data_.get(), used_)) ok_ = false;
        used_ = 0;
    }
    [[gnu::noinline]] void putDirect(std::string_view s) {
        if (ok_ && !sink_.write(s.data(), s.size())) ok_ = false;
        last_ = s.back();
    }

    Sink& sink_;
    std::unique_ptr<char[]> data_;
    size_t used_ = 0;
    char last_ = '\n';  // the last byte written before the buffered ones
    bool ok_ = true;
};

}  // namespace scribolt::detail
