// Work on pieces of RTF that the model keeps verbatim (the list tables).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace scribolt::detail {

// `rtf` with every \fN and \pnfN control word's number replaced by `renumber(N)`; a word whose new number
// is negative is left out. Control symbols (\'xx, \\, \{) and other words are copied unchanged.
std::string renumberFontWords(std::string_view rtf, const std::function<int64_t(int64_t)>& renumber);

}  // namespace scribolt::detail
