// Reads a source in large chunks, or takes the bytes it lends, and hands the readers its bytes
// one at a time or in runs.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "reader_limits.h"
#include "scribolt/reader.h"
#include "scribolt/stream.h"

namespace scribolt::detail {

class InputBuffer {
public:
    explicit InputBuffer(Source& source)
        : source_(source), lending_(source.canLend()), buffer_(new uint8_t[limits::kReadChunk]) {}

    // The next byte, or -1 at the end of the input.
    int peek() {
        if (pos_ == end_ && !refill()) return -1;
        return *pos_;
    }
    int get() {
        if (pos_ == end_ && !refill()) return -1;
        return *pos_++;
    }

    // The bytes at hand without reading more; empty only at the end of the input.
    const uint8_t* begin() {
        if (pos_ == end_) refill();
        return pos_;
    }
    const uint8_t* end() const { return end_; }
    void advanceTo(const uint8_t* p) { pos_ = p; }

    // Bytes of input still to come, those at hand included, when the source knows; else -1.
    int64_t sizeHint() const {
        int64_t rest = source_.sizeHint();
        return rest < 0 ? -1 : rest + int64_t(end_ - pos_) + int64_t(lent_end_ - lent_next_);
    }

    // Byte offset of the next byte in the whole input.
    uint64_t offset() const { return consumed_ + uint64_t(pos_ - base_); }
    int error() const { return error_; }

    // Makes at least `n` bytes (n <= kReadChunk / 2) available if the input has them, keeping
    // the bytes not yet consumed. Used to look at the first bytes before deciding the format,
    // and for a token that runs past the end of the bytes at hand: those are moved to the
    // buffer's start and what follows them is copied after them (from a loan, only the bytes
    // wanted, so that the reading soon goes back to the loan).
    void fill(size_t n) {
        while (size_t(end_ - pos_) < n && !eof_) {
            const size_t kept = size_t(end_ - pos_);
            if (lent_next_ && kept <= copied_from_loan_) {
                // Every byte at hand is a copy of the loan's, just before the rest of it: go
                // back to reading the loan itself.
                consumed_ += uint64_t(pos_ - base_);
                pos_ = base_ = lent_next_ - kept;
                end_ = lent_end_;
                lent_next_ = lent_end_ = nullptr;
                copied_from_loan_ = 0;
                continue;
            }
            if (pos_ != buffer_.get()) {
                std::memmove(buffer_.get(), pos_, kept);
                consumed_ += uint64_t(pos_ - base_);
                pos_ = base_ = buffer_.get();
                end_ = pos_ + kept;
                copied_from_loan_ = std::min(copied_from_loan_, kept);
            }
            if (!readMore(n - kept)) break;
        }
    }

private:
    // Moves on to the next bytes once those at hand are consumed.
    bool refill() {
        consumed_ += uint64_t(end_ - base_);
        copied_from_loan_ = 0;
        if (lent_next_ != lent_end_) {
            // What fill() left of the last loan.
            pos_ = base_ = lent_next_;
            end_ = lent_end_;
            lent_next_ = lent_end_ = nullptr;
            return true;
        }
        pos_ = end_ = base_ = buffer_.get();
        if (eof_) return false;
        if (lending_) return borrow();
        return readMore(limits::kReadChunk);
    }
    bool borrow() {
        const char* data = nullptr;
        const ssize_t n = source_.lend(data);
        if (n <= 0) return finish(n);
        pos_ = base_ = reinterpret_cast<const uint8_t*>(data);
        end_ = pos_ + n;
        return true;
    }
    // Appends to the bytes in the buffer, which ends at end_: as much as there is room for when
    // reading, only the `wanted` bytes when they are lent, so that the reading goes back to the
    // loan itself as soon as the token that needed them is past.
    bool readMore(size_t wanted) {
        uint8_t* to = const_cast<uint8_t*>(end_);
        const size_t room = limits::kReadChunk - size_t(to - buffer_.get());
        if (lending_) {
            if (lent_next_ == lent_end_) {
                const char* data = nullptr;
                const ssize_t n = source_.lend(data);
                if (n <= 0) return finish(n);
                lent_next_ = reinterpret_cast<const uint8_t*>(data);
                lent_end_ = lent_next_ + n;
                copied_from_loan_ = 0;
            }
            const size_t n = std::min({room, wanted, size_t(lent_end_ - lent_next_)});
            std::memcpy(to, lent_next_, n);
            lent_next_ += n;
            copied_from_loan_ += n;
            if (lent_next_ == lent_end_) lent_next_ = lent_end_ = nullptr;
            end_ += n;
            return true;
        }
        const ssize_t n = source_.read(reinterpret_cast<char*>(to), room);
        if (n <= 0) return finish(n);
        end_ += n;
        return true;
    }
    bool finish(ssize_t n) {
        if (n < 0) error_ = errno ? errno : EIO;
        eof_ = true;
        return false;
    }

    Source& source_;
    const bool lending_;  // the source hands out its bytes where they lie
    std::unique_ptr<uint8_t[]> buffer_;
    // The bytes at hand are [pos_, end_), in the buffer or in a loan that starts at base_.
    const uint8_t* pos_ = buffer_.get();
    const uint8_t* end_ = buffer_.get();
    const uint8_t* base_ = buffer_.get();
    // The rest of a loan whose first bytes fill() copied into the buffer; it comes next.
    const uint8_t* lent_next_ = nullptr;
    const uint8_t* lent_end_ = nullptr;
    // How many of the buffer's last bytes are a copy of the loan's bytes just before lent_next_.
    size_t copied_from_loan_ = 0;
    uint64_t consumed_ = 0;  // bytes before base_
    bool eof_ = false;
    int error_ = 0;
};

// Reserves the model's buffers (sizes in bytes) for what the input will put in them, so that
// they do not grow by doubling, which for the text briefly holds the old and the new copy and
// leaves up to half of the new one unused. Reserved pages that are never written are not
// resident, so reserving generously costs address space only; each reserve is capped at
// limits::kMaxReserve bytes, and a buffer that outgrows it grows as usual.
void reserveModel(Document& document, uint64_t text_bytes, uint64_t mark_bytes, uint64_t run_bytes);

// The readers behind load(), sharing one buffer so that a rejected RTF reading can hand the
// bytes it looked at to the plain-text reader.
bool looksLikeRtf(InputBuffer& input);
LoadResult readRtf(InputBuffer& input, Document& document, const RtfReadOptions& options = {});
LoadResult readPlainText(InputBuffer& input, Document& document);

}  // namespace scribolt::detail
