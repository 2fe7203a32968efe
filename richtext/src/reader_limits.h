// Every limit the readers apply to their input, with the reason for it. None of them drops text
// that a reader of the document sees: they bound memory and time, and what they cut is
// formatting or data that is never shown.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scribolt::limits {

// Group states kept on the reader's stack (never the call stack). Deeper groups are still read:
// they share the state of the group at this depth, their formatting lasting until the last of
// them closes, so a million nested groups cost no memory per level. Hiding (\v) is not taken up
// there, and font and colour tables, \upr and field instructions there are skipped, since those
// would outlast their group. Real documents stay below 50.
constexpr size_t kMaxGroupDepth = 1024;

// RTF control words are at most 32 letters. Longer runs of letters are read to their end as one
// word that is never a known one, so a 10,000-letter word costs one pass and no memory.
constexpr size_t kMaxControlWordLength = 32;

// Numeric parameters are clamped to this range while their digits are read, so no parameter
// overflows however many digits it has; every user clamps further to its own range.
constexpr int64_t kMaxParameter = 0x7FFFFFFF;
constexpr int64_t kMinParameter = -0x7FFFFFFF - 1;

// \binN skips at most this many bytes, and never past the end of the input: a count larger than
// what is left ends the reading with the text read so far.
constexpr int64_t kMaxBinaryLength = kMaxParameter;

// Font table entries kept. Text in fonts beyond this is in the default font; a name longer than
// kMaxFontNameLength is cut (a name is not text of the document).
constexpr size_t kMaxFonts = 32768;
constexpr size_t kMaxFontNameLength = 256;

// Colour table entries kept; references beyond the table use the automatic colour.
constexpr size_t kMaxColors = 32768;

// Tab stops kept per paragraph.
constexpr size_t kMaxTabStops = 256;
// Tab stops stored in all distinct tab sets and paragraph formats together (8 MB). Each \tx
// makes a new set, so without it a hostile run of tab stops and indents costs hundreds of bytes
// of memory per byte of input; beyond it, new paragraph formats have no tab stops.
constexpr size_t kMaxStoredTabStops = 1 << 20;

// Distinct paragraph and character formats, table row definitions and {\pn} numbering groups
// kept. Real documents have a few hundred of each; each costs tens to hundreds of bytes, so a
// hostile flood of them (\liN a\par with N counting up) would cost several times its size in
// memory. Beyond them, a new paragraph format keeps only whether it is in a table and a new
// character format only its font and whether it is hidden, so the text shown stays the same; a
// new row takes the definition stored last, and a new numbering group still numbers its
// paragraph but is written back as the group stored last.
constexpr size_t kMaxParaFormats = 1 << 16;
constexpr size_t kMaxCharFormats = 1 << 16;
constexpr size_t kMaxRowDefinitions = 1 << 16;
constexpr size_t kMaxNumberingGroups = 1 << 12;

// Distinct looks of the list numbers the reader generates (NumberFormat). A document has one for
// each level of each list it numbers, and one for each outer number of an outline ("2.1" and
// "2.2" share one, "3.1" needs another), so a few hundred at most. Beyond them a number is kept
// as its text, which is what it looks like all the same. A mark's depth holds the index.
constexpr size_t kMaxNumberFormats = 1 << 12;
// Headers, footers, notes, annotations and text boxes kept; past this their text is left out
// (a note's mark stays). Each costs a Story of some hundred bytes for a group of ten, so a
// flood of them stops at a few megabytes; a book's notes are well below it.
constexpr size_t kMaxStories = 1 << 16;
// Frames kept, and the length of one frame's words: past these a paragraph keeps the frame it
// had (a few words place a frame; more are a flood).
constexpr size_t kMaxFrames = 1 << 12;
// The document's information group kept for the output: titles, names and dates, not pages.
constexpr size_t kMaxInfoLength = 64 * 1024;
// A shape's property group kept with it: longer ones hold pictures, not a text box's looks.
constexpr size_t kMaxShapePropertyLength = 4096;
constexpr size_t kMaxFrameLength = 1024;
static_assert(kMaxNumberFormats <= 0xFFFF);

// Table nesting (\itap) kept. Word nests tables a few levels deep; deeper paragraphs are taken
// at this depth. Rows the input leaves open are closed by the reader, a mark or two for each
// level, so the limit bounds what a paragraph that leaves them open can cost.
constexpr int32_t kMaxTableDepth = 64;

// Length of a table row's definition and of a picture's control words, kept verbatim.
constexpr size_t kMaxRowDefinitionLength = 64 * 1024;

// A row's definition is written again before every row of RTF output, so its length bounds how
// much output one row can make. Each cell's properties (and the row's own, before the first
// \cellx) are kept up to this length, which Word's longest (all borders, shading, widths,
// padding) stay well below; a definition that holds more cells than its row is cut to the row's
// cells when it is longer than this per cell. A hostile flood of tiny rows under one long
// definition then makes a few hundred bytes of output per row, not 64 KB.
constexpr size_t kMaxCellDefinitionLength = 1024;

// Entries kept of a form field's drop-down list, whose chosen one it shows when the document
// stores no result. Word allows 25; a choice past the entries kept shows the default.
constexpr size_t kMaxDropDownEntries = 256;

// \ucN skips at most this many bytes after a \u; writers use 1 or 2.
constexpr int kMaxUnicodeSkip = 16;

// The most address space one model buffer (text, marks or runs) reserves from the input's size
// before it is read: beyond it buffers grow as they fill, so a huge input asks for no more
// address space up front than any machine that runs this has.
constexpr size_t kMaxReserve = size_t(1) << 30;

// Bytes read from the source at a time: the reader never holds the whole input.
constexpr size_t kReadChunk = 256 * 1024;

}  // namespace scribolt::limits
