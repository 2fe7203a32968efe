// The round-trip properties of RTF output, shared by the tests and the corpus checker:
// reading what writeRtf wrote gives the same document, and writing that again the same bytes.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "number_speller.h"
#include "scribolt/reader.h"
#include "scribolt/writer.h"

namespace scribolt::testing {

inline std::string rtfOf(const Document& document) {
    StringSink sink;
    writeRtf(document, sink);
    return sink.text;
}

inline std::string plainTextOf(const Document& document) {
    StringSink sink;
    writePlainText(document, sink);
    return sink.text;
}

inline Document loaded(std::string_view data) {
    StringSource source(data);
    Document document;
    load(source, document);
    return document;
}

namespace detail {

inline std::string describe(const CharFormat& f, const Document& d) {
    const Font* font = f.font < d.fonts.size() ? &d.fonts[f.font] : nullptr;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "{%s cs%d cpg%d fam%d prq%d fs%u b%d i%d s%d v%d ul%d pos%d cf%08x}",
                  font ? font->name.c_str() : "?", font ? font->charset : -1,
                  font ? font->codepage : -1, font ? font->family : -1, font ? font->pitch : -1,
                  unsigned(f.half_points), f.bold, f.italic, f.strike, f.hidden,
                  int(f.underline), int(f.vertical), unsigned(f.color));
    return buffer;
}

inline std::string withFontNames(std::string_view rtf, const Document& d);

inline std::string describe(const ParaFormat& f, const Document& d) {
    std::string s = "{q" + std::to_string(int(f.alignment)) + " li" + std::to_string(f.left_indent) +
                    " ri" + std::to_string(f.right_indent) + " fi" + std::to_string(f.first_indent) +
                    " sb" + std::to_string(f.space_before) + " sa" + std::to_string(f.space_after) +
                    " ls" + std::to_string(f.list_override) + " ilvl" + std::to_string(f.list_level) +
                    " itap" + std::to_string(f.table_depth);
    if (f.old_numbering > 0)
        s += " pn" + (f.old_numbering <= d.old_numberings.size()
                          ? withFontNames(d.old_numberings[f.old_numbering - 1], d)
                          : std::string("?"));
    if (f.frame > 0) s += " frame" + (f.frame <= d.frames.size() ? d.frames[f.frame - 1] : std::string("?"));
    for (const TabStop& t : f.tabs)
        s += " tx" + std::to_string(t.position) + "/" + std::to_string(int(t.kind)) + "/" +
             std::to_string(t.leader);
    return s + "}";
}

// The format of each stretch of text, by value, with neighbours of one format joined.
inline std::vector<std::pair<uint64_t, std::string>> formatRuns(const Document& d) {
    std::vector<std::pair<uint64_t, std::string>> out;
    for (auto it = d.runs.begin(); it != d.runs.end();) {
        const Run run = *it++;
        uint64_t end = it != d.runs.end() ? it->start : d.text.size();
        if (end <= run.start || run.start >= d.text.size()) continue;
        std::string f = run.format < d.char_formats.size() ? describe(d.char_formats[run.format], d) : "?";
        if (!out.empty() && out.back().second == f) continue;
        out.emplace_back(run.start, std::move(f));
    }
    return out;
}

inline std::string describe(const Mark& m, const Document& d) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string s = "@";
    s.append(std::to_string(m.offset)).append(" kind").append(std::to_string(int(m.kind)));
    s.append(" depth").append(std::to_string(m.depth)).append(" ");
    switch (m.kind) {
    case MarkKind::paragraph_end:
    case MarkKind::section_break:
    case MarkKind::cell_end:
        s += m.value < d.para_formats.size() ? describe(d.para_formats[m.value], d) : "?";
        break;
    case MarkKind::row_end:
        s += m.value < d.rows.size() ? d.rows[m.value].properties : "?";
        break;
    case MarkKind::picture:
        if (m.value < d.pictures.size()) {
            const scribolt::Picture p = d.pictures[m.value];
            s.append(p.properties).append(" ").append(std::to_string(p.data.size()));
            s.append(" bytes ").append(std::to_string(std::hash<std::string_view>()(p.data)));
        }
        break;
    default:
        s += std::to_string(m.value);
        break;
    }
    return s;
}

// RTF kept verbatim with its font references (\\fN, \\afN, \\pnfN) by font name instead of number.
inline std::string withFontNames(std::string_view rtf, const Document& d) {
    std::string out;
    for (size_t i = 0; i < rtf.size(); ++i) {
        char c = rtf[i];
        if (c == '\\' && i + 1 < rtf.size()) {
            size_t name_end = i + 1;
            while (name_end < rtf.size() && std::isalpha(uint8_t(rtf[name_end]))) ++name_end;
            std::string_view name = rtf.substr(i + 1, name_end - i - 1);
            size_t j = name_end;
            while (j < rtf.size() && (std::isdigit(uint8_t(rtf[j])) || (j == name_end && rtf[j] == '-'))) ++j;
            if ((name == "f" || name == "af" || name == "pnf") && j > name_end) {
                int n = std::atoi(std::string(rtf.substr(name_end, j - name_end)).c_str());
                out += "\\" + std::string(name) + "<";
                if (n >= 0 && size_t(n) < d.fonts.size()) out += d.fonts[size_t(n)].name;
                out += ">";
                i = j - 1;
                continue;
            }
            out += c;
            out += rtf[++i];
            continue;
        }
        out += c;
    }
    return out;
}

// A story by value: its kind, kept groups, note marks and its last paragraph's format.
inline std::string describe(const scribolt::Story& story, const Document& d) {
    std::string s = "kind" + std::to_string(int(story.kind));
    s.append(" {").append(withFontNames(story.properties, d)).append("} {");
    s.append(story.initials).append("} {").append(story.author).append("} mark");
    s.append(std::to_string(story.mark)).append(" own").append(std::to_string(story.own_mark));
    if (story.mark > 0)
        s.append(" ").append(story.mark_format < d.char_formats.size()
                                 ? describe(d.char_formats[story.mark_format], d)
                                 : std::string("?"));
    s.append(" last ").append(story.final_para_format < d.para_formats.size()
                                  ? describe(d.para_formats[story.final_para_format], d)
                                  : std::string("?"));
    return s;
}

inline std::string listTables(const Document& d) {
    return withFontNames(d.list_table, d) + "\n" + withFontNames(d.list_override_table, d);
}

template <typename T>
std::string firstDifference(const std::vector<T>& a, const std::vector<T>& b, const char* what) {
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        std::string s = std::string(what) + " #" + std::to_string(i) + ": ";
        s += i < a.size() ? std::string(a[i]) : std::string("(none)");
        s += " became ";
        s += i < b.size() ? std::string(b[i]) : std::string("(none)");
        return s;
    }
    return {};
}

}  // namespace detail

// The document as a reader that keeps everything as UTF-8 text would have made it: every
// list_number mark replaced by the number's text between list text marks, and text kept in a
// code page recoded. A document read back from RTF keeps the numbers it reads in \\listtext as
// text and all its text in UTF-8; so made, the two compare.
inline Document spelledOut(const Document& d) {
    if (d.number_formats.empty() && !d.runs.anyCodePage()) return d;
    Document out = d;
    out.text.clear();
    out.runs.clear();
    out.marks.clear();
    out.number_formats.clear();
    scribolt::detail::NumberSpeller speller(d);
    auto run = d.runs.begin(), next = run;
    if (next != d.runs.end()) ++next;
    uint64_t pos = 0;
    auto copy_to = [&](uint64_t end) {
        end = std::min<uint64_t>(end, d.text.size());
        while (pos < end) {
            while (next != d.runs.end() && next->start <= pos) run = next++;
            uint64_t stop = next != d.runs.end() && next->start < end ? next->start : end;
            out.append(d.utf8Text(pos, stop), run != d.runs.end() ? run->format : 0);
            pos = stop;
        }
    };
    for (const Mark& m : d.marks) {
        copy_to(m.offset);
        if (m.kind != MarkKind::list_number) {
            out.marks.push_back(Mark{out.text.size(), m.value, m.kind, m.depth});
            continue;
        }
        const std::string number = speller.text(m);
        out.addMark(MarkKind::list_text_begin);
        out.append(number, speller.format(m));
        out.addMark(MarkKind::list_text_end);
    }
    copy_to(d.text.size());
    return out;
}

// What differs between a document and its reading back from RTF, or an empty string.
// The text, the formats of its runs, the structure marks with their formats and the list
// definitions are compared by value, so renumbered fonts and colours do not count.
inline std::string documentDifference(const Document& a, const Document& b) {
    using namespace detail;
    std::string ta = plainTextOf(a), tb = plainTextOf(b);
    if (ta != tb) {
        size_t i = 0;
        while (i < ta.size() && i < tb.size() && ta[i] == tb[i]) ++i;
        return "plain text differs at byte " + std::to_string(i) + ": \"" + ta.substr(i, 40) +
               "\" became \"" + tb.substr(i, 40) + "\"";
    }
    if (a.text != b.text) {
        size_t i = 0;
        while (i < a.text.size() && i < b.text.size() && a.text[i] == b.text[i]) ++i;
        return "model text differs at byte " + std::to_string(i) + ": \"" + a.text.substr(i, 40) +
               "\" became \"" + b.text.substr(i, 40) + "\"";
    }
    auto as_strings = [](const std::vector<std::pair<uint64_t, std::string>>& runs) {
        std::vector<std::string> out;
        for (const auto& [start, f] : runs) {
            std::string line = "@";
            out.push_back(line.append(std::to_string(start)).append(" ").append(f));
        }
        return out;
    };
    std::string d = firstDifference(as_strings(formatRuns(a)), as_strings(formatRuns(b)), "run");
    if (!d.empty()) return d;
    std::vector<std::string> ma, mb;
    for (const Mark& m : a.marks) ma.push_back(describe(m, a));
    for (const Mark& m : b.marks) mb.push_back(describe(m, b));
    d = firstDifference(ma, mb, "mark");
    if (!d.empty()) return d;
    if (!a.marks.empty() || !a.text.empty()) {
        std::string fa = describe(a.para_formats[a.final_para_format], a);
        std::string fb = describe(b.para_formats[b.final_para_format], b);
        if (fa != fb) return "final paragraph " + fa + " became " + fb;
    }
    if (listTables(a) != listTables(b)) return "list tables differ";
    std::vector<std::string> sa, sb;
    for (const scribolt::Story& story : a.stories) sa.push_back(describe(story, a));
    for (const scribolt::Story& story : b.stories) sb.push_back(describe(story, b));
    d = firstDifference(sa, sb, "story");
    if (!d.empty()) return d;
    const bool notes = std::any_of(a.stories.begin(), a.stories.end(), [](const scribolt::Story& s) {
        return s.kind == scribolt::StoryKind::footnote || s.kind == scribolt::StoryKind::endnote;
    });
    if (notes && !(a.note_numbering == b.note_numbering)) return "note numbering differs";
    return {};
}

// Checks both properties for one input; returns what failed, or an empty string.
inline std::string roundTripFault(std::string_view input) {
    Document original = loaded(input);
    std::string first = rtfOf(original);
    Document again = loaded(first);
    std::string fault = documentDifference(spelledOut(original), spelledOut(again));
    if (!fault.empty()) return fault;
    std::string second = rtfOf(again);
    if (first != second) {
        size_t i = 0;
        while (i < first.size() && i < second.size() && first[i] == second[i]) ++i;
        return "rewriting changes the RTF at byte " + std::to_string(i) + ": \"" +
               first.substr(i, 40) + "\" became \"" + second.substr(i, 40) + "\"";
    }
    return {};
}

}  // namespace scribolt::testing
