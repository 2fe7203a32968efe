#include "output_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence that `lead` starts, 0 for a byte that starts none.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;
}

// Decodes the complete sequence at `s` of `length` bytes; false when it is not valid UTF-8
// (an overlong form, a surrogate, beyond U+10FFFF, a missing continuation byte).
bool decodeSequence(const unsigned char* s, size_t length, Py_UCS4& character) {
    for (size_t i = 1; i < length; ++i)
        if (!continuation(s[i])) return false;
    switch (length) {
    case 1: character = s[0]; return true;
    case 2: character = Py_UCS4(s[0] & 0x1F) << 6 | (s[1] & 0x3F); return true;
    case 3:
        character = Py_UCS4(s[0] & 0x0F) << 12 | Py_UCS4(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        return character >= 0x800 && (character < 0xD800 || character > 0xDFFF);
    case 4:
        character = Py_UCS4(s[0] & 0x07) << 18 | Py_UCS4(s[1] & 0x3F) << 12 |
                    Py_UCS4(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
        return character >= 0x10000 && character <= 0x10FFFF;
    default: return false;
    }
}

// Asks for huge pages over the whole 2 MB pages inside [data, data + size), memory not yet
// touched: filling a large str then takes one page fault for each 2 MB instead of each 4 KB,
// which is most of the time a str of many megabytes takes to fill. Only advice: where the
// system declines, the str fills as before.
void adviseHugePages(void* data, size_t size) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (begin + size) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

OutputBlocks::~OutputBlocks() {
    for (const Block& block : blocks_) release(block);
}

void OutputBlocks::release(const Block& block) {
    if (block.capacity == kFirstBlock) std::free(block.data);
    else ::munmap(block.data, block.capacity);
}

bool OutputBlocks::write(const char* data, size_t size) {
    if (measure_) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        Py_ssize_t characters = 0;
        unsigned char top = top_;
        // Written as plain loops over the bytes so that the compiler vectorises them.
        for (size_t i = 0; i < size; ++i) characters += !continuation(bytes[i]);
        for (size_t i = 0; i < size; ++i) top = std::max(top, bytes[i]);
        characters_ += characters;
        top_ = top;
    }
    size_ += size;
    while (size > 0) {
        if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
            void* block = blocks_.empty() ? std::malloc(kFirstBlock)
                                          : ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE,
                                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (!block || block == MAP_FAILED) {
                errno = ENOMEM;
                return false;
            }
            blocks_.push_back({static_cast<char*>(block), 0,
                               blocks_.empty() ? kFirstBlock : kBlock});
        }
        Block& last = blocks_.back();
        size_t n = std::min(size, last.capacity - last.used);
        std::memcpy(last.data + last.used, data, n);
        last.used += n;
        data += n;
        size -= n;
    }
    return true;
}

Py_UCS4 OutputBlocks::widest() const {
    if (top_ < 0x80) return 0x7F;
    if (top_ < 0xC4) return 0xFF;
    if (top_ < 0xF0) return 0xFFFF;
    return 0x10FFFF;
}

bool OutputBlocks::drainInto(scribolt::Sink& sink) {
    bool ok = true;
    for (Block& block : blocks_) {
        if (ok && !sink.write(block.data, block.used)) ok = false;
        release(block);
    }
    blocks_.clear();
    size_ = 0;
    return ok;
}

BytesFiller::BytesFiller(PyObject* bytes)
    : next_(PyBytes_AS_STRING(bytes)), left_(size_t(PyBytes_GET_SIZE(bytes))) {
    adviseHugePages(next_, left_);
}

bool BytesFiller::write(const char* data, size_t size) {
    if (size > left_) return false;
    std::memcpy(next_, data, size);
    next_ += size;
    left_ -= size;
    return true;
}

DecodingSink::DecodingSink(PyObject* text)
    : data_(PyUnicode_DATA(text)),
      kind_(PyUnicode_KIND(text)),
      limit_(PyUnicode_IS_ASCII(text)            ? 0x7F
             : kind_ == PyUnicode_1BYTE_KIND ? 0xFF
             : kind_ == PyUnicode_2BYTE_KIND ? 0xFFFF
                                             : 0x10FFFF),
      length_(PyUnicode_GET_LENGTH(text)) {
    adviseHugePages(data_, size_t(length_) * size_t(kind_));
}

bool DecodingSink::complete() const {
    if (failed_ || pending_size_ != 0 || written_ != length_) return false;
    const Py_UCS4 narrower = limit_ == 0x7F ? 0 : limit_ == 0xFF ? 0x7F : limit_ == 0xFFFF ? 0xFF
                                                                                        : 0xFFFF;
    return limit_ == 0x7F || widest_ > narrower;
}

bool DecodingSink::put(Py_UCS4 character) {
    if (written_ == length_ || character > limit_) return false;
    PyUnicode_WRITE(kind_, data_, written_, character);
    ++written_;
    widest_ = std::max(widest_, character);
    return true;
}

template <typename Char>
bool DecodingSink::decode(const unsigned char* p, const unsigned char* end) {
    Char* out = static_cast<Char*>(data_) + written_;
    Char* const limit = static_cast<Char*>(data_) + length_;
    while (p < end) {
        // Runs of ASCII eight bytes at a time: most text is mostly ASCII.
        while (end - p >= 8 && limit - out >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080u) break;
            for (int i = 0; i < 8; ++i) out[i] = Char(p[i]);
            out += 8;
            p += 8;
        }
        if (p == end) break;
        size_t length = sequenceLength(*p);
        Py_UCS4 character;
        if (length == 0) return false;
        if (size_t(end - p) < length) {  // the rest comes with the next write
            pending_size_ = size_t(end - p);
            std::memcpy(pending_, p, pending_size_);
            break;
        }
        if (!decodeSequence(p, length, character) || out == limit || character > limit_)
            return false;
        *out++ = Char(character);
        widest_ = std::max(widest_, character);
        p += length;
    }
    written_ = out - static_cast<Char*>(data_);
    return true;
}

bool DecodingSink::write(const char* data, size_t size) {
    if (failed_) return true;  // the caller sees it in complete(); the writer need not stop
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = p + size;
    // First the character the previous write cut.
    while (pending_size_ > 0 && p < end) {
        pending_[pending_size_++] = *p++;
        size_t length = sequenceLength(pending_[0]);
        if (pending_size_ < length) continue;
        Py_UCS4 character;
        pending_size_ = 0;
        if (!decodeSequence(pending_, length, character) || !put(character)) {
            failed_ = true;
            return true;
        }
    }
    bool ok = kind_ == PyUnicode_1BYTE_KIND   ? decode<Py_UCS1>(p, end)
              : kind_ == PyUnicode_2BYTE_KIND ? decode<Py_UCS2>(p, end)
                                              : decode<Py_UCS4>(p, end);
    if (!ok) failed_ = true;
    return true;
}
