#include "rtf_fragment.h"

namespace scribolt::detail {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool names(Reference kind, std::string_view word) {
    if (kind == Reference::font) return word == "f" || word == "af" || word == "pnf";
    return word == "cf" || word == "pncf" || word == "cb" || word == "chcbpat" || word == "highlight";
}

}  // namespace

std::string renumberReferences(std::string_view rtf, Reference kind,
                               const std::function<int64_t(int64_t)>& renumber) {
    std::string out;
    out.reserve(rtf.size());
    size_t i = 0;
    while (i < rtf.size()) {
        char c = rtf[i];
        if (c != '\\' || i + 1 >= rtf.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        if (!isLetter(rtf[i + 1])) {  // a control symbol: copied with its character
            out.append(rtf.substr(i, 2));
            i += 2;
            continue;
        }
        size_t name_end = i + 1;
        while (name_end < rtf.size() && isLetter(rtf[name_end])) ++name_end;
        size_t number_end = name_end;
        if (number_end < rtf.size() && rtf[number_end] == '-') ++number_end;
        size_t digits = number_end;
        while (number_end < rtf.size() && isDigit(rtf[number_end])) ++number_end;
        std::string_view name = rtf.substr(i + 1, name_end - i - 1);
        if (!names(kind, name) || digits == number_end) {
            out.append(rtf.substr(i, number_end - i));
            i = number_end;
            continue;
        }
        int64_t n = 0;
        for (size_t k = digits; k < number_end && n < 1000000000; ++k) n = n * 10 + (rtf[k] - '0');
        if (rtf[name_end] == '-') n = -n;
        int64_t renumbered = renumber(n);
        i = number_end;
        if (renumbered < 0) {
            if (i < rtf.size() && rtf[i] == ' ') ++i;  // the word's delimiter goes with it
            continue;
        }
        out.push_back('\\');
        out.append(name);
        out.append(std::to_string(renumbered));
    }
    return out;
}

}  // namespace scribolt::detail
