/*
 * Turns the raw text of RTF list groups into level definitions and counts paragraphs against them.
 * Tokens splits a group into tokens; TableReader follows them with a stack of groups, gathers a
 * level, list or override piece by piece and files it when its group closes. load() has to run
 * before next(), which joins an override to its list, advances their counters and splits the
 * level's text around the item's own number. parseOldStyleNumbering() shares the tokens and the
 * character decoding but keeps no count: its caller passes the number to parts().
 */
#include "rtf_list_tables.h"

#include <algorithm>
#include <charconv>

#include "control_words.h"
#include "number_speller.h"

namespace scribolt::detail {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Gives -1 for a character that is no hex digit, so that a caller can test both digits of \'hh
// before it uses either.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The tokens of a captured table: braces, control words, \'hh bytes and plain characters.
struct Token {
    enum Kind : uint8_t { open, close, word, byte, character, end } kind = end;
    std::string_view name;
    bool has_param = false;
    int32_t param = 0;
    uint32_t value = 0;  // the byte or character
};

// Token names are views into the string given here, which must outlive the tokens. Once the input
// is used up, next() keeps returning an end token.
class Tokens {
public:
    explicit Tokens(std::string_view s) : s_(s) {}

    Token next() {
        Token t;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '{') return t.kind = Token::open, t;
            if (c == '}') return t.kind = Token::close, t;
            if (c == '\r' || c == '\n') continue;
            if (c != '\\') {
                t.kind = Token::character;
                t.value = uint8_t(c);
                return t;
            }
            // A lone backslash at the very end of the input names nothing, so it ends the tokens.
            if (i_ >= s_.size()) break;
            c = s_[i_];
            if (isLetter(c)) {
                size_t b = i_;
                while (i_ < s_.size() && isLetter(s_[i_])) ++i_;
                t.kind = Token::word;
                t.name = s_.substr(b, i_ - b);
                bool negative = i_ < s_.size() && s_[i_] == '-';
                if (negative) ++i_;
                int64_t v = 0;
                while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
                    t.has_param = true;
                    // The value stops at 0x7FFFFFFF, so a long run of digits neither overflows the
                    // 64-bit sum nor the cast below, even when negated.
                    v = std::min<int64_t>(v * 10 + (s_[i_++] - '0'), 0x7FFFFFFF);
                }
                t.param = int32_t(negative ? -v : v);
                // One space after a control word is its delimiter and part of the word; a second
                // space would be text.
                if (i_ < s_.size() && s_[i_] == ' ') ++i_;
                return t;
            }
            ++i_;
            if (c == '\'' && i_ + 1 < s_.size() + 1) {
                int h1 = i_ < s_.size() ? hexValue(s_[i_]) : -1;
                int h2 = i_ + 1 < s_.size() ? hexValue(s_[i_ + 1]) : -1;
                if (h1 >= 0 && h2 >= 0) {
                    i_ += 2;
                    t.kind = Token::byte;
                    t.value = uint32_t(h1 * 16 + h2);
                    return t;
                }
                // Without two hex digits only the \' is dropped, and what follows is read as
                // ordinary input.
                continue;
            }
            if (c == '\\' || c == '{' || c == '}') {
                t.kind = Token::character;
                t.value = uint8_t(c);
                return t;
            }
            // Other control symbols (\* \~ ...) give nothing here.
        }
        t.kind = Token::end;
        return t;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

// Bullets in a symbol font, as the characters a reader sees. The fonts' glyph tables name some
// shapes by characters that text fonts seldom draw (Wingdings' "o" as U+1F78F); as a bullet
// each is the common character of that shape.
struct SymbolBullet {
    int codepage;
    uint8_t byte;
    char32_t bullet;
};
constexpr SymbolBullet kSymbolBullets[] = {
    {kWingdingsCodePage, 0x6C, 0x25CF},  // a black circle
    {kWingdingsCodePage, 0x6E, 0x25A0},  // a black square
    {kWingdingsCodePage, 0x6F, 0x25A1},  // a white square
    {kWingdingsCodePage, 0xD8, 0x27A2},  // an arrowhead
};

// A level's or a numbering's character: a byte (\'hh or a plain character) decodes in the
// font's code page; \uN is itself, but U+F020-U+F0FF in a symbol font address its bytes.
char32_t decodeListCharacter(const CodePage& page, uint32_t value, bool is_byte) {
    if (!is_byte) {
        if (page.fromPrivateUse(value) == value) return char32_t(value);
        value -= 0xF000;
    }
    // The bullet table goes before the code page, since its entries are meant to replace what the
    // page would give for the same byte.
    for (const SymbolBullet& b : kSymbolBullets)
        if (b.codepage == page.number() && b.byte == value) return b.bullet;
    // In a page that is not single-byte, one byte from 0x80 up may be just half of a character, so
    // it becomes the replacement character; ASCII stands for itself.
    if (page.kind() == CodePage::Kind::single_byte) return page.decode(uint8_t(value));
    return value < 0x80 ? char32_t(value) : kReplacementCharacter;
}

}  // namespace

// Reads one of the two tables, a whole group as the document gives it, into the numbering.
struct ListNumbering::TableReader {
    // The kind of an open group, set by its first control word. A group stays `other` when that
    // word is not one of those looked for, and its words still count for the groups around it.
    enum class Group : uint8_t { other, list, level, level_text, level_numbers, marker, override_, lfo, skip };
    struct Unit {
        bool is_byte;
        uint32_t value;
    };

    TableReader(ListNumbering& numbering, std::string_view table, const FontCodePage& codepage)
        : numbering(numbering), codepage(codepage), tokens(table) {}

    void read();
    // Looks through the whole stack, so a word in a nested group still reaches the level around
    // it.
    bool inside(Group g) const { return std::find(groups.begin(), groups.end(), g) != groups.end(); }
    void finishLevel();
    void closeGroup(Group current);
    void word(const Token& t, Group current);
    void content(const Token& t, Group current);

    ListNumbering& numbering;
    const FontCodePage& codepage;
    Tokens tokens;
    std::vector<Group> groups;
    // True from an opening brace until the group's first word or content. Tokens returns nothing
    // for \*, so in {\*\levelmarker the word still counts as the first.
    bool group_start = false;
    List list;
    int32_t list_id = 0;
    Override override_;
    int32_t override_ls = 0;
    // Position of the current \lfolevel in its override, from 0; it is the level that the group
    // changes.
    int lfo_index = -1;
    Level level;
    int32_t level_font = -1;
    // Some writers give a level's font only as the associated font of the single-byte
    // ranges (\loch\af3\hich\af3): it stands in when the level names no \f.
    int32_t range_font = -1;
    bool in_single_byte_range = false;
    bool in_lfo_format = false;
    // Kept undecoded until the level closes, because the font and \levelnumbers may come after the
    // text. The first unit is the text's length, not a character.
    std::vector<Unit> units;
    // The bytes of \levelnumbers: positions in the level text, counted from 1, where a level's
    // number goes.
    std::string numbers;
    std::string marker;  // \levelmarker, as some writers name a level's bullet
    bool has_numbers = false;
    int uc = 1, skip = 0;
};

// Builds level.text from the collected units. For the text \'02\'00. with \'01 in \levelnumbers,
// the units are 2, 0 and '.'; position 1 is listed and holds 0, so the result is the placeholder
// for level 0 followed by a full stop.
void ListNumbering::TableReader::finishLevel() {
    level.text.clear();
    if (level.style == 23) {
        // A bullet level whose text holds a number place shows its bullet instead.
        bool placeholder = false;
        // With a \levelnumbers group just the listed positions are places, and an empty group
        // means none. Without one, any value below 9 is taken for a level index.
        for (size_t k = 1; k < units.size(); ++k)
            placeholder |= has_numbers ? numbers.find(char(k)) != std::string::npos
                                       : units[k].value < kLevels;
        if (placeholder || units.empty()) {
            static constexpr struct {
                const char* name;
                char32_t bullet;
            } kMarkers[] = {{"{circle}", 0x25E6}, {"{square}", 0x25AA}, {"{hyphen}", 0x2043},
                            {"{check}", 0x2713},  {"{diamond}", 0x25C6}, {"{box}", 0x25A1}};
            char32_t bullet = 0x2022;  // {disc}, and bullets without a name
            for (const auto& m : kMarkers)
                if (marker == m.name) bullet = m.bullet;
            level.text.push_back(bullet);
            return;
        }
    }
    if (!units.empty()) {
        // The stated length may exceed the units that were read, so the smaller of the two bounds
        // the loop.
        size_t n = std::min<size_t>(units[0].value, units.size() - 1);
        // When the level names no font at all, the callback gets -1 and chooses the page.
        const CodePage& page = codepage(level_font >= 0 ? level_font : range_font);
        for (size_t k = 1; k <= n; ++k) {
            const Unit& u = units[k];
            bool placeholder =
                has_numbers ? numbers.find(char(k)) != std::string::npos : u.value < kLevels;
            // A listed position whose value is 9 or more names no level, so it is decoded as a
            // character.
            if (placeholder && u.value < kLevels)
                level.text.push_back(kPlaceholder + u.value);
            else
                level.text.push_back(decodeListCharacter(page, u.value, u.is_byte));
        }
    }
}

void ListNumbering::TableReader::read() {
    for (Token t = tokens.next(); t.kind != Token::end; t = tokens.next()) {
        Group current = groups.empty() ? Group::other : groups.back();
        if (t.kind == Token::open) {
            // A group inside a skipped group is skipped too, so that names and pictures add
            // nothing at any depth.
            groups.push_back(current == Group::skip ? Group::skip : Group::other);
            group_start = true;
        } else if (t.kind == Token::close) {
            // A closing brace with no open group is passed over; popping an empty stack would be
            // undefined.
            if (groups.empty()) continue;
            // The group is popped before closeGroup() runs, so inside() there tells only about the
            // groups around the one that closed.
            groups.pop_back();
            group_start = false;
            closeGroup(current);
        } else if (current == Group::skip) {
            continue;
        } else if (t.kind == Token::word) {
            word(t, current);
        } else {
            content(t, current);
        }
    }
}

void ListNumbering::TableReader::closeGroup(Group current) {
    switch (current) {
    case Group::list:
        // Filed under the \listid met anywhere directly in the group, which may follow the levels.
        // A later list with the same id replaces the earlier one.
        numbering.lists_[list_id] = std::move(list);
        list = List{};
        list_id = 0;
        break;
    case Group::level:
        finishLevel();
        if (inside(Group::lfo)) {
            // A level inside \lfolevel counts only after \listoverrideformat, and only for the
            // first nine positions; otherwise the list's own level stays in force.
            if (lfo_index >= 0 && lfo_index < kLevels && in_lfo_format)
                override_.formats.emplace_back(lfo_index, level);
        } else if (inside(Group::list) && list.levels.size() < kLevels) {
            list.levels.push_back(level);
        }
        break;
    case Group::override_:
        // An override without a positive \ls could not be named by a paragraph and is dropped. The
        // state below is reset either way, so the next override starts at level position 0 again.
        if (override_ls > 0) numbering.overrides_[override_ls] = override_;
        override_ = Override{};
        override_ls = 0;
        lfo_index = -1;
        break;
    case Group::lfo:
        in_lfo_format = false;
        break;
    default:
        break;
    }
}

void ListNumbering::TableReader::word(const Token& t, Group current) {
    const std::string_view w = t.name;
    const bool was_start = group_start;
    group_start = false;
    // Only the first word can give a group its kind. A word that gives none falls through to be
    // read as a property.
    if (was_start && !groups.empty()) {
        Group g = Group::other;
        if (w == "list") g = Group::list;
        else if (w == "listlevel") g = Group::level;
        else if (w == "leveltext") g = Group::level_text;
        else if (w == "levelnumbers") g = Group::level_numbers;
        else if (w == "levelmarker") g = Group::marker;
        else if (w == "listoverride") g = Group::override_;
        else if (w == "lfolevel") g = Group::lfo;
        else if (w == "listname" || w == "listpicture" || w == "liststylename")
            g = Group::skip;
        if (g != Group::other) {
            // Replaces the `other` pushed at the brace; `current` still holds the old kind, hence
            // the return below.
            groups.back() = g;
            if (g == Group::list) list = List{};
            if (g == Group::level) {
                level = Level{};
                level_font = -1;
                range_font = -1;
                in_single_byte_range = false;
                units.clear();
                numbers.clear();
                marker.clear();
                has_numbers = false;
            }
            if (g == Group::level_numbers) has_numbers = true;
            if (g == Group::override_) override_ = Override{};
            if (g == Group::lfo) ++lfo_index;
            return;
        }
    }
    // Comes before the level's properties, so a font or other word inside the text does not change
    // the level.
    if (current == Group::level_text) {
        if (w == "uc") uc = std::clamp(t.param, 0, 16);
        if (w == "u") {
            int32_t v = t.param < 0 ? t.param + 65536 : t.param;
            units.push_back(Unit{false, uint32_t(v)});
            skip = uc;
        }
        return;
    }
    if (inside(Group::level)) {
        // The two words set the same field, so whichever comes last decides the style.
        if (w == "levelnfc" || w == "levelnfcn") level.style = t.param;
        else if (w == "levelstartat") level.start = t.param;
        else if (w == "levelfollow") level.follow = t.param;
        else if (w == "levellegal") level.legal = !t.has_param || t.param != 0;
        else if (w == "levelnorestart") level.no_restart = !t.has_param || t.param != 0;
        else if (w == "f") level_font = t.param;
        else if (w == "loch" || w == "hich") in_single_byte_range = true;
        else if (w == "dbch" || w == "rtlch" || w == "ltrch") in_single_byte_range = false;
        else if (w == "af" && in_single_byte_range && range_font < 0) range_font = t.param;
        return;
    }
    if (current == Group::lfo) {
        if (w == "listoverrideformat") in_lfo_format = true;
        // Reached only outside a nested \listlevel, whose \levelstartat was taken above as part of
        // that level. A start given here also makes the override count apart from its list.
        if (w == "levelstartat" && lfo_index >= 0 && lfo_index < kLevels) {
            override_.start[lfo_index] = t.param;
            override_.has_start[lfo_index] = true;
            override_.own_counters = true;
        }
        return;
    }
    if (current == Group::list && w == "listid") list_id = t.param;
    if (current == Group::override_) {
        if (w == "listid") override_.list_id = t.param;
        if (w == "ls") override_ls = t.param;
    }
}

// A byte or a character.
void ListNumbering::TableReader::content(const Token& t, Group current) {
    group_start = false;
    // Counts down over any byte or character, before the group is looked at, so fallback text
    // never enters the level.
    if (skip > 0) {
        --skip;
        return;
    }
    if (current == Group::level_text) {
        // Only a plain semicolon is dropped; one written as \'3b arrives as a byte and is kept.
        if (t.kind == Token::character && t.value == ';') return;  // ends the text
        units.push_back(Unit{true, t.value});  // \'hh or a character of the font
    } else if (current == Group::level_numbers && t.kind == Token::byte) {
        // Taking bytes alone leaves out the semicolon that closes the list of positions.
        numbers.push_back(char(t.value));
    } else if (current == Group::marker && t.kind == Token::character && t.value != ' ' &&
               marker.size() < 16) {
        marker.push_back(char(t.value));
    }
}

void ListNumbering::load(std::string_view list_table, std::string_view override_table,
                         const FontCodePage& codepage) {
    lists_.clear();
    overrides_.clear();
    counters_.clear();
    // resolved_ points into the maps just cleared, so it must go with them, or next() would follow
    // dangling pointers.
    resolved_ = Resolved{};
    // Each table gets a fresh reader. An override holds just the list's id, and next() joins the
    // two, so a missing or empty table does no harm here.
    for (std::string_view table : {list_table, override_table}) TableReader(*this, table, codepage).read();
}

// Collects properties and the two texts in one pass, then decodes the texts. Without a word that
// sets the kind it stays none, for which startParagraph() writes no number.
OldStyleNumbering parseOldStyleNumbering(std::string_view group,
                                         const std::function<const CodePage&(int32_t)>& codepage) {
    OldStyleNumbering n;
    Tokens tokens(group);
    int depth = 0;
    int text_depth = 0;
    int skip = 0, uc = 1;  // \u fallback characters still to skip
    int32_t font = -1;
    std::vector<uint32_t> before, after;  // bytes, decoded once the font is known
    // The text being collected, or null outside \pntxtb and \pntxta, where characters are ignored.
    std::vector<uint32_t>* units = nullptr;
    for (Token t = tokens.next(); t.kind != Token::end; t = tokens.next()) {
        switch (t.kind) {
        case Token::open:
            ++depth;
            break;
        case Token::close:
            // The text ends with the group that held its word; a group nested in it closes at a
            // greater depth and leaves it open.
            if (units && depth == text_depth) units = nullptr;
            --depth;
            break;
        case Token::word: {
            std::string_view w = t.name;
            if (w == "pntxtb" || w == "pntxta") {
                units = w == "pntxtb" ? &before : &after;
                // A repeated text group replaces the earlier text instead of adding to it.
                units->clear();
                text_depth = depth;
            } else if (w == "pnlvlblt") {
                n.kind = OldStyleNumbering::bullet;
            } else if (w == "pnlvlbody") {
                n.kind = OldStyleNumbering::numbered;
            } else if (w == "pnlvl") {
                n.kind = OldStyleNumbering::numbered;
                n.level = std::clamp(t.param, 1, 9);
            } else if (w == "pnlvlcont") {
                n.kind = OldStyleNumbering::none;
            } else if (w == "pnstart") {
                n.start = t.param;
            } else if (w == "pnf") {
                font = t.param;
            } else if (w == "pndec") {
                n.style = 0;
            } else if (w == "pnucrm") {
                n.style = 1;
            } else if (w == "pnlcrm") {
                n.style = 2;
            } else if (w == "pnucltr") {
                n.style = 3;
            } else if (w == "pnlcltr") {
                n.style = 4;
            } else if (w == "pnord") {
                n.style = 5;
            } else if (w == "uc") {
                uc = std::clamp(t.param, 0, 16);
            } else if (w == "u" && units) {
                units->push_back(0x80000000u | uint32_t(t.param < 0 ? t.param + 65536 : t.param));
                skip = uc;
            }
            break;
        }
        case Token::byte:
        case Token::character:
            if (skip > 0) --skip;
            else if (units && units->size() < 32) units->push_back(t.value);
            break;
        case Token::end:
            break;
        }
    }
    // Looked up after the whole group is read, because \pnf may follow the texts it applies to.
    // The font is still -1 if none was named.
    const CodePage& page = codepage(font);
    auto decode = [&](const std::vector<uint32_t>& from, std::string& to) {
        for (uint32_t u : from) {
            const char32_t c = decodeListCharacter(page, u & 0xFFFF, !(u & 0x80000000u));
            if (c < 0x20 && c != '\t') continue;  // no text in RTF, as in the paragraphs
            appendUtf8(to, c);
        }
    };
    decode(before, n.before);
    decode(after, n.after);
    return n;
}

// Agrees with text(): a style that shows no number leaves nothing between two empty parts.
bool NumberParts::empty() const {
    return before.empty() && after.empty() && (!numbered || styleShowsNoNumber(style));
}

std::string NumberParts::text() const {
    std::string out = before;
    if (numbered) appendNumber(out, value, style);
    out.append(after);
    return out;
}

NumberParts OldStyleNumbering::parts(int64_t n) const {
    NumberParts out;
    out.before = before;
    out.numbered = kind == numbered;
    out.value = n;
    out.style = style;
    out.after = after;
    // With this tab the result is never empty, even for a bullet without text.
    out.after.push_back('\t');
    return out;
}

// Counts the paragraph, then spells its level's text. With levels 0 and 1 starting at 1 and shown
// as "1.1", calls at levels 0, 1, 1, 0, 1 give level 1 the values 1, 2 and then 1 again, the last
// one after level 0 has gone to 2.
NumberParts ListNumbering::next(int32_t ls, int32_t level) {
    NumberParts out;
    // Keeps a level from the document within the nine slots of the arrays below.
    level = std::clamp(level, 0, kLevels - 1);
    if (resolved_.counters == nullptr || resolved_.ls != ls) {
        // Items of one list follow each other: what the override names is looked up once.
        auto ov = overrides_.find(ls);
        if (ov == overrides_.end()) return out;
        const Override& o = ov->second;
        auto li = lists_.find(o.list_id);
        Resolved r;
        for (int k = 0; k < kLevels; ++k) {
            r.levels[k] = nullptr;
            // The override's own definition of a level wins over the list's; of several for one
            // level, the first counts.
            for (const auto& [index, l] : o.formats)
                if (index == k && !r.levels[k]) r.levels[k] = &l;
            if (!r.levels[k] && li != lists_.end() && !li->second.levels.empty()) {
                const auto& levels = li->second.levels;
                // A list with fewer levels than asked for lends its last one: with a single level,
                // all nine use it.
                r.levels[k] = &levels[std::min<size_t>(size_t(k), levels.size() - 1)];
            }
            // An explicit start in the override goes before the level's own, and 1 stands in when
            // the level has no definition.
            r.starts[k] = o.has_start[k] ? o.start[k] : r.levels[k] ? r.levels[k]->start : 1;
        }
        // Returns before a counter entry is made or the result is cached, so an item without a
        // definition changes nothing.
        if (!r.levels[level]) return out;
        r.ls = ls;
        // Overrides of one list share the counters under its id and continue each other's numbers.
        // One with its own counters uses a key from 2^40 upwards, which no 32-bit list id can
        // equal.
        r.counters = &counters_[o.own_counters ? (int64_t(1) << 40) + ls : int64_t(o.list_id)];
        resolved_ = r;
    }
    const Resolved& r = resolved_;
    const Level* own = r.levels[level];
    // Needed besides the check above: a cached override may have been resolved for another level,
    // while this one has no definition.
    if (!own) return out;
    Counters& c = *r.counters;
    if (!c.started[level]) {
        // The first item takes the start value itself; only later ones add 1.
        c.value[level] = r.starts[level];
        c.started[level] = true;
    } else {
        ++c.value[level];
    }
    // An item makes deeper levels start over, except those marked \levelnorestart, which count on.
    for (int m = level + 1; m < kLevels; ++m)
        if (!r.levels[m] || !r.levels[m]->no_restart) c.started[m] = false;
    // The level's own number, the first time it comes, is the part; everything else is text.
    std::string* into = &out.before;
    for (char32_t ch : own->text) {
        if (ch >= kPlaceholder && ch < kPlaceholder + kLevels) {
            int k = int(ch - kPlaceholder);
            const Level* d = r.levels[k];
            // In a legal level the other levels' numbers use style 0, while the item's own number
            // keeps its style.
            int32_t style = own->legal && k != level ? 0 : d ? d->style : 0;
            // A level that has had no item yet shows its start value without being counted, so its
            // first item still gets that value.
            int64_t value = c.started[k] ? c.value[k] : r.starts[k];
            // If the text repeats the item's own number, the second one is spelled out as text,
            // since the parts hold only one.
            if (k == level && !out.numbered) {
                out.numbered = true;
                out.style = style;
                out.value = value;
                into = &out.after;
            } else {
                appendNumber(*into, value, style);
            }
        } else if (ch < 0x20 && ch != '\t') {
            continue;  // control characters are no text in RTF, and would not be written
        } else if (ch < 0x80) {
            into->push_back(char(ch));
        } else {
            appendUtf8(*into, ch);
        }
    }
    // Goes after the last text written, which is `before` when the level shows no number of its
    // own, as with a bullet. Any value but 0 and 1 adds nothing.
    if (own->follow == 0) into->push_back('\t');
    else if (own->follow == 1) into->push_back(' ');
    return out;
}

}  // namespace scribolt::detail
