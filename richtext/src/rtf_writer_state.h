// The RTF writer's context: one object per document written, whose methods live in the files
// named beside each part below. The text is written in one pass over the marks; formats are
// written only where they change, so the output is small and predictable.
//
//   rtf_writer.cpp          the entry, the walk over the text and its marks, character formats,
//                           fields, list text, and the text itself escaped (also as a value)
//   rtf_writer_header.cpp   the font, colour and list tables, and how notes are numbered
//   rtf_writer_formats.cpp  paragraph formats: when a paragraph states them, tabs, frames
//   rtf_writer_tables.cpp   cells and rows, and the row definitions they need
//   rtf_writer_stories.cpp  headers, footers, notes, annotations, text boxes, shapes' text
//   rtf_writer_pictures.cpp pictures' data as hex
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "number_speller.h"
#include "output_buffer.h"
#include "scribolt/codepage.h"
#include "scribolt/document.h"
#include "scribolt/stream.h"

namespace scribolt::detail {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;

inline bool endsParagraph(MarkKind kind) {
    return kind == MarkKind::paragraph_end || kind == MarkKind::section_break ||
           kind == MarkKind::cell_end;
}

inline bool isNote(StoryKind kind) {
    return kind == StoryKind::footnote || kind == StoryKind::endnote;
}

class RtfWriter {
public:
    RtfWriter(const Document& document, Sink& sink)
        : doc_(document),
          out_(sink),
          numbers_(document),
          run_(document.runs.begin()),
          next_run_(run_),
          format_run_(run_),
          format_next_(run_) {
        if (next_run_ != doc_.runs.end()) ++next_run_;
        format_next_ = next_run_;
    }

    bool write() {
        collectTables();
        header();
        body();
        out_.put("}\n");
        return out_.flush();
    }

private:
    // A place in the marks that a lookahead has reached: the mark and its index.
    struct MarkCursor {
        MarkList::const_iterator at;
        size_t index = 0;
        void next() {
            ++at;
            ++index;
        }
    };

    struct Written {
        uint32_t char_format = kNone;
        uint32_t para_format = kNone;
        bool in_table = false;  // \intbl was written with the paragraph format
    };

    // rtf_writer_header.cpp: the tables before the text.
    void collectTables();
    void useOldNumberingFonts();
    [[gnu::always_inline]] inline uint32_t useColor(uint32_t color);
    std::string renumbered(std::string_view fragment);
    [[gnu::always_inline]] inline int64_t useFont(int64_t font);
    void header();
    void noteNumbering();
    void fontName(const Font& font);
    static int encodeIn(const CodePage& page, char32_t c);

    // rtf_writer.cpp: the walk, character formats, fields, list text and text.
    void body();
    void structure(const Mark& m);
    void fieldBegin(const Mark& m);
    void fieldSeparator(const Mark& m);
    void fieldEnd();
    void charFormat(uint32_t id);
    // The format of a group's content, before the group: the content takes it up. A raised
    // format is not written there, as it opens a group of its own.
    void formatBeforeGroup(uint32_t id);
    uint32_t formatAt(uint64_t offset);
    void listTextBegin(uint32_t format);
    void listTextEnd();
    // In line in the walk, as they were when it was one file: they run for every piece of text.
    [[gnu::always_inline]] inline void text(uint64_t begin, uint64_t end);
    void textInFormat(std::string_view s, uint32_t format, const CodePage* page);
    [[gnu::always_inline]] inline void escapedInFormat(std::string_view s, uint32_t format,
                                                       const CodePage* page);
    void shapeTextValue(const Mark& begin);
    void valueText(uint64_t begin, uint64_t end);
    [[gnu::always_inline]] inline void escaped(std::string_view s, int codepage,
                                               const CodePage* page);

    // rtf_writer_formats.cpp: paragraph formats.
    [[gnu::always_inline]] inline uint32_t upcomingParagraphFormat();
    void startParagraph();
    [[gnu::always_inline]] inline bool writtenAlike(uint32_t a, uint32_t b) const;
    void keepParagraphFormat();
    void paragraphFormat(const ParaFormat& f, bool in_table, bool unlisted);

    // rtf_writer_tables.cpp: cells and rows.
    void cellEnd(const Mark& m);
    void rowEnd(const Mark& m);

    // rtf_writer_stories.cpp: stories.
    void noteMark(uint32_t format);
    void storyBegin(const Mark& m);
    void storyEnd(const Mark& m);

    // rtf_writer_pictures.cpp
    void picture(const Picture& p);

    // Small and called everywhere: in line. The next outer row's end is defined below the
    // class, since a paragraph's start and a nested row's end both look for it.
    [[gnu::always_inline]] inline const MarkList::const_iterator& nextOuterRowEnd();
    void startParagraphIfNeeded() {
        if (at_paragraph_start_) startParagraph();
    }
    void byte(uint8_t b) {
        static const char kHex[] = "0123456789abcdef";
        char e[4] = {'\\', '\'', kHex[b >> 4], kHex[b & 15]};
        out_.put(std::string_view(e, 4));
    }
    void closeRaisedGroup() {
        if (!raised_group_) return;
        out_.put('}');
        written_ = raised_saved_;
        raised_group_ = false;
        need_space_ = false;
    }
    // The code page of a run's bytes, nullptr for UTF-8.
    const CodePage* pageOf(int32_t codepage) {
        if (codepage == 0) return nullptr;
        if (codepage != run_page_number_) {
            run_page_ = &CodePage::get(codepage);
            run_page_number_ = codepage;
        }
        return run_page_;
    }
    // Whether an ASCII byte in the current text's font reads as itself. Symbol fonts read
    // letters as other characters, so their ASCII goes as \uN too; in the Symbol font even
    // digits and signs do, since LibreOffice reads every byte of it as a symbol.
    bool asciiReadsAsItself(uint8_t b) const {
        if (!ascii_changes_) return true;
        if (ascii_changes_->number() == kSymbolCodePage) return b == ' ';
        return ascii_changes_->decode(b) == b;
    }
    void unicode(char32_t c) {
        // A space ends the number before the fallback: pandoc takes a '?' right after the
        // number for part of the control word and skips the character after it instead.
        // In one piece: text in a non-Latin script is all \uN.
        char word[12] = {'\\', 'u'};
        char* end = std::to_chars(word + 2, word + sizeof word - 2, int16_t(uint16_t(c))).ptr;
        *end++ = ' ';
        *end++ = '?';
        out_.put(std::string_view(word, size_t(end - word)));
        need_space_ = false;
    }
    void control(const char* word) {
        out_.put('\\');
        out_.put(word);
        need_space_ = true;
    }
    void control(const char* word, int64_t value) {
        out_.put('\\');
        out_.put(word);
        number(value);
        need_space_ = true;
    }
    void controlIf(const char* word, int64_t value) {
        if (value != 0) control(word, value);
    }
    void number(int64_t value) {
        // to_chars, not snprintf: every \uN of a text in a non-Latin script writes a number,
        // and snprintf's format parsing was a third of the time of such a save.
        char buffer[24];
        char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out_.put(std::string_view(buffer, size_t(end - buffer)));
    }
    void newline() {
        out_.put('\n');
        need_space_ = false;
    }

    const Document& doc_;
    detail::OutputBuffer out_;
    std::vector<uint32_t> font_numbers_;  // model font -> number in the written font table
    std::vector<uint32_t> used_fonts_;
    std::vector<int> font_codepages_;  // model font -> code page of its text, 0 when unused
    // model font -> its code page when that reads some printable ASCII as other characters
    std::vector<const CodePage*> font_ascii_changes_;
    const CodePage* ascii_changes_ = nullptr;  // the same for the text being written
    std::unordered_map<uint32_t, uint32_t> color_numbers_;
    std::vector<uint32_t> used_colors_;
    Written written_;
    Written started_;  // the format written with the current paragraph's start
    // In a written format's number: written without its list (\ls, \ilvl).
    static constexpr uint32_t kUnlisted = 0x80000000u;
    bool numbered_start_ = false;  // the paragraph starts with its number
    detail::NumberSpeller numbers_;
    Written raised_saved_;        // what closing the raised text's group returns to
    bool raised_group_ = false;   // the text written now is in a group for \super or \sub
    std::vector<Written> saved_;  // what the reader returns to when a written group closes
    enum class FieldPart : uint8_t { instruction, result, computed };
    std::vector<FieldPart> fields_;  // the open fields, each at the part written now
    size_t in_instruction_ = 0;      // open fields in their instruction
    size_t skipped_fields_ = 0;      // fields open in a computed result that is not written
    MarkCursor mark_, next_end_, next_row_end_;  // the current mark and two lookaheads
    RunList::const_iterator run_, next_run_;     // the run at the text written last, the next
    RunList::const_iterator format_run_, format_next_;  // formatAt()'s search
    bool at_paragraph_start_ = true;
    bool in_row_ = false;
    uint64_t pos_ = 0;  // the text written so far
    // The stories being written, innermost last, with what the text around them had written.
    struct OpenStory {
        Written written;
        Written started;
        Written raised_saved;
        bool raised_group;
        bool at_paragraph_start;
        bool in_row;
    };
    std::vector<OpenStory> stories_;
    const MarkList::const_iterator marks_end_ = doc_.marks.end();
    bool need_space_ = false;
    const CodePage* run_page_ = nullptr;  // pageOf()'s last answer, for run_page_number_
    int32_t run_page_number_ = 0;
};

// The next outer row's end at or after the current mark, or the marks' end. The search
// resumes where the last one stopped, so paragraphs marked as in a table that never ends
// cost one pass over the marks, not one each.
// Rows in stories inside are passed over, and a story's end ends the search in it.
[[gnu::always_inline]] inline const MarkList::const_iterator& RtfWriter::nextOuterRowEnd() {
    const auto end = doc_.marks.end();
    if (next_row_end_.index < mark_.index) next_row_end_ = mark_;
    size_t inner = 0;
    for (; next_row_end_.at != end; next_row_end_.next()) {
        const Mark& m = *next_row_end_.at;
        if (m.kind == MarkKind::story) {
            if (m.depth == kStoryBegins)
                ++inner;
            else if (inner > 0)
                --inner;
            else
                return marks_end_;
        } else if (inner == 0 && m.kind == MarkKind::row_end && m.depth <= 1) {
            break;
        }
    }
    return next_row_end_.at;
}

}  // namespace scribolt::detail
