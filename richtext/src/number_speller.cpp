/*
 * Spells list and note numbers, and codes each list number as its step from the one before.
 * numberStepCode() makes the code and NumberSpeller::text() undoes it, adding each step to a
 * running number per format. Marks must therefore be passed once each and in document order.
 */
#include "number_speller.h"

#include <charconv>

namespace scribolt::detail {

// Negative numbers count as 0. A number outside the range of its style leaves the switch and is
// written in digits.
void appendNumber(std::string& out, int64_t n, int32_t style) {
    if (styleShowsNoNumber(style)) return;
    if (n < 0) n = 0;
    switch (style) {
    case 1:
    case 2:
        if (n > 0 && n < 4000) {
            static constexpr struct {
                int value;
                const char* upper;
                const char* lower;
            } kRoman[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"},
                          {100, "C", "c"},  {90, "XC", "xc"},  {50, "L", "l"},  {40, "XL", "xl"},
                          {10, "X", "x"},   {9, "IX", "ix"},   {5, "V", "v"},   {4, "IV", "iv"},
                          {1, "I", "i"}};
            // Largest value first, with the subtractive pairs as entries of their own: 1994 gives
            // M, CM, XC, IV.
            for (const auto& r : kRoman) {
                while (n >= r.value) {
                    out.append(style == 1 ? r.upper : r.lower);
                    n -= r.value;
                }
            }
            return;
        }
        break;
    case 3:
    case 4:
        // a..z, then aa..zz, aaa..., as word processors count letters.
        if (n > 0 && n <= 26 * 20) {
            // 28 gives (27 / 26 + 1) = 2 copies of the letter at 27 % 26 = 1: "bb".
            out.append(size_t((n - 1) / 26 + 1), char((style == 3 ? 'A' : 'a') + (n - 1) % 26));
            return;
        }
        break;
    case 5: {
        char digits[24];
        out.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
        // The last two digits go first: 112 takes "th" although it ends in 2, while 22 takes "nd".
        int64_t last2 = n % 100, last = n % 10;
        out.append(last2 >= 11 && last2 <= 13 ? "th"
                   : last == 1                ? "st"
                   : last == 2                ? "nd"
                   : last == 3                ? "rd"
                                              : "th");
        return;
    }
    case 22:
        if (n < 10) out.push_back('0');
        break;
    case kChicagoNumbers:
        if (n > 0 && n <= 40) {
            static constexpr const char* kMarks[] = {"*", "\u2020", "\u2021", "\u00A7"};
            // 6 gives two copies of the second mark; 40 gives ten of the fourth.
            for (int64_t i = 0; i < (n - 1) / 4 + 1; ++i) out.append(kMarks[(n - 1) % 4]);
            return;
        }
        break;
    default:
        break;
    }
    char digits[24];
    out.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
}

bool numberStepCode(int64_t last, int64_t next, uint32_t& code) {
    // In unsigned arithmetic, so that no pair of numbers overflows; a step that does not fit
    // in 32 bits either way has no code.
    const uint64_t coded = zigzag(uint64_t(next) - uint64_t(last) - 1);
    // From 5, a step to 6 codes as 0, to 5 as 1 and to 7 as 2.
    if (coded > 0xFFFFFFFFu) return false;
    code = uint32_t(coded);
    return true;
}

// The reference is to text_, which the next call overwrites.
const std::string& NumberSpeller::text(const Mark& mark) {
    text_.clear();
    if (mark.depth >= document_.number_formats.size()) return text_;
    const NumberFormat& f = document_.number_formats[mark.depth];
    text_ = f.before;
    if (f.numbered) {
        // A format's count starts from 0, so a first mark of value 0 spells 1.
        if (last_.size() <= mark.depth) last_.resize(size_t(mark.depth) + 1, 0);
        const int64_t n = int64_t(uint64_t(last_[mark.depth]) + unzigzag(mark.value) + 1);
        // Kept even when the style shows no number, and before appendNumber() raises negatives to
        // 0, so later steps still add up.
        last_[mark.depth] = n;
        appendNumber(text_, n, f.style);
    }
    text_.append(f.after);
    return text_;
}

}  // namespace scribolt::detail
