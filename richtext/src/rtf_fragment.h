// Work on pieces of RTF that the model keeps verbatim (the list tables) or that the reader
// takes apart on their own (a form field's data).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "scribolt/codepage.h"

namespace scribolt::detail {

// What a control word's number names: a font (\f, \af, \pnf) or a colour (\cf, \pncf, \cb,
// \chcbpat, \highlight).
enum class Reference : uint8_t { font, color };

// `rtf` with the number of every control word that names a `kind` replaced by `renumber(N)`;
// a word whose new number is negative is left out. Control symbols (\'xx, \\, \{) and other
// words are copied unchanged.
std::string renumberReferences(std::string_view rtf, Reference kind,
                               const std::function<int64_t(int64_t)>& renumber);

// A captured group's first word ends at `word_end`, where the input's delimiter was dropped:
// what follows it must not read as more of its name or as its number when the group is
// written and read again.
void keepWordApart(std::string& group, size_t word_end);

// `group` (a kept group, 7-bit clean) with each character that a \'hh escape gives in `page`
// as \uN instead, so that it reads the same under any ANSI code page. The fallback of a \uN
// is kept as it was, and each \uN made has as many fallback characters ('?') as \ucN asks
// for where it stands.
std::string withUnicodeEscapes(std::string_view group, const CodePage& page);

// Appends the bytes of one code page to `out` as UTF-8, decoded as a whole so that double-byte
// pairs stay together.
void appendDecoded(std::string& out, std::string_view bytes, const CodePage& page);

// What a form field whose result the document leaves out shows, from its {\*\formfield ...}
// group (braces included): a drop-down list its chosen entry (\ffres, or the default \ffdefres
// when that names none); empty for other fields, whose result is all they show. Bytes decode in
// `page`.
std::string formFieldText(std::string_view group, const CodePage& page);

}  // namespace scribolt::detail
