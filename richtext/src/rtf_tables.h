// Structure words (paragraph, line, page and section ends, cells and rows), in line in the
// dispatch.
#pragma once

#include "rtf_reader_state.h"

namespace scribolt::detail {

[[gnu::always_inline]] inline void RtfReader::structureWord(State& s, const ControlWord& word) {
    switch (word.op) {
    case Op::par:
        if (structureAllowed()) mark(MarkKind::paragraph_end, paragraphFormat());
        return;
    case Op::sect:
        if (!structureAllowed()) return;
        mark(MarkKind::section_break, paragraphFormat());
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
        mark(MarkKind::cell_end, cellParagraphFormat(), 1);
        ++row_cells_[0];
        return;
    case Op::nested_cell:
        if (!structureAllowed()) return;
        mark(MarkKind::cell_end, paragraphFormat(), std::max<uint16_t>(tableDepth(), 2));
        ++row_cells_[1];
        return;
    case Op::row:
    case Op::nested_row: {
        if (!structureAllowed()) return;
        bool nested = word.op == Op::nested_row;
        const std::string_view definition = rowDefinitionFor(nested ? 1 : 0);
        // Rows of a table mostly repeat the one before: that one's number is kept at hand, as
        // the same definition always gets the same one.
        LastRow& last = last_row_[nested ? 1 : 0];
        uint32_t row = last.row;
        if (!last.valid || definition != last.definition) {
            std::string def(definition);
            row = uint32_t(doc_.rows.size() - 1);
            if (auto it = row_index_.find(def); it != row_index_.end()) {
                row = it->second;
            } else if (doc_.rows.size() < limits::kMaxRowDefinitions) {
                row = uint32_t(doc_.rows.size());
                row_index_.emplace(def, row);
                doc_.rows.push_back(RowDefinition{def});
            }
            last.valid = true;
            last.definition = std::move(def);
            last.row = row;
        }
        mark(MarkKind::row_end, row,
             nested ? std::max<uint16_t>(tableDepth(), 2) : 1);
        return;
    }
    case Op::row_defaults: {
        int which = s.nested_props ? 1 : 0;
        row_definitions_[which].assign("\\trowd");
        row_segment_start_[which] = 0;
        return;
    }
    default:
        return;
    }
}

}  // namespace scribolt::detail
