// Reads a source in large chunks and hands the readers its bytes one at a time or in runs.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>

#include "reader_limits.h"
#include "scribolt/reader.h"
#include "scribolt/stream.h"

namespace scribolt::detail {

class InputBuffer {
public:
    explicit InputBuffer(Source& source)
        : source_(source), buffer_(new uint8_t[limits::kReadChunk]) {}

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
        return rest < 0 ? -1 : rest + int64_t(end_ - pos_);
    }

    // Byte offset of the next byte in the whole input.
    uint64_t offset() const { return consumed_ + uint64_t(pos_ - buffer_.get()); }
    int error() const { return error_; }

    // Makes at least `n` bytes (n <= kReadChunk / 2) available if the input has them, keeping
    // the bytes not yet consumed. Used to look at the first bytes before deciding the format.
    void fill(size_t n) {
        while (size_t(end_ - pos_) < n && !eof_) {
            size_t kept = size_t(end_ - pos_);
            if (pos_ != buffer_.get()) {
                for (size_t i = 0; i < kept; ++i) buffer_[i] = pos_[i];
                consumed_ += uint64_t(pos_ - buffer_.get());
                pos_ = buffer_.get();
                end_ = pos_ + kept;
            }
            if (!readMore()) break;
        }
    }

private:
    bool refill() {
        if (eof_) return false;
        consumed_ += uint64_t(end_ - buffer_.get());
        pos_ = end_ = buffer_.get();
        return readMore();
    }
    bool readMore() {
        for (;;) {
            size_t room = limits::kReadChunk - size_t(end_ - buffer_.get());
            ssize_t n = source_.read(reinterpret_cast<char*>(const_cast<uint8_t*>(end_)), room);
            if (n > 0) {
                end_ += n;
                return true;
            }
            if (n < 0) error_ = errno ? errno : EIO;
            eof_ = true;
            return false;
        }
    }

    Source& source_;
    std::unique_ptr<uint8_t[]> buffer_;
    const uint8_t* pos_ = buffer_.get();
    const uint8_t* end_ = buffer_.get();
    uint64_t consumed_ = 0;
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
LoadResult readRtf(InputBuffer& input, Document& document);
LoadResult readPlainText(InputBuffer& input, Document& document);

}  // namespace scribolt::detail
