// A source that hands out its bytes in pieces of 1 to 7, so that every token of a long enough
// input crosses a read boundary somewhere. The tests and the fuzz target read through it to
// check that the reader gives the same document however its input arrives.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "scribolt/stream.h"

namespace scribolt::test_support {

class TrickleSource final : public Source {
public:
    explicit TrickleSource(std::string_view data) : data_(data) {}
    ssize_t read(char* buffer, size_t size) override {
        const size_t n = std::min({size, data_.size(), size_t(1 + calls_++ % 7)});
        std::memcpy(buffer, data_.data(), n);
        data_.remove_prefix(n);
        return ssize_t(n);
    }

private:
    std::string_view data_;
    size_t calls_ = 0;
};

}  // namespace scribolt::test_support
