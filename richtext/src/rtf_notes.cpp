// Footnotes and endnotes: their marks are shown and numbered, their text is not.
#include "rtf_reader_state.h"

namespace scribolt::detail {

void RtfReader::footnote(bool endnote) {
    CharFormat format = top().format;
    if (pending_note_mark_) {
        format = note_mark_format_;
        pending_note_mark_ = false;
    } else {
        format.vertical = VerticalPosition::superscript;  // an automatic mark, as \chftn makes
    }
    std::string number;
    if (endnote)
        appendNumber(number, endnote_start_ + int64_t(endnotes_++), endnote_style_);
    else
        appendNumber(number, footnote_start_ + int64_t(footnotes_++), footnote_style_);
    emitInFormat(number, format);
}

void RtfReader::noteWord(State& s, const ControlWord& word, bool has_param, int32_t param) {
    switch (word.op) {
    case Op::footnote_mark:
        // Numbered when the next token shows whether a footnote or an endnote follows.
        if (!structureAllowed()) return;
        if (pending_) resolvePending();
        pending_note_mark_ = true;
        note_mark_format_ = s.format;
        pending_ = true;
        return;
    case Op::page_number: {
        std::string number = std::to_string(pages_ + 1);
        emitAscii(number.data(), number.size());
        return;
    }
    case Op::footnote_style: footnote_style_ = word.value; return;
    case Op::endnote_style: endnote_style_ = word.value; return;
    case Op::footnote_start: footnote_start_ = has_param ? param : 1; return;
    case Op::endnote_start: endnote_start_ = has_param ? param : 1; return;
    default:
        return;
    }
}

// The note's text is not shown; its mark is, even when no \chftn wrote one.
void RtfReader::footnoteGroup() {
    bool endnote = false;
    const bool body = structureAllowed();
    skipRestOfGroup(nullptr, &endnote);
    if (body) footnote(endnote);
}

}  // namespace scribolt::detail
