// Character and paragraph formatting words, in line in the dispatch: most words of a document
// are these.
#pragma once

#include "rtf_reader_state.h"

namespace scribolt::detail {

// Applies a formatting word to the state passed in: characterWord changes s.format and
// paragraphWord changes s.para, and both choose by word.op. Where one op covers several variants,
// word.value says which. An op that a switch does not list changes nothing, and numbers used as
// sizes, depths or indexes are bounded before they are stored.
[[gnu::always_inline]] inline void RtfReader::characterWord(State& s, const ControlWord& word, bool has_param, int32_t param) {
    // A toggle without a number turns its property on and only the number 0 turns it off: \b and
    // \b1 give true, \b0 gives false.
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
        // Half points, so a missing, zero or negative size becomes 24, which is 12 points. The cap
        // keeps the cast to uint16_t from wrapping.
        s.format.half_points = uint16_t(has_param && param > 0 ? std::min(param, 3276) : 24);
        return;
    // The colour is copied by value when the word is met, so the table must have been read before.
    // Number 0 or one past the table gives the automatic colour.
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

[[gnu::always_inline]] inline void RtfReader::paragraphWord(State& s, const ControlWord& word, int32_t param) {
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
    // Kept until a tab_stop word passes it on, so the kind has to come before the position it
    // applies to.
    case Op::tab_kind: s.para.pending_tab_kind = TabKind(word.value); return;
    case Op::tab_leader: s.para.pending_leader = uint8_t(word.value); return;
    case Op::in_table: s.para.in_table = true; return;
    case Op::table_depth: s.para.table_depth = std::clamp(param, 0, limits::kMaxTableDepth); return;
    case Op::list_override: s.para.list_override = param; return;
    // Held to 0..8, so a level of 12 is stored as 8.
    case Op::list_level: s.para.list_level = std::clamp(param, 0, 8); return;
    default:
        return;
    }
}

}  // namespace scribolt::detail
