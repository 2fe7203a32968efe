// Structure: paragraph, line, page and section ends, and tables: cells, rows and the row
// definitions kept verbatim.
#include "rtf_tables.h"

namespace scribolt::detail {

void RtfReader::findLastEnd() {
    last_end_ = {};
    number_since_end_ = false;
    size_t count = 0;
    for (const Mark& m : doc_.marks) {
        ++count;
        if (endsParagraphOrRow(m.kind)) {
            last_end_ = {m.offset, count};
            number_since_end_ = false;
        } else if (m.kind == MarkKind::list_number) {
            number_since_end_ = true;
        }
    }
}

// Out of line: in line, the compiler copies the few bytes of `written` with a string
// instruction whose start costs more than the call to memcpy() does.
[[gnu::noinline]] void RtfReader::appendRowProperty(const State& s, std::string_view name,
                                                    std::string_view written) {
    const size_t which = s.nested_props ? 1 : 0;
    std::string& def = row_definitions_[which];
    const size_t size = def.size();
    if (size >= limits::kMaxRowDefinitionLength) return;
    if (name.size() == 5 && std::memcmp(name.data(), "cellx", 5) == 0) {
        // A cell's boundary ends the cell's properties.
        def.append(written);
        row_segment_start_[which] = size + written.size();
        ++cellx_count_[which];
        return;
    }
    if (size - row_segment_start_[which] >= limits::kMaxCellDefinitionLength) return;
    def.append(written);
}

void RtfReader::finishTables() {
    // Tables the input left in a shape the model does not hold are rewritten into it.
    if (!tables_broken_ && tablesCloseHere(doc_.final_para_format)) return;
    const std::string pending[2] = {std::string(rowDefinitionFor(0)),
                                    std::string(rowDefinitionFor(1))};
    normalizeTables(doc_, pending);
}

void RtfReader::addRowProperty(const State& s, std::string_view name, bool has_param,
                               int32_t param) {
    // One append of the word as it is written again: rows repeat these for every cell.
    appendRowProperty(s, name, SpelledWord(name, has_param, param).view());
}

}  // namespace scribolt::detail
