// Footnotes and endnotes: their marks are shown and numbered; their text is a story.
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
    footnote(endnote, format);
}

void RtfReader::footnote(bool endnote, const CharFormat& format) {
    restartNotes();
    emitInFormat(noteNumber(endnote, endnote ? endnotes_++ : footnotes_++), format);
}

// The mark of the note that comes after `counted` others of its kind.
std::string RtfReader::noteNumber(bool endnote, uint32_t counted) const {
    std::string number;
    if (endnote) appendNumber(number, endnote_start_ + int64_t(counted), endnote_style_);
    else appendNumber(number, footnote_start_ + int64_t(counted), footnote_style_);
    return number;
}

// Before a note is numbered: a section or page begun since the last one starts the counts
// again where the document's rule, or the section's, says so.
void RtfReader::restartNotes() {
    if (!section_began_ && !page_began_) return;
    const bool new_page = page_began_ || (section_began_ && section_new_page_);
    for (int i = 0; i < 2; ++i) {
        NoteRestart rule =
            section_note_restart_[i] != NoteRestart::inherit ? section_note_restart_[i] : note_restart_[i];
        if ((rule == NoteRestart::section && section_began_) || (rule == NoteRestart::page && new_page))
            (i == 0 ? footnotes_ : endnotes_) = 0;
    }
    section_began_ = page_began_ = false;
}

void RtfReader::noteWord(State& s, const ControlWord& word, bool has_param, int32_t param) {
    switch (word.op) {
    case Op::footnote_mark: {
        // In a note's text it is the note's own mark again, unless a note follows, whose mark
        // it is; elsewhere it is numbered when the next token shows whether a footnote or an
        // endnote follows.
        const bool in_note = !open_stories_.empty() && open_stories_.back().note;
        if (!in_note && !structureAllowed()) return;
        if (pending_) resolvePending();
        pending_note_mark_ = true;
        pending_own_mark_ = in_note;
        note_mark_format_ = s.format;
        pending_ = true;
        return;
    }
    case Op::note_kind: noteKind(); return;
    case Op::page_number: {
        std::string number = std::to_string(pages_ + 1);
        emitAscii(number.data(), number.size());
        return;
    }
    case Op::footnote_style: footnote_style_ = word.value; return;
    case Op::endnote_style: endnote_style_ = word.value; return;
    case Op::footnote_start: footnote_start_ = has_param ? param : 1; return;
    case Op::endnote_start: endnote_start_ = has_param ? param : 1; return;
    case Op::note_restart: {
        NoteRestart(&rules)[2] = word.value & kRestartInSection ? section_note_restart_ : note_restart_;
        rules[word.value & kRestartEndnotes ? 1 : 0] = NoteRestart(word.value & 0xF);
        return;
    }
    case Op::section_defaults:
        section_note_restart_[0] = section_note_restart_[1] = NoteRestart::inherit;
        section_new_page_ = true;
        return;
    case Op::section_break_kind: section_new_page_ = word.value != 0; return;
    case Op::page_break_before: page_began_ = true; return;
    default:
        return;
    }
}

// The note's text is a story; its mark is in the text, even when no \chftn wrote one, and
// follows the story: whether it counts as an endnote's is known at its end.
void RtfReader::footnoteGroup() {
    const bool body = structureAllowed();
    if (body && storyAllowed()) {
        CharFormat format = top().format;
        if (pending_note_mark_) {
            format = note_mark_format_;
            pending_note_mark_ = false;
        } else {
            format.vertical = VerticalPosition::superscript;  // as \chftn makes it
        }
        restartNotes();  // before the story keeps the count its own mark shows
        openStory(StoryKind::footnote, {});
        open_stories_.back().note = true;
        open_stories_.back().mark_format = format;
        storyGroup();
        return;
    }
    bool endnote = false;
    skipRestOfGroup(nullptr, &endnote);
    if (body) footnote(endnote);
}

// A \chftn in a note's text that no note followed: the note's own mark again.
void RtfReader::ownNoteMark() {
    const OpenStory& note = open_stories_.back();
    const bool endnote = doc_.stories[note.index].kind == StoryKind::endnote;
    const std::string number = noteNumber(endnote, endnote ? note.endnotes : note.footnotes);
    if (doc_.text.size() == note.text_start && doc_.marks.size() == note.marks_start)
        doc_.stories[note.index].own_mark = uint32_t(number.size());
    emitInFormat(number, note_mark_format_);
}

void RtfReader::noteKind() {
    if (open_stories_.empty() || !open_stories_.back().note ||
        open_stories_.back().level != stack_.size())
        return;
    doc_.stories[open_stories_.back().index].kind = StoryKind::endnote;
}

}  // namespace scribolt::detail
