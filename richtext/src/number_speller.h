// Numbers as the model keeps them, spelled out: the list items' numbers that both writers show,
// in the styles that list and note numbering name. Part of the model's side: readers make the
// marks, writers spell them, and neither sees the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scribolt/document.h"

namespace scribolt::detail {

// The number style of footnotes marked *, †, ‡, § (\ftnnchi); the other styles are \levelnfc's.
constexpr int32_t kChicagoNumbers = 1000;

// Appends `n` in a number style as \levelnfc counts them (0 arabic, 1/2 upper/lower roman, 3/4
// upper/lower letters, 5 ordinal, 22 leading zero, 23 bullet and 255 none: no number).
// kChicagoNumbers gives *, †, ‡, §. Styles of other scripts are written in arabic digits.
void appendNumber(std::string& out, int64_t n, int32_t style);
// The styles that appendNumber() spells as nothing: a bullet's level and none.
constexpr bool styleShowsNoNumber(int32_t style) { return style == 23 || style == 255; }

// The step that a list_number mark records: from the last number in its NumberFormat to this
// one, less one, zigzag-coded. Only steps that fit in a mark's value have a code.
bool numberStepCode(int64_t last, int64_t next, uint32_t& code);

// Spells out the numbers that a document's list_number marks stand for, read in document order.
class NumberSpeller {
public:
    explicit NumberSpeller(const Document& document) : document_(document) {}

    // The text of the number `mark` stands for; empty when its NumberFormat is unknown.
    const std::string& text(const Mark& mark);
    // The character format the number is shown in, or Document::kNotInterned.
    uint32_t format(const Mark& mark) const {
        return mark.depth < document_.number_formats.size()
                   ? document_.number_formats[mark.depth].format
                   : Document::kNotInterned;
    }

private:
    const Document& document_;
    std::vector<int64_t> last_;  // the last number in each NumberFormat
    std::string text_;
};

}  // namespace scribolt::detail
