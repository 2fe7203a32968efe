// The RTF control words the reader acts on, and what each one does.
#pragma once

#include <cstdint>
#include <string_view>

namespace scribolt::detail {

enum class Op : uint8_t {
    unknown,
    // Destinations: groups whose content is not (or not only) body text.
    skip_destination,   // content never shown: style sheet, info, headers, footnote text...
    transparent,        // a destination whose content is read as ordinary content
    font_table,
    color_table,
    field,
    field_instruction,
    field_result,
    picture,
    list_text,
    list_table,
    list_override_table,
    old_numbering,      // \pn: a paragraph's numbering of the older kind
    unicode_pair,       // \upr: an ANSI and a Unicode version of the same content
    nested_table_props,
    // Character formatting.
    bold,
    italic,
    strike,
    hidden,
    underline,          // value: Underline kind
    underline_none,
    superscript,
    subscript,
    no_super_sub,
    font,
    font_size,
    color,
    plain,
    // Paragraph formatting.
    pard,
    align,              // value: Alignment
    left_indent,
    right_indent,
    first_indent,
    space_before,
    space_after,
    tab_stop,
    bar_tab,
    tab_kind,           // value: TabKind
    tab_leader,         // value: leader kind
    in_table,
    table_depth,
    list_override,
    list_level,
    // Structure and special characters.
    par,
    line,
    page,
    sect,
    cell,
    nested_cell,
    row,
    nested_row,
    row_defaults,       // \trowd
    tab,
    character,          // value: the Unicode character
    footnote_mark,      // \chftn
    footnote,           // \footnote: its text is not shown, its mark is
    page_number,        // \chpgn
    footnote_style,     // value: number style, as \levelnfc counts them
    endnote_style,
    footnote_start,
    endnote_start,
    // Document and encoding.
    charset,            // value: code page (\ansi, \mac, \pc, \pca)
    ansi_codepage,
    default_font,
    unicode_skip,       // \uc
    unicode,            // \u
    binary,             // \bin
    // Font table entries.
    font_charset,
    font_codepage,
    font_family,        // value: family number
    font_pitch,
    // Colour table entries.
    red,
    green,
    blue,
};

// The number style of footnotes marked *, †, ‡, § (\ftnnchi); the other styles are \levelnfc's.
constexpr int32_t kChicagoNumbers = 1000;

struct ControlWord {
    std::string_view name;
    Op op;
    int32_t value;
};

// The entry for a control word; Op::unknown for words the reader does not act on.
const ControlWord& lookupControlWord(std::string_view name);

// The same, given the name's hash, which a reader computes while it scans the name's letters:
// start from kControlWordHash and apply controlWordHash to each letter in turn.
const ControlWord& lookupControlWord(std::string_view name, uint32_t hash);
constexpr uint32_t kControlWordHash = 2166136261u;
constexpr uint32_t controlWordHash(uint32_t hash, char letter) {
    return (hash ^ uint8_t(letter)) * 16777619u;
}

}  // namespace scribolt::detail
