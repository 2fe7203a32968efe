// The shape a document's tables must have, checked from its marks alone: what the tests and the
// fuzz target hold every loaded document to.
//
// A paragraph (ended by a paragraph's, a section's or a cell's end, or the document's last) at
// table depth N lies in a cell of a row open at depth N: a paragraph may open rows deeper than
// those open, as a nested table at the start of a cell does, but never leaves rows open deeper
// than its own depth. A cell's end at level N ends a paragraph at depth N. A row's end at level
// N follows its last cell's end at once and closes the row at depth N, the deepest open. The
// document ends with no row open. A story (a note, a header, a text box) is content of the
// paragraph it stands in, and its own tables have the same shape within it.
#pragma once

#include <string>
#include <vector>

#include "scribolt/document.h"

namespace scribolt::test_support {

// "" when the tables are well formed, else the first fault and the mark where it is.
inline std::string tableStructureFault(const Document& document) {
    // The body and each story open in it, innermost last: each has tables of its own, and a
    // story is content of the paragraph it stands in.
    struct Level {
        int32_t open = 0;  // the depth of the deepest row open
        MarkKind last_kind = MarkKind::paragraph_end;
        int32_t last_level = 0;
        uint64_t last_offset = 0;
        bool marks_since = false;  // marks since the last end
        uint32_t story = 0xFFFFFFFFu;
    };
    std::vector<Level> levels(1);
    size_t index = 0;
    auto fault = [&](const std::string& what) {
        std::string where =
            levels.size() > 1 ? " in story " + std::to_string(levels.back().story) : std::string();
        return "mark " + std::to_string(index) + where + ": " + what + " (rows open to depth " +
               std::to_string(levels.back().open) + ")";
    };
    auto depthOf = [&](uint32_t format) {
        return format < document.para_formats.size() ? document.para_formats[format].table_depth
                                                     : -1;
    };
    // The end of the body or a story: no row open, and a last paragraph with content outside
    // any table.
    auto closedFault = [&](uint64_t end, uint32_t final_format) -> std::string {
        const Level& l = levels.back();
        if (l.open != 0) return fault("rows left open at the end");
        const bool content = l.marks_since || end > l.last_offset;
        if (content && depthOf(final_format) != 0)
            return fault("last paragraph at depth " + std::to_string(depthOf(final_format)));
        return "";
    };
    for (const Mark& m : document.marks) {
        Level& l = levels.back();
        if (m.kind == MarkKind::story) {
            l.marks_since = true;
            if (m.depth == kStoryBegins) {
                Level story;
                story.last_offset = m.offset;
                story.story = m.value;
                levels.push_back(story);
            } else if (levels.size() > 1 && l.story == m.value) {
                if (m.value >= document.stories.size()) return fault("story out of range");
                std::string f = closedFault(m.offset, document.stories[m.value].final_para_format);
                if (!f.empty()) return f;
                levels.pop_back();
            }
            ++index;
            continue;
        }
        const bool content = l.marks_since || m.offset > l.last_offset;
        switch (m.kind) {
        case MarkKind::paragraph_end:
        case MarkKind::section_break: {
            const int32_t depth = depthOf(m.value);
            if (depth < 0) return fault("paragraph format out of range");
            if (depth < l.open) return fault("paragraph at depth " + std::to_string(depth));
            l.open = depth;
            break;
        }
        case MarkKind::cell_end: {
            const int32_t depth = depthOf(m.value);
            if (m.depth < 1) return fault("cell at level 0");
            if (depth != m.depth)
                return fault("cell at level " + std::to_string(m.depth) +
                             " ends a paragraph at depth " + std::to_string(depth));
            if (m.depth < l.open) return fault("cell at level " + std::to_string(m.depth));
            l.open = m.depth;
            break;
        }
        case MarkKind::row_end:
            if (m.depth < 1 || m.depth != l.open)
                return fault("row end at level " + std::to_string(m.depth));
            if (content) return fault("content between the last cell and the row's end");
            if (l.last_kind != MarkKind::cell_end || l.last_level != m.depth)
                return fault("row end not after a cell of its level");
            if (m.value >= document.rows.size()) return fault("row definition out of range");
            l.open = m.depth - 1;
            break;
        default:
            l.marks_since = true;
            ++index;
            continue;
        }
        l.last_kind = m.kind;
        l.last_level = m.depth;
        l.last_offset = m.offset;
        l.marks_since = false;
        ++index;
    }
    if (levels.size() > 1) return fault("story left open at the end");
    return closedFault(document.text.size(), document.final_para_format);
}

}  // namespace scribolt::test_support
