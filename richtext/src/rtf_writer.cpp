// The model as RTF: one font table and one colour table of what the text uses, then the text
// with its formats, written only where they change, so the output is small and predictable.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "number_speller.h"
#include "output_buffer.h"
#include "rtf_fragment.h"
#include "rtf_text_run.h"
#include "scribolt/codepage.h"
#include "scribolt/writer.h"

namespace scribolt {
namespace {

using detail::isRtfTextByte;
using detail::Reference;
using detail::renumberReferences;
using detail::rtfTextRunEnd;

constexpr uint32_t kNone = 0xFFFFFFFFu;

bool endsParagraph(MarkKind kind) {
    return kind == MarkKind::paragraph_end || kind == MarkKind::section_break ||
           kind == MarkKind::cell_end;
}

bool isNote(StoryKind kind) { return kind == StoryKind::footnote || kind == StoryKind::endnote; }

// What opens and closes each kind of story's destination; text boxes and annotations add
// their kept groups between.
struct StoryDestination {
    const char* open;
    const char* close;
};
constexpr StoryDestination kStoryDestinations[] = {
    {"{\\header ", "}"},        {"{\\headerl ", "}"},      {"{\\headerr ", "}"},
    {"{\\headerf ", "}"},       {"{\\footer ", "}"},       {"{\\footerl ", "}"},
    {"{\\footerr ", "}"},       {"{\\footerf ", "}"},      {"{\\footnote ", "}"},
    {"{\\footnote\\ftnalt ", "}"}, {"{\\*\\annotation", "}"}, {"{\\*\\atrfstart ", ""},
    {"{\\*\\atrfend ", ""},      {"{\\shptxt ", "}}}"},     {"{\\dptxbxtext ", "}}"},
    {"{\\sp{\\sn gtextUNICODE}{\\sv ", "}}}}"},
};
static_assert(std::size(kStoryDestinations) == size_t(StoryKind::shape_text) + 1);

// Note number styles (as \levelnfc counts them) by the suffix of their \ftnn and \aftnn words.
struct NoteStyle {
    int32_t style;
    const char* suffix;
};
constexpr NoteStyle kNoteStyles[] = {{0, "ar"}, {1, "ruc"}, {2, "rlc"},
                                     {3, "auc"}, {4, "alc"}, {1000, "chi"}};

class RtfWriter {
public:
    RtfWriter(const Document& document, Sink& sink)
        : doc_(document), out_(sink), numbers_(document), run_(document.runs.begin()),
          next_run_(run_), format_run_(run_), format_next_(run_) {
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

    void collectTables() {
        font_numbers_.assign(doc_.fonts.size(), kNone);
        auto use = [this](uint32_t format) {
            if (format >= doc_.char_formats.size()) return;
            const CharFormat& f = doc_.char_formats[format];
            useFont(f.font);
            if (f.color != kAutomaticColor) useColor(f.color);
        };
        // Only runs with text: a run that holds none is never written, and its font and
        // colour would be in the tables and gone from them when the output is read again.
        const auto runs_end = doc_.runs.end();
        auto useRun = [&](RunList::const_iterator& run) {
            auto next = run;
            ++next;
            const uint64_t end = next != runs_end ? next->start : doc_.text.size();
            if (run->start < end) use(run->format);
            run = next;
        };
        if (doc_.number_formats.empty()) {
            for (auto run = doc_.runs.begin(); run != runs_end;) useRun(run);
        } else {
            // Numbers in the order they show among the runs, as if each were a run of its own:
            // a number comes before the text at its offset.
            auto run = doc_.runs.begin();
            for (const Mark& m : doc_.marks) {
                if (m.kind != MarkKind::list_number) continue;
                while (run != runs_end && run->start < m.offset) useRun(run);
                if (m.depth < doc_.number_formats.size())
                    use(doc_.number_formats[m.depth].format);
            }
            while (run != runs_end) useRun(run);
        }
        // Bullets and numbers of list levels name their own fonts.
        for (const std::string* table : {&doc_.list_table, &doc_.list_override_table})
            renumbered(*table);
        if (!doc_.old_numberings.empty()) useOldNumberingFonts();
        if (used_fonts_.empty() && !doc_.fonts.empty()) useFont(0);
        font_codepages_.resize(doc_.fonts.size());
        font_ascii_changes_.resize(doc_.fonts.size());
        for (uint32_t font : used_fonts_) {
            const Font& f = doc_.fonts[font];
            // A font of the default charset would read the output's \ansicpg, but LibreOffice
            // reads its bytes as no code page at all: its characters go as \uN.
            font_codepages_[font] = codePageForFont(f.name, f.charset, f.codepage);
            if (font_codepages_[font] > 0 && font_codepages_[font] != 1252) {
                const CodePage& page = CodePage::get(font_codepages_[font]);
                for (int b = 0x20; b < 0x7F && !font_ascii_changes_[font]; ++b)
                    if (page.decode(uint8_t(b)) != char32_t(b)) font_ascii_changes_[font] = &page;
            }
        }
    }

    // The fonts and colours of the numbering groups of the paragraphs written, in the order
    // the paragraphs come: those of formats no paragraph has are not written.
    void useOldNumberingFonts() {
        std::vector<bool> seen(doc_.para_formats.size());
        auto use = [&](uint32_t id) {
            if (id >= doc_.para_formats.size() || seen[id]) return;
            seen[id] = true;
            const ParaFormat& f = doc_.para_formats[id];
            if (f.old_numbering > 0 && f.old_numbering <= doc_.old_numberings.size())
                renumbered(doc_.old_numberings[f.old_numbering - 1]);
        };
        uint64_t last_end = 0;
        bool after_end = false;  // marks after the last paragraph's end
        for (const Mark& m : doc_.marks) {
            if (endsParagraph(m.kind)) {
                use(m.value);
                last_end = m.offset;
                after_end = false;
            } else {
                after_end = true;
            }
        }
        if (after_end || doc_.text.size() > last_end) use(doc_.final_para_format);
    }

    uint32_t useColor(uint32_t color) {
        auto [it, added] = color_numbers_.emplace(color, uint32_t(used_colors_.size() + 1));
        if (added) used_colors_.push_back(color);
        return it->second;
    }

    // A fragment kept verbatim (list tables, numbering groups) with its fonts and colours
    // named by their numbers in the written tables, which it adds them to.
    std::string renumbered(std::string_view fragment) {
        std::string fonts = renumberReferences(fragment, Reference::font,
                                               [this](int64_t font) { return useFont(font); });
        return renumberReferences(fonts, Reference::color, [this](int64_t value) -> int64_t {
            return value <= 0 || value > 0x1000000 ? 0 : useColor(uint32_t(value - 1));
        });
    }

    // The number of a model font in the written font table, adding it there on first use;
    // -1 for fonts the model does not have.
    int64_t useFont(int64_t font) {
        if (font < 0 || uint64_t(font) >= doc_.fonts.size()) return -1;
        if (font_numbers_[size_t(font)] == kNone) {
            font_numbers_[size_t(font)] = uint32_t(used_fonts_.size());
            used_fonts_.push_back(uint32_t(font));
        }
        return font_numbers_[size_t(font)];
    }

    void header() {
        out_.put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl");
        static const char* const kFamilies[] = {"fnil", "froman", "fswiss", "fmodern",
                                                "fscript", "fdecor", "ftech", "fbidi"};
        // A model without fonts (an empty one) is given the font a reader gives text that names
        // none, so that what it reads back is written the same.
        const Font fallback = Document::defaultFont();
        for (size_t i = 0; i < std::max<size_t>(used_fonts_.size(), 1); ++i) {
            const Font& font = used_fonts_.empty() ? fallback : doc_.fonts[used_fonts_[i]];
            out_.put("{\\f");
            number(int64_t(i));
            out_.put('\\');
            out_.put(kFamilies[font.family & 7]);
            out_.put("\\fcharset");
            number(font.charset);
            if (font.pitch) {
                out_.put("\\fprq");
                number(font.pitch);
            }
            if (font.codepage > 0) {
                out_.put("\\cpg");
                number(font.codepage);
            }
            out_.put(' ');
            fontName(font);
            out_.put(";}");
        }
        out_.put("}\n");
        // The colour table is always there, if only with the automatic colour: readers expect it.
        out_.put("{\\colortbl;");
        for (uint32_t c : used_colors_) {
            out_.put("\\red");
            number((c >> 16) & 0xFF);
            out_.put("\\green");
            number((c >> 8) & 0xFF);
            out_.put("\\blue");
            number(c & 0xFF);
            out_.put(';');
        }
        out_.put("}\n");
        for (const std::string* table : {&doc_.list_table, &doc_.list_override_table}) {
            if (table->empty()) continue;
            out_.put(renumbered(*table));
            out_.put('\n');
        }
        noteNumbering();
    }

    // How notes are numbered, when the document has notes and says other than the default.
    void noteNumbering() {
        const NoteNumbering& n = doc_.note_numbering;
        if (n == NoteNumbering{} ||
            std::none_of(doc_.stories.begin(), doc_.stories.end(),
                         [](const Story& story) { return isNote(story.kind); }))
            return;
        const NoteNumbering standard;
        auto style = [this](const char* word, int32_t value) {
            for (const NoteStyle& s : kNoteStyles) {
                if (s.style != value) continue;
                out_.put('\\');
                out_.put(word);
                out_.put(s.suffix);
                need_space_ = true;
            }
        };
        if (n.footnote_start != standard.footnote_start) control("ftnstart", n.footnote_start);
        if (n.endnote_start != standard.endnote_start) control("aftnstart", n.endnote_start);
        if (n.footnote_style != standard.footnote_style) style("ftnn", n.footnote_style);
        if (n.endnote_style != standard.endnote_style) style("aftnn", n.endnote_style);
        auto restart = [this](const char* word, NoteRestart value, NoteRestart wanted) {
            if (value != wanted) return;
            out_.put('\\');
            out_.put(word);
            need_space_ = true;
        };
        restart("ftnrestart", n.footnote_restart, NoteRestart::section);
        restart("ftnrstpg", n.footnote_restart, NoteRestart::page);
        restart("aftnrestart", n.endnote_restart, NoteRestart::section);
        newline();
    }

    // A font's name as bytes of the code page its charset names, which is how readers decode
    // font names; characters that code page lacks become '?'.
    void fontName(const Font& font) {
        int number = font.codepage > 0 ? font.codepage : codePageForCharset(font.charset, 1252);
        if (number == kSymbolCodePage) number = 1252;
        const CodePage& page = CodePage::get(number);
        const char* p = font.name.data();
        const char* end = p + font.name.size();
        while (p < end) {
            char32_t c = decodeUtf8(p, end);
            if (c == '\\' || c == '{' || c == '}' || c == ';') {
                byte(uint8_t(c));
            } else if (c >= 0x20 && c < 0x80) {
                out_.put(char(c));
            } else {
                int code = encodeIn(page, c);
                if (code < 0) {
                    out_.put('?');
                } else {
                    if (code > 0xFF) byte(uint8_t(code >> 8));
                    byte(uint8_t(code));
                }
            }
        }
        need_space_ = false;
    }

    // The bytes (lead byte in the high half for double-byte pages) that `page` decodes to c,
    // or -1. Font names are short and few, so a search of the page is quick enough.
    static int encodeIn(const CodePage& page, char32_t c) {
        if (page.kind() == CodePage::Kind::utf8) return -1;
        if (page.number() == 1252) return encodeWindows1252(c);
        for (int b = 0x80; b < 0x100; ++b) {
            if (page.kind() == CodePage::Kind::double_byte && page.isLeadByte(uint8_t(b))) {
                for (int t = 0x40; t < 0x100; ++t)
                    if (page.decodePair(uint8_t(b), uint8_t(t)) == c) return b << 8 | t;
            } else if (page.decode(uint8_t(b)) == c) {
                return b;
            }
        }
        return -1;
    }

    void byte(uint8_t b) {
        static const char kHex[] = "0123456789abcdef";
        char e[4] = {'\\', '\'', kHex[b >> 4], kHex[b & 15]};
        out_.put(std::string_view(e, 4));
    }

    void body() {
        const auto& marks = doc_.marks;
        pos_ = 0;
        at_paragraph_start_ = true;
        mark_ = MarkCursor{marks.begin(), 0};
        next_end_ = next_row_end_ = mark_;
        for (; mark_.at != marks.end(); mark_.next()) {
            const Mark& m = *mark_.at;
            uint64_t at = std::min<uint64_t>(m.offset, doc_.text.size());
            if (at > pos_ && skipped_fields_ == 0) text(pos_, at);
            pos_ = std::max(pos_, at);
            if (skipped_fields_ > 0) {
                // A result the reader computed is not the document's: left for readers to compute.
                if (m.kind == MarkKind::field_begin) ++skipped_fields_;
                if (m.kind != MarkKind::field_end || --skipped_fields_ > 0) continue;
            }
            structure(m);
        }
        if (doc_.text.size() > pos_ && skipped_fields_ == 0) text(pos_, doc_.text.size());
        closeRaisedGroup();
        if (!at_paragraph_start_) keepParagraphFormat();
        if (doc_.text.empty() && marks.empty()) {
            // AbiWord refuses a document without content; an empty bookmark is content that
            // shows nothing and that other readers skip.
            startParagraphIfNeeded();
            out_.put("{\\*\\bkmkstart _Empty}{\\*\\bkmkend _Empty}\n");
        }
    }

    // The format of the paragraph that the next text or mark belongs to.
    // Stories inside the paragraph are passed over; in a story, its end ends the search.
    uint32_t upcomingParagraphFormat() {
        const auto end = doc_.marks.end();
        if (next_end_.index < mark_.index) next_end_ = mark_;
        size_t inner = 0;  // stories entered by the search
        for (; next_end_.at != end; next_end_.next()) {
            const Mark& m = *next_end_.at;
            if (m.kind == MarkKind::story) {
                if (m.depth == kStoryBegins) {
                    ++inner;
                } else if (inner > 0) {
                    --inner;
                } else {
                    return m.value < doc_.stories.size() ? doc_.stories[m.value].final_para_format
                                                         : doc_.final_para_format;
                }
            } else if (inner == 0 && endsParagraph(m.kind)) {
                return m.value;
            }
        }
        return doc_.final_para_format;
    }

    // The next outer row's end at or after the current mark, or the marks' end. The search
    // resumes where the last one stopped, so paragraphs marked as in a table that never ends
    // cost one pass over the marks, not one each.
    // Rows in stories inside are passed over, and a story's end ends the search in it.
    const MarkList::const_iterator& nextOuterRowEnd() {
        const auto end = doc_.marks.end();
        if (next_row_end_.index < mark_.index) next_row_end_ = mark_;
        size_t inner = 0;
        for (; next_row_end_.at != end; next_row_end_.next()) {
            const Mark& m = *next_row_end_.at;
            if (m.kind == MarkKind::story) {
                if (m.depth == kStoryBegins) ++inner;
                else if (inner > 0) --inner;
                else return marks_end_;
            } else if (inner == 0 && m.kind == MarkKind::row_end && m.depth <= 1) {
                break;
            }
        }
        return next_row_end_.at;
    }

    void startParagraphIfNeeded() {
        if (!at_paragraph_start_) return;
        at_paragraph_start_ = false;
        uint32_t id = upcomingParagraphFormat();
        if (id >= doc_.para_formats.size()) id = doc_.final_para_format;
        const ParaFormat& f = doc_.para_formats[id];
        if (f.table_depth >= 1 && !in_row_) {
            // An outer row's geometry comes before its first cell, even when that cell starts
            // with a nested table.
            const auto& row = nextOuterRowEnd();
            if (row != doc_.marks.end() && row->value < doc_.rows.size()) {
                out_.put(doc_.rows[row->value].properties);
                newline();
            }
            in_row_ = true;
        }
        // Cells after the last row's end belong to no row; readers that see them as a table
        // drop them, so they are written as the plain paragraphs such readers took. (A cell
        // that did not say \intbl is in a table all the same when it is read.)
        const bool ends_cell = next_end_.at != doc_.marks.end() &&
                               next_end_.at->kind == MarkKind::cell_end && next_end_.at->depth <= 1;
        const bool in_table =
            f.table_depth > 0 && (nextOuterRowEnd() != doc_.marks.end() || !ends_cell);
        // A paragraph in a list that has no number in the model (one a table's shape added,
        // or one in a list the tables do not define) is written out of the list: a reader that
        // knows the list would number it.
        const bool unlisted =
            f.list_override != 0 && !numbered_start_ && !doc_.list_override_table.empty();
        const uint32_t key = unlisted ? id | kUnlisted : id;
        started_.para_format = key;
        started_.in_table = in_table;
        if (in_table == written_.in_table &&
            (key == written_.para_format || writtenAlike(key, written_.para_format))) {
            written_.para_format = key;
            return;
        }
        written_.para_format = key;
        written_.in_table = in_table;
        paragraphFormat(f, in_table, unlisted);
    }

    // Whether two written formats (kUnlisted on either) write the same properties.
    bool writtenAlike(uint32_t a, uint32_t b) const {
        if (((a | b) & kUnlisted) == 0 || a == kNone || b == kNone) return false;
        ParaFormat x = doc_.para_formats[a & ~kUnlisted], y = doc_.para_formats[b & ~kUnlisted];
        for (auto [f, key] : {std::pair<ParaFormat*, uint32_t>{&x, a}, {&y, b}}) {
            if (key & kUnlisted) {
                f->list_override = 0;
                f->list_level = 0;
            }
        }
        return x == y;
    }

    // Readers take a paragraph's properties as they stand at its end: when those written at its
    // start were in a group that has closed since (a field's result), they are stated again.
    void keepParagraphFormat() {
        if (started_.in_table == written_.in_table &&
            (started_.para_format == written_.para_format ||
             writtenAlike(started_.para_format, written_.para_format)))
            return;
        written_.para_format = started_.para_format;
        written_.in_table = started_.in_table;
        paragraphFormat(doc_.para_formats[started_.para_format & ~kUnlisted], started_.in_table,
                        (started_.para_format & kUnlisted) != 0);
    }

    void paragraphFormat(const ParaFormat& f, bool in_table, bool unlisted) {
        control("pard");
        static const char* const kAlign[] = {"ql", "qc", "qr", "qj"};
        if (f.alignment != Alignment::left) control(kAlign[int(f.alignment) & 3]);
        controlIf("li", f.left_indent);
        controlIf("ri", f.right_indent);
        controlIf("fi", f.first_indent);
        controlIf("sb", f.space_before);
        controlIf("sa", f.space_after);
        static const char* const kTabKinds[] = {nullptr, "tqc", "tqr", "tqdec", nullptr};
        static const char* const kLeaders[] = {nullptr, "tldot", "tlhyph", "tlul", "tlth", "tleq"};
        for (const TabStop& tab : f.tabs) {
            if (tab.leader > 0 && tab.leader < 6) control(kLeaders[tab.leader]);
            if (tab.kind == TabKind::bar) {
                control("tb", tab.position);
                continue;
            }
            if (kTabKinds[int(tab.kind) % 5]) control(kTabKinds[int(tab.kind) % 5]);
            control("tx", tab.position);
        }
        if (f.frame > 0 && f.frame <= doc_.frames.size()) {
            out_.put(doc_.frames[f.frame - 1]);
            need_space_ = true;
        }
        if (in_table) {
            control("intbl");
            if (f.table_depth > 1) control("itap", f.table_depth);
        }
        if (f.old_numbering > 0 && f.old_numbering <= doc_.old_numberings.size()) {
            // Kept as the document gave it: readers number such paragraphs from it and ignore
            // the number that the list text holds. Before \ls, as word processors write it.
            std::string group = renumbered(doc_.old_numberings[f.old_numbering - 1]);
            out_.put("{\\*");
            out_.put(std::string_view(group).substr(1));
            need_space_ = false;
        }
        if (unlisted) return;
        controlIf("ls", f.list_override);
        controlIf("ilvl", f.list_level);
    }

    void charFormat(uint32_t id) {
        if (id == written_.char_format || id >= doc_.char_formats.size()) return;
        closeRaisedGroup();
        const CharFormat& f = doc_.char_formats[id];
        bool raised = f.vertical != VerticalPosition::baseline;
        if (!raised && id == written_.char_format) return;  // the closed group's format was it
        if (raised) {
            // LibreOffice starts a new paragraph at a \super or \sub that is not at the start
            // of a group, so raised and lowered text gets a group of its own.
            out_.put('{');
            raised_saved_ = written_;
            raised_group_ = true;
        }
        written_.char_format = id;
        control("plain");
        control("f", f.font < font_numbers_.size() && font_numbers_[f.font] != kNone
                         ? font_numbers_[f.font]
                         : 0);
        control("fs", f.half_points);
        if (f.bold) control("b");
        if (f.italic) control("i");
        if (f.strike) control("strike");
        if (f.hidden) control("v");
        static const char* const kUnderlines[] = {nullptr, "ul",   "uldb", "uld",
                                                  "uldash", "ulth", "ulw",  "ulwave"};
        if (f.underline != Underline::none) control(kUnderlines[int(f.underline) & 7]);
        if (f.vertical == VerticalPosition::superscript) control("super");
        if (f.vertical == VerticalPosition::subscript) control("sub");
        if (f.color != kAutomaticColor) control("cf", color_numbers_[f.color]);
    }

    // The format of the text at `offset`, kNone when there is no text there. Marks come in
    // offset order, so the search goes on from where the last one stopped.
    uint32_t formatAt(uint64_t offset) {
        const auto end = doc_.runs.end();
        if (offset >= doc_.text.size()) return kNone;
        if (format_run_ == end || format_run_->start > offset) {
            format_run_ = format_next_ = doc_.runs.begin();
            if (format_next_ != end) ++format_next_;
        }
        if (format_run_ == end || format_run_->start > offset) return kNone;
        while (format_next_ != end && format_next_->start <= offset) format_run_ = format_next_++;
        return format_run_->format;
    }

    void closeRaisedGroup() {
        if (!raised_group_) return;
        out_.put('}');
        written_ = raised_saved_;
        raised_group_ = false;
        need_space_ = false;
    }

    void structure(const Mark& m) {
        closeRaisedGroup();
        switch (m.kind) {
        case MarkKind::paragraph_end:
            startParagraphIfNeeded();
            keepParagraphFormat();
            control("par");
            newline();
            at_paragraph_start_ = true;
            break;
        case MarkKind::section_break:
            startParagraphIfNeeded();
            keepParagraphFormat();
            control("sect");
            newline();
            at_paragraph_start_ = true;
            break;
        case MarkKind::cell_end:
            startParagraphIfNeeded();
            keepParagraphFormat();
            control(m.depth > 1 ? "nestcell" : "cell");
            // Readers that know no nested tables read these groups, so that the cells' text
            // stays apart; the others pass them over.
            if (m.depth > 1) {
                out_.put("{\\nonesttables\\tab}");
                need_space_ = false;
            }
            newline();
            at_paragraph_start_ = true;
            // Each cell states its paragraph's properties again: pandoc takes cells that do
            // not start with \pard for tables nested in the cell before.
            written_.para_format = kNone;
            break;
        case MarkKind::row_end:
            if (m.depth > 1) {
                out_.put("{\\*\\nesttableprops");
                if (m.value < doc_.rows.size()) out_.put(doc_.rows[m.value].properties);
                out_.put("\\nestrow}");
                need_space_ = false;
                if (m.depth == 2) {
                    // The outer row's definition again, as word processors write it: AbiWord
                    // loses its place in a row with merged cells without it. (This mark is no
                    // outer row's end, so the next one is the next after it.)
                    const auto& row = nextOuterRowEnd();
                    if (row != doc_.marks.end() && row->value < doc_.rows.size()) {
                        newline();
                        out_.put(doc_.rows[row->value].properties);
                    }
                }
            } else {
                if (!in_row_ && m.value < doc_.rows.size()) {
                    out_.put(doc_.rows[m.value].properties);
                    need_space_ = true;
                }
                control("row");
                in_row_ = false;
            }
            newline();
            at_paragraph_start_ = true;
            // Readers take a row's end as the end of its paragraph properties: the next
            // paragraph states its own again.
            written_.para_format = kNone;
            break;
        case MarkKind::line_break:
            startParagraphIfNeeded();
            control("line");
            break;
        case MarkKind::page_break:
            startParagraphIfNeeded();
            control("page");
            break;
        case MarkKind::field_begin:
            startParagraphIfNeeded();
            if (in_instruction_ == 0) {
                // The format the instruction's text is in goes before the field, where readers
                // take it up for the instruction.
                const uint32_t format = formatAt(m.offset);
                if (format < doc_.char_formats.size() &&
                    doc_.char_formats[format].vertical == VerticalPosition::baseline)
                    charFormat(format);
            }
            saved_.push_back(written_);
            // Instruction and result each in a group of their own, as word processors write
            // them: pandoc reads a field only in that form. The instruction is its text alone:
            // pandoc reads no field whose instruction starts with formatting.
            out_.put("{\\field{\\*\\fldinst{");
            need_space_ = false;
            fields_.push_back(FieldPart::instruction);
            ++in_instruction_;
            break;
        case MarkKind::field_separator:
            if (!saved_.empty()) written_ = saved_.back();
            if (!fields_.empty() && fields_.back() == FieldPart::instruction) --in_instruction_;
            if (m.value == 1) {
                out_.put("}}");
                skipped_fields_ = 1;
                if (!fields_.empty()) fields_.back() = FieldPart::computed;
            } else {
                out_.put("}}{\\fldrslt{");
                if (!fields_.empty()) fields_.back() = FieldPart::result;
            }
            need_space_ = false;
            break;
        case MarkKind::field_end:
            if (!saved_.empty()) {
                written_ = saved_.back();
                saved_.pop_back();
            }
            if (!fields_.empty()) {
                if (fields_.back() == FieldPart::instruction) --in_instruction_;
                out_.put(fields_.back() == FieldPart::computed ? "}" : "}}}");
                fields_.pop_back();
            } else {
                out_.put("}}}");
            }
            need_space_ = false;
            break;
        case MarkKind::list_text_begin:
            listTextBegin(formatAt(m.offset));
            break;
        case MarkKind::list_text_end:
            listTextEnd();
            break;
        case MarkKind::list_number: {
            const std::string& number = numbers_.text(m);
            const uint32_t format = numbers_.format(m);
            listTextBegin(format);
            if (!number.empty()) textInFormat(number, format, nullptr);  // spelt in UTF-8
            listTextEnd();
            break;
        }
        case MarkKind::picture:
            startParagraphIfNeeded();
            if (m.value < doc_.pictures.size()) picture(doc_.pictures[m.value]);
            break;
        case MarkKind::story:
            if (m.value >= doc_.stories.size()) break;
            if (m.depth == kStoryBegins) storyBegin(m);
            else storyEnd(m);
            break;
        }
    }

    // A note's generated mark, as the word that generates it.
    void noteMark(uint32_t format) {
        startParagraphIfNeeded();
        charFormat(format);
        control("chftn");
        closeRaisedGroup();
    }

    void storyBegin(const Mark& m) {
        const Story& story = doc_.stories[m.value];
        const bool in_paragraph = story.kind >= StoryKind::footnote;  // not a header or footer
        if (in_paragraph) startParagraphIfNeeded();
        // The mark that the text has after the note goes before it, as \chftn.
        if (isNote(story.kind) && story.mark > 0) noteMark(story.mark_format);
        // A shape's text takes the format in effect where the shape is.
        if (story.kind == StoryKind::shape_text) charFormat(formatAt(m.offset));
        stories_.push_back(OpenStory{written_, started_, raised_saved_, raised_group_,
                                     at_paragraph_start_, in_row_});
        // The story's destination is a group: the text around goes on as it was before it.
        raised_group_ = false;
        const StoryDestination& d = kStoryDestinations[size_t(story.kind)];
        switch (story.kind) {
        case StoryKind::annotation:
            out_.put("{\\*\\atnid ");
            out_.put(story.initials);
            out_.put("}{\\*\\atnauthor ");
            out_.put(story.author);
            out_.put("}\\chatn");
            out_.put(d.open);
            out_.put(story.properties);
            if (story.properties.empty()) out_.put(' ');
            break;
        case StoryKind::annotation_start:
        case StoryKind::annotation_end:
            out_.put(d.open);
            out_.put(story.properties);
            out_.put('}');
            break;
        case StoryKind::text_box:
            out_.put("{\\shp");
            out_.put(story.properties);
            out_.put(d.open);
            break;
        case StoryKind::drawn_text_box:
            out_.put(story.properties);
            out_.put(d.open);
            break;
        case StoryKind::shape_text:
            out_.put("{\\shp");
            out_.put(story.properties);
            out_.put(d.open);
            shapeTextValue(m);
            break;
        default:
            out_.put(d.open);
            break;
        }
        need_space_ = false;
        at_paragraph_start_ = true;
        in_row_ = false;
        written_.para_format = kNone;
        // The story's own paragraphs are looked for from the mark after its beginning.
        next_end_ = mark_;
        next_end_.next();
        next_row_end_ = next_end_;
        if (isNote(story.kind) && story.own_mark > 0) {
            noteMark(formatAt(m.offset));
            pos_ = std::min<uint64_t>(m.offset + story.own_mark, doc_.text.size());
        }
    }

    void storyEnd(const Mark& m) {
        if (stories_.empty()) return;
        const Story& story = doc_.stories[m.value];
        out_.put(kStoryDestinations[size_t(story.kind)].close);
        newline();
        if (isNote(story.kind) && story.mark > 0)  // written before the story
            pos_ = std::min<uint64_t>(m.offset + story.mark, doc_.text.size());
        const OpenStory& open = stories_.back();
        written_ = open.written;
        started_ = open.started;
        raised_saved_ = open.raised_saved;
        raised_group_ = open.raised_group;
        at_paragraph_start_ = open.at_paragraph_start;
        in_row_ = open.in_row;
        stories_.pop_back();
        // The text around's paragraph and row ends, from the mark after the story's end.
        next_end_ = mark_;
        next_end_.next();
        next_row_end_ = next_end_;
    }

    void picture(const Picture& p) {
        out_.put("{\\pict");
        out_.put(p.properties);
        // A line of 64 bytes at a time: a picture can be most of a document's size.
        static const char kHex[] = "0123456789abcdef";
        char line[1 + 2 * 64];
        for (size_t i = 0; i < p.data.size(); i += 64) {
            const size_t n = std::min<size_t>(64, p.data.size() - i);
            line[0] = '\n';
            size_t k = 0;
#if defined(__SSE2__)
            // Sixteen bytes to 32 digits at once: each nibble plus '0', plus 39 more from 10 up
            // ('a' - '0' - 10), the high nibbles and the low ones interleaved.
            for (; k + 16 <= n; k += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.data.data() + i + k));
                const __m128i mask = _mm_set1_epi8(0x0F);
                const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
                const __m128i low = _mm_and_si128(v, mask);
                auto digits = [](__m128i nibbles) {
                    const __m128i letters =
                        _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(39));
                    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
                };
                const __m128i h = digits(high), l = digits(low);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 1 + 2 * k), _mm_unpacklo_epi8(h, l));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 17 + 2 * k), _mm_unpackhi_epi8(h, l));
            }
#endif
            for (; k < n; ++k) {
                const uint8_t b = uint8_t(p.data[i + k]);
                line[1 + 2 * k] = kHex[b >> 4];
                line[2 + 2 * k] = kHex[b & 15];
            }
            out_.put(std::string_view(line, 1 + 2 * n));
        }
        out_.put('}');
        need_space_ = false;
    }

    void text(uint64_t begin, uint64_t end) {
        startParagraphIfNeeded();
        const auto last = doc_.runs.end();
        while (next_run_ != last && next_run_->start <= begin) run_ = next_run_++;
        while (begin < end) {
            uint64_t stop = end;
            if (next_run_ != last && next_run_->start < stop) stop = next_run_->start;
            textInFormat(std::string_view(doc_.text).substr(begin, stop - begin),
                         run_ != last ? run_->format : kNone,
                         run_ != last ? pageOf(run_->codepage) : nullptr);
            begin = stop;
            if (begin < end) run_ = next_run_++;
        }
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

    // A shape's text as its property's value: its characters as text is written, its line
    // breaks as \line, without formats. Its marks up to the story's end are passed over: the
    // body's loop goes on at the end.
    void shapeTextValue(const Mark& begin) {
        need_space_ = false;
        MarkCursor before = mark_;
        MarkCursor at = mark_;
        uint64_t pos = std::min<uint64_t>(begin.offset, doc_.text.size());
        for (at.next(); at.at != doc_.marks.end(); before = at, at.next()) {
            const Mark& m = *at.at;
            const uint64_t to = std::min<uint64_t>(m.offset, doc_.text.size());
            if (to > pos) valueText(pos, to);
            pos = std::max(pos, to);
            if (m.kind == MarkKind::story && m.value == begin.value) break;
            if (m.kind == MarkKind::line_break) control("line");
        }
        pos_ = pos;
        mark_ = before;
    }
    void valueText(uint64_t begin, uint64_t end) {
        const auto last = doc_.runs.end();
        while (next_run_ != last && next_run_->start <= begin) run_ = next_run_++;
        while (begin < end) {
            uint64_t stop = end;
            if (next_run_ != last && next_run_->start < stop) stop = next_run_->start;
            escapedInFormat(std::string_view(doc_.text).substr(begin, stop - begin),
                            run_ != last ? run_->format : kNone,
                            run_ != last ? pageOf(run_->codepage) : nullptr);
            begin = stop;
            if (begin < end) run_ = next_run_++;
        }
    }

    // `page` is the code page of the bytes of s, nullptr when they are UTF-8.
    void textInFormat(std::string_view s, uint32_t format, const CodePage* page) {
        // An instruction's text goes in the format in effect around the field.
        if (in_instruction_ > 0)
            format = written_.char_format;
        else
            charFormat(format);
        escapedInFormat(s, format, page);
    }
    void escapedInFormat(std::string_view s, uint32_t format, const CodePage* page) {
        int codepage = 0;
        ascii_changes_ = nullptr;
        if (format < doc_.char_formats.size()) {
            uint32_t font = doc_.char_formats[format].font;
            if (font < font_codepages_.size()) {
                codepage = font_codepages_[font];
                ascii_changes_ = font_ascii_changes_[font];
            }
        }
        escaped(s, codepage, page);
    }

    // A list item's number or bullet, in a group that readers which number lists themselves
    // drop. Its format goes before the group, so that they give the number the format in
    // effect around it.
    void listTextBegin(uint32_t format) {
        numbered_start_ = true;
        startParagraphIfNeeded();
        numbered_start_ = false;
        if (format < doc_.char_formats.size() &&
            doc_.char_formats[format].vertical == VerticalPosition::baseline)
            charFormat(format);
        saved_.push_back(written_);
        out_.put("{\\listtext");
        need_space_ = true;
    }
    void listTextEnd() {
        if (!saved_.empty()) {
            written_ = saved_.back();
            saved_.pop_back();
        }
        out_.put('}');
        need_space_ = false;
    }

    // Text in RTF's 7-bit form. Characters go as \'xx when the text's font reads them from
    // Windows-1252, and as \uN with a ? fallback otherwise. The bytes of s are UTF-8, or of
    // `page` when that is given.
    void escaped(std::string_view s, int codepage, const CodePage* page) {
        const char* p = s.data();
        const char* end = p + s.size();
        while (p < end) {
            uint8_t b = uint8_t(*p);
            if (isRtfTextByte(b) && asciiReadsAsItself(b)) {
                const char* q = p;
                if (!ascii_changes_) {
                    const auto* run = reinterpret_cast<const uint8_t*>(p);
                    q = p + (rtfTextRunEnd(run, run + (end - p)) - run);
                } else {
                    while (q < end && isRtfTextByte(uint8_t(*q)) && asciiReadsAsItself(uint8_t(*q)))
                        ++q;
                }
                if (need_space_) out_.put(' ');
                need_space_ = false;
                out_.put(std::string_view(p, size_t(q - p)));
                p = q;
                continue;
            }
            // ASCII is itself in either encoding; bytes of a code page from 0x80 up are the
            // characters they decode to.
            const char32_t c = page ? nextInCodePage(*page, p, end) : decodeUtf8(p, end);
            switch (c) {
            case '\\': out_.put("\\\\"); need_space_ = false; continue;
            case '{': out_.put("\\{"); need_space_ = false; continue;
            case '}': out_.put("\\}"); need_space_ = false; continue;
            case '\t': control("tab"); continue;
            case 0x00A0: out_.put("\\~"); need_space_ = false; continue;
            case 0x00AD: out_.put("\\-"); need_space_ = false; continue;
            case 0x2011: out_.put("\\_"); need_space_ = false; continue;
            default: break;
            }
            int byte = codepage == 1252 ? encodeWindows1252(c) : -1;
            if (byte >= 0x80 || (byte >= 0 && (c < 0x20 || c == 0x7F))) {
                this->byte(uint8_t(byte));
                need_space_ = false;
                continue;
            }
            if (c < 0x20) continue;
            if (c > 0xFFFF) {
                unicode(0xD800 + ((c - 0x10000) >> 10));
                unicode(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unicode(c);
            }
        }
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
    Written raised_saved_;       // what closing the raised text's group returns to
    bool raised_group_ = false;  // the text written now is in a group for \super or \sub
    std::vector<Written> saved_;  // what the reader returns to when a written group closes
    enum class FieldPart : uint8_t { instruction, result, computed };
    std::vector<FieldPart> fields_;  // the open fields, each at the part written now
    size_t in_instruction_ = 0;      // open fields in their instruction
    size_t skipped_fields_ = 0;      // fields open in a computed result that is not written
    MarkCursor mark_, next_end_, next_row_end_;  // the current mark and two lookaheads
    RunList::const_iterator run_, next_run_;        // the run at the text written last, the next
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

}  // namespace

bool writeRtf(const Document& document, Sink& sink) { return RtfWriter(document, sink).write(); }

}  // namespace scribolt
