// The RTF reader's context: one object per load, as md4c keeps its parser's, whose methods live
// in the files named beside each part below. The flow, and each file's job:
//
//   bytes --rtf_lexer.h--> tokens --rtf_reader.cpp--> control words, \'hh, text, braces
//     rtf_reader.cpp     the entry; strings of control words (with the replay of rtf_replay.h),
//                        symbols and escapes; destinations that are skipped unread
//     rtf_destinations.cpp  the dispatch of a control word to its family, and the destinations
//     rtf_body.cpp       the main loop, groups, text through code pages into the model, encoding
//     rtf_formats.cpp    character and paragraph formatting, fonts, tab stops
//     rtf_tables.cpp     paragraph ends, cells and rows, row definitions
//     rtf_header_tables.cpp  the font and colour tables, the list tables' references
//     rtf_fields.cpp, rtf_notes.cpp, rtf_pictures.cpp, rtf_lists.cpp  one construct each
//   model (scribolt/document.h) --> rtf_writer.cpp, text_writer.cpp (with number_speller.h)
//
// Nothing here recurses on the input: groups push and pop states in a vector, destinations that
// are never shown are skipped by a scanner that only counts braces, and groups nested deeper
// than the kept depth share the deepest state.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "control_words.h"
#include "input_buffer.h"
#include "reader_limits.h"
#include "rtf_lexer.h"
#include "rtf_list_tables.h"
#include "rtf_replay.h"
#include "scribolt/codepage.h"
#include "scribolt/reader.h"
#include "table_shape.h"

namespace scribolt::detail {

// What the bytes of a group are, apart from body text.
// A shape or drawing object keeps its control words and property groups for its text box.
// The destinations that keep their control words come last.
enum class Dest : uint8_t { text, font_table, color_table, unicode_pair, picture, shape };

// Destinations whose control words are kept as they are read; one comparison, as every word
// that changes nothing asks.
constexpr bool keepsWords(Dest d) { return d >= Dest::picture; }

// What closing a group finishes.
enum class GroupEnd : uint8_t { none, field, picture, list_text, story };

struct ParaState {
    // What makes the paragraph's format, first and with no padding between: two paragraphs
    // have the same format when these bytes are the same.
    int32_t left = 0, right = 0, first = 0, before = 0, after = 0;
    int32_t list_override = 0, list_level = 0, table_depth = 0;
    // The same as ParaFormat::old_numbering and ParaFormat::frame; their limits keep them short.
    uint16_t old_numbering_group = 0;
    uint16_t frame = 0;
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
    static_assert(limits::kMaxNumberingGroups <= 0xFFFF && limits::kMaxFrames <= 0xFFFF);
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
    uint32_t end_value = 0;  // the picture being read, or the story, for their group's end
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

inline bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Table geometry and borders: kept verbatim in the row's definition. Nearly every unknown word
// passes through here, so the first letter decides before any comparison.
inline bool isRowProperty(std::string_view name) {
    if (name.size() < 2) return false;
    switch (name[0]) {
    case 't': return name[1] == 'r' || name[1] == 's' || startsWith(name, "tbl");
    case 'c': return name[1] == 'l' || name == "cellx";
    case 'i': return name == "irow" || name == "irowband";
    case 'l': return name == "lastrow";
    default: return false;
    }
}

class RtfReader {
public:
    RtfReader(InputBuffer& input, Document& document, const RtfReadOptions& options)
        : in_(input), doc_(document) {
        replay_known_strings_ = options.replay_known_strings;
        if (replay_known_strings_) known_strings_.open(in_.sizeHint());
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
    void wordChain();
    // Acts on the first `count` words of a known string, as controlWord() would on each.
    void replay(const KnownChain& known, size_t count);
    // Whether a known string may be replayed here: in body text, with nothing to skip and no
    // \* before it.
    bool canReplay() const {
        return !ignorable_ && skip_ == 0 && stack_.back().dest == Dest::text;
    }
    bool replay_known_strings_ = true;
    KnownStrings known_strings_;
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
    // The dispatch by family: each family's words are acted on in the file that owns its state.
    // Words that decide what the rest of the group is, before anything else (rtf_destinations.cpp).
    bool wordBeforeDestination(const ControlWord& word, std::string_view name, bool has_param,
                               int32_t param, bool ignorable);
    void wordInDestination(State& s, const ControlWord& word, std::string_view name,
                           bool has_param, int32_t param, bool ignorable);
    void destinationWord(State& s, const ControlWord& word);
    void characterWord(State& s, const ControlWord& word, bool has_param, int32_t param);
    void paragraphWord(State& s, const ControlWord& word, int32_t param);
    void structureWord(State& s, const ControlWord& word);
    void noteWord(State& s, const ControlWord& word, bool has_param, int32_t param);
    void documentWord(State& s, const ControlWord& word, bool has_param, int32_t param);
    void openGroup();
    void closeGroup();
    // A capture that grows past `limit` bytes is given up: it is left empty. With `text_box`,
    // stops before a text box's group ({\shptxt, {\dptxbxtext) in the group itself, which it
    // then leaves open, and says so.
    void skipRestOfGroup(std::string* capture, bool* endnote = nullptr,
                         size_t limit = std::string::npos, bool* text_box = nullptr);
    // Whether the group at `brace` is a text box, or a shape of a group of shapes.
    bool textBoxAt(const uint8_t* brace);
    bool shapeAt();  // whether a shape's group begins at the next byte
    void skipBinary(int64_t count, bool into_picture = false);

    // Text.
    void textRun(const uint8_t* begin, const uint8_t* end);
    void textByte(uint8_t b);
    const uint8_t* pictureData(const uint8_t* p, const uint8_t* end);
    // A byte of text in the group's code page; `raw` when it came as itself, not as \'hh.
    void decodeByte(uint8_t b, bool raw = false);
    void emitChar(char32_t c);
    void emitNamedControl(char32_t c);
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
    void syncFormat();
    // Characters half read (a lead byte, a UTF-8 sequence, a high surrogate) shown as they
    // stand, before structure or a list's text: seldom any, so the test is in line.
    void flushPending() {
        if (lead_byte_ >= 0 || utf8_need_ > 0 || high_surrogate_ != 0) [[unlikely]]
            flushHalfRead();
    }
    void flushHalfRead();
    // Work that waits for the next text or structure: a high surrogate that needs its low half,
    // a footnote mark that needs to know whether it marks a footnote or an endnote.
    void resolvePending();
    void emitInFormat(const std::string& text, const CharFormat& format);
    // A list item's number: a list_number mark when its look can be kept, else its text.
    void emitNumber(const NumberParts& number, const CharFormat& format);
    // A note's mark in the text, in `format` (a \chftn's, or superscript).
    void footnote(bool endnote);
    void footnote(bool endnote, const CharFormat& format);
    std::string noteNumber(bool endnote, uint32_t counted) const;
    void ownNoteMark();
    void restartNotes();

    // Structure.
    // Structure belongs to the text around a field or to its result: in a field before its
    // \fldrslt (the instruction's part of the model) it has no place.
    bool structureAllowed() const {
        return !stack_.back().in_instruction && stack_.back().dest == Dest::text &&
               (field_separated_.empty() || field_separated_.back());
    }
    // The format of the paragraph that ends; in line when it is the last one's.
    uint32_t paragraphFormat() {
        if (list_paragraph_end_ && (list_text_open_ || !inListDecided())) [[unlikely]]
            return listedParagraphFormat();
        if (have_para_ && top().para.sameParagraph(last_para_)) return last_para_id_;
        return newParagraphFormat();
    }
    // The same for a paragraph whose number was decided, or whose list text is open: the list
    // text ends with it, and its \ls, \ilvl and \pn are those its number was decided by.
    uint32_t listedParagraphFormat();
    // Whether the paragraph's \ls, \ilvl and \pn are still those its number was decided by.
    bool inListDecided() const {
        const ParaState& p = stack_.back().para;
        return !para_list_.fixed ||
               (p.list_override == para_list_.override && p.list_level == para_list_.level &&
                p.old_numbering_group == para_list_.old_group);
    }
    // Whether a paragraph's end may have list work (listedParagraphFormat()) to do.
    void updateListParagraphEnd() { list_paragraph_end_ = para_list_.fixed || list_text_open_; }
    // Whether the current paragraph has text or structure yet, its own list text aside.
    bool paragraphHasContent() const {
        if (list_text_at_.valid && list_text_at_.ended && list_text_at_.marks.count >= last_end_.count)
            return doc_.text.size() > list_text_at_.end_text ||
                   doc_.marks.size() > list_text_at_.end_marks.count || number_since_end_;
        return doc_.text.size() > last_end_.offset || doc_.marks.size() > last_end_.count ||
               number_since_end_;
    }
    // From the first list table or numbering group on, paragraphs take numbers.
    void startLists();
    uint32_t newParagraphFormat();
    // The format of the paragraph that a \cell ends: in a table, whether or not it said \intbl.
    uint32_t cellParagraphFormat() {
        const ParaState& p = top().para;
        if (p.in_table || p.table_depth > 0) [[likely]]
            return paragraphFormat();
        return outOfTableCellFormat();
    }
    uint32_t outOfTableCellFormat();
    bool finalParagraphHasText() const {
        return doc_.text.size() > last_end_.offset || number_since_end_;
    }
    static constexpr bool endsParagraphOrRow(MarkKind kind) {
        return kind == MarkKind::paragraph_end || kind == MarkKind::section_break ||
               kind == MarkKind::cell_end || kind == MarkKind::row_end;
    }
    void findLastEnd();
    // A mark that ends no paragraph: a line's or a page's break, a field's parts, a picture.
    void mark(MarkKind kind, uint32_t value = 0) {
        if (pending_) resolvePending();
        flushPending();
        doc_.addMark(kind, value, 0);
    }
    // A mark that ends a paragraph (a section's last one too), a cell or a row. In the body, the
    // tables' shape follows it. In line where it is written (a few places, one of them the
    // commonest word): what the kind decides is decided there, not on every mark.
    template <MarkKind kind>
    [[gnu::always_inline]] void markEnd(uint32_t value, uint16_t depth = 0);
    void startParagraph();
    uint16_t tableDepth() const {
        const ParaState& p = stack_.back().para;
        return uint16_t(std::clamp<int32_t>(p.table_depth, 1, limits::kMaxTableDepth));
    }

    // Tables.
    void addRowProperty(const State& s, std::string_view name, bool has_param, int32_t param);
    // Adds a property as `written` (its backslash, name and number) to the row being defined.
    void appendRowProperty(const State& s, std::string_view name, std::string_view written);
    // The definition of the row that ends, as it stands in row_definitions_; in line when the
    // row's cells can use all of it, as nearly always.
    std::string_view rowDefinitionFor(int which);
    void finishTables();  // at the end of the input
    // Whether the rows followed close where the text (the body's, or a story's) ends now, its
    // last paragraph in `final_format`.
    bool tablesCloseHere(uint32_t final_format) const {
        const bool content = finalParagraphHasText() || doc_.marks.size() > last_end_.count;
        return table_shape_.closed(doc_.para_formats[final_format].table_depth, content);
    }
    struct LastRow {
        bool valid = false;
        std::string definition;  // as the input gave it
        uint32_t cells = 0;      // the most cells of the rows that took it
        uint32_t row = 0;
    };
    LastRow last_row_[2];  // [0] outer rows, [1] nested rows
    // The tables' shape so far; when the input broke it, the marks are rewritten at the end.
    // Followed from the first table word or paragraph in a table on: until then every
    // paragraph is at depth 0, which keeps the shape.
    TableShape table_shape_;
    bool tables_seen_ = false;
    bool tables_broken_ = false;
    bool row_defined_ = false;  // a \trowd since the last outer row's end

    // Formatting.
    [[gnu::always_inline]] void selectFont(State& state, int32_t number) {
        state.rtf_font = number;
        resolveFont(state);
    }
    // In line for a font number resolved before, as nearly all are.
    [[gnu::always_inline]] void resolveFont(State& state);
    void resolveNewFont(State& state);
    void fontsChanged() {
        ++font_generation_;
        resolved_.fill({});
        resolveFont(top());
    }
    void resetCharFormat(State& state);
    void addTabStop(int32_t position, TabKind kind);
    // Adds a positioned frame's word to the paragraph's frame.
    void frameWord(ParaState& para, std::string_view name, bool has_param, int32_t param);

    // Tables of the header (rtf_header_tables.cpp).
    void openHeaderTable(State& s, Op op);
    void fontTableWord(const ControlWord& word, bool has_param, int32_t param);
    void colorTableWord(const ControlWord& word, int32_t param);
    void finishFontEntry();
    void finishColor();
    // What closing a group of a header table finishes.
    void headerTableClosed(Dest dest, GroupEnd end);
    // The list tables name fonts and colours by the document's numbers; the model by its own.
    void renumberListTables();

    // Fields (rtf_fields.cpp).
    void fieldWord(State& s, const ControlWord& word);
    void closeField();
    void formFieldGroup();

    // Notes (rtf_notes.cpp).
    void footnoteGroup();
    // \ftnalt: the note whose group this is is an endnote.
    void noteKind();

    // Stories (rtf_stories.cpp). Each one's text goes in the text where the document has it,
    // between its story marks; what the text around it had going waits on a stack until the
    // story ends. A story is opened only where storyAllowed().
    bool storyAllowed() const {
        return structureAllowed() && overflow_depth_ == 0 && !stack_.back().in_list_text &&
               stack_.back().end == GroupEnd::none && doc_.stories.size() < limits::kMaxStories;
    }
    void openStory(StoryKind kind, std::string properties);
    // Makes the group on top the story's that openStory() opened last: it ends with it.
    void storyGroup();
    // Ends the story on top, whose group had `closing` as its paragraph's properties.
    void closeStory(const ParaState& closing);
    // The words of stories, shapes and frames that decide what their group is, or are kept by
    // name; true when done with.
    bool storyWordBeforeDestination(const ControlWord& word, std::string_view name,
                                    bool has_param, int32_t param, bool ignorable);
    // \shp, \shpinst, \do, and \shptxt or \dptxbxtext outside a shape, in body text.
    void shapeDestinationWord(State& s, const ControlWord& word);
    // A word in a shape's or drawing object's properties.
    void shapeWord(const ControlWord& word, std::string_view name, bool has_param, int32_t param);
    // A shape's or drawing object's text box, from the properties read so far.
    void openTextBox(StoryKind kind);
    // A shape passed over whose properties hold its text (gtextUNICODE): the text as a story.
    void shapeText(std::string_view properties);
    // The text of a property's value, RTF as the shape's groups write it, into the story.
    void shapeTextValue(std::string_view value);
    // Reads an annotation's group ({\*\atnid ...}) into what the annotation keeps.
    void annotationPart(AnnotationPart part);
    void watchShapes() { shape_watch_ = std::max({shape_level_, shape_group_, shape_with_text_}); }
    void shapeGroupsClosed();

    // Pictures (rtf_pictures.cpp).
    void openPicture(State& s);
    void attachmentGroup();
    void pictureWord(const ControlWord& word, std::string_view name, bool has_param, int32_t param,
                     bool ignorable);
    void closePicture(uint32_t picture);

    // Lists (rtf_lists.cpp).
    void oldNumberingGroup(const State& s);
    void listTableGroup(Op op);
    // rtf_header_tables.cpp: the document's information, kept whole.
    void infoGroup();
    void openListText(State& s);
    void closeListText();
    // A paragraph's end inside its list text ends the list text: what the group holds after it
    // is the next paragraph's content.
    void endListTextAtParagraphEnd();

    // The end of the read: closes what is open and puts the last paragraph's format.
    void finishRead();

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
    uint32_t internCharFormat(const CharFormat& f);
    uint32_t internCached(const CharFormat& f);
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
    int32_t last_para_depth_ = 0;  // its table depth
    bool have_para_ = false;

    // Fields and tables.
    std::vector<bool> field_separated_;  // one entry per open field
    size_t open_instructions_ = 0;       // the open fields that have not reached their result
    struct OpenField {
        size_t instruction = 0;             // where its instruction begins in the text
        size_t result = std::string::npos;  // where its result begins, once it has one
        CharFormat format;             // the format in effect where it began
        MarkList::Position separator;  // the marks before its result's, once it has one
        bool separator_kept = false;   // and no marks before it have been dropped since
        // The instructions of fields that ended inside its instruction. What it computes leaves
        // them out and sees their results only, so fields nested in instructions cost their
        // text once, not twice for every level.
        std::vector<std::pair<size_t, size_t>> inner;
        std::string form_text;  // what a form field shows without a result
    };
    std::vector<OpenField> field_text_;
    std::string fieldWithoutResult(std::string_view instruction) const;
    std::string row_definitions_[2];     // [0] outer rows, [1] nested rows
    size_t row_segment_start_[2] = {0, 0};  // where the current cell's properties begin
    uint32_t row_cells_[2] = {0, 0};        // cells ended since the last row
    // row_cells_[1] counts the cells of the nested row open at nested_depth_; the rows open
    // at the nested depths around it keep theirs in nested_cells_ (0 for the deeper ones).
    uint16_t nested_depth_ = 2;
    std::array<uint32_t, limits::kMaxTableDepth + 1> nested_cells_{};
    // The count of cells ended in the nested row open at `depth` (2 to kMaxTableDepth).
    uint32_t& nestedCells(uint16_t depth) {
        if (depth != nested_depth_) [[unlikely]] {
            nested_cells_[nested_depth_] = row_cells_[1];
            // Out of a nested row: the rows deeper than `depth` left open end with it.
            for (uint16_t d = depth + 1; d <= nested_depth_; ++d) nested_cells_[d] = 0;
            row_cells_[1] = nested_cells_[depth];
            nested_depth_ = depth;
        }
        return row_cells_[1];
    }
    // An outer row's end ends every nested row in it.
    void endNestedRows() {
        if (nested_depth_ != 2) [[unlikely]] {
            std::fill(nested_cells_.begin(), nested_cells_.end(), 0);
            nested_depth_ = 2;
        }
        row_cells_[1] = 0;
    }
    uint32_t cellx_count_[2] = {0, 0};      // cell boundaries read since the last \trowd
    std::unordered_map<std::string, uint32_t> row_index_;  // the document's rows, interned
    // Footnotes and endnotes: counters, numbering formats (\ftnnN, \aftnnN) and a \chftn
    // waiting for the \footnote group after it.
    uint32_t footnotes_ = 0, endnotes_ = 0;
    int32_t footnote_start_ = 1, endnote_start_ = 1;
    int32_t footnote_style_ = 0, endnote_style_ = 2;  // list number styles: arabic, lower roman
    // Where their numbers start again: [0] footnotes, [1] endnotes; the document's rule and the
    // current section's, and whether a section or a page has begun since the last note.
    NoteRestart note_restart_[2] = {NoteRestart::continuous, NoteRestart::continuous};
    NoteRestart section_note_restart_[2] = {NoteRestart::inherit, NoteRestart::inherit};
    bool section_new_page_ = true;  // a section starts on a new page unless \sbk says otherwise
    bool section_began_ = false, page_began_ = false;
    bool pending_note_mark_ = false;
    bool pending_own_mark_ = false;  // the \chftn pending was in a note's text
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
    // The list and level in effect at the current paragraph's first content, which decided its
    // number: the paragraph's format keeps them whatever \ls or \ilvl come later in it.
    struct {
        int32_t override = 0, level = 0;
        uint32_t old_group = 0;  // the \pn group, as ParaState::old_numbering_group
        bool fixed = false;  // set: the paragraph's first content has come
    } para_list_;
    // A paragraph named a list override: list tables that come later are not the ones it was
    // numbered (or left unnumbered) by, and are passed over.
    bool lists_named_ = false;
    std::vector<OldStyleNumbering> old_numberings_;
    std::unordered_map<std::string, uint32_t> old_numbering_groups_;  // group -> model number
    int64_t old_number_ = 0;     // the last number given by a \pn
    int32_t old_level_ = -1;     // its level; -1 when the paragraph before had no \pn
    struct {
        bool valid = false;
        size_t text = 0;
        MarkList::Position marks;
        MarkList::Position end_marks;  // the marks up to its end, once it has ended
        size_t end_text = 0;           // the text up to its end, the same
        bool ended = false;
    } list_text_at_;  // where the current paragraph's \listtext began in the model
    bool list_text_open_ = false;  // a list text's begin mark awaits its end
    bool list_paragraph_end_ = false;  // updateListParagraphEnd()

    // Frames: Document::frames, interned.
    std::unordered_map<std::string, uint32_t> frame_index_;

    // Stories open now, innermost last, each with what the text around it had going.
    struct OpenStory {
        uint32_t index = 0;
        uint64_t text_start = 0;
        size_t marks_start = 0;
        size_t level = 0;  // the stack's size with the story's group on top
        bool note = false;
        CharFormat mark_format;  // a note's mark's
        decltype(last_end_) last_end;
        bool pending = false, para_start = false, para_numbered = false, number_since_end = false;
        bool pending_note_mark = false;
        bool pending_own_mark = false;
        int lead_byte = -1;
        bool lead_raw = false, lead_came_raw = false;
        const CodePage* lead_codepage = nullptr;
        uint8_t utf8_bytes[4] = {};
        int utf8_have = 0, utf8_need = 0;
        char16_t high_surrogate = 0;
        decltype(list_text_at_) list_text_at;
        decltype(para_list_) para_list;
        bool list_text_open = false;
        std::vector<bool> field_separated;
        std::vector<OpenField> field_text;
        size_t open_instructions = 0;
        std::string row_definitions[2];
        size_t row_segment_start[2] = {0, 0};
        uint32_t row_cells[2] = {0, 0};
        uint16_t nested_depth = 2;
        std::array<uint32_t, limits::kMaxTableDepth + 1> nested_cells{};
        TableShape table_shape;
        uint32_t footnotes = 0, endnotes = 0, pages = 0;
    };
    std::vector<OpenStory> open_stories_;
    ParaState closing_para_;  // the paragraph properties of the story's group that closes
    static constexpr uint32_t kNoStory = 0xFFFFFFFFu;
    // The shape being read: its properties until its text box opens, then the text box's
    // story, which takes the properties that follow; the stack's size at its \shpinst or \do
    // and at the \shp around it, and the \shp whose text box was read (its \shprslt skipped).
    std::string shape_properties_;
    uint32_t shape_story_ = kNoStory;
    size_t shape_level_ = 0;
    size_t shape_group_ = 0;
    size_t shape_with_text_ = 0;
    size_t shape_watch_ = 0;  // the largest of the three: a group's close below it ends one
    // An annotation's initials and author, which come before it.
    std::string annotation_initials_;
    std::string annotation_author_;
};

// The class's functions that are in line where they are called.
inline void RtfReader::syncFormat() {
    current_format_ = top().format;
    // An instruction's text is kept in the format in effect where its field began: what
    // formatting its words carry shows nowhere, and writers write it without any.
    if (open_instructions_ > 0) [[unlikely]]
        current_format_ = field_text_.back().format;
    current_format_id_ = internCached(current_format_);
    have_format_ = true;
}

template <MarkKind kind>
[[gnu::always_inline]] inline void RtfReader::markEnd(uint32_t value, uint16_t depth) {
    static_assert(endsParagraphOrRow(kind));
    // A row's end is no paragraph's content: the next paragraph's number waits for it.
    // A section break that ends a paragraph with nothing in it yet (`\par\sect`, as most
    // writers end a section) ends no list item: that empty paragraph shows no number and
    // takes none from the list.
    if (kind != MarkKind::row_end && pending_) {
        if (kind == MarkKind::section_break) para_start_ = false;
        resolvePending();
    }
    flushPending();
    // Whether anything came since the last end: a row's end needs none to keep the shape.
    const bool content = kind == MarkKind::row_end && (doc_.text.size() > last_end_.offset ||
                                                       doc_.marks.size() > last_end_.count);
    doc_.addMark(kind, value, depth);
    // A cell's or a row's end is a table word's: from the first one on, the shape is followed.
    constexpr bool table_mark = kind == MarkKind::cell_end || kind == MarkKind::row_end;
    if (table_mark) tables_seen_ = true;
    if (table_mark || tables_seen_) [[unlikely]] {
        bool ok;
        if constexpr (kind == MarkKind::row_end) {
            ok = table_shape_.endRow(depth, content);
        } else {
            // The format is nearly always the one just made.
            const int32_t format_depth = value == last_para_id_
                                             ? last_para_depth_
                                             : doc_.para_formats[value].table_depth;
            ok = table_shape_.endParagraph(kind == MarkKind::cell_end, format_depth, depth);
        }
        if (!ok) [[unlikely]]
            tables_broken_ = true;
    }
    last_end_ = {doc_.text.size(), doc_.marks.size()};
    number_since_end_ = false;
    if (have_list_tables_) {
        para_start_ = true;  // the next paragraph's number comes with its first content
        para_numbered_ = false;
        para_list_.fixed = false;
        updateListParagraphEnd();
        pending_ = true;
    }
}

inline std::string_view RtfReader::rowDefinitionFor(int which) {
    const std::string& def = row_definitions_[which];
    const size_t cells = row_cells_[which];
    row_cells_[which] = 0;
    return rowDefinitionKept(def, cells);
}

[[gnu::always_inline]] inline void RtfReader::resolveFont(State& state) {
    const ResolvedFont& known = resolved_[size_t(state.rtf_font) & (resolved_.size() - 1)];
    if (known.codepage && known.number == state.rtf_font) [[likely]] {
        state.font_generation = font_generation_;
        state.format.font = known.font;
        state.codepage = known.codepage;
        return;
    }
    resolveNewFont(state);
}

inline uint32_t RtfReader::internCharFormat(const CharFormat& f) {
    if (doc_.char_formats.size() >= limits::kMaxCharFormats) [[unlikely]] {
        if (uint32_t found = doc_.findCharFormat(f); found != Document::kNotInterned) return found;
        CharFormat kept;
        kept.font = f.font;
        kept.hidden = f.hidden;
        return doc_.internCharFormat(kept);
    }
    return doc_.internCharFormat(f);
}

inline uint32_t RtfReader::internCached(const CharFormat& f) {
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

}  // namespace scribolt::detail
