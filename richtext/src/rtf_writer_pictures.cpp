// Pictures: their properties as kept, and their data as hex digits.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtf_writer_state.h"

namespace scribolt::detail {

void RtfWriter::picture(const Picture& p) {
    out_.put("{\\pict");
    out_.put(p.properties);
    // A line of 64 bytes at a time: a picture can be most of a document's size.
    static const char kHex[] = "0123456789abcdef";
    char line[1 + 2 * 64];
    for (size_t i = 0; i < p.data.size(); i += 64) {
        const size_t n = std::min<size_t>(64, p.data.size() - i);
        line[0] = '\n';
        size_t k = 0;
#if defined(__SSE2__)
        // Sixteen bytes to 32 digits at once: each nibble plus '0', plus 39 more from 10 up
        // ('a' - '0' - 10), the high nibbles and the low ones interleaved.
        for (; k + 16 <= n; k += 16) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.data.data() + i + k));
            const __m128i mask = _mm_set1_epi8(0x0F);
            const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
            const __m128i low = _mm_and_si128(v, mask);
            auto digits = [](__m128i nibbles) {
                const __m128i letters =
                    _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(39));
                return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
            };
            const __m128i h = digits(high), l = digits(low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 1 + 2 * k), _mm_unpacklo_epi8(h, l));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 17 + 2 * k),
                             _mm_unpackhi_epi8(h, l));
        }
#endif
        for (; k < n; ++k) {
            const uint8_t b = uint8_t(p.data[i + k]);
            line[1 + 2 * k] = kHex[b >> 4];
            line[2 + 2 * k] = kHex[b & 15];
        }
        out_.put(std::string_view(line, 1 + 2 * n));
    }
    out_.put('}');
    need_space_ = false;
}

}  // namespace scribolt::detail
