// The tables before the text: the fonts and colours the text uses, in the order it uses them,
// the list tables with their references renumbered, and how notes are numbered.
#include <algorithm>

#include "rtf_fragment.h"
#include "rtf_writer_state.h"

namespace scribolt::detail {

namespace {

// Note number styles (as \levelnfc counts them) by the suffix of their \ftnn and \aftnn words.
struct NoteStyle {
    int32_t style;
    const char* suffix;
};
constexpr NoteStyle kNoteStyles[] = {{0, "ar"},  {1, "ruc"}, {2, "rlc"},
                                     {3, "auc"}, {4, "alc"}, {1000, "chi"}};

}  // namespace

void RtfWriter::collectTables() {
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
            if (m.depth < doc_.number_formats.size()) use(doc_.number_formats[m.depth].format);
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
void RtfWriter::useOldNumberingFonts() {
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

uint32_t RtfWriter::useColor(uint32_t color) {
    auto [it, added] = color_numbers_.emplace(color, uint32_t(used_colors_.size() + 1));
    if (added) used_colors_.push_back(color);
    return it->second;
}

// A fragment kept verbatim (list tables, numbering groups) with its fonts and colours
// named by their numbers in the written tables, which it adds them to.
std::string RtfWriter::renumbered(std::string_view fragment) {
    std::string fonts = renumberReferences(fragment, Reference::font,
                                           [this](int64_t font) { return useFont(font); });
    return renumberReferences(fonts, Reference::color, [this](int64_t value) -> int64_t {
        return value <= 0 || value > 0x1000000 ? 0 : useColor(uint32_t(value - 1));
    });
}

// The number of a model font in the written font table, adding it there on first use;
// -1 for fonts the model does not have.
int64_t RtfWriter::useFont(int64_t font) {
    if (font < 0 || uint64_t(font) >= doc_.fonts.size()) return -1;
    if (font_numbers_[size_t(font)] == kNone) {
        font_numbers_[size_t(font)] = uint32_t(used_fonts_.size());
        used_fonts_.push_back(uint32_t(font));
    }
    return font_numbers_[size_t(font)];
}

void RtfWriter::header() {
    out_.put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl");
    static const char* const kFamilies[] = {"fnil",    "froman", "fswiss", "fmodern",
                                            "fscript", "fdecor", "ftech",  "fbidi"};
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
    if (!doc_.info.empty()) {
        out_.put(doc_.info);
        out_.put('\n');
    }
    noteNumbering();
}

// How notes are numbered, when the document has notes and says other than the default.
void RtfWriter::noteNumbering() {
    const NoteNumbering& n = doc_.note_numbering;
    if (n == NoteNumbering{} || std::none_of(doc_.stories.begin(), doc_.stories.end(),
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
void RtfWriter::fontName(const Font& font) {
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
int RtfWriter::encodeIn(const CodePage& page, char32_t c) {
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

}  // namespace scribolt::detail
