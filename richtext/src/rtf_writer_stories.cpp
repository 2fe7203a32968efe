// Stories in the text: headers, footers, notes, annotations and text boxes, each as the
// destination that holds it, with the state of the text around kept while it is written.
#include <iterator>

#include "rtf_writer_state.h"

namespace scribolt::detail {

namespace {

// What opens and closes each kind of story's destination; text boxes and annotations add
// their kept groups between.
struct StoryDestination {
    const char* open;
    const char* close;
};
constexpr StoryDestination kStoryDestinations[] = {
    {"{\\header ", "}"},       {"{\\headerl ", "}"},
    {"{\\headerr ", "}"},      {"{\\headerf ", "}"},
    {"{\\footer ", "}"},       {"{\\footerl ", "}"},
    {"{\\footerr ", "}"},      {"{\\footerf ", "}"},
    {"{\\footnote ", "}"},     {"{\\footnote\\ftnalt ", "}"},
    {"{\\*\\annotation", "}"}, {"{\\*\\atrfstart ", ""},
    {"{\\*\\atrfend ", ""},    {"{\\shptxt ", "}}}"},
    {"{\\dptxbxtext ", "}}"},  {"{\\sp{\\sn gtextUNICODE}{\\sv ", "}}}}"},
};
static_assert(std::size(kStoryDestinations) == size_t(StoryKind::shape_text) + 1);

}  // namespace

// A note's generated mark, as the word that generates it.
void RtfWriter::noteMark(uint32_t format) {
    startParagraphIfNeeded();
    charFormat(format);
    control("chftn");
    closeRaisedGroup();
}

void RtfWriter::storyBegin(const Mark& m) {
    const Story& story = doc_.stories[m.value];
    // A header or footer goes before its paragraph's properties, unless the last ones written
    // are a table's: read there, it would be in a cell of its own.
    const bool in_paragraph = story.kind >= StoryKind::footnote;
    if (in_paragraph || written_.in_table) startParagraphIfNeeded();
    // The mark that the text has after the note goes before it, as \chftn.
    if (isNote(story.kind) && story.mark > 0) noteMark(story.mark_format);
    // A shape's text takes the format in effect where the shape is.
    if (story.kind == StoryKind::shape_text) charFormat(formatAt(m.offset));
    stories_.push_back(
        OpenStory{written_, started_, raised_saved_, raised_group_, at_paragraph_start_, in_row_});
    // The story's destination is a group: the text around goes on as it was before it.
    raised_group_ = false;
    const StoryDestination& d = kStoryDestinations[size_t(story.kind)];
    switch (story.kind) {
    case StoryKind::annotation:
        out_.put("{\\*\\atnid ");
        out_.put(story.initials);
        out_.put("}{\\*\\atnauthor ");
        out_.put(story.author);
        out_.put("}\\chatn");
        out_.put(d.open);
        out_.put(story.properties);
        if (story.properties.empty()) out_.put(' ');
        break;
    case StoryKind::annotation_start:
    case StoryKind::annotation_end:
        out_.put(d.open);
        out_.put(story.properties);
        out_.put('}');
        break;
    case StoryKind::text_box:
        out_.put("{\\shp");
        out_.put(story.properties);
        out_.put(d.open);
        break;
    case StoryKind::drawn_text_box:
        out_.put(story.properties);
        out_.put(d.open);
        break;
    case StoryKind::shape_text:
        out_.put("{\\shp");
        out_.put(story.properties);
        out_.put(d.open);
        shapeTextValue(m);
        break;
    default: out_.put(d.open); break;
    }
    need_space_ = false;
    at_paragraph_start_ = true;
    in_row_ = false;
    written_.para_format = kNone;
    // The story's own paragraphs are looked for from the mark after its beginning.
    next_end_ = mark_;
    next_end_.next();
    next_row_end_ = next_end_;
    if (isNote(story.kind) && story.own_mark > 0) {
        noteMark(formatAt(m.offset));
        pos_ = std::min<uint64_t>(m.offset + story.own_mark, doc_.text.size());
    }
}

void RtfWriter::storyEnd(const Mark& m) {
    if (stories_.empty()) return;
    const Story& story = doc_.stories[m.value];
    // The story's last paragraph ends with it: its properties are stated again when a closed
    // group (a field's result) changed them, as at any paragraph's end.
    closeRaisedGroup();
    if (!at_paragraph_start_) keepParagraphFormat();
    out_.put(kStoryDestinations[size_t(story.kind)].close);
    newline();
    if (isNote(story.kind) && story.mark > 0)  // written before the story
        pos_ = std::min<uint64_t>(m.offset + story.mark, doc_.text.size());
    const OpenStory& open = stories_.back();
    written_ = open.written;
    started_ = open.started;
    raised_saved_ = open.raised_saved;
    raised_group_ = open.raised_group;
    at_paragraph_start_ = open.at_paragraph_start;
    in_row_ = open.in_row;
    stories_.pop_back();
    // The text around's paragraph and row ends, from the mark after the story's end.
    next_end_ = mark_;
    next_end_.next();
    next_row_end_ = next_end_;
}

}  // namespace scribolt::detail
