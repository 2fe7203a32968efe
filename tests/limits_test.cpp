// Hostile inputs against the reader's limits: each must load, keep every piece of text a reader
// sees, stay within its limit, and survive both writers and a second reading of our own RTF.
#include <gtest/gtest.h>

#include <string>

#include "control_words.h"
#include "reader_limits.h"
#include "scribolt/reader.h"
#include "scribolt/writer.h"

namespace {

using scribolt::Document;
namespace limits = scribolt::limits;

// Builds RTF inputs in memory that are huge, cut short, unbalanced or out of range, and checks
// what the reader makes of them. hostileCases() pairs each input with its expected plain text;
// KeepsItsText loads it, compares the text, writes it as RTF and loads that again, so one case
// exercises the reader and both writers. The tests after it repeat one construct thousands of
// times and hold the records stored in the Document, or the size of the RTF written, to a bound;
// one calls the control word lookup directly. Each test creates its own sources, sinks and
// documents, so their order does not matter.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out.append(s);
    return out;
}

// A failed write is recorded against the calling test but does not stop it: the caller still gets
// whatever reached the sink.
std::string text(const Document& document) {
    scribolt::StringSink sink;
    EXPECT_TRUE(scribolt::writePlainText(document, sink));
    return sink.text;
}

struct HostileCase {
    // Also the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string input;
    std::string expected;  // the plain text
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failure
// shows the name and not an input of a million bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::vector<HostileCase> hostileCases() {
    // Has to match the count in up, so that "C" in million_nested_groups falls back inside the
    // outermost group; million_open_groups_truncated uses it alone.
    const std::string deep = repeat("{", 1000000);
    const std::string up = repeat("}", 1000000);
    const std::string letters = repeat("x", 10000);
    std::string fonts = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 200000; ++i) fonts += "{\\f" + std::to_string(i) + "\\fcharset0 F" + std::to_string(i) + ";}";
    // 199999 is the number of the last font the loop defines and 7 an early one, so both ends of
    // the table are referred to after the flood. The space after each number only ends the control
    // word.
    fonts += "}\\f199999 Last {\\f7 Seventh}}";
    // The lone ";" is entry 0, the automatic colour, so the repeated entries take the indexes 1 to
    // 200000.
    std::string colors = "{\\rtf1{\\colortbl;" + repeat("\\red1\\green2\\blue3;", 200000) + "}";
    // Index 199999 is one the table defines; 2147483647 is the largest 32-bit signed value and far
    // outside it. The text must come through in both cases.
    colors += "\\cf199999 Coloured \\cf2147483647 Beyond}";
    return {
        {"million_nested_groups", "{\\rtf1 A" + deep + "B" + up + "C}", "ABC"},
        {"million_open_groups_truncated", "{\\rtf1 A" + deep + "B", "AB"},
        {"hidden_beyond_kept_depth_hides_nothing_after",
         "{\\rtf1 A" + repeat("{", 2000) + "{\\v x}B" + repeat("}", 2000) + "C}", "AxBC"},
        {"tables_beyond_kept_depth_are_skipped",
         "{\\rtf1 A" + repeat("{", 2000) + "{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1;}{\\upr{x}{y}}B" +
             repeat("}", 2000) + "C}",
         "ABC"},
        {"two_hundred_thousand_fonts", fonts, "Last Seventh"},
        {"two_hundred_thousand_colours", colors, "Coloured Beyond"},
        // Each level once showed its instruction and the inner one's text again: 2^40 bytes.
        {"fields_without_results_nested_forty_deep",
         "{\\rtf1 " + repeat("{\\field{\\*\\fldinst EQ a", 40) + repeat("}}", 40) + "}",
         repeat("a", 40)},
        {"bin_longer_than_the_input", "{\\rtf1 Before\\bin999999 xyz", "Before"},
        {"bin_with_a_huge_count", "{\\rtf1 Before\\bin99999999999999999999999 xyz}", "Before"},
        {"bin_negative_count", "{\\rtf1 Before\\bin-5 after}", "Beforeafter"},
        {"bin_in_a_skipped_group_longer_than_the_input",
         "{\\rtf1 A{\\*\\foo\\bin99999999999 }B}", "A"},
        {"bin_in_a_skipped_group_holding_braces", "{\\rtf1 A{\\*\\foo\\bin2 }}}B}", "AB"},
        {"huge_font_size", "{\\rtf1\\fs99999999999999999999 A}", "A"},
        {"huge_unicode", "{\\rtf1 \\u99999999999999999 ?B}", "\xEF\xBF\xBD" "B"},
        {"huge_negative_indent", "{\\rtf1\\li-99999999999999999999\\fi-99999999999 C\\par D}", "C\nD"},
        {"huge_code_page", "{\\rtf1\\ansi\\ansicpg99999999999999 \\'41\\'e9}", "A\xC3\xA9"},
        {"huge_font_number", "{\\rtf1\\f-99999999999 \\deff99999999999 T}", "T"},
        {"huge_unicode_skip", "{\\rtf1{\\uc99999999999\\u8364 ?}T}", "\xE2\x82\xAC" "T"},
        {"million_digit_parameter", "{\\rtf1\\fs" + repeat("9", 1000000) + " Text}", "Text"},
        {"ten_thousand_letter_control_word", "{\\rtf1 A\\" + letters + " B}", "AB"},
        {"ten_thousand_letter_word_starting_as_par", "{\\rtf1 A\\par" + letters + " B}", "AB"},
        {"ten_thousand_letter_word_in_a_skipped_group",
         "{\\rtf1 A{\\*\\foo \\" + letters + "}B}", "AB"},
        {"ten_thousand_letter_word_with_parameter", "{\\rtf1 A\\" + letters + "-12 B}", "AB"},
        {"unbalanced_close_ends_the_document", "{\\rtf1 A}}}B", "A"},
        {"unbalanced_open", "{\\rtf1 A{B{\\b C", "ABC"},
        {"closes_inside_font_table", "{\\rtf1{\\fonttbl{\\f0 Arial;}}}}}}Text}", ""},
        {"truncated_after_backslash", "{\\rtf1 Hello\\", "Hello"},
        {"truncated_in_hex", "{\\rtf1 Hello \\'4", "Hello "},
        {"truncated_in_field", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt Link", "Link"},
        {"truncated_in_instruction", "{\\rtf1 A{\\field{\\*\\fldinst HYPERLINK", "A"},
        {"truncated_in_skipped_group", "{\\rtf1 A{\\*\\foo{{{", "A"},
        {"truncated_high_surrogate", "{\\rtf1 A\\u-10179?", "A\xEF\xBF\xBD"},
        {"truncated_in_picture", "{\\rtf1 A{\\pict\\pngblip 0123", "A"},
        {"hex_run", "{\\rtf1 " + repeat("\\'41", 100000) + "}", repeat("A", 100000)},
        {"par_flood", "{\\rtf1 " + repeat("\\par", 100000) + "}", repeat("\n", 100000)},
    };
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, KeepsItsText) {
    const HostileCase& c = GetParam();
    scribolt::StringSource source(c.input);
    Document document;
    // Truncated and unbalanced inputs must report ok as well. A failure here ends the test, since
    // the checks below need a loaded document.
    ASSERT_EQ(scribolt::load(source, document).status, scribolt::LoadStatus::ok);
    EXPECT_EQ(text(document), c.expected);
    EXPECT_LE(document.fonts.size(), limits::kMaxFonts + 1);  // the table's and the default face

    // Our own RTF of it reads back, balanced and with the same text.
    scribolt::StringSink rtf;
    ASSERT_TRUE(scribolt::writeRtf(document, rtf));
    scribolt::StringSource again(rtf.text);
    Document reread;
    scribolt::LoadResult result = scribolt::load(again, reread);
    EXPECT_EQ(result.status, scribolt::LoadStatus::ok);
    // A repair here would mean that the writer passed on damage from the input, such as a group
    // left open by a truncated case.
    EXPECT_EQ(result.repair, scribolt::RtfRepair::none);
    EXPECT_EQ(text(reread), c.expected);
}

// ValuesIn copies the whole vector, so every input is built and held in memory even when a filter
// selects a single test.
INSTANTIATE_TEST_SUITE_P(Limits, HostileInput, testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Floods that once cost memory per byte of input far beyond the text they hold.
TEST(Limits, AlternatingRowDefinitionsAreStoredOnce) {
    std::string row = "\\trowd\\cellx1000 a\\cell\\row{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}";
    // One definition with 4000 repeated border settings is followed by 40000 row ends, by turns
    // \row and \nestrow, with no further \trowd.
    std::string input = "{\\rtf1\\trowd" + repeat("\\clbrdrt\\brdrs", 4000) + "\\cellx9" +
                        repeat("\\intbl a\\cell\\row\\intbl\\itap2 b\\nestcell\\nestrow", 20000) + "}";
    scribolt::StringSource source(input);
    Document document;
    scribolt::load(source, document);
    // Two leaves room for one record per nesting level, but not for a new one at each switch
    // between the levels.
    EXPECT_LE(document.rows.size(), 2u);
}

// A row's definition is written before every row: a long one over many tiny rows must not turn
// a small input into gigabytes of RTF.
TEST(Limits, RowDefinitionsCannotMultiplyTheOutput) {
    // The first variant has rows without cell text, the second has a filled cell in each.
    for (const std::string& rows : {repeat("\\row", 20000), repeat("\\intbl a\\cell\\row", 20000)}) {
        // The definition takes about 70000 bytes: 4000 times 14 for the borders and 2000 times 7
        // for the cells. Copied before each of 20000 rows it would come to 1.4 GB.
        std::string input = "{\\rtf1\\trowd" + repeat("\\clbrdrt\\brdrs", 4000) +
                            repeat("\\cellx9", 2000) + rows + "}";
        scribolt::StringSource source(input);
        Document document;
        scribolt::load(source, document);
        scribolt::StringSink rtf;
        ASSERT_TRUE(scribolt::writeRtf(document, rtf));
        // The bound grows with the input: about 150 KB of bare \row words may give at most some 45
        // MB.
        EXPECT_LT(rtf.text.size(), 300 * input.size());
    }
}

TEST(Limits, EmptyPicturesAreNotKept) {
    // The last picture holds a single byte of value zero, which is still data, so it is the one
    // that must be kept.
    std::string input = "{\\rtf1 a" + repeat("{\\pict\\pngblip}", 100000) + "b{\\pict\\pngblip 00}c}";
    scribolt::StringSource source(input);
    Document document;
    scribolt::load(source, document);
    EXPECT_EQ(document.pictures.size(), 1u);
    EXPECT_EQ(text(document), "abc");
}

TEST(Limits, TabStopFloodsStayBounded) {
    std::string tabs;
    for (int i = 1; i <= 256; ++i) tabs += "\\tx" + std::to_string(i);
    std::string input = "{\\rtf1 ";
    // \pard clears the tab stops before each set is given again, and the changing \li makes each
    // of the 200 formats distinct.
    for (int i = 0; i < 200; ++i) input += "\\pard" + tabs + "\\li" + std::to_string(i) + " p\\par";
    // Without \pard these paragraphs inherit the 256 stops of the last one above. Stored in full
    // for each new indent, they would come to 20000 * 256 = 5120000 stops.
    for (int i = 0; i < 20000; ++i) input += "\\li" + std::to_string(1000 + i) + " q\\par";
    input += "}";
    scribolt::StringSource source(input);
    Document document;
    scribolt::load(source, document);
    size_t stored = 0;
    for (const auto& format : document.para_formats) stored += format.tabs.size();
    EXPECT_LE(stored, limits::kMaxStoredTabStops);
    EXPECT_EQ(text(document), repeat("p\n", 200) + repeat("q\n", 20000));
}

// Control words are found by their first eight letters and length: a name that shares those
// with a word, or none at all, is still no word.
TEST(Limits, OnlyWholeNamesAreControlWords) {
    using scribolt::detail::lookupControlWord;
    using scribolt::detail::Op;
    struct Lookup {
        const char* name;
        Op op;
    };
    // "footnotes" shares its first eight letters with "footnote" and differs in length.
    // "listoverridetablx" matches "listoverridetable" in both, at 17 letters, so only comparing
    // the rest of the name tells them apart. "LOCH" shows that case counts.
    constexpr Lookup kLookups[] = {
        {"", Op::unknown},          {"par", Op::par},
        {"pa", Op::unknown},        {"pard", Op::pard},
        {"footnote", Op::footnote}, {"footnotes", Op::unknown},
        {"listoverridetable", Op::list_override_table},
        {"listoverridetablx", Op::unknown},
        {"listoverride", Op::skip_destination},
        {"loch", Op::ignored},      {"LOCH", Op::unknown},
    };
    for (const Lookup& l : kLookups) EXPECT_EQ(lookupControlWord(l.name).op, l.op) << l.name;
}

// Floods of distinct formats, rows and numbering groups: each kind stays near its limit, and the
// text, tables and numbers shown stay as they were.
struct DistinctFlood {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    std::string (*unit)(int i);  // the RTF of the i-th paragraph
    std::string (*shown)(int i);  // its plain text
    size_t (*stored)(const Document& d);
    size_t limit;
};

TEST(Limits, DistinctRecordFloodsStayBounded) {
    // Each unit must differ from the others in the record it floods. For character formats, i = 0,
    // 1, 2 give \cf1\fs1, \cf2\fs1, \cf1\fs2, and every third adds hidden text that must stay
    // hidden past the limit. Numbering starts rise by one, so a paragraph that counts on from the
    // one before shows the same number as its own group would give.
    const DistinctFlood floods[] = {
        {"paragraph formats", [](int i) { return "\\li" + std::to_string(i) + " a\\par "; },
         [](int) { return std::string("a\n"); },
         [](const Document& d) { return d.para_formats.size(); }, limits::kMaxParaFormats},
        {"paragraph formats in a table",
         [](int i) { return "\\intbl\\li" + std::to_string(i) + " a\\par "; },
         [](int) { return std::string("a "); },
         [](const Document& d) { return d.para_formats.size(); }, limits::kMaxParaFormats},
        {"character formats",
         [](int i) { return "\\cf" + std::to_string(i % 2 + 1) + "\\fs" + std::to_string(i / 2 + 1) +
                            (i % 3 ? " a" : "{\\v h}a"); },
         [](int) { return std::string("a"); },
         [](const Document& d) { return d.char_formats.size(); }, limits::kMaxCharFormats},
        {"row definitions",
         [](int i) { return "\\trowd\\cellx" + std::to_string(i + 1) + "\\intbl a\\cell\\row "; },
         [](int) { return std::string("a\n"); },
         [](const Document& d) { return d.rows.size(); }, limits::kMaxRowDefinitions},
        {"numbering groups",
         [](int i) { return "{\\pn\\pnlvlbody\\pndec\\pnstart" + std::to_string(i + 1) + "}a\\par "; },
         [](int i) { return std::to_string(i + 1) + "\ta\n"; },
         [](const Document& d) { return d.old_numberings.size(); }, limits::kMaxNumberingGroups},
        {"notes", [](int) { return std::string("a{\\footnote n}"); },
         [](int i) { return "a" + std::to_string(i + 1); },
         [](const Document& d) { return d.stories.size(); }, limits::kMaxStories},
    };
    for (const DistinctFlood& flood : floods) {
        // Going 5000 past the limit makes an unbounded store miss the check below by far more than
        // its allowance of two.
        const int n = int(flood.limit) + 5000;
        // Defines colours 1 and 2, which the character format flood switches between.
        std::string input = "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
        std::string expected;
        for (int i = 0; i < n; ++i) {
            input += flood.unit(i);
            expected += flood.shown(i);
        }
        input += "}";
        scribolt::StringSource source(input);
        Document document;
        scribolt::load(source, document);
        EXPECT_LE(flood.stored(document), flood.limit + 2) << flood.name;
        // Paragraphs in a table that no row ends are closed by a row at the end.
        if (std::string_view(flood.name) == "paragraph formats in a table") expected += "\n";
        const std::string shown = text(document);
        // EXPECT_EQ would print both long strings on a mismatch; this form shows only the first 60
        // bytes.
        EXPECT_TRUE(shown == expected) << flood.name << ": " << shown.substr(0, 60);
        scribolt::StringSink rtf;
        // Only the success of the write is checked here; the RTF is not read back as it is in
        // KeepsItsText.
        EXPECT_TRUE(scribolt::writeRtf(document, rtf)) << flood.name;
    }
}

}  // namespace
