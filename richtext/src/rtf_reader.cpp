// The RTF reader's tokens: control words, alone and in strings (and the replay of strings met
// before), control symbols and \'hh escapes, and the scanner that passes over a group unread.
#include "rtf_reader_state.h"

namespace scribolt::detail {

// Whether a capture keeps a byte as it is: printable ASCII. A backslash before any other byte
// is left out with it.
static bool printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

// Appends RTF bytes to a capture that is written out again: ASCII text and line ends as they
// are, other bytes as \'xx, other control bytes not at all.
static void appendClean(std::string& out, const uint8_t* begin, const uint8_t* end) {
    static const char kHex[] = "0123456789abcdef";
    auto kept = [](uint8_t b) { return printable(b) || b == '\n' || b == '\r'; };
    for (const uint8_t* p = begin; p < end; ++p) {
        uint8_t b = *p;
        if (kept(b)) {
            // A run of such bytes in one append.
            const uint8_t* q = p + 1;
            while (q < end && kept(*q)) ++q;
            out.append(reinterpret_cast<const char*>(p), size_t(q - p));
            p = q - 1;
        } else if (b >= 0x80) {
            out.append("\\'");
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
}

// Acts on the first `count` words of a known string, as controlWord() would on each: the
// string is replayed only in body text with nothing to skip and no \* before it, and none
// of its words changes that, so only what each word sets is left to do.
[[gnu::always_inline]] inline void RtfReader::replay(const KnownChain& known, size_t count) {
    ignorable_ = false;
    group_start_ = false;
    for (size_t i = 0; i < count; ++i) {
        const KnownChain::Word& w = known.said[i];
        if (w.index < 0) [[unlikely]] {
            const int named = -1 - w.index;
            const char* bytes = reinterpret_cast<const char*>(known.bytes);
            const size_t at = size_t(named >> 6) & 0xFF;
            const std::string_view name(bytes + at, size_t(named & 63));
            if (named & KnownStrings::kAsWritten) {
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
            if (structureAllowed()) markEnd<MarkKind::paragraph_end>(paragraphFormat());
        } else {
            actOnWord(word, std::string_view(), w.has_param, w.param, false);
        }
    }
}

void RtfReader::wordChain() {
    const uint8_t* p = in_.begin();
    const uint8_t* end = in_.end();
    // Whether a word that changes nothing may be passed over: there is no fallback to skip,
    // no \* before it and no picture that keeps its words.
    bool pass = !ignorable_ && skip_ == 0 && !keepsWords(stack_.back().dest);
    // The string being learnt: where it began (null while none is), where its last kept word
    // ends, and the words in it that act.
    const uint8_t* learn_begin = nullptr;
    const uint8_t* learn_end = nullptr;
    KnownChain::Word learnt[KnownChain::kMaxWords];
    size_t learnt_words = 0;
    auto stopLearning = [&] {
        if (learn_begin) known_strings_.learn(learn_begin, learn_end, learnt, learnt_words);
        learn_begin = nullptr;
    };
    for (;;) {
        bool replayed = false;
        if (!learn_begin && replay_known_strings_ && size_t(end - p) >= KnownChain::kMaxBytes + kLookahead &&
            kIsLetter[*p] && canReplay()) {
            size_t found_words;
            bool whole;
            const KnownChain* found = known_strings_.find(p, found_words, whole);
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
                if ((!KnownStrings::replayable(slot.op) && slot.op != Op::unknown) || t.stray_minus) {
                    stopLearning();
                } else if (size_t(t.next - learn_begin) > KnownChain::kMaxBytes ||
                           (acts && learnt_words == KnownChain::kMaxWords)) {
                    // A string too long to keep is kept as strings of the longest length.
                    stopLearning();
                } else if (acts) {
                    const int16_t index =
                        slot.index >= 0 ? slot.index
                                        : int16_t(-1 - ((p - learn_begin) << 6 | t.length |
                                                        (p > learn_begin && KnownStrings::writtenAsKept(p, t)
                                                             ? KnownStrings::kAsWritten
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
                pass = !ignorable_ && skip_ == 0 && !keepsWords(stack_.back().dest);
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
            pass = !ignorable_ && skip_ == 0 && !keepsWords(stack_.back().dest);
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

void RtfReader::skipRestOfGroup(std::string* capture, bool* endnote, size_t limit,
                                bool* text_box) {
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
        // In the buffer first, as far as it settles every token: text, braces, escapes and
        // whole names, a capture taking the stretch in one piece.
        const uint8_t* q = p;
        const uint8_t* span = p;  // what the capture has yet to take, up to q
        bool closed = false;
        while (q < end) {
            const uint8_t c = *q;
            if (c == '{') {
                if (text_box && depth == 1) break;  // a text box is looked for below
                ++depth;
                ++q;
            } else if (c == '}') {
                ++q;
                if (--depth == 0) {
                    closed = true;
                    break;
                }
            } else if (c != '\\') {
                ++q;
            } else {
                if (end - q < 2) break;
                const uint8_t next = q[1];
                if (!isLetter(next)) {  // an escaped character, kept when printable
                    if (capture && !printable(next)) {
                        appendClean(*capture, span, q);
                        span = q + 2;
                    }
                    q += 2;
                    continue;
                }
                const uint8_t* name_end = q + 2;
                while (name_end < end && isLetter(*name_end)) ++name_end;
                if (name_end == end) break;  // the name may go on past the buffer
                const size_t len = size_t(name_end - q - 1);
                if (len == 3 && std::memcmp(q + 1, "bin", 3) == 0) break;  // its data, below
                if (endnote && depth == 1 && len == 6 && std::memcmp(q + 1, "ftnalt", 6) == 0)
                    *endnote = true;
                q = name_end;
            }
        }
        if (capture) appendClean(*capture, span, q);
        in_.advanceTo(q);
        if (closed) break;
        if (q == end) continue;
        // The token the buffer did not settle, read byte by byte.
        p = q;
        while (q < end && *q != '{' && *q != '}' && *q != '\\') ++q;
        if (capture && capture->size() > limit) {
            capture->clear();
            capture = nullptr;
        }
        if (capture) appendClean(*capture, p, q);
        if (q == end) {
            in_.advanceTo(q);
            continue;
        }
        uint8_t c = *q;
        if (c == '{' && text_box && depth == 1) {
            if (textBoxAt(q)) {
                *text_box = true;
                return;  // the '{' is read next, as the text box's
            }
            q = in_.begin();  // the brace, where looking ahead may have moved it
        }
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
                if (capture && printable(uint8_t(next))) {
                    capture->push_back('\\');
                    capture->push_back(char(next));
                }
                continue;
            }
            const size_t word_start = capture ? capture->size() : 0;
            if (capture) capture->push_back('\\');
            char word[8];
            size_t len = 0;
            // The name at once when the buffer holds it and what ends it, else letter by letter.
            const uint8_t* name = in_.begin();
            const uint8_t* name_end = name;
            while (name_end < in_.end() && isLetter(*name_end)) ++name_end;
            if (name_end < in_.end()) {
                len = size_t(name_end - name);
                std::memcpy(word, name, std::min(len, sizeof word));
                if (capture) capture->append(reinterpret_cast<const char*>(name), len);
                in_.advanceTo(name_end);
            }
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
    if (capture && capture->size() > limit) capture->clear();
    else if (capture) capture->append(size_t(depth), '}');
    // The group is gone: close it as its '}' would, with its end actions (a field, list text or
    // picture that the skipped words were part of still ends).
    if (depth == 0) closeGroup();
}

// Whether the group that opens at `brace`, in the buffer, is a text box's.
bool RtfReader::textBoxAt(const uint8_t* brace) {
    in_.advanceTo(brace);
    in_.fill(16);
    const uint8_t* p = in_.begin() + 1;
    const uint8_t* end = in_.end();
    while (p < end && (*p == ' ' || *p == '\r' || *p == '\n')) ++p;
    auto word = [&](std::string_view name) {
        return size_t(end - p) > name.size() + 1 && p[0] == '\\' &&
               std::memcmp(p + 1, name.data(), name.size()) == 0 && !isLetter(p[1 + name.size()]);
    };
    return word("shptxt") || word("dptxbxtext") || word("shp");
}

bool RtfReader::shapeAt() {
    const uint8_t* p = in_.begin();
    const uint8_t* end = in_.end();
    if (p == end || *p != '{') return false;
    ++p;
    while (p < end && (*p == ' ' || *p == '\r' || *p == '\n')) ++p;
    return end - p > 4 && std::memcmp(p, "\\shp", 4) == 0 && !isLetter(p[4]);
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
