// The document model: Unicode text in one buffer, character formats as runs over it, and the
// document's structure (paragraph ends, breaks, table cells, fields, pictures) as marks at offsets.
//
// Memory is flat: the text is one string, formats are interned in tables and referenced by index,
// and runs, marks and pictures are byte streams of small variable-length records, read in order
// by cursors. Nothing is a node, so nothing needs a recursive walk to build, read or free, and no
// flood of structure or formatting makes the model larger than the input.
//
// The text is UTF-8, but for the runs that say otherwise (Run::codepage): those keep the bytes of
// a code page as they came in the input, rather than growing to two or three bytes a character
// as UTF-8, and a character the page lacks as a NUL byte and its UTF-8. Offsets into the text
// always count its bytes. Writers decode each run by its code page; Document::utf8Text() gives
// any stretch of the text in UTF-8. A list item's generated number is not text but a mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "scribolt/codepage.h"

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

    // Every byte is a member's: formats compare as their sixteen bytes, in two loads where the
    // member by member comparison would branch on each of ten. Readers compare the format in
    // effect with the last one at every run of text.
    friend bool operator==(const CharFormat& a, const CharFormat& b) {
        return std::memcmp(&a, &b, sizeof(CharFormat)) == 0;
    }
};
static_assert(sizeof(CharFormat) == 16, "CharFormat has no padding bytes");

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
    uint32_t frame = 0;         // 1 + index into Document::frames; 0 for none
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
    field_separator,  // the text from here to field_end is the result; value: 1 when the
                      // reader made it from the instruction (the field stored none), else 0
    field_end,
    picture,          // value: Picture index
    list_text_begin,  // the text up to list_text_end is a list item's number or bullet
    list_text_end,
    list_number,      // a list item's number, kept as its value (see NumberFormat); depth: the
                      // NumberFormat index; value: the number's step from the last one in that
                      // format, less one, zigzag-coded (0 for the next number)
    story,            // value: Story index; depth: kStoryBegins or kStoryEnds. The story's text
                      // and marks lie between the two, where the document has the story
};

// A story's marks: where its text begins and where it ends. Stories nest (a text box in a
// footnote), and each one's marks lie between those of the story around it.
constexpr uint16_t kStoryEnds = 0;
constexpr uint16_t kStoryBegins = 1;

struct Mark {
    uint64_t offset;
    uint32_t value;
    MarkKind kind;
    uint16_t depth = 0;

    friend bool operator==(const Mark&, const Mark&) = default;
};

struct Run {
    uint64_t start;  // the run lasts until the next run's start or the end of the text
    uint32_t format;  // index into Document::char_formats
    // 0: the run's text is UTF-8. Else the number of the code page (CodePage::get) whose bytes
    // it is, one whose bytes below 0x80 are ASCII: a run of ASCII may be either. A character the
    // page has no bytes for is kUtf8InCodePage and the character in UTF-8 (nextInCodePage()).
    int32_t codepage = 0;

    friend bool operator==(const Run&, const Run&) = default;
};

// How the list items' numbers that the document generates look: the text around the number, the
// style it is spelt in (as \levelnfc counts them) and the character format it is shown in. Every
// item of a list would otherwise add its number's text to the model, which for a long list of
// short items is more than the RTF that made it; a list_number mark costs a byte instead.
struct NumberFormat {
    std::string before;  // UTF-8
    std::string after;   // UTF-8, with what follows the number (a tab, a space or nothing)
    int32_t style = 0;
    bool numbered = true;  // false: the text is before and after alone, as for a bullet
    uint32_t format = 0;   // index into Document::char_formats

    friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

// In a run of a code page's bytes, the byte before a character in UTF-8. Text never holds a NUL,
// so the byte means nothing else; a run goes on in its code page whatever characters follow.
constexpr char kUtf8InCodePage = '\0';

// The character at p in a run of `page`'s bytes (before end); moves p past it.
inline char32_t nextInCodePage(const CodePage& page, const char*& p, const char* end) {
    const uint8_t b = uint8_t(*p++);
    if (b == uint8_t(kUtf8InCodePage) && p < end) return decodeUtf8(p, end);
    if (page.kind() == CodePage::Kind::double_byte && page.isLeadByte(b) && p < end)
        return page.decodePair(b, uint8_t(*p++));
    return page.decode(b);
}

// A table row's definition as RTF control words (\trowd ... \cellx), kept verbatim so that
// writing the table back reproduces its geometry and borders.
struct RowDefinition {
    std::string properties;
};

// A picture as it came: its control words (\pngblip\picw... without the data) and its bytes.
// Both are views into the document's picture store, valid until the store next changes.
struct Picture {
    std::string_view properties;
    std::string_view data;
};

// A text of the document beside its body, kept in the text where the document has it.
enum class StoryKind : uint8_t {
    header,  // \header: every page's
    header_left,
    header_right,
    header_first,
    footer,
    footer_left,
    footer_right,
    footer_first,
    footnote,
    endnote,     // \footnote\ftnalt
    annotation,  // \annotation, with its author
    annotation_start,  // \atrfstart: where an annotation's range begins; no text
    annotation_end,    // \atrfend: where it ends; no text
    text_box,        // a shape's {\shptxt}
    drawn_text_box,  // a drawing object's {\dptxbxtext}
    shape_text,      // a shape's text given only as its gtextUNICODE property (WordArt)
};

struct Story {
    StoryKind kind = StoryKind::header;
    // RTF kept as the document gave it (fonts and colours by model index, as in the list
    // tables): a text box's shape or drawing object, its control words and property groups
    // (a shape's text's without the property that held the text);
    // an annotation's {\*\atnref} and {\*\atndate} groups; an annotation range's name.
    std::string properties;
    // An annotation's {\*\atnid} and {\*\atnauthor} contents, as RTF.
    std::string initials;
    std::string author;
    // Notes: the bytes of text just after the story that are its generated mark (\chftn),
    // in the format `mark_format` (an index into Document::char_formats), and those at its
    // start that repeat the mark; 0 when there are none.
    uint32_t mark = 0;
    uint32_t mark_format = 0;
    uint32_t own_mark = 0;
    uint32_t final_para_format = 0;  // the story's last paragraph, which no mark ends

    friend bool operator==(const Story&, const Story&) = default;
};

// Where note numbers start again (\ftnrstcont, \ftnrestart, \ftnrstpg; \aftn... for endnotes).
// inherit is a section's when it has no rule of its own.
enum class NoteRestart : uint8_t { inherit, continuous, section, page };

// How the document numbers its notes' marks (\ftnstart, \ftnnar...): number styles as
// \levelnfc counts them.
struct NoteNumbering {
    int32_t footnote_start = 1;
    int32_t endnote_start = 1;
    int32_t footnote_style = 0;  // arabic
    int32_t endnote_style = 2;   // lower-case roman
    NoteRestart footnote_restart = NoteRestart::continuous;
    NoteRestart endnote_restart = NoteRestart::continuous;

    friend bool operator==(const NoteNumbering&, const NoteNumbering&) = default;
};

namespace detail {

// A byte buffer that grows with realloc: the C library moves a large block by remapping its
// pages, so growing never holds two copies of the bytes. Capacity that is never written is not
// resident, so reserving generously costs address space only.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    const uint8_t* data() const { return data_; }
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    // Makes room for n more bytes and returns where they go; setSize() then says how many of
    // them were written.
    uint8_t* room(size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_ + size_;
    }
    void setSize(size_t size) { size_ = size; }
    void push_back(uint8_t b) {
        if (size_ == capacity_) grow(1);
        data_[size_++] = b;
    }
    void reserve(size_t capacity);
    void clear();  // frees the bytes

private:
    void grow(size_t n);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Unsigned LEB128: seven bits a byte, low bits first, the top bit set on all but the last byte.
// The last byte of each number has its top bit clear, so a run of numbers can also be read
// backwards.
constexpr size_t kMaxVarint64 = 10;
inline uint8_t* putVarint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = uint8_t(v | 0x80);
        v >>= 7;
    }
    *p++ = uint8_t(v);
    return p;
}
inline const uint8_t* getVarint(const uint8_t* p, uint64_t& v) {
    uint64_t r = *p & 0x7F;
    for (unsigned shift = 7; *p++ & 0x80; shift += 7) r |= uint64_t(*p & 0x7F) << shift;
    v = r;
    return p;
}
// A difference modulo 2^64 as a signed one, small either way: 0, -1, 1, -2... as 0, 1, 2, 3...
inline uint64_t zigzag(uint64_t difference) {
    return (difference << 1) ^ (0 - (difference >> 63));
}
inline uint64_t unzigzag(uint64_t v) { return (v >> 1) ^ (0 - (v & 1)); }
inline size_t varintLength(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// A forward cursor over a stream of variable-length records. `List::decode(p, record)` reads
// the record at p into `record`, which holds the record before it (records are coded relative
// to it), and returns where the next one begins. Copyable, so a reader can look ahead by copying.
template <typename List, typename Record>
class RecordCursor {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = const Record*;
    using reference = const Record&;

    RecordCursor() = default;
    reference operator*() const { return record_; }
    pointer operator->() const { return &record_; }
    RecordCursor& operator++() {
        at_ = next_;
        if (at_ != end_) next_ = List::decode(at_, record_);
        return *this;
    }
    RecordCursor operator++(int) {
        RecordCursor was = *this;
        ++*this;
        return was;
    }
    friend bool operator==(const RecordCursor& a, const RecordCursor& b) { return a.at_ == b.at_; }

private:
    friend List;
    RecordCursor(const uint8_t* at, const uint8_t* end, const Record& before)
        : at_(at), next_(at), end_(end), record_(before) {
        if (at_ != end_) next_ = List::decode(at_, record_);
    }
    const uint8_t* at_ = nullptr;    // the current record
    const uint8_t* next_ = nullptr;  // the record after it
    const uint8_t* end_ = nullptr;
    Record record_{};
};

}  // namespace detail

// The marks as a stream of records of 1 to 19 bytes. A mark with no value or depth at most 8
// bytes after the one before it (a \par flood, a line of plain text) is one byte: distance * 13 +
// kind. Any other is a header byte (the top bit set, the kind in the low four bits, then flags
// saying which fields follow) and then, as varints, the offset's distance from the previous
// mark's (zigzag-coded, so it may go back) and the value and depth when they are not 0. Marks
// are appended, read in order by cursors, and cut back to a saved position; there is no access
// by index.
class MarkList {
public:
    using const_iterator = detail::RecordCursor<MarkList, Mark>;

    // Where the list ends now, to truncate to or to read from later.
    struct Position {
        size_t bytes = 0;
        size_t count = 0;
        Mark last{0, 0, MarkKind::paragraph_end, 0};  // the mark before it
    };

    void push_back(const Mark& m) {
        const uint64_t distance = m.offset - last_.offset;  // modulo 2^64
        if (m.value == 0 && m.depth == 0 && distance < kShortDistances) {
            bytes_.push_back(uint8_t(distance * kKinds + uint8_t(m.kind)));
        } else {
            uint8_t* const start = bytes_.room(kMaxRecord);
            uint8_t* p = start + 1;
            uint8_t header = uint8_t(kLong | (uint8_t(m.kind) & kKindBits));
            if (distance != 0) {
                header |= kHasDelta;
                p = detail::putVarint(p, detail::zigzag(distance));
            }
            if (m.value != 0) {
                header |= kHasValue;
                p = detail::putVarint(p, m.value);
            }
            if (m.depth != 0) {
                header |= kHasDepth;
                p = detail::putVarint(p, m.depth);
            }
            *start = header;
            bytes_.setSize(size_t(p - bytes_.data()));
        }
        ++count_;
        last_ = m;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Mark& back() const { return last_; }  // only when not empty
    void clear();
    void reserve(size_t bytes) { bytes_.reserve(bytes); }

    const_iterator begin() const { return const_iterator(bytes_.data(), end_(), Mark{}); }
    const_iterator end() const { return const_iterator(end_(), end_(), Mark{}); }

    Position position() const { return Position{bytes_.size(), count_, last_}; }
    // The marks from a position taken earlier (and not truncated away since) to the end.
    const_iterator from(const Position& at) const {
        return const_iterator(bytes_.data() + at.bytes, end_(), at.last);
    }
    // Drops every mark added since the position was taken.
    void truncate(const Position& at);

private:
    friend const_iterator;  // reads the records with decode()
    // MarkKind's values, with room to spare: a power of two makes the short record's two
    // parts a mask and a shift to read.
    static constexpr uint8_t kKinds = 16;
    static constexpr uint64_t kShortDistances = 8;
    static_assert(uint8_t(MarkKind::story) < kKinds);
    static_assert(kShortDistances * kKinds <= 0x80);
    static constexpr uint8_t kLong = 0x80;
    static constexpr uint8_t kKindBits = 0x0F;
    static constexpr uint8_t kHasValue = 0x10;
    static constexpr uint8_t kHasDepth = 0x20;
    static constexpr uint8_t kHasDelta = 0x40;
    static constexpr size_t kMaxRecord = 1 + detail::kMaxVarint64 + 5 + 3;

    // Reads the record at p into m, whose offset is the previous mark's; returns the next one.
    static const uint8_t* decode(const uint8_t* p, Mark& m) {
        const uint8_t header = *p++;
        if (!(header & kLong)) {
            m.kind = MarkKind(header % kKinds);
            m.offset += header / kKinds;
            m.value = 0;
            m.depth = 0;
            return p;
        }
        m.kind = MarkKind(header & kKindBits);
        uint64_t v = 0;
        if (header & kHasDelta) {
            p = detail::getVarint(p, v);
            m.offset += detail::unzigzag(v);
        }
        v = 0;
        if (header & kHasValue) p = detail::getVarint(p, v);
        m.value = uint32_t(v);
        v = 0;
        if (header & kHasDepth) p = detail::getVarint(p, v);
        m.depth = uint16_t(v);
        return p;
    }
    const uint8_t* end_() const { return bytes_.data() + bytes_.size(); }

    detail::ByteBuffer bytes_;
    size_t count_ = 0;
    Mark last_{0, 0, MarkKind::paragraph_end, 0};
};

// The runs as a stream of records of two or three varints: the start's distance from the
// previous run's, the code page when it is not 0, and the format. The first and the last each
// hold, as twice their value plus one, whether there is a code page, so that a record is read
// from either end. Starts never decrease. Both ends of every varint can be told, so the last run
// can be dropped again (a reader does, when a run got no text).
class RunList {
public:
    using const_iterator = detail::RecordCursor<RunList, Run>;

    // `run.start` is at least back().start.
    void push_back(const Run& run) {
        uint8_t* const start = bytes_.room(detail::kMaxVarint64 + 15);
        const uint64_t coded = run.codepage != 0;
        any_codepage_ = any_codepage_ || coded;
        uint8_t* p = detail::putVarint(start, run.start - last_.start);
        p = detail::putVarint(p, uint64_t(run.format) << 1 | coded);
        if (coded) [[unlikely]] {
            p = detail::putVarint(p, uint32_t(run.codepage));
            p = detail::putVarint(p, uint64_t(run.format) << 1 | coded);
        }
        bytes_.setSize(size_t(p - bytes_.data()));
        ++count_;
        last_ = run;
    }
    void pop_back();  // only when not empty
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Run& back() const { return last_; }  // only when not empty
    // True when some run since clear() had a code page (it may have been dropped since).
    bool anyCodePage() const { return any_codepage_; }
    // The runs that hold text from `offset` on, in order, read back from the end: what they
    // cost is theirs alone, not that of the runs before.
    std::vector<Run> from(uint64_t offset) const;
    void clear();
    void reserve(size_t bytes) { bytes_.reserve(bytes); }

    const_iterator begin() const { return const_iterator(bytes_.data(), end_(), Run{}); }
    const_iterator end() const { return const_iterator(end_(), end_(), Run{}); }

private:
    friend const_iterator;  // reads the records with decode()
    static const uint8_t* decode(const uint8_t* p, Run& run) {
        uint64_t v;
        p = detail::getVarint(p, v);
        run.start += v;
        p = detail::getVarint(p, v);
        run.format = uint32_t(v >> 1);
        run.codepage = 0;
        if (v & 1) [[unlikely]] {
            p = detail::getVarint(p, v);
            run.codepage = int32_t(v);
            p = detail::getVarint(p, v);
        }
        return p;
    }
    const uint8_t* end_() const { return bytes_.data() + bytes_.size(); }
    size_t recordBefore(size_t end) const;  // where the record that ends at `end` begins

    detail::ByteBuffer bytes_;
    size_t count_ = 0;
    Run last_{0, 0};
    bool any_codepage_ = false;
};

// The pictures in one byte stream, each its control words' length and bytes, then its data's
// length and bytes: a picture costs its bytes and a few more, not two strings. Every 16th
// picture's place is kept, so finding one by index reads at most 15 others' lengths.
class PictureList {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Picture operator[](size_t index) const;  // index < size()
    void push_back(std::string_view properties, std::string_view data);
    void clear();

    // A picture read piece by piece, its data first: open() starts it (none may be open) and
    // returns the index it will have, appendData() adds to its data, close() adds it with its
    // control words, discard() drops it.
    uint32_t open();
    bool isOpen() const { return open_at_ != kNotOpen; }
    void appendData(std::string_view bytes);
    size_t openDataSize() const { return bytes_.size() - open_at_; }
    void close(std::string_view properties);
    void discard();

private:
    static constexpr size_t kNotOpen = size_t(-1);
    static constexpr size_t kEvery = 16;

    detail::ByteBuffer bytes_;
    std::vector<uint64_t> places_;  // where pictures 0, 16, 32... begin in bytes_
    size_t count_ = 0;
    size_t open_at_ = kNotOpen;  // where the open picture's data begins
};

class Document {
public:
    Document();

    // Text and structure, in document order.
    std::string text;  // UTF-8, or a code page's bytes where a run says so
    RunList runs;
    MarkList marks;

    // Formats of the runs and paragraphs; formats are interned, so an index names one format.
    std::vector<CharFormat> char_formats;
    std::vector<ParaFormat> para_formats;
    uint32_t final_para_format = 0;  // the last paragraph, which ends at the end of the text

    std::vector<Font> fonts;
    std::vector<RowDefinition> rows;
    PictureList pictures;

    // Headers, footers, notes, annotations and text boxes; their text is in `text`, between
    // their story marks.
    std::vector<Story> stories;
    NoteNumbering note_numbering;

    // List definitions (\listtable, \listoverridetable) as the RTF that declared them, so that
    // list numbering survives a round trip. Empty when the document has no lists. Their \fN
    // words name fonts by index into `fonts`, not by the numbers of the document read, and
    // their colour words (\cfN...) colours by value: 0 automatic, else 0xRRGGBB + 1.
    std::string list_table;
    std::string list_override_table;

    // The document's information ({\info ...}: title, subject, author, keywords, comments, dates
    // and counts) as the group the document gave, 7-bit clean, its characters as \uN; empty
    // when it gave none.
    std::string info;

    // Numbering of the older kind, each a {\pn ...} group as the document gave it (fonts by
    // model index, as in the list tables), for the paragraphs that name it.
    std::vector<std::string> old_numberings;

    // Positioned frames (\absw, \posx, \phpg, \wraparound...), each the control words that
    // place a paragraph's frame, as the document gave them, for the paragraphs that name it.
    std::vector<std::string> frames;

    // The looks of the numbers that list_number marks stand for.
    std::vector<NumberFormat> number_formats;

    // True when the content came with formatting of its own (RTF); plain text carries the
    // editor's default format instead.
    bool formatted = false;

    void clear();

    uint32_t internCharFormat(const CharFormat& format);
    uint32_t internParaFormat(const ParaFormat& format);
    uint32_t internFont(const Font& font);
    // The index of a format already interned, or kNotInterned.
    static constexpr uint32_t kNotInterned = 0xFFFFFFFFu;
    uint32_t findCharFormat(const CharFormat& format) const;
    uint32_t findParaFormat(const ParaFormat& format) const;

    // Appends text in the given format; consecutive text in one format shares a run. The
    // common case, more text in the last run's format, is in line: readers call this for every
    // character they decode.
    void append(std::string_view utf8, uint32_t format) {
        if (!runs.empty() && runs.back().format == format) {
            if (runs.back().codepage == 0) [[likely]]
                text.append(utf8);
            else
                appendToCodePageRun(utf8);
            return;
        }
        appendInNewRun(utf8, format, 0);
    }
    // The same for ASCII, which a run of any code page holds as it is.
    void appendAscii(std::string_view ascii, uint32_t format) {
        if (!runs.empty() && runs.back().format == format) {
            text.append(ascii);
            return;
        }
        appendInNewRun(ascii, format, 0);
    }
    // The same for bytes of a code page (Run::codepage, not 0).
    void appendInCodePage(std::string_view bytes, uint32_t format, int32_t codepage) {
        if (!runs.empty() && runs.back().format == format && runs.back().codepage == codepage) {
            text.append(bytes);
            return;
        }
        appendInNewRun(bytes, format, codepage);
    }
    // The text from `begin` to `end` in UTF-8, whatever its runs hold. Reads back the runs
    // from the end of the text to `begin`, so it is meant for text near the end.
    std::string utf8Text(uint64_t begin, uint64_t end) const;
    void addMark(MarkKind kind, uint32_t value = 0, uint16_t depth = 0) {
        marks.push_back(Mark{text.size(), value, kind, depth});
    }

    // The format the editor gives text without formatting of its own, and its font.
    static CharFormat defaultCharFormat(Document& document);
    static Font defaultFont() { return Font{"MS Sans Serif", 1, 0, 2, 0}; }

private:
    void appendInNewRun(std::string_view bytes, uint32_t format, int32_t codepage);
    void appendToCodePageRun(std::string_view utf8);  // its characters from 0x80 up escaped

    std::vector<uint32_t> char_index_;  // open-addressed hash tables over the interned formats
    std::vector<uint32_t> para_index_;
    std::vector<uint32_t> font_index_;
};

}  // namespace scribolt
