// The shape every table in the model has, whatever the input said: a paragraph at table depth N
// is in a cell of a row open at depth N (a paragraph deeper than the rows open opens the rows
// between, as a nested table at the start of a cell does), each row ends with the end of its
// last cell, and every row that opens closes before the document ends.
//
// The reader follows its marks with a TableShape as it makes them, which costs a comparison or
// two a paragraph; only when the input broke the shape does normalizeTables() rewrite the marks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reader_limits.h"
#include "scribolt/document.h"

namespace scribolt::detail {

class TableShape {
public:
    // Takes the next mark that ends a paragraph or a row: for a paragraph's or a cell's end,
    // `depth` is its paragraph format's table depth; for a cell's or a row's end, `level` is
    // the mark's depth. `content` says whether anything (text or a mark) came since the
    // last such mark. Returns false when the mark breaks the shape (and then the shape followed
    // from there on means nothing).
    bool end(MarkKind kind, int32_t depth, uint16_t level, bool content) {
        return kind == MarkKind::row_end ? endRow(level, content)
                                         : endParagraph(kind == MarkKind::cell_end, depth, level);
    }
    // The same for a paragraph's or a section's end (`cell` false) or a cell's.
    bool endParagraph(bool cell, int32_t depth, uint16_t level) {
        const bool ok = depth >= int32_t(open_) && (!cell || depth == level);
        open_ = uint16_t(depth);
        last_cell_ = cell ? level : 0;
        return ok;
    }
    bool endRow(uint16_t level, bool content) {
        const bool ok = level == open_ && !content && last_cell_ == level && level > 0;
        open_ = uint16_t(level - 1);
        last_cell_ = 0;
        return ok;
    }
    // Whether the document may end here, its last paragraph at `depth` holding `content`.
    bool closed(int32_t depth, bool content) const {
        return open_ == 0 && (depth == 0 || !content);
    }
    uint16_t open() const { return open_; }
    bool lastEndIsCell(uint16_t level) const { return level > 0 && last_cell_ == level; }

private:
    uint16_t open_ = 0;  // rows open: the depth of the cell that text goes into
    uint16_t last_cell_ = 0;  // the level of the last end when it was a cell's, else 0
};

// `definition` made a definition of a row of `cells` cells: readers drop the cells that a row's
// definition has no boundary (\cellx) for, and a row whose definition does not begin with
// \trowd, so boundaries an inch apart are added after its last one, and \trowd before it.
std::string rowWithCells(std::string_view definition, uint32_t cells);
// rowDefinitionKept() for a definition longer than `cells` cells can use.
std::string_view rowDefinitionCut(std::string_view definition, size_t cells);
// Whether `definition` begins with \trowd itself, not with a longer word that begins so.
inline bool beginsWithRowDefaults(std::string_view definition) {
    if (definition.substr(0, 6) != "\\trowd") return false;
    if (definition.size() == 6) return true;
    const char next = char(definition[6] | 0x20);
    return next < 'a' || next > 'z';
}
// What a reader keeps of `definition` for a row of `cells` cells: all of it, unless it is longer
// than so many cells can use (each cell's properties are at most kMaxCellDefinitionLength), and
// then the row's properties and its cells' up to its last cell's boundary.
inline std::string_view rowDefinitionKept(std::string_view definition, size_t cells) {
    if (definition.size() <= (cells + 1) * limits::kMaxCellDefinitionLength) [[likely]]
        return definition;
    return rowDefinitionCut(definition, cells);
}
// Whether `definition` begins with \trowd and has boundaries for `cells` cells.
bool rowHasCells(std::string_view definition, uint32_t cells);

// The shape is the body's: stories (notes, headers, text boxes) are content of the body's
// paragraph they stand in, and their own tables are kept as they were read.
//
// Rewrites the document's marks into the shape above, keeping its text where it is and in its
// order: rows that never closed close where the text leaves their depth (an empty last cell is
// added when the text since the row's last cell needs one), a row's end with no cell before it
// ends one, and a row's end that has nothing to end is dropped. `pending_rows` are the row
// definitions in effect when the input ended ([0] outer, [1] nested, empty for none), for rows
// that close with no definition of their own.
void normalizeTables(Document& document, const std::string pending_rows[2]);

}  // namespace scribolt::detail
