#include "rtf_fragment.h"

#include <algorithm>
#include <string>
#include <vector>

#include "reader_limits.h"
#include "rtf_lexer.h"

namespace scribolt::detail {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool names(Reference kind, std::string_view word) {
    if (kind == Reference::font) return word == "f" || word == "af" || word == "pnf";
    return word == "cf" || word == "pncf" || word == "cb" || word == "chcbpat" || word == "highlight";
}

}  // namespace

void appendDecoded(std::string& out, std::string_view bytes, const CodePage& page) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = uint8_t(bytes[i]);
        if (page.kind() == CodePage::Kind::double_byte && page.isLeadByte(b) && i + 1 < bytes.size())
            appendUtf8(out, page.decodePair(b, uint8_t(bytes[++i])));
        else if (page.kind() == CodePage::Kind::utf8)
            appendUtf8(out, b < 0x80 ? char32_t(b) : kReplacementCharacter);
        else
            appendUtf8(out, page.decode(b));
    }
}

std::string formFieldText(std::string_view group, const CodePage& page) {
    // The text of the \ffl entries; other destinations in the group (\ffname, \ffdeftext,
    // \ffhelptext, macros...) hold no text that the list shows.
    enum class Text : uint8_t { none, entry };
    std::vector<std::string> entries;
    std::string bytes;
    int64_t type = -1, chosen = -1, default_choice = 0;
    std::vector<Text> groups;  // what each open group's text goes to
    Text text = Text::none;
    bool group_start = false, starred = false;
    int uc = 1, skip = 0;
    auto into = [&]() -> std::string* {
        return text == Text::entry ? &entries.back() : nullptr;
    };
    auto flush = [&]() {
        if (std::string* to = into(); to && !bytes.empty()) appendDecoded(*to, bytes, page);
        bytes.clear();
    };
    auto byte = [&](char b) {
        if (skip > 0) --skip;
        else if (into()) bytes.push_back(b);
    };
    for (size_t i = 0; i < group.size();) {
        char c = group[i];
        if (c == '{' || c == '}') {
            flush();
            if (c == '{') {
                groups.push_back(text);
                group_start = true;
                starred = false;
            } else if (!groups.empty()) {
                text = groups.back();
                groups.pop_back();
            }
            skip = 0;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= group.size()) {
            byte(c);
            ++i;
            continue;
        }
        char next = group[i + 1];
        if (!isLetter(next)) {
            i += 2;
            if (next == '\'') {
                int h = i < group.size() ? hexValue(group[i]) : -1;
                int l = i + 1 < group.size() ? hexValue(group[i + 1]) : -1;
                if (h >= 0 && l >= 0) {
                    byte(char(h * 16 + l));
                    i += 2;
                }
            } else if (next == '\\' || next == '{' || next == '}') {
                byte(next);
            } else if (next == '*') {
                starred = group_start;
            } else {
                group_start = false;
            }
            continue;
        }
        size_t name_end = i + 1;
        while (name_end < group.size() && isLetter(group[name_end])) ++name_end;
        size_t k = name_end;
        const bool negative = k < group.size() && group[k] == '-';
        if (negative) ++k;
        const size_t digits = k;
        int64_t n = 0;
        for (; k < group.size() && isDigit(group[k]); ++k) n = std::min<int64_t>(n * 10 + (group[k] - '0'), 0x7FFFFFFF);
        const bool has_number = k > digits;
        if (!has_number) k = name_end;
        if (negative) n = -n;
        std::string_view word = group.substr(i + 1, name_end - i - 1);
        i = k;
        if (i < group.size() && group[i] == ' ') ++i;
        const bool at_start = group_start;
        group_start = false;
        if (at_start && word == "ffl") {
            flush();
            if (entries.size() < limits::kMaxDropDownEntries) {
                entries.emplace_back();
                text = Text::entry;
            } else {
                text = Text::none;
            }
        } else if (at_start && starred && word != "formfield") {
            flush();
            text = Text::none;
        }
        starred = false;
        if (word == "fftype") {
            type = n;
        } else if (word == "ffres") {
            chosen = n;
        } else if (word == "ffdefres") {
            default_choice = n;
        } else if (word == "uc") {
            uc = int(std::clamp<int64_t>(n, 0, 16));
        } else if (word == "u" && has_number) {
            flush();
            int64_t v = n < 0 ? n + 65536 : n;
            if (v < 0 || v > 0xFFFF || (v >= 0xD800 && v <= 0xDFFF)) v = kReplacementCharacter;
            if (std::string* to = into()) appendUtf8(*to, char32_t(v));
            skip = uc;
        }
    }
    flush();
    if (type == 2 && !entries.empty()) {
        // An out-of-range choice (25 is how some writers say "none") leaves the default.
        size_t pick = chosen >= 0 && size_t(chosen) < entries.size() ? size_t(chosen)
                      : default_choice >= 0 && size_t(default_choice) < entries.size()
                          ? size_t(default_choice)
                          : 0;
        // Control characters are no text in RTF, as in the paragraphs.
        std::erase_if(entries[pick], [](char c) { return uint8_t(c) < 0x20 && c != '\t'; });
        return entries[pick];
    }
    return std::string();
}

void keepWordApart(std::string& group, size_t word_end) {
    if (word_end >= group.size()) return;
    const char c = group[word_end];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == ' ')
        group.insert(word_end, 1, ' ');
}

namespace {

// The byte of the \'hh escape at `at`, or -1 when none is there.
int escapedByte(std::string_view rtf, size_t at) {
    if (at + 4 > rtf.size()) return -1;
    if (rtf[at] != '\\' || rtf[at + 1] != '\'') return -1;
    const int high = hexValue(rtf[at + 2]), low = hexValue(rtf[at + 3]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

void appendUnicodeWord(std::string& out, char32_t unit, int fallbacks) {
    out.append("\\u");
    out.append(std::to_string(int16_t(uint16_t(unit))));
    out.push_back(' ');
    out.append(size_t(fallbacks), '?');
}

}  // namespace

std::string withUnicodeEscapes(std::string_view group, const CodePage& page) {
    std::string out;
    out.reserve(group.size());
    std::vector<int> skips{1};  // \ucN in effect in each group open, innermost last
    int fallback = 0;           // characters still to pass over after a \uN
    size_t i = 0;
    while (i < group.size()) {
        const char c = group[i];
        if (c == '{' || c == '}') {
            if (c == '{') skips.push_back(skips.back());
            else if (skips.size() > 1) skips.pop_back();
            out.push_back(c);
            fallback = 0;
            ++i;
            continue;
        }
        if (const int byte = escapedByte(group, i); byte >= 0) {
            if (fallback > 0) {  // a \uN's fallback: passed over by readers, kept as it is
                out.append(group.substr(i, 4));
                --fallback;
                i += 4;
                continue;
            }
            char32_t ch;
            i += 4;
            if (page.kind() == CodePage::Kind::double_byte && page.isLeadByte(uint8_t(byte))) {
                const int trail = escapedByte(group, i);
                if (trail >= 0) {
                    ch = page.decodePair(uint8_t(byte), uint8_t(trail));
                    i += 4;
                } else {
                    ch = kReplacementCharacter;
                }
            } else {
                ch = page.decode(uint8_t(byte));
            }
            if (ch > 0xFFFF) {
                appendUnicodeWord(out, 0xD800 + ((ch - 0x10000) >> 10), skips.back());
                appendUnicodeWord(out, 0xDC00 + ((ch - 0x10000) & 0x3FF), skips.back());
            } else {
                appendUnicodeWord(out, ch, skips.back());
            }
            continue;
        }
        if (c != '\\' || i + 1 >= group.size() || !isLetter(group[i + 1])) {
            // A character or a control symbol: one of a fallback's, or copied as it is.
            const size_t length = c == '\\' && i + 1 < group.size() ? 2 : 1;
            out.append(group.substr(i, length));
            if (fallback > 0) --fallback;
            i += length;
            continue;
        }
        size_t end = i + 1;
        while (end < group.size() && isLetter(group[end])) ++end;
        const std::string_view name = group.substr(i + 1, end - i - 1);
        const size_t digits = end < group.size() && group[end] == '-' ? end + 1 : end;
        size_t number_end = digits;
        while (number_end < group.size() && isDigit(group[number_end])) ++number_end;
        if (number_end == digits) number_end = end;  // no number: a hyphen after it is text
        int64_t value = 0;
        for (size_t k = digits; k < number_end && value < 1000000; ++k)
            value = value * 10 + (group[k] - '0');
        if (number_end < group.size() && group[number_end] == ' ') ++number_end;  // its delimiter
        out.append(group.substr(i, number_end - i));
        i = number_end;
        if (name == "uc") {
            skips.back() = int(std::clamp<int64_t>(value, 0, limits::kMaxUnicodeSkip));
        } else if (name == "u") {
            fallback = skips.back();
            continue;
        }
        if (fallback > 0) --fallback;  // a word in a fallback counts as one character
    }
    return out;
}

std::string renumberReferences(std::string_view rtf, Reference kind,
                               const std::function<int64_t(int64_t)>& renumber) {
    std::string out;
    out.reserve(rtf.size());
    bool after_word = false;  // what `out` ends with is a control word, which a letter, digit
                              // or hyphen after it would run on
    size_t i = 0;
    while (i < rtf.size()) {
        char c = rtf[i];
        if (c != '\\' || i + 1 >= rtf.size()) {
            out.push_back(c);
            after_word = false;
            ++i;
            continue;
        }
        if (!isLetter(rtf[i + 1])) {  // a control symbol: copied with its character
            out.append(rtf.substr(i, 2));
            after_word = false;
            i += 2;
            continue;
        }
        size_t name_end = i + 1;
        while (name_end < rtf.size() && isLetter(rtf[name_end])) ++name_end;
        size_t number_end = name_end;
        if (number_end < rtf.size() && rtf[number_end] == '-') ++number_end;
        size_t digits = number_end;
        while (number_end < rtf.size() && isDigit(rtf[number_end])) ++number_end;
        std::string_view name = rtf.substr(i + 1, name_end - i - 1);
        if (!names(kind, name) || digits == number_end) {
            out.append(rtf.substr(i, number_end - i));
            after_word = true;
            i = number_end;
            continue;
        }
        int64_t n = 0;
        for (size_t k = digits; k < number_end && n < 1000000000; ++k) n = n * 10 + (rtf[k] - '0');
        if (rtf[name_end] == '-') n = -n;
        int64_t renumbered = renumber(n);
        i = number_end;
        if (renumbered < 0) {
            // The word's delimiter goes with it, but a word before it keeps one of its own.
            if (i < rtf.size() && rtf[i] == ' ') ++i;
            if (after_word && i < rtf.size() &&
                (isLetter(rtf[i]) || isDigit(rtf[i]) || rtf[i] == '-')) {
                out.push_back(' ');
                after_word = false;
            }
            continue;
        }
        out.push_back('\\');
        out.append(name);
        out.append(std::to_string(renumbered));
        after_word = true;
    }
    return out;
}

}  // namespace scribolt::detail
