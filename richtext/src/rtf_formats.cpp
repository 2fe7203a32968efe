// Character and paragraph formatting: the group's state, the fonts it names, tab stops, and
// the paragraph formats interned in the model.
#include "rtf_formats.h"

namespace scribolt::detail {

// Text in a state without a font of its own (or naming one the table lacks) is in \deff's.
void RtfReader::resolveNewFont(State& state) {
    const int32_t number = state.rtf_font;
    state.font_generation = font_generation_;
    // The mask picks one slot per font number, in range even for a negative number, so fonts whose
    // low bits agree overwrite each other. The slot therefore keeps the number along with the
    // result.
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
    // Filed under the number asked for, not the one found, so a number the table lacks is
    // remembered with its fallback.
    known = {number, state.format.font, state.codepage};
}

void RtfReader::resetCharFormat(State& state) {
    CharFormat fresh;
    state.format = fresh;
    // The assignment above replaces the font with the rest of the format, so the font has to be
    // selected after it.
    selectFont(state, default_font_);
}

// Tab sets are shared by index and not edited in place: a stop is added by finding or storing a
// longer set and pointing the paragraph at it.
void RtfReader::addTabStop(int32_t position, TabKind kind) {
    State& s = top();
    const uint32_t from = s.para.tabs;
    const uint8_t leader = s.para.pending_leader;
    CachedTabStop& cached = tab_stop_cache_[(from * 31u + uint32_t(position)) & (tab_stop_cache_.size() - 1)];
    if (cached.valid && cached.from == from && cached.position == position && cached.kind == kind &&
        cached.leader == leader) {
        // Kind and leader apply to one stop only, so they are cleared on this path as well.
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
    // Six bytes a stop, position lowest byte first: 720 gives D0 02 00 00, then kind and leader.
    // The same stops in another order make another set.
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
        // A new set is charged for all its stops, so adding a third costs three. Over the limit
        // the paragraph keeps its former set and the stop is lost.
        if (stored_tab_stops_ + tabs.size() > limits::kMaxStoredTabStops) return;
        stored_tab_stops_ += tabs.size();
        it = tab_set_index_.emplace(std::move(key), uint32_t(tab_sets_.size())).first;
        tab_sets_.push_back(std::move(tabs));
    }
    s.para.tabs = it->second;
    cached = {true, from, position, kind, leader, it->second};
}

uint32_t RtfReader::outOfTableCellFormat() {
    ParaState& p = top().para;
    ParaState stated = p;
    // Gives a depth of at least 1 for this one lookup; the paragraph's own state is put back
    // afterwards.
    p.in_table = true;
    uint32_t id = paragraphFormat();
    top().para = stated;
    return id;
}

uint32_t RtfReader::listedParagraphFormat() {
    if (list_text_open_) endListTextAtParagraphEnd();
    ParaState& p = top().para;
    if (inListDecided())
        return have_para_ && p.sameParagraph(last_para_) ? last_para_id_ : newParagraphFormat();
    // The list is lent to the paragraph only while its format is looked up, so the group's state
    // does not keep it.
    const ParaState stated = p;
    p.list_override = para_list_.override;
    p.list_level = para_list_.level;
    p.old_numbering_group = para_list_.old_group;
    uint32_t id = have_para_ && p.sameParagraph(last_para_) ? last_para_id_ : newParagraphFormat();
    top().para = stated;
    return id;
}

uint32_t RtfReader::newParagraphFormat() {
    const ParaState& p = top().para;
    if (p.list_override != 0) lists_named_ = true;
    CachedParagraph& cached = para_cache_[CachedParagraph::slot(p)];
    // The stop count decides whether a format keeps its tabs, so an entry holds only while that
    // count is unchanged.
    if (cached.valid && cached.stored_tab_stops == stored_tab_stops_ && p.sameParagraph(cached.para)) {
        last_para_ = p;
        last_para_id_ = cached.id;
        last_para_depth_ = doc_.para_formats[cached.id].table_depth;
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
    f.frame = p.frame;
    // In a table with depth 0 gives 1, depth 3 stays 3, and neither gives 0.
    f.table_depth = p.in_table || p.table_depth > 0 ? std::max(p.table_depth, 1) : 0;
    f.tabs = tab_sets_[p.tabs];
    const size_t formats = doc_.para_formats.size();
    if (stored_tab_stops_ + f.tabs.size() > limits::kMaxStoredTabStops) f.tabs.clear();
    last_para_ = p;
    // With the table full, formats already stored are still found; others shrink to a plain one
    // that keeps only whether it is in a table.
    if (formats >= limits::kMaxParaFormats && doc_.findParaFormat(f) == Document::kNotInterned) {
        ParaFormat kept;
        kept.table_depth = f.table_depth > 0 ? 1 : 0;
        f = kept;
    }
    last_para_id_ = doc_.internParaFormat(f);
    last_para_depth_ = f.table_depth;
    tables_seen_ = tables_seen_ || f.table_depth > 0;
    // Charged only if interning added a format; a repeated one costs nothing.
    if (doc_.para_formats.size() > formats) stored_tab_stops_ += f.tabs.size();
    have_para_ = true;
    if (stored_tab_stops_ == stored_before) cached = {p, last_para_id_, stored_before, true};
    return last_para_id_;
}

// Each word extends a copy of the frame so far, and every step is stored as a frame of its own:
// `absw` with 100 appends `\absw100`. The paragraph holds the index plus one, 0 meaning no frame.
void RtfReader::frameWord(ParaState& para, std::string_view name, bool has_param,
                          int32_t param) {
    if (name.empty()) return;
    std::string frame = para.frame > 0 ? doc_.frames[para.frame - 1] : std::string();
    frame.push_back('\\');
    frame.append(name);
    if (has_param) frame.append(std::to_string(param));
    if (frame.size() > limits::kMaxFrameLength) return;
    if (auto it = frame_index_.find(frame); it != frame_index_.end()) {
        para.frame = uint16_t(it->second);
    } else if (doc_.frames.size() < limits::kMaxFrames) {
        doc_.frames.push_back(frame);
        // The size after the push is the new frame's number, so kMaxFrames must fit in 16 bits.
        para.frame = uint16_t(doc_.frames.size());
        frame_index_.emplace(std::move(frame), para.frame);
    }
}

}  // namespace scribolt::detail
