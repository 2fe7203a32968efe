// Stories: headers, footers, notes, annotations and text boxes. Each one's text goes in the
// document's one text where the document has it, between two story marks, read as body text
// is; what the text around it had going (its paragraph, fields, table row, a character half
// read) waits on a stack until the story ends, so stories nest without recursion.
#include <charconv>
#include <cstdint>
#include <string>

#include "rtf_reader_state.h"

namespace scribolt::detail {

void RtfReader::openStory(StoryKind kind, std::string properties) {
    const uint32_t index = uint32_t(doc_.stories.size());
    Story story;
    story.kind = kind;
    story.properties = std::move(properties);
    if (kind == StoryKind::annotation) {
        story.initials = std::move(annotation_initials_);
        story.author = std::move(annotation_author_);
        annotation_initials_.clear();
        annotation_author_.clear();
    }
    doc_.stories.push_back(std::move(story));
    doc_.addMark(MarkKind::story, index, kStoryBegins);
    OpenStory open;
    open.index = index;
    open.text_start = doc_.text.size();
    open.marks_start = doc_.marks.size();
    open.last_end = last_end_;
    open.pending = pending_;
    open.pending_note_mark = pending_note_mark_;
    open.pending_own_mark = pending_own_mark_;
    // Characters half read go on after the story, as if it were not there.
    open.lead_byte = lead_byte_;
    open.lead_raw = lead_raw_;
    open.lead_came_raw = lead_came_raw_;
    open.lead_codepage = lead_codepage_;
    std::memcpy(open.utf8_bytes, utf8_bytes_, sizeof utf8_bytes_);
    open.utf8_have = utf8_have_;
    open.utf8_need = utf8_need_;
    open.high_surrogate = high_surrogate_;
    lead_byte_ = -1;
    lead_raw_ = lead_came_raw_ = false;
    utf8_have_ = utf8_need_ = 0;
    high_surrogate_ = 0;
    pending_note_mark_ = false;
    open.para_start = para_start_;
    open.para_numbered = para_numbered_;
    open.number_since_end = number_since_end_;
    open.list_text_at = list_text_at_;
    open.para_list = para_list_;
    open.list_text_open = list_text_open_;
    open.field_separated.swap(field_separated_);
    open.field_text.swap(field_text_);
    open.open_instructions = open_instructions_;
    open_instructions_ = 0;
    for (int i = 0; i < 2; ++i) {
        open.row_definitions[i].swap(row_definitions_[i]);
        open.row_segment_start[i] = row_segment_start_[i];
        open.row_cells[i] = row_cells_[i];
        row_segment_start_[i] = 0;
        row_cells_[i] = 0;
    }
    open.nested_depth = nested_depth_;
    open.nested_cells = nested_cells_;
    nested_depth_ = 2;
    nested_cells_.fill(0);
    // The story's tables are its own.
    open.table_shape = table_shape_;
    table_shape_ = {};
    open.footnotes = footnotes_;
    open.endnotes = endnotes_;
    open.pages = pages_;
    open_stories_.push_back(std::move(open));
    // The story's first paragraph starts here, outside any table of the text around it.
    last_end_ = {doc_.text.size(), doc_.marks.size()};
    number_since_end_ = false;
    para_start_ = true;
    para_numbered_ = false;
    pending_ = false;
    list_text_at_.valid = false;
    para_list_.fixed = false;
    list_text_open_ = false;
    updateListParagraphEnd();
}

void RtfReader::storyGroup() {
    State& s = top();
    s.para.in_table = false;
    s.para.table_depth = 0;
    s.end = GroupEnd::story;
    s.end_value = open_stories_.back().index;
    open_stories_.back().level = stack_.size();
}

void RtfReader::closeStory(const ParaState& closing) {
    if (open_stories_.empty()) return;
    if (pending_) resolvePending();
    flushPending();
    OpenStory& open = open_stories_.back();
    // The last paragraph keeps its properties when it has text; an empty one has none.
    ParaState& para = top().para;
    const ParaState around = para;
    para = finalParagraphHasText() ? closing : ParaState{};
    const uint32_t final_format = paragraphFormat();
    doc_.stories[open.index].final_para_format = final_format;
    para = around;
    // The story's tables end with it.
    if (tables_seen_ && !tablesCloseHere(final_format)) tables_broken_ = true;
    table_shape_ = open.table_shape;
    doc_.addMark(MarkKind::story, open.index, kStoryEnds);
    // The text around goes on as it was; a header's or annotation's notes and pages are not
    // the body's.
    last_end_ = open.last_end;
    pending_ = open.pending;
    para_start_ = open.para_start;
    para_numbered_ = open.para_numbered;
    number_since_end_ = open.number_since_end;
    list_text_at_ = open.list_text_at;
    para_list_ = open.para_list;
    list_text_open_ = open.list_text_open;
    updateListParagraphEnd();
    field_separated_.swap(open.field_separated);
    field_text_.swap(open.field_text);
    open_instructions_ = open.open_instructions;
    for (int i = 0; i < 2; ++i) {
        row_definitions_[i].swap(open.row_definitions[i]);
        row_segment_start_[i] = open.row_segment_start[i];
        row_cells_[i] = open.row_cells[i];
    }
    nested_depth_ = open.nested_depth;
    nested_cells_ = open.nested_cells;
    // Notes and pages inside the story are not the text around's.
    footnotes_ = open.footnotes;
    endnotes_ = open.endnotes;
    pages_ = open.pages;
    pending_note_mark_ = open.pending_note_mark;
    pending_own_mark_ = open.pending_own_mark;
    lead_byte_ = open.lead_byte;
    lead_raw_ = open.lead_raw;
    lead_came_raw_ = open.lead_came_raw;
    lead_codepage_ = open.lead_codepage;
    std::memcpy(utf8_bytes_, open.utf8_bytes, sizeof utf8_bytes_);
    utf8_have_ = open.utf8_have;
    utf8_need_ = open.utf8_need;
    high_surrogate_ = open.high_surrogate;
    have_format_ = false;
    const OpenStory closed = std::move(open);
    open_stories_.pop_back();
    if (closed.note) {
        Story& note = doc_.stories[closed.index];
        const size_t before = doc_.text.size();
        footnote(note.kind == StoryKind::endnote, closed.mark_format);
        note.mark = uint32_t(doc_.text.size() - before);
        note.mark_format = internCached(closed.mark_format);
    }
}

void RtfReader::openTextBox(StoryKind kind) {
    State& s = top();
    s.dest = Dest::text;
    // One text box a shape, in a group of its own within the kept depth: the shape's properties,
    // which open with the group of its instructions, went to its first one, and a second would
    // be written in no such group.
    if (shape_story_ != kNoStory || shape_properties_.empty() || shape_properties_[0] != '{' ||
        overflow_depth_ > 0 || s.end != GroupEnd::none ||
        doc_.stories.size() >= limits::kMaxStories) {
        skipRestOfGroup(nullptr);
        return;
    }
    openStory(kind, std::move(shape_properties_));
    storyGroup();
    shape_properties_.clear();
    shape_story_ = top().end_value;
    if (shape_group_ != 0 && shape_group_ < shape_level_) shape_with_text_ = shape_group_;
    watchShapes();
}

void RtfReader::annotationPart(AnnotationPart part) {
    std::string content;
    skipRestOfGroup(&content);
    if (!content.empty()) content.pop_back();  // the group's '}'
    switch (part) {
    case AnnotationPart::initials: annotation_initials_ = std::move(content); return;
    case AnnotationPart::author: annotation_author_ = std::move(content); return;
    case AnnotationPart::date:
        // The date packs its weekday into the top bits of 32, so writers that count it signed
        // write a negative number for half the days of the week; some readers stop at a
        // negative date. It is kept as the unsigned number it is.
        if (int64_t value = 0; !content.empty() && content[0] == '-' &&
                           std::from_chars(content.data(), content.data() + content.size(), value)
                                   .ptr == content.data() + content.size() &&
                           value >= INT32_MIN) {
            content = std::to_string(value + (int64_t(1) << 32));
        }
        [[fallthrough]];
    case AnnotationPart::reference:
        // Kept with the annotation they are in, as the groups they were.
        for (auto it = open_stories_.rbegin(); it != open_stories_.rend(); ++it) {
            Story& story = doc_.stories[it->index];
            if (story.kind != StoryKind::annotation) continue;
            if (story.properties.size() < limits::kMaxRowDefinitionLength) {
                story.properties.append(part == AnnotationPart::date ? "{\\*\\atndate "
                                                                    : "{\\*\\atnref ");
                story.properties.append(content).push_back('}');
            }
            return;
        }
        return;
    }
}

bool RtfReader::storyWordBeforeDestination(const ControlWord& word, std::string_view name,
                                           bool has_param, int32_t param, bool ignorable) {
    State& s = top();
    switch (word.op) {
    case Op::frame:
        // A shape or picture keeps the word as one of its own.
        if (s.dest != Dest::text) return false;
        frameWord(s.para, name, has_param, param);
        return true;
    case Op::story:
        if (storyAllowed()) {
            openStory(StoryKind(word.value), {});
            storyGroup();
        } else {
            skipRestOfGroup(nullptr);
        }
        return true;
    case Op::annotation_range: {
        // A range's end or start: a story without text, its name kept.
        const bool allowed = storyAllowed();
        std::string name;
        skipRestOfGroup(&name);
        if (!allowed) return true;
        if (!name.empty()) name.pop_back();  // the group's '}'
        openStory(StoryKind(word.value), std::move(name));
        closeStory(top().para);
        return true;
    }
    case Op::annotation_part:
        annotationPart(AnnotationPart(word.value));
        return true;
    case Op::shape_property:
        if (s.dest == Dest::shape) {
            std::string& props = shape_story_ != kNoStory ? doc_.stories[shape_story_].properties
                                                          : shape_properties_;
            // A property that holds a picture (the shape's own, or its fill's) is left out: a
            // text box's shape does not have one, and copying it would cost its size again.
            std::string group = "{\\sp";
            skipRestOfGroup(&group, nullptr, limits::kMaxShapePropertyLength);
            if (props.size() + group.size() <= limits::kMaxRowDefinitionLength) props.append(group);
        } else {
            skipRestOfGroup(nullptr);
        }
        return true;
    case Op::shape_result:
        // A shape's fallback repeats its text box, which was read: once is enough.
        if (shape_with_text_ != 0 && shape_with_text_ + 1 == stack_.size()) {
            shape_with_text_ = 0;
            watchShapes();
            skipRestOfGroup(nullptr);
            return true;
        }
        return false;
    case Op::shape_group:
        if (ignorable) {  // a shape that the document marks as one to pass over
            skipRestOfGroup(nullptr);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void RtfReader::shapeDestinationWord(State& s, const ControlWord& word) {
    switch (word.op) {
    case Op::shape_group:
        // The outermost: a group of shapes has one fallback for all the text boxes in it.
        if (shape_group_ == 0) shape_group_ = stack_.size();
        watchShapes();
        return;
    case Op::shape:
        if (!storyAllowed()) {
            skipRestOfGroup(nullptr);
            return;
        }
    {
        s.dest = Dest::shape;
        shape_properties_.assign(word.name == "do" ? "{\\*\\do" : "{\\*\\shpinst");
        shape_story_ = kNoStory;
        shape_level_ = stack_.size();
        watchShapes();
        // The properties as they stand, up to the text box: most shapes have none, and are
        // passed over as a skipped group is. The group is closed when there is no text box.
        std::string properties;
        bool text_box = false;
        skipRestOfGroup(&properties, nullptr, limits::kMaxRowDefinitionLength, &text_box);
        if (!text_box) {
            if (properties.find("gtextUNICODE") != std::string::npos) shapeText(properties);
            return;
        }
        if (shapeAt()) {
            // A group of shapes: its own properties are passed over, and each shape in it is
            // read as a shape, with its text box.
            s.dest = Dest::text;
            shape_properties_.clear();
            shape_level_ = 0;
            watchShapes();
            return;
        }
        if (!properties.empty() && !isLetter(properties[0]) && !isDigit(properties[0])) {
            shape_properties_.append(properties);
        } else if (!properties.empty()) {
            shape_properties_.push_back(' ');  // the space that ended the word before
            shape_properties_.append(properties);
        }
        return;
    }
    default:  // a text box outside a shape: its content is read as text
        return;
    }
}

namespace {

constexpr std::string_view kShapeTextProperty = "{\\sp{\\sn gtextUNICODE}{\\sv";

// The shape's text property among a shape's properties, as RTF that closes the shape's group
// at its last byte: where the property's group begins and where it ends, past its '}'; npos
// when there is none, or when the properties are cut short.
std::pair<size_t, size_t> findShapeTextProperty(std::string_view rtf) {
    constexpr size_t npos = std::string_view::npos;
    size_t begin = npos, end = npos;
    size_t depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        switch (rtf[i]) {
        case '\\': ++i; break;
        case '{':
            if (depth == 0 && begin == npos && rtf.compare(i, kShapeTextProperty.size(),
                                                           kShapeTextProperty) == 0)
                begin = i;
            ++depth;
            break;
        case '}':
            if (depth == 0) {  // the shape's own group ends
                if (i + 1 != rtf.size() || end == npos) return {npos, npos};
                return {begin, end};
            }
            if (--depth == 0 && begin != npos && end == npos) end = i + 1;
            break;
        default: break;
        }
    }
    return {npos, npos};
}

// Where the group that begins at `open` ends: the place of its '}', npos when it does not.
size_t groupClose(std::string_view rtf, size_t open) {
    size_t depth = 0;
    for (size_t i = open; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') ++i;
        else if (rtf[i] == '{') ++depth;
        else if (rtf[i] == '}' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

}  // namespace

void RtfReader::shapeText(std::string_view properties) {
    const auto [at, end] = findShapeTextProperty(properties);
    if (at == std::string_view::npos || !storyAllowed()) return;
    // The value is the property's last group: its '}' comes just before the property's.
    const size_t value_open = at + kShapeTextProperty.size() - 4;  // "{\\sv"
    const size_t value_end = end - 2;
    if (groupClose(properties, value_open) != value_end) return;
    size_t value = at + kShapeTextProperty.size();
    if (value < value_end && properties[value] == ' ') ++value;  // ends the word \sv
    // The shape as the property leaves it, without its group's '}'.
    std::string rest = std::move(shape_properties_);
    shape_properties_.clear();
    std::string_view before = properties.substr(0, at);
    std::string_view after = properties.substr(end);
    after.remove_suffix(1);  // the shape's '}'
    if (!before.empty() && (isLetter(before[0]) || isDigit(before[0]))) rest.push_back(' ');
    rest.append(before);
    if (!after.empty() && (isLetter(after[0]) || isDigit(after[0])) && !rest.empty() &&
        (isLetter(rest.back()) || isDigit(rest.back())))
        rest.push_back(' ');
    rest.append(after);
    openStory(StoryKind::shape_text, std::move(rest));
    shapeTextValue(properties.substr(value, value_end - value));
    closeStory(top().para);
    // The shape's fallback repeats the text: once is enough.
    if (shape_group_ != 0 && shape_group_ == stack_.size()) shape_with_text_ = shape_group_;
    watchShapes();
}

void RtfReader::shapeTextValue(std::string_view v) {
    resolveFont(top());
    size_t skip = 0;  // characters of a \u's fallback still to pass over
    size_t unicode_skip = top().unicode_skip;
    size_t i = 0;
    while (i < v.size()) {
        const uint8_t c = uint8_t(v[i]);
        if (c != '\\') {
            ++i;
            if (c == '{' || c == '}' || c < 0x20) continue;
            if (skip > 0) --skip;
            else if (c < 0x80) emitChar(c);
            else decodeByte(c, true);
            continue;
        }
        if (i + 1 >= v.size()) break;
        const char d = v[i + 1];
        i += 2;
        if (!isLetter(d)) {
            if (d == '\'') {
                const int high = i < v.size() ? hexValue(uint8_t(v[i])) : -1;
                const int low = i + 1 < v.size() ? hexValue(uint8_t(v[i + 1])) : -1;
                if (high < 0 || low < 0) continue;
                i += 2;
                if (skip > 0) --skip;
                else decodeByte(uint8_t(high << 4 | low));
                continue;
            }
            if (skip > 0) {
                --skip;
                continue;
            }
            switch (d) {
            case '\\': case '{': case '}': emitChar(char32_t(d)); break;
            case '~': emitChar(0x00A0); break;
            case '-': emitChar(0x00AD); break;
            case '_': emitChar(0x2011); break;
            default: break;
            }
            continue;
        }
        // A control word, its number, and the space that ends it.
        const size_t name_start = i - 1;
        while (i < v.size() && isLetter(v[i]) && i - name_start < limits::kMaxControlWordLength)
            ++i;
        const std::string_view name = v.substr(name_start, i - name_start);
        bool negative = false;
        if (i < v.size() && v[i] == '-') {
            negative = true;
            ++i;
        }
        bool has_param = false;
        int64_t param = 0;
        while (i < v.size() && isDigit(v[i])) {
            has_param = true;
            if (param < 1'000'000'000) param = param * 10 + (v[i] - '0');
            ++i;
        }
        if (negative) param = -param;
        if (i < v.size() && v[i] == ' ') ++i;
        if (name == "u" && has_param) {
            emitChar(char32_t(param < 0 ? param + 65536 : param) & 0xFFFF);
            skip = unicode_skip;
            continue;
        }
        if (skip > 0) {
            --skip;
            continue;
        }
        if (name == "uc" && has_param) {
            unicode_skip = size_t(std::clamp<int64_t>(param, 0, 255));
        } else if (name == "par" || name == "line") {
            if (structureAllowed()) mark(MarkKind::line_break);
        } else if (name == "tab") {
            emitChar('\t');
        }
    }
}

void RtfReader::shapeWord(const ControlWord& word, std::string_view name, bool has_param,
                          int32_t param) {
    if (word.op == Op::text_box) {
        openTextBox(StoryKind(word.value));
        return;
    }
    if (word.op == Op::binary) {
        if (has_param && param > 0) skipBinary(param);
        return;
    }
    std::string& props =
        shape_story_ != kNoStory ? doc_.stories[shape_story_].properties : shape_properties_;
    if (name.empty() || props.size() >= limits::kMaxRowDefinitionLength) return;
    props.append(SpelledWord(name, has_param, param).view());
}

void RtfReader::shapeGroupsClosed() {
    if (stack_.size() < shape_level_) {
        shape_story_ = kNoStory;  // the shape has ended
        shape_level_ = 0;
    }
    if (stack_.size() < shape_group_) shape_group_ = 0;
    if (stack_.size() < shape_with_text_) shape_with_text_ = 0;
    watchShapes();
}

}  // namespace scribolt::detail
