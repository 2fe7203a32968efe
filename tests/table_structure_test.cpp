// Tables in whatever shape the input nests them come out well formed, with their text in its
// order; and fields are written in the form other readers take.
#include <gtest/gtest.h>

#include "round_trip.h"
#include "table_structure.h"

namespace {

using scribolt::Document;
using scribolt::Mark;
using scribolt::MarkKind;
using scribolt::testing::loaded;
using scribolt::testing::plainTextOf;
using scribolt::testing::rtfOf;
using scribolt::test_support::tableStructureFault;

// The text with the ends of paragraphs, cells and rows in it: [p0] a paragraph's end at depth
// 0, [c2] a cell's end at level 2, [r1] a row's end at level 1.
std::string structure(const Document& d) {
    std::string out;
    uint64_t at = 0;
    for (const Mark& m : d.marks) {
        const char* tag = m.kind == MarkKind::paragraph_end ? "p"
                          : m.kind == MarkKind::cell_end    ? "c"
                          : m.kind == MarkKind::row_end     ? "r"
                                                            : nullptr;
        if (!tag) continue;
        out.append(d.text, at, m.offset - at);
        at = m.offset;
        const int level = m.kind == MarkKind::paragraph_end ? d.para_formats[m.value].table_depth
                                                            : m.depth;
        out += "[" + std::string(tag) + std::to_string(level) + "]";
    }
    out.append(d.text, at);
    return out;
}

struct NestingCase {
    const char* name;
    const char* input;
    const char* structure;
};

class MalformedNesting : public testing::TestWithParam<NestingCase> {};

TEST_P(MalformedNesting, BecomesWellFormedTables) {
    const NestingCase& c = GetParam();
    const Document document = loaded(c.input);
    EXPECT_EQ(structure(document), c.structure);
    EXPECT_EQ(tableStructureFault(document), "");
    // What is written holds the same tables and writes itself again byte for byte.
    const std::string rtf = rtfOf(document);
    const Document again = loaded(rtf);
    EXPECT_EQ(structure(again), c.structure);
    EXPECT_EQ(rtfOf(again), rtf);
}

const NestingCase kNestings[] = {
    {"WellFormedNestedTable",
     R"({\rtf1\trowd\cellx4000\pard\intbl\itap2 n\nestcell)"
     R"({\*\nesttableprops\trowd\cellx900\nestrow}\pard\intbl o\cell\row})",
     "n[c2][r2]o[c1][r1]"},
    {"CellOutsideAnyTable", R"({\rtf1\cell x\intbl})", "[p0]x[c1][r1]"},
    {"ParagraphsAtDepthWithNoRow", R"({\rtf1\intbl\itap2 a\par\pard b\par})",
     "a[p2][c2][r2][c1][r1]b[p0]"},
    {"RowThatNeverCloses", R"({\rtf1\trowd\cellx1000\intbl a\cell b\cell\pard c\par})",
     "a[c1]b[c1][r1]c[p0]"},
    {"TextBetweenLastCellAndRowEnd", R"({\rtf1\trowd\cellx1000\intbl a\cell b\row})",
     "a[c1]b[c1][r1]"},
    {"RowEndWithNoRow", R"({\rtf1 a\par\row b\par})", "a[p0]b[p0]"},
    {"LastParagraphInATable", R"({\rtf1\trowd\cellx1000\intbl a\cell b})", "a[c1]b[c1][r1]"},
    {"NestedRowLeftOpenByItsCell",
     R"({\rtf1\trowd\cellx1000\intbl\itap2 n\nestcell\itap1 o\cell\row})", "n[c2][r2]o[c1][r1]"},
    {"SkippedLevels",
     R"({\rtf1\trowd\cellx5000\intbl\itap2 a\par\itap4 b\nestcell)"
     R"({\*\nesttableprops\trowd\cellx4000\nestrow}\itap1 c\cell\row})",
     "a[p2]b[c4][r4][c3][r3][c2][r2]c[c1][r1]"},
    {"FootnoteInACell", R"({\rtf1\trowd\cellx1000\intbl a{\footnote\pard b\par}\cell\row})",
     "ab[p0]1[c1][r1]"},  // the note's mark after it
    // A story's tables are its own: they close where it ends, and the text around goes on
    // in the table it was in.
    {"RowLeftOpenInAFootnote", R"({\rtf1 x{\footnote\pard\intbl a\cell b}\par})",
     "xa[c1]b[c1][r1]1[p0]"},
    {"FootnoteWithATableInACell",
     R"({\rtf1\trowd\cellx1000\intbl a{\footnote\intbl n\cell}\cell\row})",
     "an[c1][r1]1[c1][r1]"},
    // A header after a table is outside it when read again, though nothing follows it.
    {"HeaderAfterATable", R"({\rtf1\intbl a\cell\row\pard{\header h}})", "a[c1][r1]h"},
    {"CellEndInANestedParagraph",
     R"({\rtf1\intbl x\cell\intbl\itap2 a\cell)"
     R"({\*\nesttableprops\trowd\cellx900\nestrow}\itap1 y\cell\row})",
     "x[c1]a[c2][r2]y[c1][r1]"},
};

INSTANTIATE_TEST_SUITE_P(Tables, MalformedNesting, testing::ValuesIn(kNestings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tables, RowsGetABoundaryForEveryCell) {
    // Readers drop the cells past a row's last boundary, and a row with no \trowd.
    const std::string rtf = rtfOf(loaded(R"({\rtf1\trowd\cellx1000\intbl a\cell b\cell\row})"));
    EXPECT_NE(rtf.find("\\trowd\\cellx1000\\cellx2440\n"), std::string::npos) << rtf;
    EXPECT_NE(rtfOf(loaded(R"({\rtf1\intbl a\cell\row})")).find("\\trowd\\cellx1440\n"),
              std::string::npos);
}

TEST(Tables, ARowThatReusesALongDefinitionKeepsWhatAReaderKeeps) {
    // A row that closes with no definition of its own takes the last row's; one longer than
    // its fewer cells can use is cut as a reader cuts it, so that it reads back the same.
    std::string cell;
    for (int i = 0; i < 120; ++i) cell += "\\clpadt0";
    const std::string input = "{\\rtf1\\trowd" + cell + "\\cellx1000" + cell + "\\cellx2000" +
                              cell + "\\cellx3000\\intbl a\\cell b\\cell c\\cell\\row\\intbl d\\cell}";
    const Document document = loaded(input);
    EXPECT_EQ(structure(document), "a[c1]b[c1]c[c1][r1]d[c1][r1]");
    const std::string rtf = rtfOf(document);
    EXPECT_EQ(rtfOf(loaded(rtf)), rtf);
}

struct FieldCase {
    const char* name;
    const char* input;
    const char* written;  // what the RTF output holds of the field
    const char* shown;    // the plain text
};

class FieldWriting : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldWriting, InstructionIsItsTextAloneAndComputedResultsAreNotWritten) {
    const FieldCase& c = GetParam();
    const Document document = loaded(c.input);
    const std::string rtf = rtfOf(document);
    EXPECT_NE(rtf.find(c.written), std::string::npos) << rtf;
    EXPECT_EQ(plainTextOf(document), c.shown);
    const Document again = loaded(rtf);
    EXPECT_EQ(plainTextOf(again), c.shown);
    EXPECT_EQ(rtfOf(again), rtf);
}

const FieldCase kFields[] = {
    {"FormattingLeavesTheInstruction",
     R"({\rtf1{\field{\*\fldinst{\plain\f0\fs24\b HYPERLINK "http://a/"}}{\fldrslt{\b link}}}})",
     R"({\field{\*\fldinst{HYPERLINK "http://a/"}}{\fldrslt{)", "link"},
    {"BackslashesAndBracesEscaped",
     R"({\rtf1{\field{\*\fldinst HYPERLINK "C:\\\\d\\\\\{x\}"}{\fldrslt y}}})",
     R"({\*\fldinst{HYPERLINK "C:\\\\d\\\\\{x\}"}})", "y"},
    {"NestedFieldInAnInstruction",
     R"({\rtf1{\field{\*\fldinst IF {\field{\*\fldinst{\i PAGE}}{\fldrslt{\b 1}}} = 1 "y"})"
     R"({\fldrslt y}}})",
     R"({\field{\*\fldinst{IF {\field{\*\fldinst{PAGE}}{\fldrslt{1}}} = 1 "y"}}{\fldrslt{)", "y"},
    {"EquationWithEmptyResult",
     R"({\rtf1 a{\field{\*\fldinst{ EQ \\s\\do5({\fs16 1})}}{\fldrslt }}})",
     R"({\field{\*\fldinst{ EQ \\s\\do5(1)}}}})", "a1"},
    {"SymbolWithNoResult", R"({\rtf1 a{\field{\*\fldinst SYMBOL 66}}c})",
     R"({\field{\*\fldinst{SYMBOL 66}}}c)", "aBc"},
};

INSTANTIATE_TEST_SUITE_P(Fields, FieldWriting, testing::ValuesIn(kFields),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
