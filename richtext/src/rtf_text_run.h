// Runs of the bytes that RTF shows as themselves: printable ASCII other than \, { and }. The
// reader copies such a run into the text at once, and the writer writes one without escaping.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scribolt::detail {

constexpr bool isRtfTextByte(uint8_t b) {
    return b >= 0x20 && b < 0x7F && b != '\\' && b != '{' && b != '}';
}

// The control characters that are text where a document has them: plain text keeps them, and
// RTF names them as \uN. NUL is none, and the tab and the ends of lines and pages have words
// and marks of their own.
constexpr bool isTextControl(char32_t c) {
    return c > 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
}

// The end of the run of such bytes that starts at `p`: sixteen bytes at a time where SSE2 is
// there (a signed compare below 0x20 finds both the control bytes and those from 0x80 up).
inline const uint8_t* rtfTextRunEnd(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i del = _mm_set1_epi8(0x7F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, backslash)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                         _mm_cmpeq_epi8(v, del)));
        if (const int mask = _mm_movemask_epi8(special)) return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && isRtfTextByte(*p)) ++p;
    return p;
}

}  // namespace scribolt::detail
