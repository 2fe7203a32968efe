// Fields: their instructions, their results, and what a field with no result shows.
#include "rtf_fragment.h"
#include "rtf_reader_state.h"

namespace scribolt::detail {

std::string RtfReader::fieldWithoutResult(std::string_view instruction) const {
    std::string shown;
    size_t i = instruction.find_first_not_of(' ');
    if (i == std::string_view::npos) return shown;
    size_t j = instruction.find_first_of(' ', i);
    std::string name(instruction.substr(i, j == std::string_view::npos ? j : j - i));
    for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::string_view rest = j == std::string_view::npos ? std::string_view() : instruction.substr(j);
    if (name == "EQ") {
        // An equation: its arguments without the switches that place them.
        for (size_t k = 0; k < rest.size(); ++k) {
            char c = rest[k];
            if (c == '\\') {
                while (k + 1 < rest.size() && isLetter(rest[k + 1])) ++k;
                while (k + 1 < rest.size() && rest[k + 1] >= '0' && rest[k + 1] <= '9') ++k;
            } else if (c == ',' || c == ';') {
                shown.push_back(' ');
            } else if (c != '(' && c != ')' && c != ' ') {
                shown.push_back(c);
            }
        }
    } else if (name == "MACROBUTTON" || name == "GOTOBUTTON") {
        // MACROBUTTON macro text, GOTOBUTTON bookmark text: a button showing its text, which
        // templates use for the places the user fills in.
        size_t k = rest.find_first_not_of(' ');
        k = k == std::string_view::npos ? k : rest.find(' ', k);
        if (k == std::string_view::npos) return shown;
        std::string_view text = rest.substr(k + 1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        shown.assign(text);
    } else if (name == "SYMBOL") {
        // SYMBOL n [\f "font"] [\u]: one character, in the font's own encoding.
        size_t k = rest.find_first_not_of(' ');
        if (k == std::string_view::npos) return shown;
        int64_t n = 0;
        bool hex = rest.substr(k, 2) == "0x" || rest.substr(k, 2) == "0X";
        if (hex) k += 2;
        for (; k < rest.size() && hexValue(uint8_t(rest[k])) >= 0; ++k) {
            int d = hexValue(uint8_t(rest[k]));
            if (!hex && d > 9) break;
            n = std::min<int64_t>(n * (hex ? 16 : 10) + d, 0x10FFFF);
        }
        bool unicode = false;
        std::string font;
        for (; k < rest.size(); ++k) {
            if (rest[k] != '\\' || k + 1 >= rest.size()) continue;
            char sw = rest[++k];
            if (sw == 'u') unicode = true;
            if (sw != 'f') continue;
            size_t b = rest.find_first_not_of(' ', k + 1);
            if (b == std::string_view::npos) break;
            size_t e = rest[b] == '"' ? rest.find('"', ++b) : rest.find(' ', b);
            font.assign(rest.substr(b, e == std::string_view::npos ? e : e - b));
            k = e == std::string_view::npos ? rest.size() : e;
        }
        char32_t c = char32_t(n);
        int number = codePageForFont(font, 1, 0);
        const CodePage& page = CodePage::get(number > 0 ? number : ansi_codepage_);
        if (!unicode && n < 256) c = page.decode(uint8_t(n));
        else c = page.fromPrivateUse(c);
        if (c >= 0x20) appendUtf8(shown, c);
    }
    return shown;
}


void RtfReader::fieldWord(State& s, const ControlWord& word) {
    switch (word.op) {
    case Op::field:
        if (overflow_depth_ > 0 || s.end != GroupEnd::none) return;
        mark(MarkKind::field_begin);
        field_separated_.push_back(false);
        field_text_.push_back(OpenField{doc_.text.size(), std::string::npos,
                                        open_instructions_ > 0 ? field_text_.back().format
                                                               : s.format,
                                        {}, false, {}, {}});
        ++open_instructions_;
        s.end = GroupEnd::field;
        return;
    case Op::field_instruction:
        if (field_separated_.empty() || field_separated_.back()) {
            skipRestOfGroup(nullptr);  // an instruction outside a field or after its result
            return;
        }
        s.in_instruction = true;
        return;
    case Op::field_result:
        if (!field_separated_.empty() && !field_separated_.back()) {
            field_separated_.back() = true;
            --open_instructions_;
            s.in_instruction = false;
            if (pending_) resolvePending();
            flushPending();
            field_text_.back().separator = doc_.marks.position();
            field_text_.back().separator_kept = true;
            mark(MarkKind::field_separator);
            field_text_.back().result = doc_.text.size();
        }
        return;
    default:
        return;
    }
}

// A form field's data, in its instruction: kept for what the field shows without a result.
void RtfReader::formFieldGroup() {
    if (field_separated_.empty() || field_separated_.back()) {
        skipRestOfGroup(nullptr);
        return;
    }
    // The group skipped may be the field's own (a \formfield not at a group's start): then the
    // field has ended with it.
    const size_t open = field_text_.size();
    std::string group = "{\\*\\formfield";
    skipRestOfGroup(&group);
    if (field_text_.size() == open) field_text_.back().form_text = formFieldText(group, *top().codepage);
}

// A field's group closes: its result ends, or what its instruction computes is shown.
void RtfReader::closeField() {
    if (field_separated_.empty()) return;
    OpenField field = std::move(field_text_.back());
    field_text_.pop_back();
    const size_t result = field.result == std::string::npos ? doc_.text.size() : field.result;
    const bool computed = result == doc_.text.size() && field.instruction <= result;
    // A result computed from the instruction alone is marked as the reader's: writers leave it
    // for readers to compute again. A form field's comes from data the model does not keep.
    const bool from_instruction = computed && field.form_text.empty();
    if (!field_separated_.back()) {
        --open_instructions_;
        mark(MarkKind::field_separator, from_instruction ? 1 : 0);
    } else if (from_instruction && field.separator_kept &&
               doc_.marks.size() == field.separator.count + 1) {
        // An empty result, stored: the one computed instead is marked as such.
        doc_.marks.truncate(field.separator);
        doc_.addMark(MarkKind::field_separator, 1);
    }
    field_separated_.pop_back();
    if (computed) {
        // A field that shows what its instruction computes, with no result stored.
        std::string instruction;
        size_t at = field.instruction;
        for (auto [begin, end] : field.inner) {
            begin = std::clamp(begin, at, result);
            end = std::clamp(end, begin, result);
            instruction.append(doc_.utf8Text(at, begin));
            at = end;
        }
        instruction.append(doc_.utf8Text(at, result));
        emitInFormat(field.form_text.empty() ? fieldWithoutResult(instruction) : field.form_text,
                     field.format);
    }
    mark(MarkKind::field_end);
    if (!field_separated_.empty() && !field_separated_.back() &&
        field.instruction < result) {
        auto& inner = field_text_.back().inner;
        if (!inner.empty() && inner.back().second == field.instruction)
            inner.back().second = result;
        else
            inner.emplace_back(field.instruction, result);
    }
}

}  // namespace scribolt::detail
