// The RTF lexer's pieces: bytes into tokens. The class of every byte, hex digits (sixteen at a
// time for pictures), and control words read in the buffer with their names' first eight
// letters as one number, the key of the control-word table. Knows nothing of the model.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reader_limits.h"

namespace scribolt::detail {

enum ByteClass : uint8_t { kText, kBackslash, kOpen, kClose, kLineEnd, kTab, kControl, kHigh };

constexpr auto kByteClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = c < 0x20 ? kControl : c >= 0x80 ? kHigh : kText;
    }
    t['\\'] = kBackslash;
    t['{'] = kOpen;
    t['}'] = kClose;
    t['\r'] = t['\n'] = kLineEnd;
    t['\t'] = kTab;
    t[0x7F] = kControl;
    return t;
}();

// A control word as it is written again: a backslash, its name (cut to the longest a name may
// be) and its number. Made in place, as rows and shapes repeat such words for every cell.
class SpelledWord {
public:
    SpelledWord(std::string_view name, bool has_param, int32_t param) {
        const size_t length = std::min(name.size(), limits::kMaxControlWordLength);
        text_[0] = '\\';
        std::memcpy(text_ + 1, name.data(), length);
        char* end = text_ + 1 + length;
        if (has_param) end = std::to_chars(end, text_ + sizeof text_, param).ptr;
        size_ = size_t(end - text_);
    }
    std::string_view view() const { return std::string_view(text_, size_); }

private:
    char text_[1 + limits::kMaxControlWordLength + 11];
    size_t size_;
};

constexpr int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr auto kHexDigit = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = int8_t(hexValue(c));
    return t;
}();

// Decodes sixteen hex digits at `p` into eight bytes at `out` when all sixteen are digits.
// Returns a mask with bit i set when byte i is a digit (0xFFFF: decoded).
inline int hexDigits16(const uint8_t* p, char* out) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    const int mask = _mm_movemask_epi8(_mm_or_si128(digit, letter));
    if (mask != 0xFFFF) return mask;
    // A digit's value is its low four bits, plus 9 for a letter; each pair of bytes (first
    // digit in the low byte) becomes first * 16 + second, and the pairs are packed to bytes.
    const __m128i nibbles = _mm_add_epi8(_mm_and_si128(v, _mm_set1_epi8(0x0F)),
                                         _mm_and_si128(letter, _mm_set1_epi8(9)));
    const __m128i pairs = _mm_or_si128(
        _mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
        _mm_srli_epi16(nibbles, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
    return mask;
#else
    int mask = 0;
    for (int i = 0; i < 16; ++i) mask |= (kHexDigit[p[i]] >= 0) << i;
    if (mask == 0xFFFF)
        for (int i = 0; i < 8; ++i) out[i] = char(kHexDigit[p[2 * i]] * 16 + kHexDigit[p[2 * i + 1]]);
    return mask;
#endif
}

constexpr bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

constexpr auto kIsLetter = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = isLetter(c);
    return t;
}();

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Eight input bytes as one number, the first in the lowest byte (the order controlWordHead uses).
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The high bit of each byte of `v` that is an ASCII letter. Lower-casing by setting bit 5 maps
// the letters, and only they, onto 'a'..'z'; the two additions then test that range in every
// byte at once without carries between bytes, and bytes from 0x80 up are no letters.
constexpr uint64_t letterBytes(uint64_t v) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t low = (v | 0x2020202020202020ull) & ~kHighBits;
    const uint64_t from_a = low + (0x80 - 'a') * ones;
    const uint64_t past_z = low + (0x80 - 'z' - 1) * ones;
    return from_a & ~past_z & ~v & kHighBits;
}

static_assert([] {
    for (int c = 0; c < 256; ++c) {
        const uint64_t first = letterBytes(uint64_t(c) | 0xFFFFFFFFFFFFFF00ull) & 0xFF;
        const uint64_t last = letterBytes(uint64_t(c) << 56) >> 56;
        if ((first != 0) != isLetter(c) || (last != 0) != isLetter(c)) return false;
    }
    return true;
}());

// Bytes a control word may need beyond its backslash before it is read in the buffer: a name of
// the longest kept length, a sign, ten digits and the delimiter, with room to spare.
constexpr size_t kLookahead = 64;

// A control word read in the buffer.
struct WordToken {
    const uint8_t* next;  // the byte after the word and the space that ends it
    uint64_t head;        // the name's first eight letters, as controlWordHead makes them
    size_t length;        // of the name
    int32_t param;
    bool has_param;
    bool stray_minus;  // "\b-x": the minus is text, not a sign
};

// Reads the control word whose name starts at `p`, a letter, with at least kLookahead bytes at
// hand. False when the word runs into `end`, to be read byte by byte. Nothing here touches the
// reader, so the scan stays in registers.
inline bool scanWord(const uint8_t* p, const uint8_t* end, WordToken& t) {
    // The name's first eight bytes at once: its length is where the first non-letter is, and
    // the letters before it are the key the table is looked up by.
    const uint64_t bytes = load64(p);
    const uint64_t stops = ~letterBytes(bytes) & kHighBits;
    const uint8_t* q;
    if (stops != 0) {
        const unsigned len = unsigned(__builtin_ctzll(stops)) / 8;  // at least 1: *p is a letter
        q = p + len;
        t.head = bytes & ((uint64_t(1) << (8 * len)) - 1);
    } else {
        q = p + 8;
        while (q < end && kIsLetter[*q]) ++q;
        if (q == end) return false;
        t.head = bytes;
    }
    t.length = size_t(q - p);
    bool negative = false;
    t.stray_minus = false;
    if (*q == '-') {
        if (q + 1 == end) return false;
        if (isDigit(q[1])) negative = true;
        else t.stray_minus = true;
        ++q;
    }
    const uint8_t* digits = q;
    int64_t value = 0;
    while (q < end && isDigit(*q))
        value = std::min<int64_t>(value * 10 + (*q++ - '0'), -limits::kMinParameter);
    if (q == end) return false;
    t.has_param = q != digits;
    if (!t.stray_minus && *q == ' ') ++q;
    if (negative) value = -value;
    t.param = int32_t(std::clamp(value, limits::kMinParameter, limits::kMaxParameter));
    t.next = q;
    return true;
}

}  // namespace scribolt::detail
