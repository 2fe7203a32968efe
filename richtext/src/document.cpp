#include "scribolt/document.h"

#include <cstring>

namespace scribolt {
namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t hashOf(const CharFormat& f) {
    uint64_t h = mix(f.font, f.color);
    h = mix(h, f.half_points);
    h = mix(h, (uint64_t(f.bold) << 0) | (uint64_t(f.italic) << 1) | (uint64_t(f.strike) << 2) |
                   (uint64_t(f.hidden) << 3) | (uint64_t(f.underline) << 8) |
                   (uint64_t(f.vertical) << 16));
    return h;
}

uint64_t hashOf(const ParaFormat& f) {
    uint64_t h = mix(uint64_t(f.alignment), uint32_t(f.left_indent));
    for (int32_t v : {f.right_indent, f.first_indent, f.space_before, f.space_after,
                      f.list_override, f.list_level, f.table_depth, int32_t(f.old_numbering)})
        h = mix(h, uint32_t(v));
    for (const TabStop& t : f.tabs)
        h = mix(h, (uint64_t(uint32_t(t.position)) << 16) | (uint64_t(t.kind) << 8) | t.leader);
    return h;
}

uint64_t hashOf(const Font& f) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : f.name) h = (h ^ c) * 1099511628211ull;
    return mix(mix(h, uint32_t(f.charset)), (uint64_t(uint32_t(f.codepage)) << 16) |
                                                 (uint64_t(f.family) << 8) | f.pitch);
}

// Looks `value` up in `table` through the open-addressed `index`, adding it when it is new.
// The index is kept at most half full, so probes stay short.
template <typename T>
uint32_t intern(std::vector<T>& table, std::vector<uint32_t>& index, const T& value) {
    if (index.size() < 2 * (table.size() + 1)) {
        std::vector<uint32_t> grown(index.empty() ? 64 : index.size() * 2, kEmpty);
        for (uint32_t i = 0; i < table.size(); ++i) {
            size_t slot = hashOf(table[i]) & (grown.size() - 1);
            while (grown[slot] != kEmpty) slot = (slot + 1) & (grown.size() - 1);
            grown[slot] = i;
        }
        index.swap(grown);
    }
    size_t slot = hashOf(value) & (index.size() - 1);
    while (index[slot] != kEmpty) {
        if (table[index[slot]] == value) return index[slot];
        slot = (slot + 1) & (index.size() - 1);
    }
    index[slot] = uint32_t(table.size());
    table.push_back(value);
    return index[slot];
}

}  // namespace

Document::Document() { clear(); }

void Document::clear() {
    text.clear();
    runs.clear();
    marks.clear();
    char_formats.clear();
    para_formats.clear();
    fonts.clear();
    rows.clear();
    pictures.clear();
    list_table.clear();
    list_override_table.clear();
    old_numberings.clear();
    char_index_.clear();
    para_index_.clear();
    font_index_.clear();
    formatted = false;
    final_para_format = internParaFormat(ParaFormat{});
}

uint32_t Document::internCharFormat(const CharFormat& format) {
    return intern(char_formats, char_index_, format);
}

uint32_t Document::internParaFormat(const ParaFormat& format) {
    return intern(para_formats, para_index_, format);
}

uint32_t Document::internFont(const Font& font) { return intern(fonts, font_index_, font); }

void Document::appendInNewRun(std::string_view utf8, uint32_t format) {
    if (utf8.empty()) return;
    if (runs.empty() || runs.back().format != format) {
        if (!runs.empty() && runs.back().start == text.size()) {
            runs.pop_back();  // the previous run got no text
            if (!runs.empty() && runs.back().format == format) {
                text.append(utf8);
                return;
            }
        }
        runs.push_back(Run{text.size(), format});
    }
    text.append(utf8);
}

CharFormat Document::defaultCharFormat(Document& document) {
    CharFormat format;
    format.font = document.internFont(Font{"MS Sans Serif", 1, 0, 2, 0});
    format.half_points = 16;
    return format;
}

}  // namespace scribolt
