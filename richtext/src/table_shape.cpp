#include "table_shape.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reader_limits.h"

namespace scribolt::detail {
namespace {

bool endsParagraphOrRow(MarkKind kind) {
    return kind == MarkKind::paragraph_end || kind == MarkKind::section_break ||
           kind == MarkKind::cell_end || kind == MarkKind::row_end;
}

class TableNormalizer {
public:
    TableNormalizer(Document& document, const std::string pending_rows[2])
        : doc_(document), pending_rows_(pending_rows) {}

    void run() {
        const MarkList& marks = doc_.marks;
        out_.reserve(marks.position().bytes + 64);
        uint64_t start = 0;  // where the current paragraph begins: the last end's offset
        auto at = marks.begin();
        for (;;) {
            // The paragraph's marks run up to the next mark that ends a paragraph or a row. A
            // story in it (a note, a text box) is part of it, whatever the story holds.
            auto end = at;
            bool content = false;
            size_t stories = 0;
            for (; end != marks.end(); ++end) {
                if (end->kind == MarkKind::story)
                    stories = end->depth == kStoryBegins ? stories + 1
                                                         : stories - (stories > 0 ? 1 : 0);
                else if (stories == 0 && endsParagraphOrRow(end->kind))
                    break;
                content = true;
            }
            if (end == marks.end()) {
                finish(at, start, content || doc_.text.size() > start);
                break;
            }
            Mark m = *end;
            content = content || m.offset > start;
            switch (m.kind) {
            case MarkKind::cell_end: {
                const uint16_t level = std::max<uint16_t>(m.depth, 1);
                close(level, start);
                copy(at, end);
                m.depth = level;
                m.value = withDepth(m.value, level);
                push(m, content);
                break;
            }
            case MarkKind::row_end: {
                uint16_t level = std::max<uint16_t>(m.depth, 1);
                if (level > shape_.open() && !content) break;  // a row's end with no row to end
                close(level, start);
                copy(at, end);
                if (content || !shape_.lastEndIsCell(level))
                    push(Mark{m.offset,
                              content ? withDepth(last_format_, level) : emptyCellFormat(level),
                              MarkKind::cell_end, level},
                         content);
                m.depth = level;
                push(m, false);
                break;
            }
            default: {  // a paragraph's or a section's end
                const int32_t depth = depthOf(m.value);
                close(uint16_t(depth), start);
                copy(at, end);
                m.value = withDepth(m.value, depth);
                push(m, content);
                break;
            }
            }
            start = m.offset;
            at = end;
            ++at;
        }
        doc_.marks = std::move(out_);
    }

private:
    // The last paragraph: one with content in a table ends its cell, and every row still open
    // closes after it.
    void finish(MarkList::const_iterator at, uint64_t start, bool content) {
        const int32_t depth = depthOf(doc_.final_para_format);
        const uint64_t end = std::max<uint64_t>(start, doc_.text.size());
        if (content && depth > 0) {
            close(uint16_t(depth), start);
            copy(at, doc_.marks.end());
            push(Mark{end, withDepth(doc_.final_para_format, depth), MarkKind::cell_end,
                      uint16_t(depth)},
                 true);
            close(0, end);
        } else {
            close(0, content ? start : end);
            copy(at, doc_.marks.end());
        }
        doc_.final_para_format = withDepth(doc_.final_para_format, 0);
    }

    int32_t depthOf(uint32_t format) const {
        if (format >= doc_.para_formats.size()) format = doc_.final_para_format;
        return format < doc_.para_formats.size()
                   ? std::clamp<int32_t>(doc_.para_formats[format].table_depth, 0, 0xFFFF)
                   : 0;
    }

    // The paragraph format `format` at table depth `depth`; unnumbered, without a list or
    // numbering of the older kind, when `numbered` is false.
    uint32_t withDepth(uint32_t format, int32_t depth, bool numbered = true) {
        if (format >= doc_.para_formats.size()) format = doc_.final_para_format;
        if (format < doc_.para_formats.size()) {
            const ParaFormat& have = doc_.para_formats[format];
            if (have.table_depth == depth &&
                (numbered || (have.list_override == 0 && have.old_numbering == 0)))
                return format;
        }
        auto [it, added] = variants_.try_emplace({format, numbered ? depth : ~depth}, 0);
        if (!added) return it->second;
        ParaFormat f;
        if (format < doc_.para_formats.size() && doc_.para_formats.size() < limits::kMaxParaFormats)
            f = doc_.para_formats[format];
        f.table_depth = depth;
        if (!numbered) {
            f.list_override = 0;
            f.list_level = 0;
            f.old_numbering = 0;
        }
        it->second = doc_.internParaFormat(f);
        return it->second;
    }

    // The format of an empty cell added at `level`: the last paragraph's, unnumbered, since no
    // number was read for the cell and a numbered format would give it one when read back.
    uint32_t emptyCellFormat(uint16_t level) { return withDepth(last_format_, level, false); }

    // Closes the rows open deeper than `depth`, at `offset`: a row whose last cell has not
    // ended gets an empty one.
    void close(uint16_t depth, uint64_t offset) {
        while (shape_.open() > depth) {
            const uint16_t level = shape_.open();
            if (!shape_.lastEndIsCell(level))
                push(Mark{offset, emptyCellFormat(level), MarkKind::cell_end, level}, false);
            push(Mark{offset, rowFor(level), MarkKind::row_end, level}, false);
        }
    }

    // The definition of a row that closes without one: the last row's at its level, else the
    // one in effect at the end of the input, else one with as many cells as the row has.
    uint32_t rowFor(uint16_t level) {
        const int which = level > 1 ? 1 : 0;
        const uint32_t cells = level < cells_.size() ? std::max<uint32_t>(cells_[level], 1) : 1;
        if (last_row_[which] < doc_.rows.size())
            return withCells(last_row_[which], cells);
        return intern(rowWithCells(pending_rows_[which], cells));
    }

    // The row `row` with boundaries for `cells` cells.
    uint32_t withCells(uint32_t row, uint32_t cells) {
        if (row >= doc_.rows.size() || rowHasCells(doc_.rows[row].properties, cells)) return row;
        return intern(rowWithCells(doc_.rows[row].properties, cells));
    }

    uint32_t intern(std::string definition) {
        if (row_index_.empty())
            for (size_t i = 0; i < doc_.rows.size(); ++i)
                row_index_.emplace(doc_.rows[i].properties, uint32_t(i));
        if (auto it = row_index_.find(definition); it != row_index_.end()) return it->second;
        if (doc_.rows.size() >= limits::kMaxRowDefinitions) return uint32_t(doc_.rows.size() - 1);
        row_index_.emplace(definition, uint32_t(doc_.rows.size()));
        doc_.rows.push_back(RowDefinition{std::move(definition)});
        return uint32_t(doc_.rows.size() - 1);
    }

    void copy(MarkList::const_iterator from, MarkList::const_iterator to) {
        for (; from != to; ++from) out_.push_back(*from);
    }

    void push(Mark m, bool content) {
        if (m.kind == MarkKind::row_end && m.depth < cells_.size())
            m.value = withCells(m.value, cells_[m.depth]);
        const int32_t depth = m.kind == MarkKind::row_end ? 0 : depthOf(m.value);
        shape_.end(m.kind, depth, m.depth, content);
        out_.push_back(m);
        if (m.kind != MarkKind::row_end) last_format_ = m.value;
        if (cells_.size() <= m.depth) cells_.resize(size_t(m.depth) + 1, 0);
        if (m.kind == MarkKind::cell_end) {
            ++cells_[m.depth];
        } else if (m.kind == MarkKind::row_end) {
            cells_[m.depth] = 0;
            last_row_[m.depth > 1 ? 1 : 0] = m.value;
        }
    }

    Document& doc_;
    MarkList out_;
    TableShape shape_;                 // of the marks written to out_
    const std::string* pending_rows_;  // [0] outer, [1] nested
    uint32_t last_row_[2] = {Document::kNotInterned, Document::kNotInterned};
    uint32_t last_format_ = 0;     // the last paragraph's format, for the empty cells added
    std::vector<uint32_t> cells_;  // cells ended in the row open at each level
    // withDepth()'s formats, by format and depth (~depth for the unnumbered ones)
    std::map<std::pair<uint32_t, int32_t>, uint32_t> variants_;
    std::unordered_map<std::string, uint32_t> row_index_;  // the rows by definition, once needed
};

}  // namespace

bool rowHasCells(std::string_view definition, uint32_t cells) {
    if (!beginsWithRowDefaults(definition)) return false;
    uint32_t have = 0;
    for (size_t at = definition.find("\\cellx"); at != std::string_view::npos && have < cells;
         at = definition.find("\\cellx", at + 6))
        ++have;
    return have >= cells;
}

std::string rowWithCells(std::string_view definition, uint32_t cells) {
    std::string def;
    if (!beginsWithRowDefaults(definition)) def = "\\trowd";
    def.append(definition);
    uint32_t have = 0;
    int64_t last = 0;
    for (size_t at = def.find("\\cellx"); at != std::string::npos;
         at = def.find("\\cellx", at + 6)) {
        ++have;
        int32_t value = 0;
        std::from_chars(def.data() + at + 6, def.data() + def.size(), value);
        last = value;
    }
    for (; have < cells && def.size() < limits::kMaxRowDefinitionLength; ++have) {
        last = std::min<int64_t>(last + 1440, limits::kMaxParameter);
        def.append("\\cellx");
        def.append(std::to_string(last));
    }
    return def;
}

void normalizeTables(Document& document, const std::string pending_rows[2]) {
    TableNormalizer(document, pending_rows).run();
}

}  // namespace scribolt::detail
