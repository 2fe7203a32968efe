#include "control_words.h"

#include <array>
#include <cstring>

#include "scribolt/document.h"

namespace scribolt::detail {
namespace {

constexpr int32_t U(Underline u) { return int32_t(u); }
constexpr int32_t T(TabKind k) { return int32_t(k); }

constexpr ControlWord kWords[] = {
    // Destinations.
    {"aftncn", Op::skip_destination, 0},
    {"aftnsep", Op::skip_destination, 0},
    {"aftnsepc", Op::skip_destination, 0},
    {"annotation", Op::skip_destination, 0},
    {"atnauthor", Op::skip_destination, 0},
    {"atndate", Op::skip_destination, 0},
    {"atnicn", Op::skip_destination, 0},
    {"atnid", Op::skip_destination, 0},
    {"atnparent", Op::skip_destination, 0},
    {"atnref", Op::skip_destination, 0},
    {"atntime", Op::skip_destination, 0},
    {"atrfend", Op::skip_destination, 0},
    {"atrfstart", Op::skip_destination, 0},
    {"author", Op::skip_destination, 0},
    {"background", Op::skip_destination, 0},
    {"bkmkend", Op::skip_destination, 0},
    {"bkmkstart", Op::skip_destination, 0},
    {"blipuid", Op::skip_destination, 0},
    {"buptim", Op::skip_destination, 0},
    {"category", Op::skip_destination, 0},
    {"colorschememapping", Op::skip_destination, 0},
    {"colortbl", Op::color_table, 0},
    {"comment", Op::skip_destination, 0},
    {"company", Op::skip_destination, 0},
    {"creatim", Op::skip_destination, 0},
    {"datafield", Op::skip_destination, 0},
    {"datastore", Op::skip_destination, 0},
    {"defchp", Op::skip_destination, 0},
    {"defpap", Op::skip_destination, 0},
    {"do", Op::skip_destination, 0},
    {"doccomm", Op::skip_destination, 0},
    {"docvar", Op::skip_destination, 0},
    {"ebcend", Op::skip_destination, 0},
    {"ebcstart", Op::skip_destination, 0},
    {"factoidname", Op::skip_destination, 0},
    {"falt", Op::skip_destination, 0},
    {"fchars", Op::skip_destination, 0},
    {"ffdeftext", Op::skip_destination, 0},
    {"ffentrymcr", Op::skip_destination, 0},
    {"ffexitmcr", Op::skip_destination, 0},
    {"ffformat", Op::skip_destination, 0},
    {"ffhelptext", Op::skip_destination, 0},
    {"ffl", Op::skip_destination, 0},
    {"ffname", Op::skip_destination, 0},
    {"ffstattext", Op::skip_destination, 0},
    {"field", Op::field, 0},
    {"file", Op::skip_destination, 0},
    {"filetbl", Op::skip_destination, 0},
    {"fldinst", Op::field_instruction, 0},
    {"fldrslt", Op::field_result, 0},
    {"fldtype", Op::skip_destination, 0},
    {"fname", Op::skip_destination, 0},
    {"fontemb", Op::skip_destination, 0},
    {"fontfile", Op::skip_destination, 0},
    {"fonttbl", Op::font_table, 0},
    {"footer", Op::skip_destination, 0},
    {"footerf", Op::skip_destination, 0},
    {"footerl", Op::skip_destination, 0},
    {"footerr", Op::skip_destination, 0},
    {"footnote", Op::footnote, 0},
    {"formfield", Op::skip_destination, 0},
    {"ftncn", Op::skip_destination, 0},
    {"ftnsep", Op::skip_destination, 0},
    {"ftnsepc", Op::skip_destination, 0},
    {"generator", Op::skip_destination, 0},
    {"gridtbl", Op::skip_destination, 0},
    {"header", Op::skip_destination, 0},
    {"headerf", Op::skip_destination, 0},
    {"headerl", Op::skip_destination, 0},
    {"headerr", Op::skip_destination, 0},
    {"hlinkbase", Op::skip_destination, 0},
    {"hsv", Op::skip_destination, 0},
    {"info", Op::skip_destination, 0},
    {"keycode", Op::skip_destination, 0},
    {"keywords", Op::skip_destination, 0},
    {"latentstyles", Op::skip_destination, 0},
    {"lchars", Op::skip_destination, 0},
    {"levelnumbers", Op::skip_destination, 0},
    {"leveltext", Op::skip_destination, 0},
    {"lfolevel", Op::skip_destination, 0},
    {"list", Op::skip_destination, 0},
    {"listlevel", Op::skip_destination, 0},
    {"listname", Op::skip_destination, 0},
    {"listoverride", Op::skip_destination, 0},
    {"listoverridetable", Op::list_override_table, 0},
    {"listpicture", Op::skip_destination, 0},
    {"liststylename", Op::skip_destination, 0},
    {"listtable", Op::list_table, 0},
    {"listtext", Op::list_text, 0},
    {"lsdlockedexcept", Op::skip_destination, 0},
    {"mailmerge", Op::skip_destination, 0},
    {"manager", Op::skip_destination, 0},
    {"mmathPr", Op::skip_destination, 0},
    {"nesttableprops", Op::nested_table_props, 0},
    {"nextfile", Op::skip_destination, 0},
    {"nonesttables", Op::skip_destination, 0},
    {"nonshppict", Op::skip_destination, 0},
    {"objalias", Op::skip_destination, 0},
    {"objclass", Op::skip_destination, 0},
    {"objdata", Op::skip_destination, 0},
    {"object", Op::transparent, 0},
    {"objname", Op::skip_destination, 0},
    {"objsect", Op::skip_destination, 0},
    {"objtime", Op::skip_destination, 0},
    {"oldcprops", Op::skip_destination, 0},
    {"oldpprops", Op::skip_destination, 0},
    {"oldsprops", Op::skip_destination, 0},
    {"oldtprops", Op::skip_destination, 0},
    {"oleclsid", Op::skip_destination, 0},
    {"operator", Op::skip_destination, 0},
    {"panose", Op::skip_destination, 0},
    {"password", Op::skip_destination, 0},
    {"passwordhash", Op::skip_destination, 0},
    {"pgdsctbl", Op::skip_destination, 0},
    {"pgptbl", Op::skip_destination, 0},
    {"picprop", Op::skip_destination, 0},
    {"pict", Op::picture, 0},
    {"pn", Op::old_numbering, 0},
    {"pnseclvl", Op::skip_destination, 0},
    {"pntext", Op::list_text, 0},
    {"pntxta", Op::skip_destination, 0},
    {"pntxtb", Op::skip_destination, 0},
    {"printim", Op::skip_destination, 0},
    {"private", Op::skip_destination, 0},
    {"protend", Op::skip_destination, 0},
    {"protstart", Op::skip_destination, 0},
    {"protusertbl", Op::skip_destination, 0},
    {"pxe", Op::skip_destination, 0},
    {"result", Op::transparent, 0},
    {"revtbl", Op::skip_destination, 0},
    {"revtim", Op::skip_destination, 0},
    {"rsidtbl", Op::skip_destination, 0},
    {"rxe", Op::skip_destination, 0},
    {"shppict", Op::transparent, 0},
    {"shprslt", Op::transparent, 0},
    {"sp", Op::skip_destination, 0},
    {"stylesheet", Op::skip_destination, 0},
    {"subject", Op::skip_destination, 0},
    {"tc", Op::skip_destination, 0},
    {"tcn", Op::skip_destination, 0},
    {"template", Op::skip_destination, 0},
    {"themedata", Op::skip_destination, 0},
    {"title", Op::skip_destination, 0},
    {"txe", Op::skip_destination, 0},
    {"ud", Op::transparent, 0},
    {"upr", Op::unicode_pair, 0},
    {"userprops", Op::skip_destination, 0},
    {"wgrffmtfilter", Op::skip_destination, 0},
    {"windowcaption", Op::skip_destination, 0},
    {"writereservation", Op::skip_destination, 0},
    {"writereservhash", Op::skip_destination, 0},
    {"xe", Op::skip_destination, 0},
    {"xform", Op::skip_destination, 0},
    {"xmlattrname", Op::skip_destination, 0},
    {"xmlattrvalue", Op::skip_destination, 0},
    {"xmlclose", Op::skip_destination, 0},
    {"xmlnstbl", Op::skip_destination, 0},
    {"xmlopen", Op::skip_destination, 0},
    // Character formatting.
    {"b", Op::bold, 0},
    {"cf", Op::color, 0},
    {"f", Op::font, 0},
    {"fs", Op::font_size, 0},
    {"i", Op::italic, 0},
    {"nosupersub", Op::no_super_sub, 0},
    {"plain", Op::plain, 0},
    {"strike", Op::strike, 0},
    {"striked", Op::strike, 0},
    {"sub", Op::subscript, 0},
    {"super", Op::superscript, 0},
    {"ul", Op::underline, U(Underline::single)},
    {"uld", Op::underline, U(Underline::dotted)},
    {"uldash", Op::underline, U(Underline::dash)},
    {"uldashd", Op::underline, U(Underline::dash)},
    {"uldashdd", Op::underline, U(Underline::dash)},
    {"uldb", Op::underline, U(Underline::double_)},
    {"ulhwave", Op::underline, U(Underline::wave)},
    {"ulldash", Op::underline, U(Underline::dash)},
    {"ulnone", Op::underline_none, 0},
    {"ulth", Op::underline, U(Underline::thick)},
    {"ulthd", Op::underline, U(Underline::thick)},
    {"ulthdash", Op::underline, U(Underline::thick)},
    {"ululdbwave", Op::underline, U(Underline::wave)},
    {"ulw", Op::underline, U(Underline::word)},
    {"ulwave", Op::underline, U(Underline::wave)},
    {"v", Op::hidden, 0},
    // Paragraph formatting.
    {"fi", Op::first_indent, 0},
    {"ilvl", Op::list_level, 0},
    {"intbl", Op::in_table, 0},
    {"itap", Op::table_depth, 0},
    {"li", Op::left_indent, 0},
    {"lin", Op::left_indent, 0},
    {"ls", Op::list_override, 0},
    {"pard", Op::pard, 0},
    {"qc", Op::align, int32_t(Alignment::center)},
    {"qd", Op::align, int32_t(Alignment::justify)},
    {"qj", Op::align, int32_t(Alignment::justify)},
    {"ql", Op::align, int32_t(Alignment::left)},
    {"qr", Op::align, int32_t(Alignment::right)},
    {"ri", Op::right_indent, 0},
    {"rin", Op::right_indent, 0},
    {"sa", Op::space_after, 0},
    {"sb", Op::space_before, 0},
    {"tb", Op::bar_tab, 0},
    {"tldot", Op::tab_leader, 1},
    {"tleq", Op::tab_leader, 5},
    {"tlhyph", Op::tab_leader, 2},
    {"tlmdot", Op::tab_leader, 1},
    {"tlth", Op::tab_leader, 4},
    {"tlul", Op::tab_leader, 3},
    {"tqc", Op::tab_kind, T(TabKind::center)},
    {"tqdec", Op::tab_kind, T(TabKind::decimal)},
    {"tqr", Op::tab_kind, T(TabKind::right)},
    {"tx", Op::tab_stop, 0},
    // Structure and special characters.
    {"bullet", Op::character, 0x2022},
    {"cell", Op::cell, 0},
    {"chftn", Op::footnote_mark, 0},
    {"chpgn", Op::page_number, 0},
    {"emdash", Op::character, 0x2014},
    {"emspace", Op::character, 0x2003},
    {"endash", Op::character, 0x2013},
    {"enspace", Op::character, 0x2002},
    {"ldblquote", Op::character, 0x201C},
    {"line", Op::line, 0},
    {"lquote", Op::character, 0x2018},
    {"ltrmark", Op::character, 0x200E},
    {"nestcell", Op::nested_cell, 0},
    {"nestrow", Op::nested_row, 0},
    {"page", Op::page, 0},
    {"par", Op::par, 0},
    {"qmspace", Op::character, 0x2005},
    {"rdblquote", Op::character, 0x201D},
    {"row", Op::row, 0},
    {"rquote", Op::character, 0x2019},
    {"rtlmark", Op::character, 0x200F},
    {"sect", Op::sect, 0},
    {"tab", Op::tab, 0},
    {"trowd", Op::row_defaults, 0},
    {"zwbo", Op::character, 0x200B},
    {"zwj", Op::character, 0x200D},
    {"zwnbo", Op::character, 0x2060},
    {"zwnj", Op::character, 0x200C},
    // Document and encoding.
    {"aftnnalc", Op::endnote_style, 4},
    {"aftnnar", Op::endnote_style, 0},
    {"aftnnauc", Op::endnote_style, 3},
    {"aftnnchi", Op::endnote_style, kChicagoNumbers},
    {"aftnnrlc", Op::endnote_style, 2},
    {"aftnnruc", Op::endnote_style, 1},
    {"aftnstart", Op::endnote_start, 0},
    {"ftnnalc", Op::footnote_style, 4},
    {"ftnnar", Op::footnote_style, 0},
    {"ftnnauc", Op::footnote_style, 3},
    {"ftnnchi", Op::footnote_style, kChicagoNumbers},
    {"ftnnrlc", Op::footnote_style, 2},
    {"ftnnruc", Op::footnote_style, 1},
    {"ftnstart", Op::footnote_start, 0},
    {"ansi", Op::charset, 1252},
    {"ansicpg", Op::ansi_codepage, 0},
    {"bin", Op::binary, 0},
    {"deff", Op::default_font, 0},
    {"mac", Op::charset, 10000},
    {"pc", Op::charset, 437},
    {"pca", Op::charset, 850},
    {"u", Op::unicode, 0},
    {"uc", Op::unicode_skip, 0},
    // Font table entries.
    {"cpg", Op::font_codepage, 0},
    {"fbidi", Op::font_family, 7},
    {"fcharset", Op::font_charset, 0},
    {"fdecor", Op::font_family, 5},
    {"fmodern", Op::font_family, 3},
    {"fnil", Op::font_family, 0},
    {"fprq", Op::font_pitch, 0},
    {"froman", Op::font_family, 1},
    {"fscript", Op::font_family, 4},
    {"fswiss", Op::font_family, 2},
    {"ftech", Op::font_family, 6},
    // Colour table entries.
    {"blue", Op::blue, 0},
    {"green", Op::green, 0},
    {"red", Op::red, 0},
};

constexpr ControlWord kUnknown{"", Op::unknown, 0};
constexpr size_t kSlots = 1024;  // a power of two, well over twice the number of words

constexpr uint32_t hashName(std::string_view name) {
    uint32_t h = kControlWordHash;
    for (char c : name) h = controlWordHash(h, c);
    return h;
}

// Names are short: comparing them in line is cheaper than a call to memcmp.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Each slot keeps its word's whole hash, so a probe compares names only when the hashes agree:
// most words in real documents are not in the table, and those cost no string comparison.
struct Slot {
    uint32_t hash;
    int32_t index;  // into kWords; -1 for an empty slot
};

struct Table {
    std::array<Slot, kSlots> slots;
    constexpr Table() : slots() {
        slots.fill(Slot{0, -1});
        for (size_t i = 0; i < std::size(kWords); ++i) {
            uint32_t h = hashName(kWords[i].name);
            size_t slot = h & (kSlots - 1);
            while (slots[slot].index >= 0) slot = (slot + 1) & (kSlots - 1);
            slots[slot] = Slot{h, int32_t(i)};
        }
    }
};

constexpr Table kTable;

}  // namespace

const ControlWord& lookupControlWord(std::string_view name) {
    return lookupControlWord(name, hashName(name));
}

const ControlWord& lookupControlWord(std::string_view name, uint32_t h) {
    for (size_t slot = h & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
        const Slot& entry = kTable.slots[slot];
        if (entry.index < 0) return kUnknown;
        if (entry.hash == h && sameName(kWords[entry.index].name, name)) return kWords[entry.index];
    }
}

}  // namespace scribolt::detail
