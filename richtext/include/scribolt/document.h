// The document model: Unicode text in one buffer, character formats as runs over it, and the
// document's structure (paragraph ends, breaks, table cells, fields, pictures) as marks at offsets.
//
// Memory is flat: the text is one UTF-8 string, formats are interned in tables and referenced by
// index, and a run or mark is a small fixed-size record. Nothing is a node, so nothing needs a
// recursive walk to build, read or free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scribolt {

enum class Underline : uint8_t { none, single, double_, dotted, dash, thick, word, wave };
enum class VerticalPosition : uint8_t { baseline, superscript, subscript };
enum class Alignment : uint8_t { left, center, right, justify };

constexpr uint32_t kAutomaticColor = 0xFF000000u;  // colours are 0x00RRGGBB otherwise

struct CharFormat {
    uint32_t font = 0;          // index into Document::fonts
    uint32_t color = kAutomaticColor;
    uint16_t half_points = 24;  // size in half points, as RTF counts it
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool hidden = false;
    Underline underline = Underline::none;
    VerticalPosition vertical = VerticalPosition::baseline;

    friend bool operator==(const CharFormat&, const CharFormat&) = default;
};

enum class TabKind : uint8_t { left, center, right, decimal, bar };

struct TabStop {
    int32_t position = 0;  // twips from the left indent
    TabKind kind = TabKind::left;
    uint8_t leader = 0;  // 0 none, 1 dots, 2 hyphens, 3 underline, 4 thick, 5 equals

    friend bool operator==(const TabStop&, const TabStop&) = default;
};

struct ParaFormat {
    Alignment alignment = Alignment::left;
    int32_t left_indent = 0;  // twips
    int32_t right_indent = 0;
    int32_t first_indent = 0;
    int32_t space_before = 0;
    int32_t space_after = 0;
    int32_t list_override = 0;  // \lsN, 0 when the paragraph is not in a list
    int32_t list_level = 0;     // \ilvlN
    int32_t table_depth = 0;    // \itapN; 0 outside tables
    uint32_t old_numbering = 0; // 1 + index into Document::old_numberings; 0 for none
    std::vector<TabStop> tabs;

    friend bool operator==(const ParaFormat&, const ParaFormat&) = default;
};

struct Font {
    std::string name;
    int32_t charset = 1;    // \fcharset: 0 ANSI, 1 default, 2 symbol, 128 Shift-JIS...
    int32_t codepage = 0;   // \cpg, 0 when the font names none
    uint8_t family = 0;     // 0 nil, 1 roman, 2 swiss, 3 modern, 4 script, 5 decor, 6 tech, 7 bidi
    uint8_t pitch = 0;

    friend bool operator==(const Font&, const Font&) = default;
};

// Everything in the document that is not a character of text. A mark at offset k stands after
// the first k bytes of the text; marks are kept in offset order, and marks at one offset in the
// order they occurred.
enum class MarkKind : uint8_t {
    paragraph_end,    // value: the ended paragraph's ParaFormat index
    line_break,
    page_break,
    section_break,    // value: the ended paragraph's ParaFormat index (a section also ends one)
    cell_end,         // value: the cell's last paragraph's ParaFormat index; depth: nesting, 1 outermost
    row_end,          // value: RowDefinition index; depth: nesting
    field_begin,      // value: 0; the text up to field_separator is the instruction
    field_separator,  // the text from here to field_end is the result
    field_end,
    picture,          // value: Picture index
    list_text_begin,  // the text up to list_text_end is a list item's number or bullet
    list_text_end,
};

struct Mark {
    uint64_t offset;
    uint32_t value;
    MarkKind kind;
    uint8_t reserved = 0;
    uint16_t depth = 0;
};

struct Run {
    uint64_t start;  // the run lasts until the next run's start or the end of the text
    uint32_t format;  // index into Document::char_formats
};

// A table row's definition as RTF control words (\trowd ... \cellx), kept verbatim so that
// writing the table back reproduces its geometry and borders.
struct RowDefinition {
    std::string properties;
};

// A picture as it came: its control words (\pngblip\picw... without the data) and its bytes.
struct Picture {
    std::string properties;
    std::string data;
};

class Document {
public:
    Document();

    // Text and structure, in document order.
    std::string text;  // UTF-8
    std::vector<Run> runs;
    std::vector<Mark> marks;

    // Formats of the runs and paragraphs; formats are interned, so an index names one format.
    std::vector<CharFormat> char_formats;
    std::vector<ParaFormat> para_formats;
    uint32_t final_para_format = 0;  // the last paragraph, which ends at the end of the text

    std::vector<Font> fonts;
    std::vector<RowDefinition> rows;
    std::vector<Picture> pictures;

    // List definitions (\listtable, \listoverridetable) as the RTF that declared them, so that
    // list numbering survives a round trip. Empty when the document has no lists. Their \fN
    // words name fonts by index into `fonts`, not by the numbers of the document read, and
    // their colour words (\cfN...) colours by value: 0 automatic, else 0xRRGGBB + 1.
    std::string list_table;
    std::string list_override_table;

    // Numbering of the older kind, each a {\pn ...} group as the document gave it (fonts by
    // model index, as in the list tables), for the paragraphs that name it.
    std::vector<std::string> old_numberings;

    // True when the content came with formatting of its own (RTF); plain text carries the
    // editor's default format instead.
    bool formatted = false;

    void clear();

    uint32_t internCharFormat(const CharFormat& format);
    uint32_t internParaFormat(const ParaFormat& format);
    uint32_t internFont(const Font& font);

    // Appends text in the given format; consecutive text in one format shares a run. The
    // common case, more text in the last run's format, is in line: readers call this for every
    // character they decode.
    void append(std::string_view utf8, uint32_t format) {
        if (!runs.empty() && runs.back().format == format) {
            text.append(utf8);
            return;
        }
        appendInNewRun(utf8, format);
    }
    void addMark(MarkKind kind, uint32_t value = 0, uint16_t depth = 0) {
        marks.push_back(Mark{text.size(), value, kind, 0, depth});
    }

    // The format the editor gives text without formatting of its own.
    static CharFormat defaultCharFormat(Document& document);

private:
    void appendInNewRun(std::string_view utf8, uint32_t format);

    std::vector<uint32_t> char_index_;  // open-addressed hash tables over the interned formats
    std::vector<uint32_t> para_index_;
    std::vector<uint32_t> font_index_;
};

}  // namespace scribolt
