// The shape a document's tables must have, checked from its marks alone: what the tests and the
// fuzz target hold every loaded document to.
//
// A paragraph (ended by a paragraph's, a section's or a cell's end, or the document's last) at
// table depth N lies in a cell of a row open at depth N: a paragraph may open rows deeper than
// those open, as a nested table at the start of a cell does, but never leaves rows open deeper
// than its own depth. A cell's end at level N ends a paragraph at depth N. A row's end at level
// N follows its last cell's end at once and closes the row at depth N, the deepest open. The
// document ends with no row open. These are the body's tables: a story (a note, a header, a
// text box) is content of the body's paragraph it stands in.
#pragma once

#include <string>

#include "scribolt/document.h"

namespace scribolt::test_support {

// "" when the tables are well formed, else the first fault and the mark where it is.
inline std::string tableStructureFault(const Document& document) {
    int32_t open = 0;  // the depth of the deepest row open
    MarkKind last_kind = MarkKind::paragraph_end;
    int32_t last_level = 0;
    uint64_t last_offset = 0;
    bool marks_since = false;  // marks since the last end
    size_t index = 0;
    size_t stories = 0;  // stories open: their marks are content of the body's paragraph
    auto fault = [&](const std::string& what) {
        return "mark " + std::to_string(index) + ": " + what + " (rows open to depth " +
               std::to_string(open) + ")";
    };
    auto depthOf = [&](uint32_t format) {
        return format < document.para_formats.size() ? document.para_formats[format].table_depth
                                                     : -1;
    };
    for (const Mark& m : document.marks) {
        if (m.kind == MarkKind::story || stories > 0) {
            if (m.kind == MarkKind::story)
                stories = m.depth == kStoryBegins ? stories + 1 : stories - (stories > 0 ? 1 : 0);
            marks_since = true;
            ++index;
            continue;
        }
        const bool content = marks_since || m.offset > last_offset;
        switch (m.kind) {
        case MarkKind::paragraph_end:
        case MarkKind::section_break: {
            const int32_t depth = depthOf(m.value);
            if (depth < 0) return fault("paragraph format out of range");
            if (depth < open) return fault("paragraph at depth " + std::to_string(depth));
            open = depth;
            break;
        }
        case MarkKind::cell_end: {
            const int32_t depth = depthOf(m.value);
            if (m.depth < 1) return fault("cell at level 0");
            if (depth != m.depth)
                return fault("cell at level " + std::to_string(m.depth) +
                             " ends a paragraph at depth " + std::to_string(depth));
            if (m.depth < open) return fault("cell at level " + std::to_string(m.depth));
            open = m.depth;
            break;
        }
        case MarkKind::row_end:
            if (m.depth < 1 || m.depth != open)
                return fault("row end at level " + std::to_string(m.depth));
            if (content) return fault("content between the last cell and the row's end");
            if (last_kind != MarkKind::cell_end || last_level != m.depth)
                return fault("row end not after a cell of its level");
            if (m.value >= document.rows.size()) return fault("row definition out of range");
            open = m.depth - 1;
            break;
        default:
            marks_since = true;
            ++index;
            continue;
        }
        last_kind = m.kind;
        last_level = m.depth;
        last_offset = m.offset;
        marks_since = false;
        ++index;
    }
    if (open != 0) return fault("rows left open at the end");
    const bool content = marks_since || document.text.size() > last_offset;
    if (content && depthOf(document.final_para_format) != 0)
        return fault("last paragraph at depth " +
                     std::to_string(depthOf(document.final_para_format)));
    return "";
}

}  // namespace scribolt::test_support
