// Plain text into the model: every line end becomes a paragraph mark, a form feed a page break,
// and the other bytes stay as they are, UTF-8 when they are that and one Windows-1252 byte a
// character when they are not.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input_buffer.h"
#include "scribolt/reader.h"

namespace scribolt::detail {
namespace {

// The first byte at p that is a CR, LF or form feed or, when kStopAtHigh, not ASCII; end when
// there is none. Sixteen bytes at a time where SSE2 is there, else eight: a byte is one of the
// three where the word XORed with it repeated has a zero byte, and is not ASCII where its top
// bit is set.
template <bool kStopAtHigh>
const uint8_t* nextStop(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), ff = _mm_set1_epi8('\f');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                    _mm_cmpeq_epi8(v, ff));
        if constexpr (kStopAtHigh) stop = _mm_or_si128(stop, v);  // the top bits count
        if (const int mask = _mm_movemask_epi8(stop)) return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#else
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t cr = x ^ ('\r' * kOnes), lf = x ^ ('\n' * kOnes), ff = x ^ ('\f' * kOnes);
        if (((cr - kOnes) & ~cr) & kHigh || ((lf - kOnes) & ~lf) & kHigh ||
            ((ff - kOnes) & ~ff) & kHigh)
            break;
        if (kStopAtHigh && (x & kHigh)) break;
        p += 8;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n' && *p != '\f' && !(kStopAtHigh && *p >= 0x80))
        ++p;
    return p;
}

// Checks UTF-8 as it streams past, one byte at a time across chunk boundaries.
class Utf8Validator {
public:
    void feed(uint8_t b) {
        if (pending_ == 0) {
            if (b < 0x80) return;
            if (b >= 0xC2 && b <= 0xDF) {
                start(1, 0x80, 0xBF);
            } else if (b >= 0xE0 && b <= 0xEF) {
                start(2, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF);
            } else if (b >= 0xF0 && b <= 0xF4) {
                start(3, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF);
            } else {
                valid_ = false;
            }
            return;
        }
        if (b < low_ || b > high_) {
            valid_ = false;
            pending_ = 0;
            return;
        }
        --pending_;
        low_ = 0x80;
        high_ = 0xBF;
    }
    // No sequence is open: ASCII bytes leave the state as it is.
    bool idle() const { return pending_ == 0; }
    // A line end or a page break inside a sequence cuts it.
    void lineEnd() {
        if (pending_ != 0) valid_ = false;
        pending_ = 0;
    }
    bool valid() const { return valid_ && pending_ == 0; }
    // Some byte was not UTF-8: nothing that follows can make the text valid again.
    bool failed() const { return !valid_; }

private:
    void start(int n, uint8_t low, uint8_t high) {
        pending_ = n;
        low_ = low;
        high_ = high;
    }
    int pending_ = 0;
    uint8_t low_ = 0x80, high_ = 0xBF;
    bool valid_ = true;
};

}  // namespace

LoadResult readPlainText(InputBuffer& input, Document& document) {
    document.clear();
    // The text is the input's bytes without its line ends, whatever their encoding. Lines are
    // rarely shorter than 32 bytes, and a line's mark takes one to three.
    if (int64_t size = input.sizeHint(); size > 0)
        reserveModel(document, uint64_t(size), uint64_t(size) / 16, 16);
    const uint32_t format = document.internCharFormat(Document::defaultCharFormat(document));
    const uint32_t paragraph = document.final_para_format;
    document.runs.push_back(Run{0, format});
    Utf8Validator utf8;
    bool after_cr = false;
    bool binary = false;
    uint64_t binary_at = 0;  // offset of the first NUL byte
    for (;;) {
        const uint8_t* p = input.begin();
        const uint8_t* end = input.end();
        if (p == end) break;
        if (const void* nul = std::memchr(p, 0, size_t(end - p))) {
            // Text never holds NUL; converting a picture or an archive would only make noise.
            binary = true;
            binary_at = input.offset() + uint64_t(static_cast<const uint8_t*>(nul) - p);
            break;
        }
        while (p < end) {
            const uint8_t* run = p;
            for (;;) {
                if (utf8.idle()) p = nextStop<true>(p, end);
                if (p == end || *p == '\r' || *p == '\n' || *p == '\f') break;
                utf8.feed(*p++);
                if (utf8.failed()) {
                    p = nextStop<false>(p, end);
                    break;
                }
            }
            if (p > run) {
                document.text.append(reinterpret_cast<const char*>(run), size_t(p - run));
                after_cr = false;
            }
            if (p == end) break;
            // A form feed is a page break, which RTF can say and plain text writes as the byte.
            if (*p == '\f') {
                utf8.lineEnd();
                document.addMark(MarkKind::page_break, 0);
                after_cr = false;
                ++p;
                continue;
            }
            // CR, LF and CR LF each end one paragraph.
            if (!(*p == '\n' && after_cr)) {
                utf8.lineEnd();
                document.addMark(MarkKind::paragraph_end, paragraph);
            }
            after_cr = *p == '\r';
            ++p;
        }
        input.advanceTo(end);
    }
    LoadResult result;
    if (binary) {
        document.clear();
        result.status = LoadStatus::not_text;
        result.offset = binary_at;
        return result;
    }
    if (input.error()) {
        result.status = LoadStatus::io_error;
        result.error_number = input.error();
        result.offset = input.offset();
        return result;
    }
    // Not UTF-8: the bytes are read as Windows-1252, where every byte is a character, so the
    // text and its marks stay as they are.
    if (!utf8.valid()) {
        document.runs.clear();
        document.runs.push_back(Run{0, format, 1252});
    }
    if (document.text.empty()) document.runs.clear();
    return result;
}

}  // namespace scribolt::detail
