// A source that hands out its bytes in pieces of 1 to 7, so that every token of a long enough
// input crosses a read boundary somewhere. The tests and the fuzz target read through it to
// check that the reader gives the same document however its input arrives: copied into the
// reader's buffer, or lent where the bytes lie.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "scribolt/stream.h"

namespace scribolt::test_support {

class TrickleSource final : public Source {
public:
    enum class Delivery { copied, lent };
    explicit TrickleSource(std::string_view data, Delivery delivery = Delivery::copied)
        : data_(data), delivery_(delivery) {}
    ssize_t read(char* buffer, size_t size) override {
        const size_t n = std::min({size, data_.size(), nextPiece()});
        std::memcpy(buffer, data_.data(), n);
        data_.remove_prefix(n);
        return ssize_t(n);
    }
    bool canLend() const override { return delivery_ == Delivery::lent; }
    ssize_t lend(const char*& data) override {
        const size_t n = std::min(data_.size(), nextPiece());
        data = data_.data();
        data_.remove_prefix(n);
        return ssize_t(n);
    }

private:
    size_t nextPiece() { return 1 + calls_++ % 7; }

    std::string_view data_;
    Delivery delivery_;
    size_t calls_ = 0;
};

}  // namespace scribolt::test_support
