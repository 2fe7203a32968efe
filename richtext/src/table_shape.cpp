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
        out_.reserve(doc_.marks.position().bytes + 64);
        story_marks_.resize(doc_.stories.size());
        levels_.emplace_back();
        for (const Mark& m : doc_.marks) {
            if (m.kind == MarkKind::story) {
                story(m);
                continue;
            }
            if (!endsParagraphOrRow(m.kind)) {
                levels_.back().paragraph.push_back(m);
                continue;
            }
            end(m);
        }
        // Stories the input left open end with it.
        while (levels_.size() > 1) endStory(doc_.text.size(), nullptr);
        finish(doc_.text.size(), doc_.final_para_format);
        doc_.marks = std::move(out_);
    }

private:
    // What is followed for the body and for each story open in it, innermost last: each has
    // tables of its own.
    struct Level {
        uint32_t story = kBody;
        uint64_t start = 0;  // where the current paragraph begins: the last end's offset
        std::vector<Mark> paragraph;  // the current paragraph's marks, its stories' begin marks
        std::vector<Mark> out;        // a story's marks as rewritten, its own story mark last
        TableShape shape;             // of the marks written out
        uint32_t last_row[2] = {Document::kNotInterned, Document::kNotInterned};
        uint32_t last_format = 0;     // the last paragraph's format, for the empty cells added
        std::vector<uint32_t> cells;  // cells ended in the row open at each level
    };
    static constexpr uint32_t kBody = 0xFFFFFFFFu;

    // A story's mark: its begin opens a level of its own, which its end closes. A story is
    // content of the paragraph it stands in, where its begin mark stands for all of it.
    void story(const Mark& m) {
        if (m.depth == kStoryBegins && m.value < story_marks_.size()) {
            levels_.back().paragraph.push_back(m);
            Level story;
            story.story = m.value;
            story.start = m.offset;
            levels_.push_back(std::move(story));
        } else if (levels_.size() > 1 && levels_.back().story == m.value) {
            endStory(m.offset, &m);
        } else {
            levels_.back().paragraph.push_back(m);
        }
    }

    void endStory(uint64_t offset, const Mark* end_mark) {
        Level& level = levels_.back();
        finish(offset, doc_.stories[level.story].final_para_format);
        if (end_mark) level.out.push_back(*end_mark);
        story_marks_[level.story] = std::move(level.out);
        levels_.pop_back();
    }

    // A paragraph's, a section's, a cell's or a row's end.
    void end(Mark m) {
        Level& level = levels_.back();
        const bool content = !level.paragraph.empty() || m.offset > level.start;
        switch (m.kind) {
        case MarkKind::cell_end: {
            const uint16_t depth = std::max<uint16_t>(m.depth, 1);
            close(depth, level.start);
            flushParagraph();
            m.depth = depth;
            m.value = withDepth(m.value, depth);
            push(m, content);
            break;
        }
        case MarkKind::row_end: {
            const uint16_t depth = std::max<uint16_t>(m.depth, 1);
            if (depth > level.shape.open() && !content) return;  // a row's end with no row to end
            close(depth, level.start);
            flushParagraph();
            if (content || !level.shape.lastEndIsCell(depth))
                push(Mark{m.offset,
                          content ? withDepth(level.last_format, depth) : emptyCellFormat(depth),
                          MarkKind::cell_end, depth},
                     content);
            m.depth = depth;
            push(m, false);
            break;
        }
        default: {  // a paragraph's or a section's end
            const int32_t depth = depthOf(m.value);
            close(uint16_t(depth), level.start);
            flushParagraph();
            m.value = withDepth(m.value, depth);
            push(m, content);
            break;
        }
        }
        level.start = m.offset;
    }

    // The last paragraph of the body or a story, which ends at `end_offset`: one with content
    // in a table ends its cell, and every row still open closes after it.
    void finish(uint64_t end_offset, uint32_t& final_format) {
        Level& level = levels_.back();
        const int32_t depth = depthOf(final_format);
        const uint64_t end = std::max(level.start, end_offset);
        const bool content = !level.paragraph.empty() || end_offset > level.start;
        if (content && depth > 0) {
            close(uint16_t(depth), level.start);
            flushParagraph();
            push(Mark{end, withDepth(final_format, depth), MarkKind::cell_end, uint16_t(depth)},
                 true);
            close(0, end);
        } else {
            close(0, content ? level.start : end);
            flushParagraph();
        }
        final_format = withDepth(final_format, 0);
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
    uint32_t emptyCellFormat(uint16_t level) {
        return withDepth(levels_.back().last_format, level, false);
    }

    // Closes the rows open deeper than `depth`, at `offset`: a row whose last cell has not
    // ended gets an empty one.
    void close(uint16_t depth, uint64_t offset) {
        const TableShape& shape = levels_.back().shape;
        while (shape.open() > depth) {
            const uint16_t level = shape.open();
            if (!shape.lastEndIsCell(level))
                push(Mark{offset, emptyCellFormat(level), MarkKind::cell_end, level}, false);
            push(Mark{offset, rowFor(level), MarkKind::row_end, level}, false);
        }
    }

    // The definition of a row that closes without one: the last row's at its level, else the
    // one in effect at the end of the input, else one with as many cells as the row has.
    uint32_t rowFor(uint16_t depth) {
        const Level& level = levels_.back();
        const int which = depth > 1 ? 1 : 0;
        const uint32_t cells =
            depth < level.cells.size() ? std::max<uint32_t>(level.cells[depth], 1) : 1;
        if (level.last_row[which] < doc_.rows.size())
            return withCells(level.last_row[which], cells);
        return intern(rowWithCells(level.story == kBody ? pending_rows_[which] : std::string(),
                                   cells));
    }

    // The row `row` with boundaries for `cells` cells, cut as a reader cuts a definition
    // longer than a row of so many cells can use.
    uint32_t withCells(uint32_t row, uint32_t cells) {
        if (row >= doc_.rows.size()) return row;
        const std::string_view have = doc_.rows[row].properties;
        const std::string_view kept = rowDefinitionKept(have, cells);
        if (kept.size() == have.size() && rowHasCells(have, cells)) return row;
        return intern(rowWithCells(kept, cells));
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

    // Writes the current paragraph's marks out, each story in it whole.
    void flushParagraph() {
        Level& level = levels_.back();
        for (const Mark& m : level.paragraph) emit(m);
        level.paragraph.clear();
    }

    void push(Mark m, bool content) {
        Level& level = levels_.back();
        if (m.kind == MarkKind::row_end && m.depth < level.cells.size())
            m.value = withCells(m.value, level.cells[m.depth]);
        const int32_t depth = m.kind == MarkKind::row_end ? 0 : depthOf(m.value);
        level.shape.end(m.kind, depth, m.depth, content);
        emit(m);
        if (m.kind != MarkKind::row_end) level.last_format = m.value;
        if (level.cells.size() <= m.depth) level.cells.resize(size_t(m.depth) + 1, 0);
        if (m.kind == MarkKind::cell_end) {
            ++level.cells[m.depth];
        } else if (m.kind == MarkKind::row_end) {
            level.cells[m.depth] = 0;
            level.last_row[m.depth > 1 ? 1 : 0] = m.value;
        }
    }

    // A mark written out: a story's marks are kept with it until the paragraph it stands in is
    // written to the body, and then follow its begin mark, the stories in them as well.
    void emit(const Mark& m) {
        if (levels_.size() > 1) {
            levels_.back().out.push_back(m);
            return;
        }
        out_.push_back(m);
        if (m.kind != MarkKind::story || m.depth != kStoryBegins) return;
        expanding_.push_back({m.value, 0});
        while (!expanding_.empty()) {
            auto& [story, at] = expanding_.back();
            std::vector<Mark>& marks = story_marks_[story];
            if (at == marks.size()) {
                std::vector<Mark>().swap(marks);
                expanding_.pop_back();
                continue;
            }
            const Mark& next = marks[at++];
            out_.push_back(next);
            if (next.kind == MarkKind::story && next.depth == kStoryBegins &&
                next.value < story_marks_.size())
                expanding_.push_back({next.value, 0});
        }
    }

    Document& doc_;
    MarkList out_;
    const std::string* pending_rows_;  // [0] outer, [1] nested
    std::vector<Level> levels_;        // the body's, then each story's open in it
    std::vector<std::vector<Mark>> story_marks_;  // each story's, once it ended, until written
    std::vector<std::pair<uint32_t, size_t>> expanding_;  // stories being written, and where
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

std::string_view rowDefinitionCut(std::string_view def, size_t cells) {
    size_t end = 0;
    for (size_t n = 0; n < cells; ++n) {
        size_t at = def.find("\\cellx", end);
        if (at == std::string::npos) return def;
        end = at + 6;
        while (end < def.size() && (def[end] == '-' || (def[end] >= '0' && def[end] <= '9'))) ++end;
    }
    if (cells == 0) {
        end = def.find("\\cellx");
        if (end == std::string::npos) end = def.size();
    }
    return def.substr(0, end);
}

void normalizeTables(Document& document, const std::string pending_rows[2]) {
    TableNormalizer(document, pending_rows).run();
}

}  // namespace scribolt::detail
