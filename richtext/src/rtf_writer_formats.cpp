// Paragraph formats: which format the next paragraph has, when it is stated again, and its
// properties as control words (alignment, indents, tabs, frames, table depth, lists).
#include "rtf_writer_state.h"

namespace scribolt::detail {

// The format of the paragraph that the next text or mark belongs to.
// Stories inside the paragraph are passed over; in a story, its end ends the search.
uint32_t RtfWriter::upcomingParagraphFormat() {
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

// A paragraph starts: its format, and its row's definition when it is a table's first.
void RtfWriter::startParagraph() {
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
bool RtfWriter::writtenAlike(uint32_t a, uint32_t b) const {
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
void RtfWriter::keepParagraphFormat() {
    if (started_.in_table == written_.in_table &&
        (started_.para_format == written_.para_format ||
         writtenAlike(started_.para_format, written_.para_format)))
        return;
    written_.para_format = started_.para_format;
    written_.in_table = started_.in_table;
    paragraphFormat(doc_.para_formats[started_.para_format & ~kUnlisted], started_.in_table,
                    (started_.para_format & kUnlisted) != 0);
}

void RtfWriter::paragraphFormat(const ParaFormat& f, bool in_table, bool unlisted) {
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

}  // namespace scribolt::detail
