// List numbers: a paragraph's number from the list tables, or from its own \pn group, in
// place of the \listtext that a writer gave for readers that know no lists.
#include "rtf_fragment.h"
#include "rtf_reader_state.h"

namespace scribolt::detail {

void RtfReader::startParagraph() {
    // A story's paragraphs keep the numbers their list text gives: the lists count the body's.
    if (!open_stories_.empty()) return;
    const ParaState& p = top().para;
    para_list_ = {p.list_override, p.list_level, p.old_numbering_group, true};
    updateListParagraphEnd();
    if (p.list_override != 0) lists_named_ = true;
    std::vector<Mark> later;
    if (p.list_override > 0) {
        if (!lists_loaded_) {
            lists_.load(doc_.list_table, doc_.list_override_table,
                        [this](int32_t font) -> const CodePage& {
                            auto it = fonts_.find(font);
                            int number = it != fonts_.end() ? it->second.codepage : 0;
                            return CodePage::get(number > 0 ? number : ansi_codepage_);
                        });
            lists_loaded_ = true;
        }
        if (lists_.knows(p.list_override)) {
            if (list_text_at_.valid) {
                // The paragraph's \listtext is the writer's copy of this number: drop it. Marks
                // made after it (a field that begins the paragraph) come back after the number.
                if (list_text_at_.ended && list_text_at_.end_marks.count < doc_.marks.size())
                    later.assign(doc_.marks.from(list_text_at_.end_marks), doc_.marks.end());
                doc_.text.resize(list_text_at_.text);
                // Open fields' places in the dropped text move to its end, so that what they
                // compute never starts or stops inside a character that came later.
                const size_t cut = doc_.text.size();
                for (OpenField& field : field_text_) {
                    if (field.separator.count > list_text_at_.marks.count)
                        field.separator_kept = false;
                    field.instruction = std::min(field.instruction, cut);
                    if (field.result != std::string::npos) field.result = std::min(field.result, cut);
                    while (!field.inner.empty() && field.inner.back().first >= cut)
                        field.inner.pop_back();
                    if (!field.inner.empty())
                        field.inner.back().second = std::min(field.inner.back().second, cut);
                }
                while (!doc_.runs.empty() && doc_.runs.back().start > doc_.text.size())
                    doc_.runs.pop_back();
                doc_.marks.truncate(list_text_at_.marks);
                // A paragraph or row that ended in the list text is gone with it, and the
                // tables' shape is no longer the one followed.
                if (last_end_.count > doc_.marks.size()) {
                    findLastEnd();
                    tables_broken_ = true;
                }
                have_format_ = false;
            }
            para_numbered_ = true;
            emitNumber(lists_.next(p.list_override, p.list_level), top().format);
        }
    }
    if (!para_numbered_ && p.old_numbering >= 0 && size_t(p.old_numbering) < old_numberings_.size()) {
        // Numbering of the older kind counts on while the paragraphs keep it; \pntext, when the
        // paragraph has one, is the writer's own number and stays.
        const OldStyleNumbering& n = old_numberings_[size_t(p.old_numbering)];
        if (n.kind != OldStyleNumbering::none) {
            old_number_ = old_level_ == n.level ? old_number_ + 1 : n.start;
            old_level_ = n.level;
            if (!list_text_at_.valid) emitNumber(n.parts(old_number_), top().format);
        }
    } else if (!para_numbered_) {
        old_level_ = -1;
    }
    for (Mark m : later) {
        m.offset = doc_.text.size();
        doc_.marks.push_back(m);
        if (endsParagraphOrRow(m.kind)) {
            last_end_ = {m.offset, doc_.marks.size()};
            number_since_end_ = false;
        }
    }
    list_text_at_.valid = false;
}

void RtfReader::emitNumber(const NumberParts& number, const CharFormat& format) {
    if (pending_) resolvePending();
    if (number.empty()) {
        // No text at all (no definition, or a level that shows nothing): the item's format
        // has no run to be written with, as when empty list text came in the document.
        doc_.addMark(MarkKind::list_text_begin);
        doc_.addMark(MarkKind::list_text_end);
        return;
    }
    const uint32_t format_id = internCached(format);
    const int32_t style = number.numbered ? number.style : 0;
    auto same = [&](const NumberFormat& f) {
        return f.format == format_id && f.style == style && f.numbered == number.numbered &&
               f.before == number.before && f.after == number.after;
    };
    // A document's items take turns among a few looks: those used last are compared first.
    uint32_t index = Document::kNotInterned;
    for (uint32_t recent : recent_number_formats_) {
        if (recent < doc_.number_formats.size() && same(doc_.number_formats[recent])) {
            index = recent;
            break;
        }
    }
    if (index == Document::kNotInterned) {
        std::string key = number.before;
        key.push_back('\0');
        key.append(number.after);
        key.push_back('\0');
        key.append(reinterpret_cast<const char*>(&style), sizeof style);
        key.append(reinterpret_cast<const char*>(&format_id), sizeof format_id);
        key.push_back(char(number.numbered));
        if (auto it = number_format_index_.find(key); it != number_format_index_.end()) {
            index = it->second;
        } else if (doc_.number_formats.size() < limits::kMaxNumberFormats) {
            index = uint32_t(doc_.number_formats.size());
            number_format_index_.emplace(std::move(key), index);
            doc_.number_formats.push_back(
                NumberFormat{number.before, number.after, style, number.numbered, format_id});
            last_numbers_.push_back(0);
        }
        if (index != Document::kNotInterned) {
            recent_number_formats_[next_recent_] = index;
            next_recent_ = (next_recent_ + 1) % recent_number_formats_.size();
        }
    }
    uint32_t step = 0;
    if (index != Document::kNotInterned &&
        (!number.numbered || numberStepCode(last_numbers_[index], number.value, step))) {
        if (number.numbered) last_numbers_[index] = number.value;
        doc_.addMark(MarkKind::list_number, step, uint16_t(index));
        number_since_end_ = true;
        return;
    }
    doc_.addMark(MarkKind::list_text_begin);
    emitInFormat(number.text(), format);
    doc_.addMark(MarkKind::list_text_end);
}


// A paragraph's {\*\pn ...} group: its numbering of the older kind.
void RtfReader::oldNumberingGroup(const State& s) {
    const bool body = structureAllowed() && !s.in_list_text;
    std::string group = "{\\pn";
    skipRestOfGroup(&group);
    keepWordApart(group, 4);
    if (!body || group.size() > limits::kMaxRowDefinitionLength) return;
    OldStyleNumbering n = parseOldStyleNumbering(group, [this](int32_t font) -> const CodePage& {
        auto it = fonts_.find(font);
        int number = it != fonts_.end() ? it->second.codepage : 0;
        return CodePage::get(number > 0 ? number : ansi_codepage_);
    });
    if (old_numberings_.empty() || !(old_numberings_.back() == n)) {
        if (old_numberings_.size() < limits::kMaxNumberingGroups)
            old_numberings_.push_back(std::move(n));
        else
            old_numberings_.back() = std::move(n);  // the paragraph still counts by its own
    }
    top().para.old_numbering = int32_t(old_numberings_.size() - 1);
    // The group itself stays with the paragraph, for writers to give it back.
    uint32_t number = uint32_t(doc_.old_numberings.size());
    if (auto it = old_numbering_groups_.find(group); it != old_numbering_groups_.end()) {
        number = it->second;
    } else if (doc_.old_numberings.size() < limits::kMaxNumberingGroups) {
        number = uint32_t(doc_.old_numberings.size() + 1);
        old_numbering_groups_.emplace(group, number);
        doc_.old_numberings.push_back(std::move(group));
    }
    top().para.old_numbering_group = uint16_t(number);
    startLists();
}

void RtfReader::startLists() {
    if (have_list_tables_) return;
    have_list_tables_ = true;
    pending_ = true;
    // List text of a paragraph before this one is no concern of the next paragraph's number.
    if (list_text_at_.valid && list_text_at_.marks.count < last_end_.count) list_text_at_.valid = false;
    if (paragraphHasContent()) {
        // The paragraph under way began before any numbering: it shows no number, and its
        // format keeps the list it was in at its start.
        para_start_ = false;
        const ParaState& p = top().para;
        para_list_ = {p.list_override, p.list_level, 0, true};
        updateListParagraphEnd();
    }
}

// The list table or the list override table, kept whole for the model and read when a
// paragraph first needs a number.
void RtfReader::listTableGroup(Op op) {
    // Paragraphs before it that named a list were numbered without it: a table that comes
    // after them would number them otherwise when the model's tables are read again.
    if (lists_named_ || (top().para.list_override != 0 && paragraphHasContent())) {
        skipRestOfGroup(nullptr);
        return;
    }
    std::string& into = op == Op::list_table ? doc_.list_table : doc_.list_override_table;
    into.clear();
    into.append(op == Op::list_table ? "{\\*\\listtable" : "{\\*\\listoverridetable");
    const size_t word_end = into.size();
    skipRestOfGroup(&into);
    keepWordApart(into, word_end);
    lists_loaded_ = false;
    if (op == Op::list_override_table) startLists();
}

void RtfReader::openListText(State& s) {
    // List text inside list text is part of the outer one: one number per paragraph.
    if (s.in_instruction || s.in_list_text || overflow_depth_ > 0 || s.end != GroupEnd::none)
        return;
    if (para_numbered_) {
        skipRestOfGroup(nullptr);  // the paragraph already has its number from the list table
        return;
    }
    // A number stands at its paragraph's start: list text after the paragraph's first content
    // is no item's number, and its characters are text like any other.
    if ((have_list_tables_ && !para_start_) || paragraphHasContent()) return;
    s.in_list_text = true;
    if (pending_) resolvePending();
    list_text_at_.valid = true;
    list_text_at_.text = doc_.text.size();
    list_text_at_.marks = doc_.marks.position();
    list_text_at_.ended = false;
    mark(MarkKind::list_text_begin);
    list_text_open_ = true;
    updateListParagraphEnd();
    s.end = GroupEnd::list_text;
}

void RtfReader::endListTextAtParagraphEnd() {
    closeListText();
    for (auto it = stack_.rbegin(); it != stack_.rend() && it->in_list_text; ++it)
        it->in_list_text = false;
    if (overflow_depth_ > 0) overflow_saved_.in_list_text = false;
}

void RtfReader::closeListText() {
    if (!list_text_open_) return;  // the paragraph ended inside it, and ended it
    list_text_open_ = false;
    updateListParagraphEnd();
    // Not mark(): the paragraph that the list text belongs to has not started yet, and
    // what flushPending() still shows belongs to the list text.
    const bool para_start = para_start_;
    para_start_ = false;
    flushPending();
    para_start_ = para_start;
    pending_ = pending_ || para_start;
    doc_.addMark(MarkKind::list_text_end);
    if (list_text_at_.valid) {
        list_text_at_.end_marks = doc_.marks.position();
        list_text_at_.end_text = doc_.text.size();
        list_text_at_.ended = true;
    }
}

}  // namespace scribolt::detail
