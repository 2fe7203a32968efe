// The dispatch of control words: first the words that decide what the rest of the group is,
// then the words of the destinations that are not body text, then each family of words in body
// text, acted on in the file that owns its state.
#include "rtf_formats.h"
#include "rtf_reader_state.h"
#include "rtf_tables.h"

namespace scribolt::detail {

// Words whose group is read apart or not at all, wherever they come; true when done with.
[[gnu::always_inline]] inline bool RtfReader::wordBeforeDestination(const ControlWord& word, std::string_view name,
                                      bool has_param, int32_t param, bool ignorable) {
    State& s = top();
    switch (word.op) {
    case Op::story:
    case Op::annotation_part:
    case Op::annotation_range:
    case Op::shape_group:
    case Op::shape:
    case Op::shape_property:
    case Op::text_box:
    case Op::shape_result:
    case Op::frame:
        return storyWordBeforeDestination(word, name, has_param, param, ignorable);
    case Op::skip_destination:
        skipRestOfGroup(nullptr);
        return true;
    case Op::footnote:
        footnoteGroup();
        return true;
    case Op::attachment:
        attachmentGroup();
        return true;
    case Op::form_field:
        formFieldGroup();
        return true;
    case Op::old_numbering:
        oldNumberingGroup(s);
        return true;
    case Op::list_table:
    case Op::list_override_table:
        listTableGroup(word.op);
        return true;
    case Op::document_info:
        infoGroup();
        return true;
    case Op::unknown:
    case Op::ignored:
        if (ignorable) {
            skipRestOfGroup(nullptr);
            return true;
        }
        if (keepsWords(s.dest)) return false;
        if (word.op == Op::unknown && s.dest == Dest::text && isRowProperty(name))
            addRowProperty(s, name, has_param, param);
        return true;
    default:
        return false;
    }
}

// A word inside the font table, the colour table, a picture or \upr.
[[gnu::always_inline]] inline void RtfReader::wordInDestination(State& s, const ControlWord& word, std::string_view name,
                                  bool has_param, int32_t param, bool ignorable) {
    switch (s.dest) {
    case Dest::font_table: fontTableWord(word, has_param, param); return;
    case Dest::color_table: colorTableWord(word, param); return;
    case Dest::picture: pictureWord(word, name, has_param, param, ignorable); return;
    case Dest::shape: shapeWord(word, name, has_param, param); return;
    case Dest::unicode_pair:
    case Dest::text:
        return;
    }
}

// `name` may point into the input buffer, so it is looked at only before anything reads on.
void RtfReader::actOnWord(const ControlWord& word, std::string_view name, bool has_param,
                          int32_t param, bool ignorable) {
    if (skip_ > 0) {
        // A control word in a \u fallback counts as one skipped character; \bin with its data.
        --skip_;
        if (word.op == Op::binary && has_param && param > 0) skipBinary(param);
        return;
    }
    // Destinations first: they decide what the rest of the group is.
    if (wordBeforeDestination(word, name, has_param, param, ignorable)) return;
    State& s = top();
    if (s.dest != Dest::text) {
        wordInDestination(s, word, name, has_param, param, ignorable);
        return;
    }
    switch (familyOf(word.op)) {
    case WordFamily::destination: destinationWord(s, word); return;
    case WordFamily::character: characterWord(s, word, has_param, param); return;
    case WordFamily::paragraph: paragraphWord(s, word, param); return;
    case WordFamily::structure: structureWord(s, word); return;
    case WordFamily::special:
        if (word.op == Op::tab) emitAscii("\t", 1);
        else emitChar(char32_t(word.value));
        return;
    case WordFamily::notes: noteWord(s, word, has_param, param); return;
    case WordFamily::document: documentWord(s, word, has_param, param); return;
    case WordFamily::other:
    case WordFamily::font_table:
    case WordFamily::color_table:
        return;
    }
}

// A word that makes its group a destination, in body text.
void RtfReader::destinationWord(State& s, const ControlWord& word) {
    if (overflow_depth_ > 0 && (word.op == Op::font_table || word.op == Op::color_table ||
                                word.op == Op::unicode_pair || word.op == Op::field_instruction)) {
        // Beyond the kept depth these would turn the shared state away from text for longer
        // than their group lasts; their content is never shown, so the group is skipped.
        skipRestOfGroup(nullptr);
        return;
    }
    switch (word.op) {
    case Op::font_table:
    case Op::color_table:
        openHeaderTable(s, word.op);
        return;
    case Op::field:
    case Op::field_instruction:
    case Op::field_result:
        fieldWord(s, word);
        return;
    case Op::picture:
        openPicture(s);
        return;
    case Op::list_text:
        openListText(s);
        return;
    case Op::unicode_pair:
        s.dest = Dest::unicode_pair;
        s.upr_child_seen = false;
        return;
    case Op::nested_table_props:
        s.nested_props = true;
        return;
    case Op::shape_group:
    case Op::shape:
    case Op::text_box:
        shapeDestinationWord(s, word);
        return;
    default:  // Op::transparent: read as ordinary content
        return;
    }
}

}  // namespace scribolt::detail
