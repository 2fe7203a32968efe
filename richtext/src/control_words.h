// The RTF control words the reader acts on, and what each one does.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "number_speller.h"

namespace scribolt::detail {

enum class Op : uint8_t {
    unknown,
    ignored,            // known to change nothing the reader keeps (and no table row's property)
    // Destinations: groups whose content is not (or not only) body text.
    skip_destination,   // content never shown: style sheet, info, headers, footnote text...
    // Stories: text beside the body, kept where it stands (value: StoryKind).
    story,              // headers, footers, annotations
    annotation_part,    // value: AnnotationPart
    annotation_range,   // \atrfstart, \atrfend (value: StoryKind)
    shape_group,        // \shp: a shape, with its instructions and fallbacks
    shape,              // \shpinst, \do: a shape's or drawing object's properties
    shape_property,     // \sp: a {\sn}{\sv} pair of a shape
    text_box,           // \shptxt, \dptxbxtext (value: StoryKind)
    shape_result,       // \shprslt: a shape's fallback, read when its text box was not
    frame,              // a positioned frame's word (\absw, \posx...), kept by its name
    transparent,        // a destination whose content is read as ordinary content
    font_table,
    color_table,
    field,
    field_instruction,
    field_result,
    form_field,         // \formfield: a form field's data, in its field's instruction
    picture,
    list_text,
    list_table,
    list_override_table,
    document_info,      // \info: the title, author, dates and counts, kept for the output
    old_numbering,      // \pn: a paragraph's numbering of the older kind
    unicode_pair,       // \upr: an ANSI and a Unicode version of the same content
    attachment,         // \NeXTGraphic: an attached file, named in the group, marked after it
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
    footnote,           // \footnote: its text is a story, its mark is in the text
    note_kind,          // \ftnalt: the note is an endnote
    page_number,        // \chpgn
    footnote_style,     // value: number style, as \levelnfc counts them
    endnote_style,
    footnote_start,
    endnote_start,
    note_restart,       // value: NoteRestart, with kRestartEndnotes and kRestartInSection
    section_defaults,   // \sectd
    section_break_kind, // value: 1 when the section starts a new page
    page_break_before,  // \pagebb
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

// The families the reader's dispatch groups control words in, each acted on where its state
// lives. Op lists each family's words together, from its first to its last.
enum class WordFamily : uint8_t {
    other,        // unknown and ignored words
    destination,  // skip_destination .. nested_table_props
    character,    // bold .. plain
    paragraph,    // pard .. list_level
    structure,    // par .. row_defaults
    special,      // tab, character
    notes,        // footnote_mark .. page_break_before
    document,     // charset .. binary
    font_table,   // font_charset .. font_pitch
    color_table,  // red .. blue
};

constexpr auto kWordFamily = [] {
    std::array<WordFamily, size_t(Op::blue) + 1> t{};
    auto range = [&t](Op first, Op last, WordFamily family) {
        for (size_t op = size_t(first); op <= size_t(last); ++op) t[op] = family;
    };
    range(Op::skip_destination, Op::nested_table_props, WordFamily::destination);
    range(Op::bold, Op::plain, WordFamily::character);
    range(Op::pard, Op::list_level, WordFamily::paragraph);
    range(Op::par, Op::row_defaults, WordFamily::structure);
    range(Op::tab, Op::character, WordFamily::special);
    range(Op::footnote_mark, Op::page_break_before, WordFamily::notes);
    range(Op::charset, Op::binary, WordFamily::document);
    range(Op::font_charset, Op::font_pitch, WordFamily::font_table);
    range(Op::red, Op::blue, WordFamily::color_table);
    return t;
}();

constexpr WordFamily familyOf(Op op) { return kWordFamily[size_t(op)]; }

// The annotation's groups kept with it.
enum class AnnotationPart : uint8_t { initials, author, reference, date };
// A note_restart word's value: the NoteRestart, and whether the rule is the endnotes' and the
// current section's (whose rule goes before the document's).
constexpr int32_t kRestartEndnotes = 0x10;   // the rule is the endnotes'
constexpr int32_t kRestartInSection = 0x20;  // the rule is the current section's

struct ControlWord {
    std::string_view name;
    Op op;
    int32_t value;
};

// The entry for a control word; Op::unknown for words the reader does not act on.
const ControlWord& lookupControlWord(std::string_view name);

// A name's first eight letters as one number, the first letter in the lowest byte and zeros
// past the name's end, which a reader can take from its buffer with one load and a mask.
constexpr uint64_t controlWordHead(std::string_view name) {
    uint64_t head = 0;
    for (size_t i = 0; i < name.size() && i < 8; ++i) head |= uint64_t(uint8_t(name[i])) << (8 * i);
    return head;
}

// The table behind the lookup, open-addressed by head and length. Each slot keeps its word's
// head and length, so a probe compares names only past their eighth letter: most names are
// shorter, and a word not in the table costs no string comparison.
struct ControlWordSlot {
    uint64_t head;
    uint32_t length;
    int16_t index;  // into kControlWords; -1 for an empty slot
    Op op;          // the word's, so that a reader can decide on it without a second load
};
// An empty slot's length, which no name has: the empty name (head 0) must not match it.
constexpr uint32_t kEmptySlotLength = 0xFFFFFFFFu;
constexpr size_t kControlWordSlots = 1024;  // a power of two, well over twice the number of words
extern const std::array<ControlWordSlot, kControlWordSlots> kControlWordTable;
extern const ControlWord kControlWords[];
extern const ControlWord kUnknownControlWord;

// Spreads head and length over the slots: the multiply mixes every letter into the top bits.
// The multiplier, among random odd numbers, leaves the words that the corpus uses most each in
// the slot it hashes to.
constexpr size_t controlWordSlot(uint64_t head, size_t length) {
    return size_t(((head + length) * 0xC8F6D742109509D1ull) >> 54) & (kControlWordSlots - 1);
}

// The slot of a name whose head is known, in line, as a reader looks up every control word: an
// empty slot (op unknown) for a name that is no word.
inline const ControlWordSlot& findControlWord(std::string_view name, uint64_t head) {
    for (size_t slot = controlWordSlot(head, name.size());; slot = (slot + 1) & (kControlWordSlots - 1)) {
        const ControlWordSlot& entry = kControlWordTable[slot];
        if (entry.head == head && entry.length == name.size()) {
            if (name.size() <= 8 || kControlWords[size_t(entry.index)].name.substr(8) == name.substr(8))
                return entry;
        } else if (entry.index < 0) {
            return entry;
        }
    }
}

// The slot of every name that is no word.
inline constexpr ControlWordSlot kNoControlWord{0, kEmptySlotLength, -1, Op::unknown};

// The entry a slot stands for.
inline const ControlWord& controlWordOf(const ControlWordSlot& slot) {
    return slot.index < 0 ? kUnknownControlWord : kControlWords[size_t(slot.index)];
}

// lookupControlWord(name) for a name whose head is known.
inline const ControlWord& lookupControlWord(std::string_view name, uint64_t head) {
    return controlWordOf(findControlWord(name, head));
}

}  // namespace scribolt::detail
