// The model as RTF: the entry, and the walk over the text and its marks, with character
// formats, fields, list text and the text itself escaped. The writer's context and where its
// other parts live: rtf_writer_state.h.
#include <algorithm>
#include <string>
#include <vector>

#include "rtf_text_run.h"
#include "rtf_writer_state.h"
#include "scribolt/writer.h"

namespace scribolt::detail {

void RtfWriter::body() {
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
        // shows nothing and that other readers skip. No paragraph holds anything, so none
        // states its properties: read again, the last one's would be those outside the
        // document's group.
        out_.put("\\pard{\\*\\bkmkstart _Empty}{\\*\\bkmkend _Empty}\n");
    }
}

void RtfWriter::structure(const Mark& m) {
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
    case MarkKind::cell_end: cellEnd(m); break;
    case MarkKind::row_end: rowEnd(m); break;
    case MarkKind::line_break:
        startParagraphIfNeeded();
        control("line");
        break;
    case MarkKind::page_break:
        startParagraphIfNeeded();
        control("page");
        break;
    case MarkKind::field_begin: fieldBegin(m); break;
    case MarkKind::field_separator: fieldSeparator(m); break;
    case MarkKind::field_end: fieldEnd(); break;
    case MarkKind::list_text_begin: listTextBegin(formatAt(m.offset)); break;
    case MarkKind::list_text_end: listTextEnd(); break;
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
        // An instruction is its text alone: readers pass over a picture in it.
        if (m.value < doc_.pictures.size() && in_instruction_ == 0)
            picture(doc_.pictures[m.value]);
        break;
    case MarkKind::story:
        if (m.value >= doc_.stories.size()) break;
        if (m.depth == kStoryBegins)
            storyBegin(m);
        else
            storyEnd(m);
        break;
    }
}

// A field: instruction and result each in a group of their own, with the format in effect
// around the field restored at each part's end.
void RtfWriter::fieldBegin(const Mark& m) {
    startParagraphIfNeeded();
    if (in_instruction_ == 0) {
        // The format the instruction's text is in goes before the field, where readers
        // take it up for the instruction.
        formatBeforeGroup(formatAt(m.offset));
    }
    saved_.push_back(written_);
    // Instruction and result each in a group of their own, as word processors write
    // them: pandoc reads a field only in that form. The instruction is its text alone:
    // pandoc reads no field whose instruction starts with formatting.
    out_.put("{\\field{\\*\\fldinst{");
    need_space_ = false;
    fields_.push_back(FieldPart::instruction);
    ++in_instruction_;
}

void RtfWriter::fieldSeparator(const Mark& m) {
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
}

void RtfWriter::fieldEnd() {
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
}

void RtfWriter::charFormat(uint32_t id) {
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
    static const char* const kUnderlines[] = {nullptr,  "ul",   "uldb", "uld",
                                              "uldash", "ulth", "ulw",  "ulwave"};
    if (f.underline != Underline::none) control(kUnderlines[int(f.underline) & 7]);
    if (f.vertical == VerticalPosition::superscript) control("super");
    if (f.vertical == VerticalPosition::subscript) control("sub");
    if (f.color != kAutomaticColor) control("cf", color_numbers_[f.color]);
}

void RtfWriter::formatBeforeGroup(uint32_t id) {
    if (id < doc_.char_formats.size() &&
        doc_.char_formats[id].vertical == VerticalPosition::baseline)
        charFormat(id);
}

// The format of the text at `offset`, kNone when there is no text there. Marks come in
// offset order, so the search goes on from where the last one stopped.
uint32_t RtfWriter::formatAt(uint64_t offset) {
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

void RtfWriter::text(uint64_t begin, uint64_t end) {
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

// A shape's text as its property's value: its characters as text is written, its line
// breaks as \line, without formats. Its marks up to the story's end are passed over: the
// body's loop goes on at the end.
void RtfWriter::shapeTextValue(const Mark& begin) {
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

void RtfWriter::valueText(uint64_t begin, uint64_t end) {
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
void RtfWriter::textInFormat(std::string_view s, uint32_t format, const CodePage* page) {
    // An instruction's text goes in the format in effect around the field.
    if (in_instruction_ > 0)
        format = written_.char_format;
    else
        charFormat(format);
    escapedInFormat(s, format, page);
}

void RtfWriter::escapedInFormat(std::string_view s, uint32_t format, const CodePage* page) {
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
void RtfWriter::listTextBegin(uint32_t format) {
    numbered_start_ = true;
    startParagraphIfNeeded();
    numbered_start_ = false;
    formatBeforeGroup(format);
    saved_.push_back(written_);
    out_.put("{\\listtext");
    need_space_ = true;
}

void RtfWriter::listTextEnd() {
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
void RtfWriter::escaped(std::string_view s, int codepage, const CodePage* page) {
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
        case '\\':
        case '{':
        case '}':
            // Escaped as themselves, unless the font reads their bytes as other characters.
            if (!asciiReadsAsItself(uint8_t(c))) break;
            out_.put('\\');
            out_.put(char(c));
            need_space_ = false;
            continue;
        case '\t': control("tab"); continue;
        case 0x00A0:
            out_.put("\\~");
            need_space_ = false;
            continue;
        case 0x00AD:
            out_.put("\\-");
            need_space_ = false;
            continue;
        case 0x2011:
            out_.put("\\_");
            need_space_ = false;
            continue;
        default: break;
        }
        int byte = codepage == 1252 ? encodeWindows1252(c) : -1;
        if (byte >= 0x80 || (byte >= 0 && c == 0x7F)) {
            this->byte(uint8_t(byte));
            need_space_ = false;
            continue;
        }
        // A control character goes as its number, which a reader takes for the character; as
        // a byte or raw, readers drop it.
        if (c < 0x20 && !isTextControl(c)) continue;
        if (c > 0xFFFF) {
            unicode(0xD800 + ((c - 0x10000) >> 10));
            unicode(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unicode(c);
        }
    }
}

}  // namespace scribolt::detail

namespace scribolt {

bool writeRtf(const Document& document, Sink& sink) {
    return detail::RtfWriter(document, sink).write();
}

}  // namespace scribolt
