// Cells and rows: the ends of cells and rows, nested or outer, and the row definitions readers
// need before a row's first cell.
#include "rtf_writer_state.h"

namespace scribolt::detail {

void RtfWriter::cellEnd(const Mark& m) {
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
}

void RtfWriter::rowEnd(const Mark& m) {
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
}

}  // namespace scribolt::detail
