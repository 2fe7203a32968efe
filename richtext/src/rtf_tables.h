// Structure words (paragraph, line, page and section ends, cells and rows), in line in the
// dispatch.
#pragma once

#include "rtf_reader_state.h"

namespace scribolt::detail {

[[gnu::always_inline]] inline void RtfReader::structureWord(State& s, const ControlWord& word) {
    switch (word.op) {
    case Op::par:
        if (structureAllowed()) markEnd<MarkKind::paragraph_end>(paragraphFormat());
        return;
    case Op::sect:
        if (!structureAllowed()) return;
        markEnd<MarkKind::section_break>(paragraphFormat());
        section_began_ = true;
        return;
    case Op::line:
        if (structureAllowed()) mark(MarkKind::line_break);
        return;
    case Op::page:
        if (!structureAllowed()) return;
        mark(MarkKind::page_break);
        ++pages_;
        page_began_ = true;
        return;
    case Op::cell:
        if (!structureAllowed()) return;
        if (!s.para.in_table && s.para.table_depth == 0 && table_shape_.open() == 0 &&
            !row_defined_) {
            // No table to end a cell of: the paragraph ends, as a \par would end it.
            markEnd<MarkKind::paragraph_end>(paragraphFormat());
            return;
        }
        // A cell's end in a nested paragraph ends the nested cell, as \nestcell would.
        if (s.para.table_depth > 1) {
            markEnd<MarkKind::cell_end>(paragraphFormat(), tableDepth());
            ++nestedCells(tableDepth());
            return;
        }
        markEnd<MarkKind::cell_end>(cellParagraphFormat(), 1);
        ++row_cells_[0];
        return;
    case Op::nested_cell:
        if (!structureAllowed()) return;
        markEnd<MarkKind::cell_end>(paragraphFormat(), std::max<uint16_t>(tableDepth(), 2));
        ++nestedCells(std::max<uint16_t>(tableDepth(), 2));
        return;
    case Op::row:
    case Op::nested_row: {
        if (!structureAllowed()) return;
        bool nested = word.op == Op::nested_row;
        if (!nested) {
            row_defined_ = false;
            endNestedRows();  // a nested row left open ends with the row it is in
        }
        if (have_list_tables_ && paragraphHasContent()) {
            // Text after the row's last cell has had its list number decided: it ends as a cell
            // in its own format, which says so, not in the last cell's.
            if (nested || s.para.table_depth > 1)
                markEnd<MarkKind::cell_end>(paragraphFormat(),
                                            std::max<uint16_t>(tableDepth(), 2));
            else
                markEnd<MarkKind::cell_end>(cellParagraphFormat(), 1);
            ++(nested || s.para.table_depth > 1
                   ? nestedCells(std::max<uint16_t>(tableDepth(), 2))
                   : row_cells_[0]);
        }
        // A row holds a cell at least: one that its last cell's end does not end is ended for
        // it. So does the text after the last cell's end.
        uint32_t& cells =
            nested ? nestedCells(std::max<uint16_t>(tableDepth(), 2)) : row_cells_[0];
        if (doc_.text.size() > last_end_.offset || doc_.marks.size() > last_end_.count) ++cells;
        cells = std::max<uint32_t>(cells, 1);
        const uint32_t row_cells = cells;
        const std::string_view definition = rowDefinitionFor(nested ? 1 : 0);
        // Rows of a table mostly repeat the one before: that one's number is kept at hand, as
        // the same definition always gets the same one.
        LastRow& last = last_row_[nested ? 1 : 0];
        uint32_t row = last.row;
        // Compared in line: the call that `!=` makes here costs more than the bytes do.
        const bool same = last.valid && definition.size() == last.definition.size() &&
                          std::memcmp(definition.data(), last.definition.data(),
                                      definition.size()) == 0;
        if (!same || row_cells > last.cells) {
            // Readers drop the cells that the row's definition has no boundary for: such a row
            // is given boundaries for all of them. (A definition holds at most the boundaries
            // read since its \trowd.)
            std::string def = cellx_count_[nested ? 1 : 0] >= row_cells &&
                                      beginsWithRowDefaults(definition)
                                  ? std::string(definition)
                                  : rowWithCells(definition, row_cells);
            row = uint32_t(doc_.rows.size() - 1);
            if (auto it = row_index_.find(def); it != row_index_.end()) {
                row = it->second;
            } else if (doc_.rows.size() < limits::kMaxRowDefinitions) {
                row = uint32_t(doc_.rows.size());
                row_index_.emplace(def, row);
                doc_.rows.push_back(RowDefinition{def});
            }
            last.valid = true;
            last.definition.assign(definition);
            last.cells = row_cells;
            last.row = row;
        }
        if (list_text_open_) endListTextAtParagraphEnd();
        markEnd<MarkKind::row_end>(row, nested ? std::max<uint16_t>(tableDepth(), 2) : 1);
        return;
    }
    case Op::row_defaults: {
        int which = s.nested_props ? 1 : 0;
        if (which == 0) row_defined_ = true;
        row_definitions_[which].assign("\\trowd");
        cellx_count_[which] = 0;
        row_segment_start_[which] = 0;
        return;
    }
    default:
        return;
    }
}

}  // namespace scribolt::detail
