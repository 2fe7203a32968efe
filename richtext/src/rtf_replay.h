// The replay of known strings of control words, a fast path over the control-word dispatch.
//
// Control words come in strings (\loch\f3\fs24\lang1033), and office suites write the same
// strings again and again: a paragraph's or a run's formatting, word for word the same each time.
// The reader keeps strings met before with the words in them that act; when a string comes
// again, its words are acted on without being read. The same bytes say the same, so this changes
// only the speed: RtfReadOptions::replay_known_strings turns it off, and a test reads every
// document both ways. Knows the control-word table, not the reader's state.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "control_words.h"
#include "reader_limits.h"
#include "rtf_lexer.h"

namespace scribolt::detail {

// A string of control words met before, and the words in it that act.
struct KnownChain {
    static constexpr size_t kMaxBytes = 192;
    static constexpr size_t kMaxWords = 24;
    struct Word {
        // Into kControlWords; for a table property, kept by its name, -1 - (where its name
        // is in `bytes` * 64 + the name's length), plus kAsWritten when the word's bytes,
        // from the backslash before it, are the ones the row's definition takes.
        int16_t index;
        bool has_param;
        uint8_t end;  // where the word ends in `bytes`, past the space that ends it
        int32_t param;
    };
    // All zero is an empty entry: the table is zeroed pages, touched only where used.
    uint32_t length;  // of the string, 0 for an empty entry
    uint32_t compared;  // bytes that must match: the string, and the byte after it unless
                        // the string ends with its last word's space
    uint32_t words;
    uint64_t head[2];  // the string's first 16 bytes, compared before the rest
    Word said[kMaxWords];
    // The string and the byte after it: reading the last word looked at that byte too
    // (had it been a space, a digit or a letter, the word would have read on).
    uint8_t bytes[kMaxBytes + 1];
};

// The strings known so far. Only strings of words whose action in body text depends on nothing
// but the state are kept, and only those long enough to be worth the comparison; an entry is
// replaced by the next string that falls in its slot.
class KnownStrings {
public:
    static constexpr int kAsWritten = 1 << 14;
    static_assert(((KnownChain::kMaxBytes - 1) << 6 | limits::kMaxControlWordLength) < kAsWritten &&
                  limits::kMaxControlWordLength < 64);
    static constexpr size_t kMinKnownChain = 16;  // the bytes the slot is chosen by

    // Makes the table, sized for an input of `size_hint` bytes (-1: not known).
    void open(int64_t size_hint) {
        if (size_hint >= 0 && size_hint < kSmallInput) chain_set_bits_ = 6;
        chains_.reset(allocateChains(size_t(2) << chain_set_bits_));
    }

    // The known string that the bytes at `p` (at least kMaxBytes of them) begin with, or the
    // one they share the most acting words with: null when none; `found_words` says how many
    // of its words to act on, `whole` whether the bytes say all that it says.
    const KnownChain* find(const uint8_t* p, size_t& found_words, bool& whole) {
        const KnownChain* found = nullptr;
        found_words = 0;
        whole = false;
        const size_t set = setOf(p);
        for (size_t way = 0; way < 2; ++way) {
            const KnownChain& known = chains_[2 * set + way];
            if (known.length == 0 || known.head[0] != load64(p) || known.head[1] != load64(p + 8))
                continue;
            const size_t same = sameBytes(known, p);
            if (same == known.compared) {
                found = &known;
                found_words = known.words;
                whole = true;
                used_last_[set] = uint8_t(way);
                break;
            }
            // Strings that begin alike (a paragraph's formatting, then its indents or
            // a run's bold) share the words they agree on: those are acted on from here,
            // and the rest is read on, or found by its own first bytes. The entry stays
            // as it is: replacing it would only make the next of its kind miss.
            const size_t words = agreeingWords(known, same);
            if (words > found_words) {
                found = &known;
                found_words = words;
            }
        }
        return found;
    }

    // Keeps the string from `begin` to `end` and the words in it that act.
    void learn(const uint8_t* begin, const uint8_t* end, const KnownChain::Word* words,
               size_t count) {
        const size_t length = size_t(end - begin);
        if (length < kMinKnownChain || length > KnownChain::kMaxBytes) return;
        const size_t set = setOf(begin);
        used_last_[set] ^= 1;
        KnownChain& known = chains_[2 * set + used_last_[set]];
        std::memcpy(known.bytes, begin, length + 1);
        std::copy(words, words + count, known.said);
        known.length = uint32_t(length);
        known.compared = uint32_t(end[-1] == ' ' ? length : length + 1);
        known.words = uint32_t(count);
        known.head[0] = load64(begin);
        known.head[1] = load64(begin + 8);
    }

    // Words whose action, in body text with nothing to skip, depends on the state alone and
    // reads nothing on: those that set the group's state, and structure and characters, which
    // the model takes from the state. Of the unknown words, the table properties (added to the
    // row being defined by name) are replayed too.
    static constexpr bool replayable(Op op) {
        switch (op) {
        case Op::ignored: case Op::bold: case Op::italic: case Op::strike: case Op::hidden:
        case Op::underline: case Op::underline_none: case Op::superscript: case Op::subscript:
        case Op::no_super_sub: case Op::font: case Op::font_size: case Op::color: case Op::plain:
        case Op::pard: case Op::align: case Op::left_indent: case Op::right_indent:
        case Op::first_indent: case Op::space_before: case Op::space_after: case Op::in_table:
        case Op::table_depth: case Op::list_override: case Op::list_level:
        case Op::tab_stop: case Op::bar_tab: case Op::tab_kind: case Op::tab_leader:
        case Op::unicode_skip:
        // Structure and characters: what they add depends on the state alone, too.
        case Op::par: case Op::line: case Op::page: case Op::sect: case Op::cell:
        case Op::nested_cell: case Op::row: case Op::nested_row: case Op::row_defaults:
        case Op::tab: case Op::character:
            return true;
        default:
            return false;
        }
    }

    // Whether a table property's bytes in the input, from the backslash before it at p[-1],
    // are those addRowProperty() would write for it (its number without leading zeros, a sign
    // or clamping): then a replay appends them as they are. The string must hold the backslash,
    // so the word is not its first.
    static bool writtenAsKept(const uint8_t* p, const WordToken& t) {
        if (p[-1] != '\\' || t.length > limits::kMaxControlWordLength) return false;
        const uint8_t* end = t.next - (t.next[-1] == ' ' ? 1 : 0);
        if (!t.has_param) return end == p + t.length;
        char digits[12];
        const char* digits_end = std::to_chars(digits, digits + sizeof digits, t.param).ptr;
        return size_t(end - (p + t.length)) == size_t(digits_end - digits) &&
               std::memcmp(p + t.length, digits, size_t(digits_end - digits)) == 0;
    }

private:
    // How many of a known string's bytes the bytes at `p` begin with, its first 16 known to be
    // the same: sixteen at a time, in line, where a call to memcmp() cost more.
    static size_t sameBytes(const KnownChain& known, const uint8_t* p) {
        const size_t n = known.compared;
        size_t same = 16;
    #if defined(__SSE2__)
        for (; same + 16 <= n; same += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(known.bytes + same));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + same));
            const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            if (equal != 0xFFFF) return same + size_t(__builtin_ctz(~equal));
        }
        if (same < n) {
            // The last bytes in one compare of the 16 that end with them (n is at least 16).
            const unsigned shift = unsigned(same - (n - 16));
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(known.bytes + n - 16));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
            const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) >> shift;
            const unsigned wanted = 0xFFFFu >> shift;
            return (equal & wanted) == wanted ? n : same + size_t(__builtin_ctz(~equal));
        }
        return same;
    #else
        while (same < n && known.bytes[same] == p[same]) ++same;
        return same;
    #endif
    }

    // How many of a known string's words the bytes at `p` say too, given how many of its bytes
    // they begin with: those whose bytes, and the byte after them that ended them, are the same.
    static size_t agreeingWords(const KnownChain& known, size_t same) {
        size_t words = 0;
        while (words < known.words) {
            const size_t end = known.said[words].end;
            if (end + (known.bytes[end - 1] == ' ' ? 0 : 1) > same) break;
            ++words;
        }
        return words;
    }

    // Two entries for each of 256 keys (64 for an input under a megabyte): a paragraph's
    // string and a run's often share their first bytes. The entry replaced is the one not used
    // last. A long document's tables, each row a string of its own, need the room; a short one
    // would only spend the time of the memory's first use.
    struct FreeChains {
        void operator()(KnownChain* chains) const { std::free(chains); }
    };
    static constexpr int64_t kSmallInput = 1 << 20;
    static KnownChain* allocateChains(size_t count) {
        void* chains = std::calloc(count, sizeof(KnownChain));
        if (!chains) throw std::bad_alloc();
        return static_cast<KnownChain*>(chains);
    }
    size_t setOf(const uint8_t* p) const {
        const uint64_t key = (load64(p) * 0x9E3779B97F4A7C15ull) ^ load64(p + 8);
        return size_t((key * 0xC2B2AE3D27D4EB4Full) >> (64 - chain_set_bits_));
    }

    unsigned chain_set_bits_ = 8;
    std::unique_ptr<KnownChain[], FreeChains> chains_;
    std::array<uint8_t, 256> used_last_{};
};

}  // namespace scribolt::detail
