// Character and paragraph formatting: the group's state, the fonts it names, tab stops, and
// the paragraph formats interned in the model.
#include "rtf_reader_state.h"

namespace scribolt::detail {

// Text in a state without a font of its own (or naming one the table lacks) is in \deff's.
void RtfReader::resolveNewFont(State& state) {
    const int32_t number = state.rtf_font;
    state.font_generation = font_generation_;
    ResolvedFont& known = resolved_[size_t(number) & (resolved_.size() - 1)];
    auto it = number >= 0 ? fonts_.find(number) : fonts_.end();
    if (it == fonts_.end() && default_font_ >= 0) it = fonts_.find(default_font_);
    int codepage = 0;
    if (it != fonts_.end()) {
        state.format.font = it->second.model_font;
        codepage = it->second.codepage;
    } else {
        state.format.font = Document::defaultCharFormat(doc_).font;
    }
    state.codepage = &CodePage::get(codepage > 0 ? codepage : ansi_codepage_);
    known = {number, state.format.font, state.codepage};
}

void RtfReader::resetCharFormat(State& state) {
    CharFormat fresh;
    state.format = fresh;
    selectFont(state, default_font_);
}

void RtfReader::addTabStop(int32_t position, TabKind kind) {
    State& s = top();
    const uint32_t from = s.para.tabs;
    const uint8_t leader = s.para.pending_leader;
    CachedTabStop& cached = tab_stop_cache_[(from * 31u + uint32_t(position)) & (tab_stop_cache_.size() - 1)];
    if (cached.valid && cached.from == from && cached.position == position && cached.kind == kind &&
        cached.leader == leader) {
        s.para.pending_tab_kind = TabKind::left;
        s.para.pending_leader = 0;
        s.para.tabs = cached.to;
        return;
    }
    std::vector<TabStop> tabs = tab_sets_[s.para.tabs];
    if (tabs.size() < limits::kMaxTabStops)
        tabs.push_back(TabStop{position, kind, s.para.pending_leader});
    s.para.pending_tab_kind = TabKind::left;
    s.para.pending_leader = 0;
    std::string key;
    key.reserve(tabs.size() * 6);
    for (const TabStop& tab : tabs) {
        const uint32_t at = uint32_t(tab.position);
        const char bytes[6] = {char(at), char(at >> 8), char(at >> 16), char(at >> 24),
                               char(tab.kind), char(tab.leader)};
        key.append(bytes, sizeof bytes);
    }
    auto it = tab_set_index_.find(key);
    if (it == tab_set_index_.end()) {
        if (stored_tab_stops_ + tabs.size() > limits::kMaxStoredTabStops) return;
        stored_tab_stops_ += tabs.size();
        it = tab_set_index_.emplace(std::move(key), uint32_t(tab_sets_.size())).first;
        tab_sets_.push_back(std::move(tabs));
    }
    s.para.tabs = it->second;
    cached = {true, from, position, kind, leader, it->second};
}

uint32_t RtfReader::cellParagraphFormat() {
    // A paragraph that a \cell ends is in a table, whether or not it said \intbl.
    ParaState& p = top().para;
    if (p.in_table || p.table_depth > 0) return paragraphFormat();
    ParaState stated = p;
    p.in_table = true;
    uint32_t id = paragraphFormat();
    top().para = stated;
    return id;
}

uint32_t RtfReader::newParagraphFormat() {
    const ParaState& p = top().para;
    CachedParagraph& cached = para_cache_[CachedParagraph::slot(p)];
    if (cached.valid && cached.stored_tab_stops == stored_tab_stops_ && p.sameParagraph(cached.para)) {
        last_para_ = p;
        last_para_id_ = cached.id;
        have_para_ = true;
        return last_para_id_;
    }
    const size_t stored_before = stored_tab_stops_;
    ParaFormat f;
    f.alignment = p.alignment;
    f.left_indent = p.left;
    f.right_indent = p.right;
    f.first_indent = p.first;
    f.space_before = p.before;
    f.space_after = p.after;
    f.list_override = p.list_override;
    f.list_level = p.list_level;
    f.old_numbering = p.old_numbering_group;
    f.table_depth = p.in_table || p.table_depth > 0 ? std::max(p.table_depth, 1) : 0;
    f.tabs = tab_sets_[p.tabs];
    const size_t formats = doc_.para_formats.size();
    if (stored_tab_stops_ + f.tabs.size() > limits::kMaxStoredTabStops) f.tabs.clear();
    last_para_ = p;
    if (formats >= limits::kMaxParaFormats && doc_.findParaFormat(f) == Document::kNotInterned) {
        ParaFormat kept;
        kept.table_depth = f.table_depth > 0 ? 1 : 0;
        f = kept;
    }
    last_para_id_ = doc_.internParaFormat(f);
    if (doc_.para_formats.size() > formats) stored_tab_stops_ += f.tabs.size();
    have_para_ = true;
    if (stored_tab_stops_ == stored_before) cached = {p, last_para_id_, stored_before, true};
    return last_para_id_;
}

void RtfReader::characterWord(State& s, const ControlWord& word, bool has_param, int32_t param) {
    const bool on = !has_param || param != 0;
    switch (word.op) {
    case Op::bold: s.format.bold = on; return;
    case Op::italic: s.format.italic = on; return;
    case Op::strike: s.format.strike = on; return;
    case Op::hidden:
        // Beyond the kept depth a group's formatting outlasts it, so hiding there could hide
        // text after the group: it is not taken up.
        if (!(on && overflow_depth_ > 0)) s.format.hidden = on;
        return;
    case Op::underline: s.format.underline = on ? Underline(word.value) : Underline::none; return;
    case Op::underline_none: s.format.underline = Underline::none; return;
    case Op::superscript:
        s.format.vertical = on ? VerticalPosition::superscript : VerticalPosition::baseline;
        return;
    case Op::subscript:
        s.format.vertical = on ? VerticalPosition::subscript : VerticalPosition::baseline;
        return;
    case Op::no_super_sub: s.format.vertical = VerticalPosition::baseline; return;
    case Op::font: selectFont(s, has_param ? param : 0); return;
    case Op::font_size:
        s.format.half_points = uint16_t(has_param && param > 0 ? std::min(param, 3276) : 24);
        return;
    case Op::color:
        s.format.color = has_param && param > 0 && size_t(param) < colors_.size()
                             ? colors_[size_t(param)]
                             : kAutomaticColor;
        return;
    case Op::plain: resetCharFormat(s); return;

    default:
        return;
    }
}

void RtfReader::paragraphWord(State& s, const ControlWord& word, int32_t param) {
    switch (word.op) {
    case Op::pard: s.para = ParaState{}; return;
    case Op::align: s.para.alignment = Alignment(word.value); return;
    case Op::left_indent: s.para.left = param; return;
    case Op::right_indent: s.para.right = param; return;
    case Op::first_indent: s.para.first = param; return;
    case Op::space_before: s.para.before = param; return;
    case Op::space_after: s.para.after = param; return;
    case Op::tab_stop: addTabStop(param, s.para.pending_tab_kind); return;
    case Op::bar_tab: addTabStop(param, TabKind::bar); return;
    case Op::tab_kind: s.para.pending_tab_kind = TabKind(word.value); return;
    case Op::tab_leader: s.para.pending_leader = uint8_t(word.value); return;
    case Op::in_table: s.para.in_table = true; return;
    case Op::table_depth: s.para.table_depth = std::clamp(param, 0, 0xFFFF); return;
    case Op::list_override: s.para.list_override = param; return;
    case Op::list_level: s.para.list_level = std::clamp(param, 0, 8); return;
    default:
        return;
    }
}

}  // namespace scribolt::detail
