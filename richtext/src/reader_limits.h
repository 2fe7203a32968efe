// Every limit the readers apply to their input, with the reason for it. None of them drops text
// that a reader of the document sees.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scribolt::limits {

// Groups nested deeper than this are still read, but share the formatting state of the group
// at this depth, so a hostile nesting costs no memory per level. Real documents stay below 50.
constexpr size_t kMaxGroupDepth = 1024;

// RTF control words are at most 32 letters; longer runs of letters are read to their end (they
// are never a known word) and matched on their first letters only.
constexpr size_t kMaxControlWordLength = 32;

// Numeric parameters are clamped to this range while their digits are read, so no parameter
// overflows however many digits it has.
constexpr int64_t kMaxParameter = 0x7FFFFFFF;
constexpr int64_t kMinParameter = -0x7FFFFFFF - 1;

// Font table entries kept. Text in fonts beyond this keeps the default font; a name longer than
// kMaxFontNameLength is cut (the rest is not text of the document).
constexpr size_t kMaxFonts = 32768;
constexpr size_t kMaxFontNameLength = 256;

// Colour table entries kept; references beyond the table use the automatic colour.
constexpr size_t kMaxColors = 32768;

// Tab stops kept per paragraph, and the length of a table row's definition kept verbatim.
constexpr size_t kMaxTabStops = 256;
constexpr size_t kMaxRowDefinitionLength = 64 * 1024;

// \ucN skips at most this many bytes after a \u; writers use 1 or 2.
constexpr int kMaxUnicodeSkip = 16;

// The most address space one model buffer (text, marks or runs) reserves from the input's size
// before it is read: beyond it buffers grow as they fill, so a huge input asks for no more
// address space up front than any machine that runs this has.
constexpr size_t kMaxReserve = size_t(1) << 30;

// Bytes read from the source at a time.
constexpr size_t kReadChunk = 256 * 1024;

}  // namespace scribolt::limits
