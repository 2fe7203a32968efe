// RTF into the model, in one pass over the input with an explicit stack of group states.
//
// Nothing here recurses on the input: groups push and pop states in a vector, destinations that
// are never shown are skipped by a scanner that only counts braces, and groups nested deeper
// than the kept depth share the deepest state.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "control_words.h"
#include "input_buffer.h"
#include "list_numbers.h"
#include "reader_limits.h"
#include "rtf_fragment.h"
#include "rtf_text_run.h"
#include "scribolt/codepage.h"
#include "scribolt/reader.h"

namespace scribolt::detail {
namespace {

// What the bytes of a group are, apart from body text.
enum class Dest : uint8_t { text, font_table, color_table, picture, unicode_pair };

// What closing a group finishes.
enum class GroupEnd : uint8_t { none, field, picture, list_text };

struct ParaState {
    // What makes the paragraph's format, first and with no padding between: two paragraphs
    // have the same format when these bytes are the same.
    int32_t left = 0, right = 0, first = 0, before = 0, after = 0;
    int32_t list_override = 0, list_level = 0, table_depth = 0;
    uint32_t old_numbering_group = 0;  // the same as ParaFormat::old_numbering
    uint32_t tabs = 0;  // index into the reader's tab sets
    Alignment alignment = Alignment::left;
    bool in_table = false;
    // What the paragraph's format does not hold.
    TabKind pending_tab_kind = TabKind::left;
    uint8_t pending_leader = 0;
    int32_t old_numbering = -1;  // index into the reader's \pn definitions

    bool sameParagraph(const ParaState& o) const {
        // Five loads of eight bytes and one of two, in line.
        const auto* a = reinterpret_cast<const unsigned char*>(this);
        const auto* b = reinterpret_cast<const unsigned char*>(&o);
        uint64_t differ = 0;
        for (size_t i = 0; i + 8 <= kFormatBytes; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            differ |= x ^ y;
        }
        uint16_t x, y;
        std::memcpy(&x, a + kFormatBytes - 2, 2);
        std::memcpy(&y, b + kFormatBytes - 2, 2);
        return differ == 0 && x == y;
    }
    static constexpr size_t kFormatBytes = 10 * sizeof(int32_t) + 2;
};
static_assert(offsetof(ParaState, pending_tab_kind) == ParaState::kFormatBytes,
              "ParaState's format members come first, without padding");

struct State {
    CharFormat format;
    int32_t rtf_font = -1;  // the \f number in effect, -1 for none
    const CodePage* codepage = nullptr;
    uint32_t font_generation = 0;  // the reader's font generation that `codepage` was found in
    ParaState para;
    Dest dest = Dest::text;
    GroupEnd end = GroupEnd::none;
    uint8_t unicode_skip = 1;
    bool in_instruction = false;  // inside a field instruction: structure is not text
    bool nested_props = false;    // inside \nesttableprops
    bool in_list_text = false;    // inside \listtext or \pntext
    bool upr_child_seen = false;
    uint32_t end_value = 0;  // the picture being read, for GroupEnd::picture
};

struct FontSlot {
    uint32_t model_font;
    int codepage;
};

// A font table entry as it is read.
struct FontEntry {
    int32_t number = -1;
    int32_t charset = 1;
    int32_t codepage = 0;
    uint8_t family = 0;
    uint8_t pitch = 0;
    std::string name;
    bool open = false;
};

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

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Table geometry and borders: kept verbatim in the row's definition. Nearly every unknown word
// passes through here, so the first letter decides before any comparison.
bool isRowProperty(std::string_view name) {
    if (name.size() < 2) return false;
    switch (name[0]) {
    case 't': return name[1] == 'r' || name[1] == 's' || startsWith(name, "tbl");
    case 'c': return name[1] == 'l' || name == "cellx";
    case 'i': return name == "irow" || name == "irowband";
    case 'l': return name == "lastrow";
    default: return false;
    }
}

// A font's name from its raw bytes, in the code page of the font's own charset.
std::string decodeName(const FontEntry& entry) {
    const std::string& raw = entry.name;
    bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) return raw;
    int number = entry.codepage > 0 ? entry.codepage : codePageForCharset(entry.charset, 1252);
    if (number == kSymbolCodePage) number = 1252;
    const CodePage& page = CodePage::get(number);
    std::string name;
    for (size_t i = 0; i < raw.size(); ++i) {
        uint8_t b = uint8_t(raw[i]);
        if (page.kind() == CodePage::Kind::double_byte && page.isLeadByte(b) && i + 1 < raw.size())
            appendUtf8(name, page.decodePair(b, uint8_t(raw[++i])));
        else if (page.kind() == CodePage::Kind::utf8)
            appendUtf8(name, b < 0x80 ? char32_t(b) : kReplacementCharacter);
        else
            appendUtf8(name, page.decode(b));
    }
    return name;
}

// Appends RTF bytes to a capture that is written out again: ASCII text and line ends as they
// are, other bytes as \'xx, other control bytes not at all.
void appendClean(std::string& out, const uint8_t* begin, const uint8_t* end) {
    static const char kHex[] = "0123456789abcdef";
    for (const uint8_t* p = begin; p < end; ++p) {
        uint8_t b = *p;
        if ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r') {
            out.push_back(char(b));
        } else if (b >= 0x80) {
            out.append("\\'");
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
}

class RtfReader {
public:
    RtfReader(InputBuffer& input, Document& document, const RtfReadOptions& options)
        : in_(input), doc_(document) {
        replay_known_strings_ = options.replay_known_strings;
        if (!replay_known_strings_) return;
        if (in_.sizeHint() >= 0 && in_.sizeHint() < kSmallInput) chain_set_bits_ = 6;
        known_chains_.reset(allocateChains(size_t(2) << chain_set_bits_));
    }

    LoadResult read();

private:
    State& top() { return stack_.back(); }

    // Tokens.
    void controlSymbolOrWord();
    bool controlWordInBuffer();
    // Acts on a word read by scanWord at `p`, once the input is past it. Its name stays in the
    // buffer: actOnWord looks at it only before it reads on.
    [[gnu::always_inline]] void wordInBuffer(const uint8_t* p, const WordToken& t,
                                             const ControlWord& word) {
        const std::string_view name = t.length <= limits::kMaxControlWordLength
                                          ? std::string_view(reinterpret_cast<const char*>(p), t.length)
                                          : std::string_view();
        controlWord(word, name, t.has_param, t.param);
        if (t.stray_minus) textByte('-');
    }
    // Control words come in strings (\loch\f3\fs24\lang1033): from just past a backslash, reads
    // tokens for as long as the next one follows at once. Nothing in read()'s loop applies
    // before a backslash (a raw trail byte is only pending after text), so this is the loop's
    // own path, shorter. A run of words that change nothing is passed over in the buffer.
    // Strings of control words met before, and the words in them that act: the same bytes say
    // the same, so when a string comes again its words are acted on without being read, which
    // is most of the reading of what office suites write (a paragraph's or run's formatting,
    // word for word the same each time). Only strings of words whose action in body text
    // depends on nothing but the state are kept, and only those long enough to be worth the
    // comparison; an entry is replaced by the next string that falls in its slot.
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
    static constexpr int kAsWritten = 1 << 14;
    static_assert(((KnownChain::kMaxBytes - 1) << 6 | limits::kMaxControlWordLength) < kAsWritten &&
                  limits::kMaxControlWordLength < 64);
    static constexpr size_t kMinKnownChain = 16;  // the bytes the slot is chosen by
    // Two entries for each of 256 keys (64 for an input under a megabyte): a paragraph's
    // string and a run's often share their first bytes. The entry replaced is the one not used
    // last. A long document's tables, each row a string of its own, need the room; a short one
    // would only spend the time of the memory's first use.
    struct FreeChains {
        void operator()(KnownChain* chains) const { std::free(chains); }
    };
    static constexpr int64_t kSmallInput = 1 << 20;
    bool replay_known_strings_ = true;
    unsigned chain_set_bits_ = 8;
    std::unique_ptr<KnownChain[], FreeChains> known_chains_;
    std::array<uint8_t, 256> used_last_{};
    static KnownChain* allocateChains(size_t count) {
        void* chains = std::calloc(count, sizeof(KnownChain));
        if (!chains) throw std::bad_alloc();
        return static_cast<KnownChain*>(chains);
    }
    size_t knownChainSet(const uint8_t* p) const {
        const uint64_t key = (load64(p) * 0x9E3779B97F4A7C15ull) ^ load64(p + 8);
        return size_t((key * 0xC2B2AE3D27D4EB4Full) >> (64 - chain_set_bits_));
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
    bool canReplay() const {
        return !ignorable_ && skip_ == 0 && stack_.back().dest == Dest::text;
    }
    void learnChain(const uint8_t* begin, const uint8_t* end, const KnownChain::Word* words,
                    size_t count) {
        const size_t length = size_t(end - begin);
        if (length < kMinKnownChain || length > KnownChain::kMaxBytes) return;
        const size_t set = knownChainSet(begin);
        used_last_[set] ^= 1;
        KnownChain& known = known_chains_[2 * set + used_last_[set]];
        std::memcpy(known.bytes, begin, length + 1);
        std::copy(words, words + count, known.said);
        known.length = uint32_t(length);
        known.compared = uint32_t(end[-1] == ' ' ? length : length + 1);
        known.words = uint32_t(count);
        known.head[0] = load64(begin);
        known.head[1] = load64(begin + 8);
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

    // Acts on the first `count` words of a known string, as controlWord() would on each: the
    // string is replayed only in body text with nothing to skip and no \* before it, and none
    // of its words changes that, so only what each word sets is left to do.
    void replay(const KnownChain& known, size_t count) {
        ignorable_ = false;
        group_start_ = false;
        for (size_t i = 0; i < count; ++i) {
            const KnownChain::Word& w = known.said[i];
            if (w.index < 0) [[unlikely]] {
                const int named = -1 - w.index;
                const char* bytes = reinterpret_cast<const char*>(known.bytes);
                const size_t at = size_t(named >> 6) & 0xFF;
                const std::string_view name(bytes + at, size_t(named & 63));
                if (named & kAsWritten) {
                    // From the backslash before the name to the end of its number.
                    const size_t end = w.end - (known.bytes[w.end - 1] == ' ' ? 1u : 0u);
                    appendRowProperty(stack_.back(), name, std::string_view(bytes + at - 1, end - (at - 1)));
                } else {
                    addRowProperty(stack_.back(), name, w.has_param, w.param);
                }
                continue;
            }
            const ControlWord& word = kControlWords[size_t(w.index)];
            if (setStateValue(stack_.back(), word, w.has_param, w.param)) continue;
            if (word.op == Op::par) {
                // The commonest structure, as actOnWord() makes it in body text.
                if (structureAllowed()) mark(MarkKind::paragraph_end, paragraphFormat());
            } else {
                actOnWord(word, std::string_view(), w.has_param, w.param, false);
            }
        }
    }

    void wordChain() {
        const uint8_t* p = in_.begin();
        const uint8_t* end = in_.end();
        // Whether a word that changes nothing may be passed over: there is no fallback to skip,
        // no \* before it and no picture that keeps its words.
        bool pass = !ignorable_ && skip_ == 0 && stack_.back().dest != Dest::picture;
        // The string being learnt: where it began (null while none is), where its last kept word
        // ends, and the words in it that act.
        const uint8_t* learn_begin = nullptr;
        const uint8_t* learn_end = nullptr;
        KnownChain::Word learnt[KnownChain::kMaxWords];
        size_t learnt_words = 0;
        auto stopLearning = [&] {
            if (learn_begin) learnChain(learn_begin, learn_end, learnt, learnt_words);
            learn_begin = nullptr;
        };
        for (;;) {
            bool replayed = false;
            if (!learn_begin && replay_known_strings_ && size_t(end - p) >= KnownChain::kMaxBytes + kLookahead &&
                kIsLetter[*p] && canReplay()) {
                const size_t set = knownChainSet(p);
                const KnownChain* found = nullptr;
                size_t found_words = 0;
                bool whole = false;  // the bytes at `p` say all that `found` says
                for (size_t way = 0; way < 2; ++way) {
                    const KnownChain& known = known_chains_[2 * set + way];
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
                if (found) {
                    const KnownChain& known = *found;
                    replay(known, found_words);
                    p += whole ? known.length : known.said[found_words - 1].end;
                    in_.advanceTo(p);
                    replayed = true;
                } else {
                    learn_begin = learn_end = p;
                    learnt_words = 0;
                }
            }
            WordToken t;
            if (replayed) {
                // The string's words are done; what follows is read as usual.
            } else if (size_t(end - p) >= kLookahead && kIsLetter[*p] && scanWord(p, end, t)) {
                const ControlWordSlot& slot =
                    t.length <= limits::kMaxControlWordLength
                        ? findControlWord(std::string_view(reinterpret_cast<const char*>(p), t.length), t.head)
                        : kNoControlWord;
                if (learn_begin) {
                    // Other unknown words change nothing in body text, as the ignored ones.
                    const bool named = slot.op == Op::unknown && !t.stray_minus &&
                                       t.length <= limits::kMaxControlWordLength &&
                                       isRowProperty(std::string_view(reinterpret_cast<const char*>(p), t.length));
                    const bool acts = slot.op != Op::ignored && (slot.op != Op::unknown || named);
                    if ((!replayable(slot.op) && slot.op != Op::unknown) || t.stray_minus) {
                        stopLearning();
                    } else if (size_t(t.next - learn_begin) > KnownChain::kMaxBytes ||
                               (acts && learnt_words == KnownChain::kMaxWords)) {
                        // A string too long to keep is kept as strings of the longest length.
                        stopLearning();
                    } else if (acts) {
                        const int16_t index =
                            slot.index >= 0 ? slot.index
                                            : int16_t(-1 - ((p - learn_begin) << 6 | t.length |
                                                            (p > learn_begin && writtenAsKept(p, t)
                                                                 ? kAsWritten
                                                                 : 0)));
                        learnt[learnt_words++] = {index, t.has_param, uint8_t(t.next - learn_begin), t.param};
                    }
                }
                if (slot.op == Op::ignored && pass && !t.stray_minus) {
                    group_start_ = false;  // all that acting on the word would change
                    p = t.next;
                } else {
                    in_.advanceTo(t.next);
                    wordInBuffer(p, t, controlWordOf(slot));
                    if (done_) return;
                    p = in_.begin();
                    end = in_.end();
                    pass = !ignorable_ && skip_ == 0 && stack_.back().dest != Dest::picture;
                    if (p != t.next) learn_begin = nullptr;  // it read on: the bytes may be gone
                }
                if (learn_begin) learn_end = p;
            } else {
                stopLearning();
                in_.advanceTo(p);
                if (!hexEscapeInBuffer()) controlSymbolOrWord();
                if (done_) return;
                p = in_.begin();
                end = in_.end();
                pass = !ignorable_ && skip_ == 0 && stack_.back().dest != Dest::picture;
            }
            if (p == end || *p != '\\') stopLearning();
            if (p == end) {
                in_.advanceTo(p);
                p = in_.begin();
                end = in_.end();
                if (p == end) break;
            }
            if (*p != '\\') break;
            ++p;
        }
        in_.advanceTo(p);
    }
    bool hexEscapeInBuffer();
    void hexEscape(uint8_t byte);
    void controlWord(std::string_view name, bool has_param, int32_t param);
    // The commonest words in body text only set one value of the group's state: sets it and
    // returns true, or returns false for any other word.
    [[gnu::always_inline]] bool setStateValue(State& s, const ControlWord& word, bool has_param,
                                              int32_t param) {
        switch (word.op) {
        case Op::bold: s.format.bold = !has_param || param != 0; return true;
        case Op::italic: s.format.italic = !has_param || param != 0; return true;
        case Op::font_size:
            s.format.half_points = uint16_t(has_param && param > 0 ? std::min(param, 3276) : 24);
            return true;
        case Op::font: selectFont(s, has_param ? param : 0); return true;
        case Op::pard: s.para = ParaState{}; return true;
        case Op::align: s.para.alignment = Alignment(word.value); return true;
        case Op::left_indent: s.para.left = param; return true;
        case Op::right_indent: s.para.right = param; return true;
        case Op::first_indent: s.para.first = param; return true;
        case Op::space_before: s.para.before = param; return true;
        case Op::space_after: s.para.after = param; return true;
        default: return false;
        }
    }
    // Acts on a control word. The commonest words only set a value of the group's state, and
    // those are done here in line; everything else (and all of them again, for the other
    // destinations) in actOnWord.
    [[gnu::always_inline]] void controlWord(const ControlWord& word, std::string_view name,
                                            bool has_param, int32_t param) {
        const bool ignorable = ignorable_;
        ignorable_ = false;
        group_start_ = false;
        if (skip_ == 0 && stack_.back().dest == Dest::text) {
            switch (word.op) {
            case Op::ignored:
                if (!ignorable) return;
                break;
            case Op::unknown:
                if (!ignorable && !isRowProperty(name)) return;
                break;
            default:
                if (setStateValue(stack_.back(), word, has_param, param)) return;
                break;
            }
        }
        actOnWord(word, name, has_param, param, ignorable);
    }
    void actOnWord(const ControlWord& word, std::string_view name, bool has_param, int32_t param,
                   bool ignorable);
    void openGroup();
    void closeGroup();
    void skipRestOfGroup(std::string* capture, bool* endnote = nullptr);
    void skipBinary(int64_t count, bool into_picture = false);

    // Text.
    void textRun(const uint8_t* begin, const uint8_t* end);
    void textByte(uint8_t b);
    const uint8_t* pictureData(const uint8_t* p, const uint8_t* end);
    // A byte of text in the group's code page; `raw` when it came as itself, not as \'hh.
    void decodeByte(uint8_t b, bool raw = false);
    void emitChar(char32_t c);
    // The format of text shown now, once what waits for it is done.
    uint32_t textFormat() {
        if (pending_) resolvePending();
        if (!(top().format == current_format_) || !have_format_) syncFormat();
        return current_format_id_;
    }
    void emitUtf8(const char* s, size_t n) { doc_.append(std::string_view(s, n), textFormat()); }
    // ASCII, which goes on in the last run whatever code page it holds.
    void emitAscii(const char* s, size_t n) {
        doc_.appendAscii(std::string_view(s, n), textFormat());
    }
    // Characters from 0x80 up as the bytes of a code page that decode to them: a run of such
    // bytes holds each in one or two bytes, where UTF-8 takes up to three.
    void emitInCodePage(const uint8_t* bytes, size_t n, int32_t codepage) {
        const uint32_t format = textFormat();
        doc_.appendInCodePage(std::string_view(reinterpret_cast<const char*>(bytes), n), format,
                              codepage);
    }
    // Whether the model may keep a page's bytes: its ASCII must be ASCII, as runs of ASCII go
    // on in whatever run is last.
    static bool keepsBytes(const CodePage& page) {
        return page.asciiIsIdentity() && page.kind() != CodePage::Kind::utf8;
    }
    // Whether the text goes on in a run of the code page's bytes, in the format in effect.
    bool lastRunIn(int32_t codepage) {
        if (!have_format_ || !(top().format == current_format_) || doc_.runs.empty()) return false;
        const Run& last = doc_.runs.back();
        return last.codepage == codepage && last.format == current_format_id_;
    }
    // Whether a character decoded from a page's bytes may be kept as them: not ASCII, and below
    // the surrogates, which emitChar() treats apart.
    static bool keptAsBytes(char32_t c) { return c >= 0x80 && c < 0xD800; }
    // A decoded character from a byte (or a pair) of `page`: kept as those bytes when it can be.
    void emitDecoded(char32_t c, const uint8_t* bytes, size_t n, const CodePage& page) {
        if (keptAsBytes(c) && keepsBytes(page) && top().dest == Dest::text)
            emitInCodePage(bytes, n, page.number());
        else
            emitChar(c);
    }
    void syncFormat() {
        current_format_ = top().format;
        current_format_id_ = internCached(current_format_);
        have_format_ = true;
    }
    void flushPending();
    // Work that waits for the next text or structure: a high surrogate that needs its low half,
    // a footnote mark that needs to know whether it marks a footnote or an endnote.
    void resolvePending();
    void emitInFormat(const std::string& text, const CharFormat& format);
    // A list item's number: a list_number mark when its look can be kept, else its text.
    void emitNumber(const NumberParts& number, const CharFormat& format);
    void footnote(bool endnote);

    // Structure.
    // Structure belongs to the text around a field or to its result: in a field before its
    // \fldrslt (the instruction's part of the model) it has no place.
    bool structureAllowed() const {
        return !stack_.back().in_instruction && stack_.back().dest == Dest::text &&
               (field_separated_.empty() || field_separated_.back());
    }
    // The format of the paragraph that ends; in line when it is the last one's.
    uint32_t paragraphFormat() {
        if (have_para_ && top().para.sameParagraph(last_para_)) return last_para_id_;
        return newParagraphFormat();
    }
    uint32_t newParagraphFormat();
    uint32_t cellParagraphFormat();
    bool finalParagraphHasText() const {
        return doc_.text.size() > last_end_.offset || number_since_end_;
    }
    static bool endsParagraphOrRow(MarkKind kind) {
        return kind == MarkKind::paragraph_end || kind == MarkKind::section_break ||
               kind == MarkKind::cell_end || kind == MarkKind::row_end;
    }
    void findLastEnd();
    void mark(MarkKind kind, uint32_t value = 0, uint16_t depth = 0) {
        // A row's end is no paragraph's content: the next paragraph's number waits for it.
        // A section break that ends a paragraph with nothing in it yet (`\par\sect`, as most
        // writers end a section) ends no list item: that empty paragraph shows no number and
        // takes none from the list.
        if (pending_ && kind != MarkKind::row_end) {
            if (kind == MarkKind::section_break) para_start_ = false;
            resolvePending();
        }
        flushPending();
        doc_.addMark(kind, value, depth);
        if (endsParagraphOrRow(kind)) {
            last_end_ = {doc_.text.size(), doc_.marks.size()};
            number_since_end_ = false;
        }
        if (have_list_tables_ && (kind == MarkKind::paragraph_end || kind == MarkKind::cell_end ||
                                  kind == MarkKind::row_end || kind == MarkKind::section_break)) {
            para_start_ = true;  // the next paragraph's number comes with its first content
            para_numbered_ = false;
            pending_ = true;
        }
    }
    void startParagraph();
    uint16_t tableDepth() const {
        const ParaState& p = stack_.back().para;
        return uint16_t(std::clamp<int32_t>(p.table_depth, 1, 0xFFFF));
    }

    // Tables.
    void addRowProperty(const State& s, std::string_view name, bool has_param, int32_t param);
    // Adds a property as `written` (its backslash, name and number) to the row being defined.
    void appendRowProperty(const State& s, std::string_view name, std::string_view written);
    std::string_view rowDefinitionFor(int which);
    struct LastRow {
        bool valid = false;
        std::string definition;
        uint32_t row = 0;
    };
    LastRow last_row_[2];  // [0] outer rows, [1] nested rows

    // Formatting.
    [[gnu::always_inline]] void selectFont(State& state, int32_t number) {
        state.rtf_font = number;
        resolveFont(state);
    }
    // In line for a font number resolved before, as nearly all are.
    [[gnu::always_inline]] void resolveFont(State& state) {
        const ResolvedFont& known = resolved_[size_t(state.rtf_font) & (resolved_.size() - 1)];
        if (known.codepage && known.number == state.rtf_font) [[likely]] {
            state.font_generation = font_generation_;
            state.format.font = known.font;
            state.codepage = known.codepage;
            return;
        }
        resolveNewFont(state);
    }
    void resolveNewFont(State& state);
    void fontsChanged() {
        ++font_generation_;
        resolved_.fill({});
        resolveFont(top());
    }
    void resetCharFormat(State& state);
    void addTabStop(int32_t position, TabKind kind);

    // Tables of the header.
    void fontTableWord(const ControlWord& word, bool has_param, int32_t param);
    void finishFontEntry();
    void finishColor();

    InputBuffer& in_;
    Document& doc_;
    std::vector<State> stack_;
    size_t overflow_depth_ = 0;  // groups opened beyond kMaxGroupDepth, sharing the top state
    State overflow_saved_;       // the top state as it was when the first of those groups opened
    bool done_ = false;
    bool ignorable_ = false;    // the last token was \* at the start of a group
    bool group_start_ = false;  // nothing but line ends since the last '{'
    bool pending_ = false;      // resolvePending() has work
    int skip_ = 0;            // fallback bytes still to skip after \u
    LoadResult result_;

    // Encoding.
    int ansi_codepage_ = 1252;
    int32_t default_font_ = -1;
    int lead_byte_ = -1;  // a double-byte lead byte waiting for its trail byte
    bool lead_raw_ = false;  // the lead byte came as a raw byte, so its trail byte comes raw too
    bool lead_came_raw_ = false;  // the same, for decodeByte(): kept until the pair is decoded
    const CodePage* lead_codepage_ = nullptr;
    uint8_t utf8_bytes_[4];
    int utf8_have_ = 0, utf8_need_ = 0;
    char16_t high_surrogate_ = 0;
    int hex_high_ = -1;  // the first digit of a picture byte
    std::string picture_properties_;  // the control words of the picture being read

    // Fonts, colours, tab sets.
    std::unordered_map<int32_t, FontSlot> fonts_;
    // Bumped when a font table, \ansicpg or \deff changes what a font number means. Only the
    // top state is brought up to date at once; a state below it is when a close makes it the top,
    // so that a change costs nothing per open group.
    uint32_t font_generation_ = 0;
    // Font numbers resolved and what they resolved to, by the number's low bits: text switches
    // among a few fonts again and again (\loch\f5 ... \hich\f6). Forgotten whenever the fonts,
    // \deff or \ansicpg change.
    struct ResolvedFont {
        int32_t number = 0;
        uint32_t font = 0;
        const CodePage* codepage = nullptr;  // null for an empty entry
    };
    std::array<ResolvedFont, 8> resolved_{};
    FontEntry font_entry_;
    size_t font_table_level_ = 0;  // the stack's size with the font table's group on top
    std::vector<uint32_t> colors_;
    uint32_t color_ = kAutomaticColor;
    bool color_set_ = false;
    std::vector<std::vector<TabStop>> tab_sets_{{}};
    std::unordered_map<std::string, uint32_t> tab_set_index_;
    size_t stored_tab_stops_ = 0;  // in tab_sets_ and the document's paragraph formats
    // Tab stops added before and the set they made: list paragraphs say the same \tx again and
    // again. A set once stored keeps its number, so an entry stays right; a stop that was not
    // stored (too many in the document) is not kept here.
    struct CachedTabStop {
        bool valid = false;
        uint32_t from = 0;  // the tab set it was added to
        int32_t position = 0;
        TabKind kind = TabKind::left;
        uint8_t leader = 0;
        uint32_t to = 0;  // the tab set it made
    };
    std::array<CachedTabStop, 8> tab_stop_cache_{};

    // Runs and paragraphs.
    CharFormat current_format_;
    uint32_t current_format_id_ = 0;
    bool have_format_ = false;

    // Documents switch among a few formats again and again (bold on, bold off, a heading's
    // face): a small direct-mapped cache of formats already interned spares hashing and probing
    // the model's table at every switch. Formats are never removed during a read, so an entry
    // stays right; the slot's hash only spreads them, the comparison decides.
    struct CachedFormat {
        CharFormat format;
        uint32_t id = 0xFFFFFFFFu;
    };
    std::array<CachedFormat, 16> format_cache_{};
    uint32_t internCharFormat(const CharFormat& f) {
        if (doc_.char_formats.size() >= limits::kMaxCharFormats) [[unlikely]] {
            if (uint32_t found = doc_.findCharFormat(f); found != Document::kNotInterned) return found;
            CharFormat kept;
            kept.font = f.font;
            kept.hidden = f.hidden;
            return doc_.internCharFormat(kept);
        }
        return doc_.internCharFormat(f);
    }
    uint32_t internCached(const CharFormat& f) {
        size_t slot = (f.font * 7u + f.color * 13u + f.half_points * 3u + unsigned(f.bold) +
                       2u * f.italic + 4u * f.strike + 8u * f.hidden +
                       16u * unsigned(f.underline) + 32u * unsigned(f.vertical)) &
                      (format_cache_.size() - 1);
        CachedFormat& entry = format_cache_[slot];
        if (entry.id == 0xFFFFFFFFu || !(entry.format == f)) {
            entry.format = f;
            entry.id = internCharFormat(f);
        }
        return entry.id;
    }
    // The offset of the last mark that ends a paragraph or row, and the marks up to it.
    struct {
        uint64_t offset = 0;
        size_t count = 0;
    } last_end_;
    ParaState last_para_;
    // Paragraph properties already interned, as formats are (documents go back and forth among
    // a body's, a heading's and a list item's). An entry holds while no more tab stops are
    // stored: how many are decides whether a paragraph keeps its own.
    struct CachedParagraph {
        ParaState para;
        uint32_t id = 0;
        size_t stored_tab_stops = 0;
        bool valid = false;
        static size_t slot(const ParaState& p) {
            return (uint32_t(p.left) * 7u + uint32_t(p.first) * 3u + uint32_t(p.right) * 13u +
                    uint32_t(p.before) * 5u + uint32_t(p.after) * 11u + uint32_t(p.list_override) * 17u +
                    uint32_t(p.list_level) * 19u + p.tabs * 23u + uint32_t(p.table_depth) * 29u +
                    unsigned(p.alignment) + unsigned(p.in_table) + p.old_numbering_group * 31u) &
                   15u;
        }
    };
    std::array<CachedParagraph, 16> para_cache_{};
    ParaState final_para_;  // the document group's paragraph state when it closed
    bool have_final_para_ = false;
    uint32_t last_para_id_ = 0;
    bool have_para_ = false;

    // Fields and tables.
    std::vector<bool> field_separated_;  // one entry per open field
    struct OpenField {
        size_t instruction = 0;             // where its instruction begins in the text
        size_t result = std::string::npos;  // where its result begins, once it has one
        // The instructions of fields that ended inside its instruction. What it computes leaves
        // them out and sees their results only, so fields nested in instructions cost their
        // text once, not twice for every level.
        std::vector<std::pair<size_t, size_t>> inner;
    };
    std::vector<OpenField> field_text_;
    std::string fieldWithoutResult(std::string_view instruction) const;
    std::string row_definitions_[2];     // [0] outer rows, [1] nested rows
    size_t row_segment_start_[2] = {0, 0};  // where the current cell's properties begin
    uint32_t row_cells_[2] = {0, 0};        // cells ended since the last row
    std::unordered_map<std::string, uint32_t> row_index_;  // the document's rows, interned
    // Footnotes and endnotes: counters, numbering formats (\ftnnN, \aftnnN) and a \chftn
    // waiting for the \footnote group after it.
    uint32_t footnotes_ = 0, endnotes_ = 0;
    int32_t footnote_start_ = 1, endnote_start_ = 1;
    int32_t footnote_style_ = 0, endnote_style_ = 2;  // list number styles: arabic, lower roman
    bool pending_note_mark_ = false;
    CharFormat note_mark_format_;
    uint32_t pages_ = 0;  // page breaks so far, for \chpgn

    // Lists: numbers from the list table once it is known, replacing the paragraph's \listtext.
    ListNumbering lists_;
    std::unordered_map<std::string, uint32_t> number_format_index_;  // NumberFormat by its bytes
    std::vector<int64_t> last_numbers_;  // the last number given in each NumberFormat
    static constexpr uint32_t kNoFormat = Document::kNotInterned;
    std::array<uint32_t, 4> recent_number_formats_ = {kNoFormat, kNoFormat, kNoFormat, kNoFormat};
    size_t next_recent_ = 0;
    bool number_since_end_ = false;  // a list_number mark since the last paragraph's end
    bool have_list_tables_ = false;
    bool lists_loaded_ = false;
    bool para_start_ = true;  // no content of the current paragraph yet
    bool para_numbered_ = false;  // the current paragraph got its number from the list table
    std::vector<OldStyleNumbering> old_numberings_;
    std::unordered_map<std::string, uint32_t> old_numbering_groups_;  // group -> model number
    int64_t old_number_ = 0;     // the last number given by a \pn
    int32_t old_level_ = -1;     // its level; -1 when the paragraph before had no \pn
    struct {
        bool valid = false;
        size_t text = 0;
        MarkList::Position marks;
        MarkList::Position end_marks;  // the marks up to its end, once it has ended
        bool ended = false;
    } list_text_at_;  // where the current paragraph's \listtext began in the model
};

LoadResult RtfReader::read() {
    doc_.clear();
    doc_.formatted = true;
    // The text is seldom longer than the RTF that holds it, but numbers the reader makes (list
    // items, footnotes) can make it so: twice the input's size keeps even a flood of them from
    // growing the text, which would copy it. A mark or run takes a byte or two for a control
    // word of four bytes or more (\par, \b a) in all but hostile input.
    if (int64_t size = in_.sizeHint(); size > 0)
        reserveModel(doc_, 2 * uint64_t(size), uint64_t(size) / 2, uint64_t(size) / 2);
    State initial;
    initial.codepage = &CodePage::get(1252);
    stack_.reserve(64);
    selectFont(initial, -1);
    stack_.push_back(initial);  // the state outside the document's group
    colors_.reserve(16);

    for (;;) {
        const uint8_t* p = in_.begin();
        const uint8_t* end = in_.end();
        if (p == end) break;
        if (lead_raw_) [[unlikely]] {
            // Raw double-byte text: the byte after a raw lead byte is its trail byte, even when
            // it is a brace or a backslash.
            lead_raw_ = false;
            if (lead_byte_ >= 0 && *p >= 0x40 && *p != 0x7F) {
                in_.advanceTo(p + 1);
                group_start_ = false;
                decodeByte(*p, true);
                continue;
            }
        }
        // A run of plain characters is copied whole when nothing is pending that would make
        // its bytes mean something else. The byte's class is tested first: in most documents
        // most tokens are control words.
        if (kByteClass[*p] == kText && skip_ == 0 && lead_byte_ < 0 && utf8_need_ == 0 &&
            stack_.back().dest == Dest::text && stack_.back().codepage->asciiIsIdentity()) {
            const uint8_t* q = rtfTextRunEnd(p, end);
            if (q > p) {
                ignorable_ = false;
                group_start_ = false;
                textRun(p, q);
                in_.advanceTo(q);
                continue;
            }
        }
        if (skip_ == 0 && stack_.back().dest == Dest::picture && kByteClass[*p] != kBackslash &&
            kByteClass[*p] != kOpen && kByteClass[*p] != kClose) {
            in_.advanceTo(pictureData(p, end));
            continue;
        }
        uint8_t c = *p;
        in_.advanceTo(p + 1);
        switch (kByteClass[c]) {
        case kHigh:
            // A run of raw bytes from 0x80 up in a single-byte code page that the model keeps
            // as its bytes, as older writers give text outside ASCII, is copied whole too.
            if (skip_ == 0 && lead_byte_ < 0 && utf8_need_ == 0 &&
                stack_.back().dest == Dest::text &&
                stack_.back().codepage->kind() == CodePage::Kind::single_byte &&
                keepsBytes(*stack_.back().codepage)) {
                const CodePage& page = *stack_.back().codepage;
                const uint8_t* q = p;
                while (q < end && *q >= 0x80 && keptAsBytes(page.decode(*q))) ++q;
                if (q > p) {
                    ignorable_ = false;
                    group_start_ = false;
                    emitInCodePage(p, size_t(q - p), page.number());
                    in_.advanceTo(q);
                    break;
                }
            }
            [[fallthrough]];
        case kText:
            ignorable_ = false;
            group_start_ = false;
            textByte(c);
            lead_raw_ = lead_byte_ >= 0;
            break;
        case kBackslash:
            // Control words come in strings (\loch\f3\fs24\lang1033): read the next one
            // here while it follows at once. Nothing above applies before a backslash (a raw
            // trail byte is only pending after text), so this is the loop's own path, shorter.
            wordChain();
            break;
        case kOpen:
            openGroup();
            break;
        case kClose:
            closeGroup();
            break;
        case kTab:
            // A raw tab is a tab character, as \tab is.
            group_start_ = false;
            if (skip_ > 0) {
                --skip_;
            } else if (stack_.back().dest == Dest::text) {
                emitAscii("\t", 1);
            }
            break;
        default:  // line ends and other control bytes are not text in RTF
            break;
        }
        if (done_) break;
    }

    if (in_.error()) {
        result_.status = LoadStatus::io_error;
        result_.error_number = in_.error();
        result_.offset = in_.offset();
    }
    if (!done_ && result_.repair == RtfRepair::none) {
        result_.repair = RtfRepair::truncated;
        result_.offset = in_.offset();
    }
    // A truncated document keeps everything read so far: close what is still open.
    if (overflow_depth_ > 0) {
        overflow_depth_ = 1;
        closeGroup();
    }
    while (stack_.size() > 1) closeGroup();
    para_start_ = false;  // the end of the text starts no paragraph
    if (pending_) resolvePending();
    flushPending();
    if (doc_.text.empty()) doc_.runs.clear();
    // The list tables name fonts by this document's numbers; the model names them by index.
    auto model_font = [this](int64_t number) -> int64_t {
        auto it = fonts_.find(int32_t(number));
        return it == fonts_.end() ? -1 : int64_t(it->second.model_font);
    };
    // Colours the same way, by value: 0 automatic, else 0xRRGGBB + 1.
    auto model_color = [this](int64_t number) -> int64_t {
        if (number <= 0 || uint64_t(number) >= colors_.size() || colors_[size_t(number)] == kAutomaticColor)
            return 0;
        return int64_t(colors_[size_t(number)]) + 1;
    };
    auto renumber = [&](std::string& fragment) {
        if (fragment.empty()) return;
        fragment = renumberReferences(renumberReferences(fragment, Reference::font, model_font),
                                      Reference::color, model_color);
    };
    renumber(doc_.list_table);
    renumber(doc_.list_override_table);
    for (std::string& group : doc_.old_numberings) renumber(group);
    // A last paragraph that no \par ends has the properties in effect when the document's
    // group closed; an empty one after the last \par has none of its own.
    if (have_final_para_ && finalParagraphHasText()) top().para = final_para_;
    doc_.final_para_format = paragraphFormat();
    return result_;
}

void RtfReader::openGroup() {
    ignorable_ = false;
    group_start_ = true;
    const int fallback = skip_;  // fallback characters still to skip after a \u
    skip_ = 0;
    if (stack_.size() > limits::kMaxGroupDepth) {
        if (overflow_depth_++ == 0) overflow_saved_ = top();
        return;
    }
    State& parent = top();
    if (parent.dest == Dest::unicode_pair) {
        // \upr holds an ANSI version and then {\*\ud ...}: only the second is read.
        bool first = !parent.upr_child_seen;
        parent.upr_child_seen = true;
        stack_.push_back(parent);
        top().end = GroupEnd::none;
        top().dest = Dest::text;
        if (first) skipRestOfGroup(nullptr);
        return;
    }
    stack_.push_back(parent);
    top().end = GroupEnd::none;
    if (fallback > 0) {
        // A group where a \u fallback is still due is one character of that fallback, skipped
        // whole with what it holds.
        skipRestOfGroup(nullptr);
        skip_ = fallback - 1;
    }
}

void RtfReader::closeGroup() {
    ignorable_ = false;
    group_start_ = false;
    skip_ = 0;
    if (overflow_depth_ > 0) {
        // Formatting inside the groups beyond the kept depth lasts until the last of them closes.
        if (--overflow_depth_ == 0) {
            top() = overflow_saved_;
            if (top().font_generation != font_generation_) resolveFont(top());
        }
        return;
    }
    if (stack_.size() <= 1) return;  // reading stops when the document's group closes
    // Only what the group's end needs of its state, not the whole of it.
    struct {
        GroupEnd end;
        Dest dest;
        uint32_t end_value;
    } closed{stack_.back().end, stack_.back().dest, stack_.back().end_value};
    if (stack_.size() == 2 && !have_final_para_) {
        final_para_ = stack_.back().para;
        have_final_para_ = true;
    }
    stack_.pop_back();
    if (top().font_generation != font_generation_) resolveFont(top());
    switch (closed.end) {
    case GroupEnd::none:
        break;
    case GroupEnd::field:
        if (!field_separated_.empty()) {
            if (!field_separated_.back()) mark(MarkKind::field_separator);
            field_separated_.pop_back();
            OpenField field = std::move(field_text_.back());
            field_text_.pop_back();
            const size_t result = field.result == std::string::npos ? doc_.text.size() : field.result;
            if (result == doc_.text.size() && field.instruction <= result) {
                // A field that shows what its instruction computes, with no result stored.
                std::string instruction;
                size_t at = field.instruction;
                for (auto [begin, end] : field.inner) {
                    begin = std::clamp(begin, at, result);
                    end = std::clamp(end, begin, result);
                    instruction.append(doc_.utf8Text(at, begin));
                    at = end;
                }
                instruction.append(doc_.utf8Text(at, result));
                emitInFormat(fieldWithoutResult(instruction), top().format);
            }
            mark(MarkKind::field_end);
            if (!field_separated_.empty() && !field_separated_.back() &&
                field.instruction < result) {
                auto& inner = field_text_.back().inner;
                if (!inner.empty() && inner.back().second == field.instruction)
                    inner.back().second = result;
                else
                    inner.emplace_back(field.instruction, result);
            }
        }
        break;
    case GroupEnd::picture:
        // A picture without data shows nothing; keeping it would cost a record per 7 bytes of
        // "{\pict}" and so many times the input's size in memory.
        if (doc_.pictures.openDataSize() == 0) {
            doc_.pictures.discard();
            break;
        }
        doc_.pictures.close(picture_properties_);
        mark(MarkKind::picture, closed.end_value);
        break;
    case GroupEnd::list_text:
        // Not mark(): the paragraph that the list text belongs to has not started yet, and
        // what flushPending() still shows belongs to the list text.
        {
            const bool para_start = para_start_;
            para_start_ = false;
            flushPending();
            para_start_ = para_start;
            pending_ = pending_ || para_start;
        }
        doc_.addMark(MarkKind::list_text_end);
        if (list_text_at_.valid) {
            list_text_at_.end_marks = doc_.marks.position();
            list_text_at_.ended = true;
        }
        break;
    }
    if (closed.dest == Dest::font_table) {
        // An entry ends with its own group or the table's, not with a group inside the entry
        // ({\*\panose ...} before the name).
        if (stack_.size() <= font_table_level_) finishFontEntry();
        // States opened before the table may name fonts it defined. (The table's end is told by
        // its destination, not by an end action, so that a table inside list text or a field
        // still leaves that group's own end in place.)
        if (top().dest != Dest::font_table) fontsChanged();
    }
    if (closed.dest == Dest::color_table && closed.end == GroupEnd::none && color_set_)
        finishColor();
    if (stack_.size() == 1) done_ = true;  // the document's own group has closed
}

void RtfReader::skipRestOfGroup(std::string* capture, bool* endnote) {
    // Counts braces to the end of the current group; only \bin needs reading, since its bytes
    // may hold anything. `endnote` is set when the group itself says \ftnalt. A capture is
    // written out again as it stands, so it is kept 7-bit clean and balanced: bytes outside ASCII
    // become \'xx (which RTF reads as the same byte), other control bytes, \bin and its data are
    // left out, and a group the input leaves open is closed.
    uint64_t depth = 1;
    for (;;) {
        const uint8_t* p = in_.begin();
        const uint8_t* end = in_.end();
        if (p == end) break;
        const uint8_t* q = p;
        while (q < end && *q != '{' && *q != '}' && *q != '\\') ++q;
        if (capture) appendClean(*capture, p, q);
        if (q == end) {
            in_.advanceTo(q);
            continue;
        }
        uint8_t c = *q;
        in_.advanceTo(q + 1);
        if (c == '{') {
            ++depth;
            if (capture) capture->push_back('{');
        } else if (c == '}') {
            if (capture) capture->push_back('}');
            if (--depth == 0) break;
        } else {
            int next = in_.peek();
            if (next < 0) break;
            if (!isLetter(next)) {
                in_.get();  // an escaped character: \{ \} \\ and the like
                if (capture && next >= 0x20 && next < 0x80) {
                    capture->push_back('\\');
                    capture->push_back(char(next));
                }
                continue;
            }
            const size_t word_start = capture ? capture->size() : 0;
            if (capture) capture->push_back('\\');
            char word[8];
            size_t len = 0;
            while (isLetter(in_.peek())) {
                int l = in_.get();
                if (len < sizeof word) word[len] = char(l);
                ++len;
                if (capture) capture->push_back(char(l));
            }
            if (endnote && depth == 1 && len == 6 && std::memcmp(word, "ftnalt", 6) == 0)
                *endnote = true;
            if (len == 3 && std::memcmp(word, "bin", 3) == 0) {
                if (capture) capture->resize(word_start);
                int64_t n = 0;
                bool negative = false;
                if (in_.peek() == '-') {
                    negative = true;
                    in_.get();
                }
                while (in_.peek() >= '0' && in_.peek() <= '9')
                    n = std::min<int64_t>(n * 10 + (in_.get() - '0'), limits::kMaxBinaryLength);
                if (in_.peek() == ' ') in_.get();
                if (!negative) skipBinary(n);
            }
        }
    }
    if (capture) capture->append(size_t(depth), '}');
    // The group is gone: close it as its '}' would, with its end actions (a field, list text or
    // picture that the skipped words were part of still ends).
    if (depth == 0) closeGroup();
}

void RtfReader::skipBinary(int64_t count, bool into_picture) {
    // Never past the end of the input: a count larger than what is left just ends the read.
    while (count > 0) {
        const uint8_t* p = in_.begin();
        const uint8_t* end = in_.end();
        if (p == end) return;
        size_t n = size_t(std::min<int64_t>(count, end - p));
        if (into_picture) doc_.pictures.appendData(std::string_view(reinterpret_cast<const char*>(p), n));
        in_.advanceTo(p + n);
        count -= int64_t(n);
    }
}

bool RtfReader::controlWordInBuffer() {
    // Most control words lie wholly in the buffer: read them there with no per-byte calls. A word
    // that runs into the buffer's end is left to the byte-at-a-time reading, as nothing has been
    // consumed yet.
    const uint8_t* p = in_.begin();
    if (size_t(in_.end() - p) < kLookahead) {
        in_.fill(kLookahead);
        p = in_.begin();
        if (size_t(in_.end() - p) < kLookahead) return false;  // the input's last bytes
    }
    WordToken t;
    if (!kIsLetter[*p] || !scanWord(p, in_.end(), t)) return false;
    in_.advanceTo(t.next);
    wordInBuffer(p, t, t.length <= limits::kMaxControlWordLength
                           ? lookupControlWord(std::string_view(reinterpret_cast<const char*>(p), t.length), t.head)
                           : kUnknownControlWord);
    return true;
}

bool RtfReader::hexEscapeInBuffer() {
    // \'hh with both digits at hand, the commonest token of text outside Latin-1, is read in
    // the buffer; anything else takes the byte-at-a-time path below.
    const uint8_t* p = in_.begin();
    if (in_.end() - p < 3 || p[0] != '\'') return false;
    const int high = kHexDigit[p[1]], low = kHexDigit[p[2]];
    if (high < 0 || low < 0) return false;
    const uint8_t byte = uint8_t(high * 16 + low);
    ignorable_ = false;  // as there: only \* marks a destination
    group_start_ = false;
    // A double-byte character as two escapes (\'82\'a0), as office suites write Japanese and
    // Chinese: decoded at once, as the two tokens one after the other would be, and so is the
    // run of such characters that follows, shown in one piece.
    if (skip_ == 0 && lead_byte_ < 0 && in_.end() - p >= 7 && p[3] == '\\' && p[4] == '\'') {
        const State& s = top();
        const int trail_high = kHexDigit[p[5]], trail_low = kHexDigit[p[6]];
        if (s.dest == Dest::text && s.codepage->kind() == CodePage::Kind::double_byte &&
            s.codepage->isLeadByte(byte) && trail_high >= 0 && trail_low >= 0) {
            const CodePage& page = *s.codepage;
            const uint8_t* end = in_.end();
            char utf8[256];
            size_t used = 0;
            uint8_t lead = byte, trail = uint8_t(trail_high * 16 + trail_low);
            for (;;) {
                const char32_t c = page.decodePair(lead, trail);
                p += 7;  // past the pair: at the backslash of what follows
                if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {  // emitChar decides on these
                    in_.advanceTo(p);
                    if (used > 0) emitUtf8(utf8, used);
                    emitChar(c);
                    return true;
                }
                used += encodeUtf8(c, utf8 + used);
                // Another pair at once: \'hh\'hh, its lead byte one of the page's.
                // The backslashes and quotes of both escapes in one load and compare.
                constexpr uint64_t kEscapes = uint64_t('\\') | uint64_t('\'') << 8 |
                                              uint64_t('\\') << 32 | uint64_t('\'') << 40;
                if (used > sizeof utf8 - 4 || end - p < 8 ||
                    (load64(p) & 0x0000FFFF0000FFFFull) != kEscapes)
                    break;
                const int h1 = kHexDigit[p[2]], l1 = kHexDigit[p[3]];
                const int h2 = kHexDigit[p[6]], l2 = kHexDigit[p[7]];
                if ((h1 | l1 | h2 | l2) < 0 || !page.isLeadByte(uint8_t(h1 * 16 + l1))) break;
                lead = uint8_t(h1 * 16 + l1);
                trail = uint8_t(h2 * 16 + l2);
                ++p;  // at the pair's quote, as on entry
            }
            in_.advanceTo(p);
            emitUtf8(utf8, used);
            return true;
        }
    }
    in_.advanceTo(p + 3);
    hexEscape(byte);
    return true;
}

void RtfReader::hexEscape(uint8_t byte) {
    if (skip_ > 0) {
        --skip_;
        return;
    }
    State& s = top();
    if (s.dest == Dest::text) {
        decodeByte(byte);
    } else if (s.dest == Dest::font_table) {
        textByte(byte);
    }
}

void RtfReader::controlSymbolOrWord() {
    if (const uint8_t* p = in_.begin(); p != in_.end() && kIsLetter[*p]) {
        if (controlWordInBuffer()) return;
    } else if (hexEscapeInBuffer()) {
        return;
    }
    int c = in_.get();
    if (c < 0) return;
    if (isLetter(c)) {
        char name[limits::kMaxControlWordLength];
        size_t len = 0;
        name[len++] = char(c);
        while (isLetter(in_.peek())) {
            int l = in_.get();
            if (len < sizeof name) name[len] = char(l);
            ++len;  // longer words are read to their end but never match a known word
        }
        bool has_param = false, negative = false, stray_minus = false;
        int64_t value = 0;
        if (in_.peek() == '-') {
            in_.get();
            negative = true;
            if (in_.peek() < '0' || in_.peek() > '9') {
                negative = false;  // "\b-x": the minus is text, not a sign
                stray_minus = true;
            }
        }
        while (in_.peek() >= '0' && in_.peek() <= '9') {
            has_param = true;
            value = std::min<int64_t>(value * 10 + (in_.get() - '0'), -limits::kMinParameter);
        }
        if (!stray_minus && in_.peek() == ' ') in_.get();
        if (negative) value = -value;
        value = std::clamp(value, limits::kMinParameter, limits::kMaxParameter);
        std::string_view word(name, std::min(len, sizeof name));
        if (len > sizeof name) word = std::string_view();  // too long to be any known word
        controlWord(word, has_param, int32_t(value));
        if (stray_minus) textByte('-');
        return;
    }

    // \* marks a destination only where a group begins; elsewhere it means nothing.
    ignorable_ = c == '*' && group_start_;
    group_start_ = false;
    if (c == '*') return;
    if (c == '\'') {
        // \'hh takes two characters; a second one that is not a digit is still taken, so a
        // broken escape stays one token (and one character of a \u fallback).
        int h1 = hexValue(in_.peek());
        if (h1 < 0) return;
        in_.get();
        int next = in_.peek();
        int h2 = hexValue(next);
        int byte = h1;
        if (h2 >= 0) {
            in_.get();
            byte = h1 * 16 + h2;
        } else if (next >= 0x20 && next != '\\' && next != '{' && next != '}') {
            in_.get();
        }
        hexEscape(uint8_t(byte));
        return;
    }
    if (skip_ > 0) {
        --skip_;
        return;
    }
    switch (c) {
    case '\\':
    case '{':
    case '}':
        textByte(uint8_t(c));
        break;
    case '~':
        if (top().dest == Dest::text) emitChar(0x00A0);
        break;
    case '-':
        if (top().dest == Dest::text) emitChar(0x00AD);
        break;
    case '_':
        if (top().dest == Dest::text) emitChar(0x2011);
        break;
    case '\r':
    case '\n':
        controlWord("par", false, 0);  // a backslash before a line end is a paragraph mark
        break;
    case '\t':
        controlWord("tab", false, 0);
        break;
    default:  // \: \| and unknown symbols show nothing
        break;
    }
}

void RtfReader::controlWord(std::string_view name, bool has_param, int32_t param) {
    controlWord(lookupControlWord(name), name, has_param, param);
}

// `name` may point into the input buffer, so it is looked at only before anything reads on.
void RtfReader::actOnWord(const ControlWord& word, std::string_view name, bool has_param,
                          int32_t param, bool ignorable) {

    if (skip_ > 0) {
        // A control word in a \u fallback counts as one skipped character; \bin with its data.
        --skip_;
        if (word.op == Op::binary && has_param && param > 0) skipBinary(param);
        return;
    }

    State& s = top();
    const bool on = !has_param || param != 0;

    // Destinations first: they decide what the rest of the group is.
    switch (word.op) {
    case Op::skip_destination:
        skipRestOfGroup(nullptr);
        return;
    case Op::footnote: {
        // The note's text is not shown; its mark is, even when no \chftn wrote one.
        bool endnote = false;
        const bool body = structureAllowed();
        skipRestOfGroup(nullptr, &endnote);
        if (body) footnote(endnote);
        return;
    }
    case Op::old_numbering: {
        const bool body = structureAllowed() && !s.in_list_text;
        std::string group = "{\\pn";
        skipRestOfGroup(&group);
        if (!body || group.size() > limits::kMaxRowDefinitionLength) return;
        OldStyleNumbering n = parseOldStyleNumbering(group, [this](int32_t font) -> const CodePage& {
            auto it = fonts_.find(font);
            int number = it != fonts_.end() ? it->second.codepage : 0;
            return CodePage::get(number > 0 ? number : ansi_codepage_);
        });
        if (old_numberings_.empty() || !(old_numberings_.back() == n)) {
            if (old_numberings_.size() < limits::kMaxNumberingGroups)
                old_numberings_.push_back(std::move(n));
            else
                old_numberings_.back() = std::move(n);  // the paragraph still counts by its own
        }
        top().para.old_numbering = int32_t(old_numberings_.size() - 1);
        // The group itself stays with the paragraph, for writers to give it back.
        uint32_t number = uint32_t(doc_.old_numberings.size());
        if (auto it = old_numbering_groups_.find(group); it != old_numbering_groups_.end()) {
            number = it->second;
        } else if (doc_.old_numberings.size() < limits::kMaxNumberingGroups) {
            number = uint32_t(doc_.old_numberings.size() + 1);
            old_numbering_groups_.emplace(group, number);
            doc_.old_numberings.push_back(std::move(group));
        }
        top().para.old_numbering_group = number;
        if (!have_list_tables_) {
            have_list_tables_ = true;  // paragraphs may need numbers from here on
            pending_ = true;
        }
        return;
    }
    case Op::list_table:
    case Op::list_override_table: {
        std::string& into = word.op == Op::list_table ? doc_.list_table : doc_.list_override_table;
        into.clear();
        into.append(word.op == Op::list_table ? "{\\*\\listtable" : "{\\*\\listoverridetable");
        skipRestOfGroup(&into);
        lists_loaded_ = false;
        if (word.op == Op::list_override_table) {
            have_list_tables_ = true;
            pending_ = true;
        }
        return;
    }
    case Op::unknown:
    case Op::ignored:
        if (ignorable) {
            skipRestOfGroup(nullptr);
            return;
        }
        if (s.dest == Dest::picture) break;
        if (word.op == Op::unknown && s.dest == Dest::text && isRowProperty(name))
            addRowProperty(s, name, has_param, param);
        return;
    default:
        break;
    }

    if (s.dest == Dest::font_table) {
        fontTableWord(word, has_param, param);
        return;
    }
    if (s.dest == Dest::color_table) {
        int32_t v = std::clamp(param, 0, 255);
        switch (word.op) {
        case Op::red: color_ = (color_ & 0x00FFFF) | uint32_t(v) << 16; color_set_ = true; break;
        case Op::green: color_ = (color_ & 0xFF00FF) | uint32_t(v) << 8; color_set_ = true; break;
        case Op::blue: color_ = (color_ & 0xFFFF00) | uint32_t(v); color_set_ = true; break;
        default: break;
        }
        return;
    }
    if (s.dest == Dest::picture) {
        if (word.op == Op::binary) {
            if (has_param && param > 0) skipBinary(param, true);
            return;
        }
        if (ignorable) {
            skipRestOfGroup(nullptr);
            return;
        }
        std::string& props = picture_properties_;
        if (!name.empty() && props.size() < limits::kMaxRowDefinitionLength) {
            props.push_back('\\');
            props.append(name);
            if (has_param) props.append(std::to_string(param));
        }
        return;
    }
    if (s.dest == Dest::unicode_pair) return;

    if (overflow_depth_ > 0 && (word.op == Op::font_table || word.op == Op::color_table ||
                                word.op == Op::unicode_pair || word.op == Op::field_instruction)) {
        // Beyond the kept depth these would turn the shared state away from text for longer
        // than their group lasts; their content is never shown, so the group is skipped.
        skipRestOfGroup(nullptr);
        return;
    }

    switch (word.op) {
    // Destinations that change how the group is read.
    case Op::font_table:
        s.dest = Dest::font_table;
        font_entry_ = FontEntry{};
        font_table_level_ = stack_.size();
        return;
    case Op::color_table:
        s.dest = Dest::color_table;
        colors_.clear();
        color_ = 0;
        color_set_ = false;
        return;
    case Op::field:
        if (overflow_depth_ > 0 || s.end != GroupEnd::none) return;
        mark(MarkKind::field_begin);
        field_separated_.push_back(false);
        field_text_.push_back(OpenField{doc_.text.size(), std::string::npos, {}});
        s.end = GroupEnd::field;
        return;
    case Op::field_instruction:
        if (field_separated_.empty() || field_separated_.back()) {
            skipRestOfGroup(nullptr);  // an instruction outside a field or after its result
            return;
        }
        s.in_instruction = true;
        return;
    case Op::field_result:
        if (!field_separated_.empty() && !field_separated_.back()) {
            field_separated_.back() = true;
            s.in_instruction = false;
            mark(MarkKind::field_separator);
            field_text_.back().result = doc_.text.size();
        }
        return;
    case Op::picture:
        // A picture inside a picture shows nothing of its own: the pictures are one stream,
        // and only the last one read can grow.
        if (s.in_instruction || overflow_depth_ > 0 || s.end != GroupEnd::none ||
            doc_.pictures.isOpen()) {
            skipRestOfGroup(nullptr);
            return;
        }
        s.dest = Dest::picture;
        s.end = GroupEnd::picture;
        s.end_value = doc_.pictures.open();
        picture_properties_.clear();
        hex_high_ = -1;
        return;
    case Op::list_text:
        // List text inside list text is part of the outer one: one number per paragraph.
        if (s.in_instruction || s.in_list_text || overflow_depth_ > 0 || s.end != GroupEnd::none)
            return;
        if (para_numbered_) {
            skipRestOfGroup(nullptr);  // the paragraph already has its number from the list table
            return;
        }
        s.in_list_text = true;
        if (pending_) resolvePending();
        list_text_at_.valid = true;
        list_text_at_.text = doc_.text.size();
        list_text_at_.marks = doc_.marks.position();
        list_text_at_.ended = false;
        mark(MarkKind::list_text_begin);
        s.end = GroupEnd::list_text;
        return;
    case Op::unicode_pair:
        s.dest = Dest::unicode_pair;
        s.upr_child_seen = false;
        return;
    case Op::nested_table_props:
        s.nested_props = true;
        return;
    case Op::transparent:
        return;

    // Character formatting.
    case Op::bold: s.format.bold = on; return;
    case Op::italic: s.format.italic = on; return;
    case Op::strike: s.format.strike = on; return;
    case Op::hidden:
        // Beyond the kept depth a group's formatting outlasts it, so hiding there could hide
        // text after the group: it is not taken up.
        if (!(on && overflow_depth_ > 0)) s.format.hidden = on;
        return;
    case Op::underline: s.format.underline = on ? Underline(word.value) : Underline::none; return;
    case Op::underline_none: s.format.underline = Underline::none; return;
    case Op::superscript:
        s.format.vertical = on ? VerticalPosition::superscript : VerticalPosition::baseline;
        return;
    case Op::subscript:
        s.format.vertical = on ? VerticalPosition::subscript : VerticalPosition::baseline;
        return;
    case Op::no_super_sub: s.format.vertical = VerticalPosition::baseline; return;
    case Op::font: selectFont(s, has_param ? param : 0); return;
    case Op::font_size:
        s.format.half_points = uint16_t(has_param && param > 0 ? std::min(param, 3276) : 24);
        return;
    case Op::color:
        s.format.color = has_param && param > 0 && size_t(param) < colors_.size()
                             ? colors_[size_t(param)]
                             : kAutomaticColor;
        return;
    case Op::plain: resetCharFormat(s); return;

    // Paragraph formatting.
    case Op::pard: s.para = ParaState{}; return;
    case Op::align: s.para.alignment = Alignment(word.value); return;
    case Op::left_indent: s.para.left = param; return;
    case Op::right_indent: s.para.right = param; return;
    case Op::first_indent: s.para.first = param; return;
    case Op::space_before: s.para.before = param; return;
    case Op::space_after: s.para.after = param; return;
    case Op::tab_stop: addTabStop(param, s.para.pending_tab_kind); return;
    case Op::bar_tab: addTabStop(param, TabKind::bar); return;
    case Op::tab_kind: s.para.pending_tab_kind = TabKind(word.value); return;
    case Op::tab_leader: s.para.pending_leader = uint8_t(word.value); return;
    case Op::in_table: s.para.in_table = true; return;
    case Op::table_depth: s.para.table_depth = std::clamp(param, 0, 0xFFFF); return;
    case Op::list_override: s.para.list_override = param; return;
    case Op::list_level: s.para.list_level = std::clamp(param, 0, 8); return;

    // Structure.
    case Op::par:
        if (structureAllowed()) mark(MarkKind::paragraph_end, paragraphFormat());
        return;
    case Op::sect:
        if (structureAllowed()) mark(MarkKind::section_break, paragraphFormat());
        return;
    case Op::line:
        if (structureAllowed()) mark(MarkKind::line_break);
        return;
    case Op::page:
        if (!structureAllowed()) return;
        mark(MarkKind::page_break);
        ++pages_;
        return;
    case Op::cell:
        if (!structureAllowed()) return;
        mark(MarkKind::cell_end, cellParagraphFormat(), 1);
        ++row_cells_[0];
        return;
    case Op::nested_cell:
        if (!structureAllowed()) return;
        mark(MarkKind::cell_end, paragraphFormat(), std::max<uint16_t>(tableDepth(), 2));
        ++row_cells_[1];
        return;
    case Op::row:
    case Op::nested_row: {
        if (!structureAllowed()) return;
        bool nested = word.op == Op::nested_row;
        const std::string_view definition = rowDefinitionFor(nested ? 1 : 0);
        // Rows of a table mostly repeat the one before: that one's number is kept at hand, as
        // the same definition always gets the same one.
        LastRow& last = last_row_[nested ? 1 : 0];
        uint32_t row = last.row;
        if (!last.valid || definition != last.definition) {
            std::string def(definition);
            row = uint32_t(doc_.rows.size() - 1);
            if (auto it = row_index_.find(def); it != row_index_.end()) {
                row = it->second;
            } else if (doc_.rows.size() < limits::kMaxRowDefinitions) {
                row = uint32_t(doc_.rows.size());
                row_index_.emplace(def, row);
                doc_.rows.push_back(RowDefinition{def});
            }
            last.valid = true;
            last.definition = std::move(def);
            last.row = row;
        }
        mark(MarkKind::row_end, row,
             nested ? std::max<uint16_t>(tableDepth(), 2) : 1);
        return;
    }
    case Op::row_defaults: {
        int which = s.nested_props ? 1 : 0;
        row_definitions_[which].assign("\\trowd");
        row_segment_start_[which] = 0;
        return;
    }
    case Op::tab:
        emitAscii("\t", 1);
        return;
    case Op::character:
        emitChar(char32_t(word.value));
        return;
    case Op::footnote_mark:
        // Numbered when the next token shows whether a footnote or an endnote follows.
        if (!structureAllowed()) return;
        if (pending_) resolvePending();
        pending_note_mark_ = true;
        note_mark_format_ = s.format;
        pending_ = true;
        return;
    case Op::page_number: {
        std::string number = std::to_string(pages_ + 1);
        emitAscii(number.data(), number.size());
        return;
    }
    case Op::footnote_style: footnote_style_ = word.value; return;
    case Op::endnote_style: endnote_style_ = word.value; return;
    case Op::footnote_start: footnote_start_ = has_param ? param : 1; return;
    case Op::endnote_start: endnote_start_ = has_param ? param : 1; return;

    // Encoding.
    case Op::charset:
    case Op::ansi_codepage: {
        // Some writers give 0 or negative numbers: those mean the ANSI default.
        int number = word.op == Op::charset ? word.value : has_param && param > 0 ? param : 1252;
        if (number == ansi_codepage_) return;
        ansi_codepage_ = number;
        fontsChanged();
        return;
    }
    case Op::default_font: {
        int32_t number = has_param ? param : 0;
        if (number == default_font_) return;
        default_font_ = number;
        fontsChanged();
        return;
    }
    case Op::unicode_skip:
        s.unicode_skip = uint8_t(std::clamp(param, 0, limits::kMaxUnicodeSkip));
        return;
    case Op::unicode: {
        int32_t v = param;
        if (v < 0) v += 65536;  // \u is a signed 16-bit number
        char32_t c = char32_t(v) & 0xFFFFu;
        if (v > 0xFFFF) c = char32_t(v);  // some writers give the code point itself
        // In a symbol font, U+F020-U+F0FF address its glyphs as its bytes do: the same
        // characters, whichever way the writer spelled them.
        emitChar(s.codepage->fromPrivateUse(c));
        skip_ = s.unicode_skip;
        return;
    }
    case Op::binary:
        if (has_param && param > 0) skipBinary(param);
        return;
    default:
        return;
    }
}

// Out of line: in line, the compiler copies the few bytes of `written` with a string
// instruction whose start costs more than the call to memcpy() does.
[[gnu::noinline]] void RtfReader::appendRowProperty(const State& s, std::string_view name,
                                                    std::string_view written) {
    const int which = s.nested_props ? 1 : 0;
    std::string& def = row_definitions_[which];
    const bool cell_boundary = name == "cellx";
    if (def.size() >= limits::kMaxRowDefinitionLength) return;
    if (!cell_boundary && def.size() - row_segment_start_[which] >= limits::kMaxCellDefinitionLength)
        return;
    def.append(written);
    if (cell_boundary) row_segment_start_[which] = def.size();
}

void RtfReader::addRowProperty(const State& s, std::string_view name, bool has_param,
                               int32_t param) {
    // One append of the word as it is written again: rows repeat these for every cell.
    char word[1 + limits::kMaxControlWordLength + 11];
    const size_t length = std::min(name.size(), limits::kMaxControlWordLength);
    word[0] = '\\';
    std::memcpy(word + 1, name.data(), length);
    char* end = word + 1 + length;
    if (has_param) end = std::to_chars(end, word + sizeof word, param).ptr;
    appendRowProperty(s, name, std::string_view(word, size_t(end - word)));
}

// The definition of the row that ends, as it stands in row_definitions_.
std::string_view RtfReader::rowDefinitionFor(int which) {
    const std::string& def = row_definitions_[which];
    size_t cells = row_cells_[which];
    row_cells_[which] = 0;
    if (def.size() <= (cells + 1) * limits::kMaxCellDefinitionLength) return def;
    // Longer than the row's cells can use: keep the row's properties and its cells' only.
    size_t end = 0;
    for (size_t n = 0; n < cells; ++n) {
        size_t at = def.find("\\cellx", end);
        if (at == std::string::npos) return def;
        end = at + 6;
        while (end < def.size() && (def[end] == '-' || (def[end] >= '0' && def[end] <= '9'))) ++end;
    }
    if (cells == 0) {
        end = def.find("\\cellx");
        if (end == std::string::npos) end = def.size();
    }
    return std::string_view(def).substr(0, end);
}

void RtfReader::fontTableWord(const ControlWord& word, bool has_param, int32_t param) {
    switch (word.op) {
    case Op::font:
        finishFontEntry();
        font_entry_ = FontEntry{};
        font_entry_.number = has_param ? param : 0;
        font_entry_.open = true;
        break;
    case Op::font_charset: font_entry_.charset = param; break;
    case Op::font_codepage: font_entry_.codepage = param; break;
    case Op::font_family: font_entry_.family = uint8_t(word.value); break;
    case Op::font_pitch: font_entry_.pitch = uint8_t(std::clamp(param, 0, 2)); break;
    default: break;
    }
}

void RtfReader::finishFontEntry() {
    if (!font_entry_.open) return;
    font_entry_.open = false;
    if (fonts_.size() >= limits::kMaxFonts && !fonts_.count(font_entry_.number)) return;
    std::string name = decodeName(font_entry_);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    Font font{name, font_entry_.charset, font_entry_.codepage, font_entry_.family,
              font_entry_.pitch};
    int codepage = codePageForFont(font.name, font.charset, font.codepage);
    fonts_[font_entry_.number] = FontSlot{doc_.internFont(font), codepage};
    resolved_.fill({});
}

void RtfReader::finishColor() {
    if (colors_.size() < limits::kMaxColors)
        colors_.push_back(color_set_ ? color_ : kAutomaticColor);
    color_ = 0;
    color_set_ = false;
}

// Text in a state without a font of its own (or naming one the table lacks) is in \deff's.
void RtfReader::resolveNewFont(State& state) {
    const int32_t number = state.rtf_font;
    state.font_generation = font_generation_;
    ResolvedFont& known = resolved_[size_t(number) & (resolved_.size() - 1)];
    auto it = number >= 0 ? fonts_.find(number) : fonts_.end();
    if (it == fonts_.end() && default_font_ >= 0) it = fonts_.find(default_font_);
    int codepage = 0;
    if (it != fonts_.end()) {
        state.format.font = it->second.model_font;
        codepage = it->second.codepage;
    } else {
        state.format.font = Document::defaultCharFormat(doc_).font;
    }
    state.codepage = &CodePage::get(codepage > 0 ? codepage : ansi_codepage_);
    known = {number, state.format.font, state.codepage};
}

void RtfReader::resetCharFormat(State& state) {
    CharFormat fresh;
    state.format = fresh;
    selectFont(state, default_font_);
}

void RtfReader::addTabStop(int32_t position, TabKind kind) {
    State& s = top();
    const uint32_t from = s.para.tabs;
    const uint8_t leader = s.para.pending_leader;
    CachedTabStop& cached = tab_stop_cache_[(from * 31u + uint32_t(position)) & (tab_stop_cache_.size() - 1)];
    if (cached.valid && cached.from == from && cached.position == position && cached.kind == kind &&
        cached.leader == leader) {
        s.para.pending_tab_kind = TabKind::left;
        s.para.pending_leader = 0;
        s.para.tabs = cached.to;
        return;
    }
    std::vector<TabStop> tabs = tab_sets_[s.para.tabs];
    if (tabs.size() < limits::kMaxTabStops)
        tabs.push_back(TabStop{position, kind, s.para.pending_leader});
    s.para.pending_tab_kind = TabKind::left;
    s.para.pending_leader = 0;
    std::string key;
    key.reserve(tabs.size() * 6);
    for (const TabStop& tab : tabs) {
        const uint32_t at = uint32_t(tab.position);
        const char bytes[6] = {char(at), char(at >> 8), char(at >> 16), char(at >> 24),
                               char(tab.kind), char(tab.leader)};
        key.append(bytes, sizeof bytes);
    }
    auto it = tab_set_index_.find(key);
    if (it == tab_set_index_.end()) {
        if (stored_tab_stops_ + tabs.size() > limits::kMaxStoredTabStops) return;
        stored_tab_stops_ += tabs.size();
        it = tab_set_index_.emplace(std::move(key), uint32_t(tab_sets_.size())).first;
        tab_sets_.push_back(std::move(tabs));
    }
    s.para.tabs = it->second;
    cached = {true, from, position, kind, leader, it->second};
}

void RtfReader::findLastEnd() {
    last_end_ = {};
    number_since_end_ = false;
    size_t count = 0;
    for (const Mark& m : doc_.marks) {
        ++count;
        if (endsParagraphOrRow(m.kind)) {
            last_end_ = {m.offset, count};
            number_since_end_ = false;
        } else if (m.kind == MarkKind::list_number) {
            number_since_end_ = true;
        }
    }
}

uint32_t RtfReader::cellParagraphFormat() {
    // A paragraph that a \cell ends is in a table, whether or not it said \intbl.
    ParaState& p = top().para;
    if (p.in_table || p.table_depth > 0) return paragraphFormat();
    ParaState stated = p;
    p.in_table = true;
    uint32_t id = paragraphFormat();
    top().para = stated;
    return id;
}

uint32_t RtfReader::newParagraphFormat() {
    const ParaState& p = top().para;
    CachedParagraph& cached = para_cache_[CachedParagraph::slot(p)];
    if (cached.valid && cached.stored_tab_stops == stored_tab_stops_ && p.sameParagraph(cached.para)) {
        last_para_ = p;
        last_para_id_ = cached.id;
        have_para_ = true;
        return last_para_id_;
    }
    const size_t stored_before = stored_tab_stops_;
    ParaFormat f;
    f.alignment = p.alignment;
    f.left_indent = p.left;
    f.right_indent = p.right;
    f.first_indent = p.first;
    f.space_before = p.before;
    f.space_after = p.after;
    f.list_override = p.list_override;
    f.list_level = p.list_level;
    f.old_numbering = p.old_numbering_group;
    f.table_depth = p.in_table || p.table_depth > 0 ? std::max(p.table_depth, 1) : 0;
    f.tabs = tab_sets_[p.tabs];
    const size_t formats = doc_.para_formats.size();
    if (stored_tab_stops_ + f.tabs.size() > limits::kMaxStoredTabStops) f.tabs.clear();
    last_para_ = p;
    if (formats >= limits::kMaxParaFormats && doc_.findParaFormat(f) == Document::kNotInterned) {
        ParaFormat kept;
        kept.table_depth = f.table_depth > 0 ? 1 : 0;
        f = kept;
    }
    last_para_id_ = doc_.internParaFormat(f);
    if (doc_.para_formats.size() > formats) stored_tab_stops_ += f.tabs.size();
    have_para_ = true;
    if (stored_tab_stops_ == stored_before) cached = {p, last_para_id_, stored_before, true};
    return last_para_id_;
}

void RtfReader::textRun(const uint8_t* begin, const uint8_t* end) {
    emitAscii(reinterpret_cast<const char*>(begin), size_t(end - begin));
}

const uint8_t* RtfReader::pictureData(const uint8_t* p, const uint8_t* end) {
    // A picture's hex digits, decoded in bulk up to the next backslash or brace; other bytes
    // (line ends, spaces) are not data and are passed over, as textByte would.
    char block[512];
    size_t used = 0;
    bool text = false;
    int high = hex_high_;  // a first digit waiting for its second, -1 for none
    const uint8_t* bytewise = p;  // up to here, digits are taken one by one
    while (p < end) {
        if (used + 8 > sizeof block) {
            doc_.pictures.appendData(std::string_view(block, used));
            used = 0;
        }
        if (high < 0 && p >= bytewise && end - p >= 16) {
            // Sixteen digits, the body of a picture's lines, at once while the block has room;
            // otherwise one by one up to the first byte that is not a digit.
            int digits = 0xFFFF;
            while (end - p >= 16 && used + 8 <= sizeof block &&
                   (digits = hexDigits16(p, block + used)) == 0xFFFF) {
                // The input 2 KB on is asked for ahead: the hardware's own prefetch stops at
                // each page, and a picture's digits are read faster than memory brings them.
                // (An address, not a pointer past the input: asking for it never faults.)
                __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + 2048));
                used += 8;
                p += 16;
                text = true;
            }
            if (digits == 0xFFFF) continue;
            bytewise = p + __builtin_ctz(unsigned(~digits)) + 1;
        }
        const uint8_t c = *p;
        const int8_t v = kHexDigit[c];
        if (v < 0) {
            const uint8_t cls = kByteClass[c];
            if (cls == kBackslash || cls == kOpen || cls == kClose) break;
            if (cls == kText || cls == kHigh) text = true;
            ++p;
            continue;
        }
        ++p;
        text = true;
        if (high < 0) {
            high = v;
            continue;
        }
        block[used++] = char(high * 16 + v);
        high = -1;
    }
    doc_.pictures.appendData(std::string_view(block, used));
    hex_high_ = high;
    if (text) ignorable_ = false;
    return p;
}

void RtfReader::textByte(uint8_t b) {
    if (skip_ > 0) {
        --skip_;
        return;
    }
    State& s = top();
    switch (s.dest) {
    case Dest::text:
        decodeByte(b, true);  // textByte() takes the bytes that come as themselves
        break;
    case Dest::font_table:
        if (b == ';') {
            finishFontEntry();
        } else if (font_entry_.open && font_entry_.name.size() < limits::kMaxFontNameLength) {
            font_entry_.name.push_back(char(b));  // decoded when the entry ends
        }
        break;
    case Dest::color_table:
        if (b == ';') finishColor();
        break;
    case Dest::picture: {
        int v = hexValue(b);
        if (v < 0) break;
        if (hex_high_ < 0) {
            hex_high_ = v;
        } else {
            const char byte = char(hex_high_ * 16 + v);
            doc_.pictures.appendData(std::string_view(&byte, 1));
            hex_high_ = -1;
        }
        break;
    }
    case Dest::unicode_pair:
        break;
    }
}

void RtfReader::decodeByte(uint8_t b, bool raw) {
    const CodePage* page = top().codepage;
    // Characters that came as raw bytes are kept as those bytes, which UTF-8 would make two
    // or three. A \'hh escape is longer than any character's UTF-8, and makes UTF-8, but in a
    // run of its code page's bytes it is one more of them: turning to UTF-8 and back for every
    // other character would cost more in runs than it saves.
    if (lead_byte_ >= 0) {
        const uint8_t pair[2] = {uint8_t(lead_byte_), b};
        char32_t c = lead_codepage_->decodePair(pair[0], b);
        lead_byte_ = -1;
        if ((raw && lead_came_raw_) || lastRunIn(lead_codepage_->number()))
            emitDecoded(c, pair, 2, *lead_codepage_);
        else
            emitChar(c);
        return;
    }
    if (!raw) raw = lastRunIn(page->number());
    switch (page->kind()) {
    case CodePage::Kind::single_byte:
        if (raw) emitDecoded(page->decode(b), &b, 1, *page);
        else emitChar(page->decode(b));
        return;
    case CodePage::Kind::double_byte:
        if (page->isLeadByte(b)) {
            lead_byte_ = b;
            lead_codepage_ = page;
            lead_came_raw_ = raw;
            return;
        }
        if (raw) emitDecoded(page->decode(b), &b, 1, *page);
        else emitChar(page->decode(b));
        return;
    case CodePage::Kind::utf8:
        if (utf8_need_ > 0 && (b & 0xC0) == 0x80) {
            utf8_bytes_[utf8_have_++] = b;
            if (utf8_have_ == utf8_need_) {
                char32_t c = utf8_bytes_[0] & (0x7F >> utf8_need_);
                for (int i = 1; i < utf8_have_; ++i) c = (c << 6) | (utf8_bytes_[i] & 0x3F);
                utf8_need_ = utf8_have_ = 0;
                emitChar(c);
            }
            return;
        }
        if (utf8_need_ > 0) {
            utf8_need_ = utf8_have_ = 0;
            emitChar(kReplacementCharacter);
        }
        if (b < 0x80) {
            emitChar(b);
        } else if (b >= 0xC2 && b <= 0xF4) {
            utf8_bytes_[0] = b;
            utf8_have_ = 1;
            utf8_need_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        } else {
            emitChar(kReplacementCharacter);
        }
        return;
    }
}

void RtfReader::flushPending() {
    if (lead_byte_ >= 0) {
        lead_byte_ = -1;
        emitChar(kReplacementCharacter);
    }
    if (utf8_need_ > 0) {
        utf8_need_ = utf8_have_ = 0;
        emitChar(kReplacementCharacter);
    }
    if (high_surrogate_) {
        high_surrogate_ = 0;
        emitChar(kReplacementCharacter);
    }
}

void RtfReader::startParagraph() {
    const ParaState& p = top().para;
    std::vector<Mark> later;
    if (p.list_override > 0) {
        if (!lists_loaded_) {
            lists_.load(doc_.list_table, doc_.list_override_table,
                        [this](int32_t font) -> const CodePage& {
                            auto it = fonts_.find(font);
                            int number = it != fonts_.end() ? it->second.codepage : 0;
                            return CodePage::get(number > 0 ? number : ansi_codepage_);
                        });
            lists_loaded_ = true;
        }
        if (lists_.knows(p.list_override)) {
            if (list_text_at_.valid) {
                // The paragraph's \listtext is the writer's copy of this number: drop it. Marks
                // made after it (a field that begins the paragraph) come back after the number.
                if (list_text_at_.ended && list_text_at_.end_marks.count < doc_.marks.size())
                    later.assign(doc_.marks.from(list_text_at_.end_marks), doc_.marks.end());
                doc_.text.resize(list_text_at_.text);
                // Open fields' places in the dropped text move to its end, so that what they
                // compute never starts or stops inside a character that came later.
                const size_t cut = doc_.text.size();
                for (OpenField& field : field_text_) {
                    field.instruction = std::min(field.instruction, cut);
                    if (field.result != std::string::npos) field.result = std::min(field.result, cut);
                    while (!field.inner.empty() && field.inner.back().first >= cut)
                        field.inner.pop_back();
                    if (!field.inner.empty())
                        field.inner.back().second = std::min(field.inner.back().second, cut);
                }
                while (!doc_.runs.empty() && doc_.runs.back().start > doc_.text.size())
                    doc_.runs.pop_back();
                doc_.marks.truncate(list_text_at_.marks);
                // A paragraph or row that ended in the list text is gone with it.
                if (last_end_.count > doc_.marks.size()) findLastEnd();
                have_format_ = false;
            }
            para_numbered_ = true;
            emitNumber(lists_.next(p.list_override, p.list_level), top().format);
        }
    }
    if (!para_numbered_ && p.old_numbering >= 0 && size_t(p.old_numbering) < old_numberings_.size()) {
        // Numbering of the older kind counts on while the paragraphs keep it; \pntext, when the
        // paragraph has one, is the writer's own number and stays.
        const OldStyleNumbering& n = old_numberings_[size_t(p.old_numbering)];
        if (n.kind != OldStyleNumbering::none) {
            old_number_ = old_level_ == n.level ? old_number_ + 1 : n.start;
            old_level_ = n.level;
            if (!list_text_at_.valid) emitNumber(n.parts(old_number_), top().format);
        }
    } else if (!para_numbered_) {
        old_level_ = -1;
    }
    for (Mark m : later) {
        m.offset = doc_.text.size();
        doc_.marks.push_back(m);
        if (endsParagraphOrRow(m.kind)) {
            last_end_ = {m.offset, doc_.marks.size()};
            number_since_end_ = false;
        }
    }
    list_text_at_.valid = false;
}

std::string RtfReader::fieldWithoutResult(std::string_view instruction) const {
    std::string shown;
    size_t i = instruction.find_first_not_of(' ');
    if (i == std::string_view::npos) return shown;
    size_t j = instruction.find_first_of(' ', i);
    std::string name(instruction.substr(i, j == std::string_view::npos ? j : j - i));
    for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::string_view rest = j == std::string_view::npos ? std::string_view() : instruction.substr(j);
    if (name == "EQ") {
        // An equation: its arguments without the switches that place them.
        for (size_t k = 0; k < rest.size(); ++k) {
            char c = rest[k];
            if (c == '\\') {
                while (k + 1 < rest.size() && isLetter(rest[k + 1])) ++k;
                while (k + 1 < rest.size() && rest[k + 1] >= '0' && rest[k + 1] <= '9') ++k;
            } else if (c == ',' || c == ';') {
                shown.push_back(' ');
            } else if (c != '(' && c != ')' && c != ' ') {
                shown.push_back(c);
            }
        }
    } else if (name == "SYMBOL") {
        // SYMBOL n [\f "font"] [\u]: one character, in the font's own encoding.
        size_t k = rest.find_first_not_of(' ');
        if (k == std::string_view::npos) return shown;
        int64_t n = 0;
        bool hex = rest.substr(k, 2) == "0x" || rest.substr(k, 2) == "0X";
        if (hex) k += 2;
        for (; k < rest.size() && hexValue(uint8_t(rest[k])) >= 0; ++k) {
            int d = hexValue(uint8_t(rest[k]));
            if (!hex && d > 9) break;
            n = std::min<int64_t>(n * (hex ? 16 : 10) + d, 0x10FFFF);
        }
        bool unicode = false;
        std::string font;
        for (; k < rest.size(); ++k) {
            if (rest[k] != '\\' || k + 1 >= rest.size()) continue;
            char sw = rest[++k];
            if (sw == 'u') unicode = true;
            if (sw != 'f') continue;
            size_t b = rest.find_first_not_of(' ', k + 1);
            if (b == std::string_view::npos) break;
            size_t e = rest[b] == '"' ? rest.find('"', ++b) : rest.find(' ', b);
            font.assign(rest.substr(b, e == std::string_view::npos ? e : e - b));
            k = e == std::string_view::npos ? rest.size() : e;
        }
        char32_t c = char32_t(n);
        int number = codePageForFont(font, 1, 0);
        const CodePage& page = CodePage::get(number > 0 ? number : ansi_codepage_);
        if (!unicode && n < 256) c = page.decode(uint8_t(n));
        else c = page.fromPrivateUse(c);
        if (c >= 0x20) appendUtf8(shown, c);
    }
    return shown;
}

void RtfReader::resolvePending() {
    pending_ = false;
    if (para_start_ && have_list_tables_) {
        if (top().in_list_text) {
            pending_ = true;  // the paragraph's own properties come after its \listtext
        } else {
            para_start_ = false;
            startParagraph();
        }
    }
    if (high_surrogate_) {  // a high surrogate that no \u low surrogate followed
        high_surrogate_ = 0;
        emitChar(kReplacementCharacter);
    }
    if (pending_note_mark_) {  // a \chftn with no note after it counts as a footnote's
        pending_note_mark_ = false;
        std::string number;
        appendNumber(number, footnote_start_ + int64_t(footnotes_++), footnote_style_);
        emitInFormat(number, note_mark_format_);
    }
}

void RtfReader::emitInFormat(const std::string& text, const CharFormat& format) {
    if (pending_) resolvePending();
    if (text.empty()) return;
    doc_.append(text, internCached(format));
    have_format_ = false;
}

void RtfReader::emitNumber(const NumberParts& number, const CharFormat& format) {
    if (pending_) resolvePending();
    if (number.empty()) {
        // No text at all (no definition, or a level that shows nothing): the item's format
        // has no run to be written with, as when empty list text came in the document.
        doc_.addMark(MarkKind::list_text_begin);
        doc_.addMark(MarkKind::list_text_end);
        return;
    }
    const uint32_t format_id = internCached(format);
    const int32_t style = number.numbered ? number.style : 0;
    auto same = [&](const NumberFormat& f) {
        return f.format == format_id && f.style == style && f.numbered == number.numbered &&
               f.before == number.before && f.after == number.after;
    };
    // A document's items take turns among a few looks: those used last are compared first.
    uint32_t index = Document::kNotInterned;
    for (uint32_t recent : recent_number_formats_) {
        if (recent < doc_.number_formats.size() && same(doc_.number_formats[recent])) {
            index = recent;
            break;
        }
    }
    if (index == Document::kNotInterned) {
        std::string key = number.before;
        key.push_back('\0');
        key.append(number.after);
        key.push_back('\0');
        key.append(reinterpret_cast<const char*>(&style), sizeof style);
        key.append(reinterpret_cast<const char*>(&format_id), sizeof format_id);
        key.push_back(char(number.numbered));
        if (auto it = number_format_index_.find(key); it != number_format_index_.end()) {
            index = it->second;
        } else if (doc_.number_formats.size() < limits::kMaxNumberFormats) {
            index = uint32_t(doc_.number_formats.size());
            number_format_index_.emplace(std::move(key), index);
            doc_.number_formats.push_back(
                NumberFormat{number.before, number.after, style, number.numbered, format_id});
            last_numbers_.push_back(0);
        }
        if (index != Document::kNotInterned) {
            recent_number_formats_[next_recent_] = index;
            next_recent_ = (next_recent_ + 1) % recent_number_formats_.size();
        }
    }
    uint32_t step = 0;
    if (index != Document::kNotInterned &&
        (!number.numbered || numberStepCode(last_numbers_[index], number.value, step))) {
        if (number.numbered) last_numbers_[index] = number.value;
        doc_.addMark(MarkKind::list_number, step, uint16_t(index));
        number_since_end_ = true;
        return;
    }
    doc_.addMark(MarkKind::list_text_begin);
    emitInFormat(number.text(), format);
    doc_.addMark(MarkKind::list_text_end);
}

void RtfReader::footnote(bool endnote) {
    CharFormat format = top().format;
    if (pending_note_mark_) {
        format = note_mark_format_;
        pending_note_mark_ = false;
    } else {
        format.vertical = VerticalPosition::superscript;  // an automatic mark, as \chftn makes
    }
    std::string number;
    if (endnote)
        appendNumber(number, endnote_start_ + int64_t(endnotes_++), endnote_style_);
    else
        appendNumber(number, footnote_start_ + int64_t(footnotes_++), footnote_style_);
    emitInFormat(number, format);
}

void RtfReader::emitChar(char32_t c) {
    if (top().dest != Dest::text) return;
    // A high surrogate waits for the low one; anything else shown first makes it a U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (pending_) resolvePending();
        high_surrogate_ = char16_t(c);
        pending_ = true;
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!high_surrogate_) c = kReplacementCharacter;
        else c = 0x10000 + ((char32_t(high_surrogate_) - 0xD800) << 10) + (c - 0xDC00);
        high_surrogate_ = 0;
    }
    if (c < 0x20 && c != '\t') return;  // control characters are not text in RTF
    if (c < 0x80) {
        const char ascii = char(c);
        emitAscii(&ascii, 1);
        return;
    }
    // In a run of Windows-1252 bytes, a character that has one is one more of them.
    if (lastRunIn(1252)) {
        if (const int b = encodeWindows1252(c); b >= 0) {
            const uint8_t byte = uint8_t(b);
            emitInCodePage(&byte, 1, 1252);
            return;
        }
    }
    char utf8[4];
    emitUtf8(utf8, encodeUtf8(c, utf8));
}

}  // namespace

bool looksLikeRtf(InputBuffer& input) {
    input.fill(16);
    const uint8_t* p = input.begin();
    size_t n = size_t(input.end() - p);
    size_t i = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;  // a UTF-8 byte-order mark
    if (n - i >= 5 && std::memcmp(p + i, "{\\rtf", 5) == 0) {
        input.advanceTo(p + i);
        return true;
    }
    return false;
}

LoadResult readRtf(InputBuffer& input, Document& document, const RtfReadOptions& options) {
    if (!looksLikeRtf(input)) {
        LoadResult result;
        result.status = input.error() ? LoadStatus::io_error : LoadStatus::not_rtf;
        result.error_number = input.error();
        return result;
    }
    RtfReader reader(input, document, options);
    return reader.read();
}

}  // namespace scribolt::detail
