// RTF output: what /r writes reads back as the same document, and keeps what the input showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "round_trip.h"

namespace {

using scribolt::testing::loaded;
using scribolt::testing::plainTextOf;
using scribolt::testing::rtfOf;
using scribolt::testing::roundTripFault;

std::string rtfFrom(std::string_view input) { return rtfOf(loaded(input)); }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The written font table's number for a font name, or -1.
int fontNumber(const std::string& rtf, const std::string& name) {
    std::smatch m;
    std::regex entry("\\{\\\\f([0-9]+)[^ ;{}]* " + name + ";\\}");
    return std::regex_search(rtf, m, entry) ? std::stoi(m[1]) : -1;
}

TEST(RoundTrip, FixturesReadBackTheSameAndRewriteToTheSameBytes) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SCRIBOLT_FIXTURES "/round_trip")) {
        if (entry.path().extension() != ".rtf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::string input = readFile(entry.path());
        EXPECT_EQ(roundTripFault(input), "");
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

TEST(RoundTrip, FeaturesAreWrittenAndReadBack) {
    // Each case: an input and what its RTF must state. The round trip is checked for all.
    struct Case {
        const char* input;
        const char* written;
    };
    const Case cases[] = {
        {"{\\rtf1{\\fonttbl{\\f3\\froman\\fcharset238\\fprq2 Times CE;}}\\f3 x\\par}",
         "{\\f0\\froman\\fcharset238\\fprq2 Times CE;}"},
        {"{\\rtf1 \\fs31 x}", "\\fs31 x"},
        {"{\\rtf1 \\b\\i\\strike x}", "\\b\\i\\strike x"},
        {"{\\rtf1 \\uldb x\\ulnone y\\ulwave z}", "\\uldb x\\plain\\f0\\fs24 y\\plain\\f0\\fs24\\ulwave z"},
        {"{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf1 x}", "{\\colortbl;\\red1\\green2\\blue3;}"},
        {"{\\rtf1 a\\super b\\nosupersub\\sub c}", "\\super b"},
        {"{\\rtf1 a\\sub c}", "\\sub c"},
        {"{\\rtf1 a{\\v secret}b}", "\\v secret"},
        // A date counted signed (its weekday in the top bits) is written as the unsigned
        // number it is: some readers stop at a negative date.
        {"{\\rtf1 a{\\*\\atnid X}{\\*\\atnauthor Y}\\chatn{\\*\\annotation{\\*\\atndate -956724704}"
         "Note.}b\\par}",
         "{\\*\\atndate 3338242592}"},
        {"{\\rtf1\\pard\\qc\\li100\\ri200\\fi-50\\sb10\\sa20 x\\par}", "\\pard\\qc\\li100\\ri200\\fi-50\\sb10\\sa20"},
        {"{\\rtf1\\pard\\tqr\\tldot\\tx2000\\tqdec\\tx3000\\tb4000 x\\par}",
         "\\tldot\\tqr\\tx2000\\tqdec\\tx3000\\tb4000"},
        {"{\\rtf1 a\\line b\\tab c\\page d}", "a\\line b\\tab c\\page d"},
        {"{\\rtf1\\trowd\\trgaph108\\cellx1000\\cellx2500\\pard\\intbl a\\cell b\\cell\\row}",
         "\\trowd\\trgaph108\\cellx1000\\cellx2500\n\\pard\\intbl\\plain\\f0\\fs24 a\\cell\n\\pard\\intbl b\\cell\n\\row"},
        {"{\\rtf1\\trowd\\cellx4000\\pard\\intbl\\itap2 n\\nestcell{\\*\\nesttableprops\\trowd\\cellx900\\nestrow}"
         "\\pard\\intbl o\\cell\\row}",
         "\\nestcell{\\nonesttables\\tab}\n{\\*\\nesttableprops\\trowd\\cellx900\\nestrow}"},
        {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x.org/\"}{\\fldrslt link}}}",
         "\\plain\\f0\\fs24{\\field{\\*\\fldinst{HYPERLINK \"http://x.org/\"}}{\\fldrslt{link}}}"},
        {"{\\rtf1\\pard\\ls2\\ilvl1{\\listtext 1.\\tab}item\\par}", "\\ls2\\ilvl1\\plain\\f0\\fs24{\\listtext 1.\\tab}item"},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f5 Symbol;}}\\pard{\\*\\pn\\pnlvlblt\\pnf5{\\pntxtb\\'b7}}\\f0 a\\par b\\par}",
         "{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}"},
        // Verbatim list definitions name the written fonts and colours.
        {"{\\rtf1{\\colortbl;\\red1\\green1\\blue1;\\red9\\green9\\blue9;}{\\*\\listtable{\\list{\\listlevel"
         "{\\leveltext\\'01-;}\\cf2}\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1 a\\par}",
         "{\\colortbl;\\red9\\green9\\blue9;}\n{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'01-;}\\cf1}\\listid7}}"},
        {"{\\rtf1{\\pict\\pngblip\\picw1\\pich1 0A1b\\bin2 \x01\x7d}}", "{\\pict\\pngblip\\picw1\\pich1\n0a1b017d}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string rtf = rtfFrom(c.input);
        EXPECT_NE(rtf.find(c.written), std::string::npos) << rtf;
        EXPECT_EQ(roundTripFault(c.input), "");
    }
}

TEST(RoundTrip, CharactersAreWrittenAsTheirFontReadsThem) {
    struct Case {
        const char* input;
        const char* written;
    };
    const Case cases[] = {
        // Windows-1252 fonts: \'xx where the code page has the character, else \uN?.
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 caf\\'e9 \\'80\\u8212?}", "caf\\'e9 \\'80\\'97"},
        // Fonts of the default charset: LibreOffice reads their bytes in no code page.
        {"{\\rtf1 caf\\'e9}", "caf\\u233 ?"},
        {"{\\rtf1 \\u1078?\\u20013?}", "\\u1078 ?\\u20013 ?"},
        {"{\\rtf1 \\u-10179?\\u-8704?}", "\\u-10179 ?\\u-8704 ?"},  // one character beyond U+FFFF
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial Cyr;}}\\f0 \\'e6}", "\\u1078 ?"},
        // Symbol fonts never take Windows-1252 bytes: their characters go by number.
        {"{\\rtf1{\\fonttbl{\\f0 Symbol;}}\\f0 \\'b7\\'61 \\u-4047?}", "\\u8226 ?\\u945 ? \\u49 ?"},
        // ASCII that a symbol font would read as another character: a page's number.
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset2 Dings;}}\\f0 \\'41\\chpgn}", "\\u-4031 ?\\u49 ?"},
        {"{\\rtf1 \\{\\}\\\\\\~\\-\\_}", "\\{\\}\\\\\\~\\-\\_"},
        // Font names in their charset's code page.
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}}\\f0 x}",
         "\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string rtf = rtfFrom(c.input);
        EXPECT_NE(rtf.find(c.written), std::string::npos) << rtf;
        EXPECT_EQ(roundTripFault(c.input), "");
    }
}

TEST(RoundTrip, MalformedInputStillReadsBackTheSame) {
    // Inputs found by fuzzing the round trip.
    for (const char* input : {
             "{\\rtf\\field\\par{\\*\\fldinst X}{\\fldrslt y}}",  // structure before the instruction
             "{\\rtf\\field\\row",
             "{\\rtf\\intbl\\nestcell",                                   // a nested cell in no row
             "{\\rtf\\deff{\\fonttbl{\\f\\fcharset2}}\\chftn",           // a number in a symbol font
             "{\\rtf1 x\\chftn{c\\footnote n}\\chftn;}",  // marks with no note right after them
             "\x7f",
             // Raw bytes of code pages, which the model keeps as they came.
             "{\\rtf1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}\\f0 caf\xE9\xAD\\f1 \xE6\\u1078?}",
             "{\\rtf1\\ansicpg932{\\fonttbl{\\f0\\fcharset128 M;}}\\f0 \x82\xA0" "a\xB1\x83{}",
             "{\\rtf1{\\fonttbl{\\f0\\fcharset204 B;}}\\f0 \xE6\\u20013?\\u173?\\'e6\\u8364?}",
             // A list item's number with no text, in a format nothing else uses.
             "{\\rtf{\\listoverridetable{\\listoverride\\ls1}}\\s\\ls1l\\i{\\field\\fldrslt\\par",
         }) {
        SCOPED_TRACE(input);
        EXPECT_EQ(roundTripFault(input), "");
    }
}

TEST(RoundTrip, MalformedListsBecomeWhatTheirOutputReadsBackAs) {
    // A list item's number stands at its paragraph's start, in the list the paragraph is in
    // there, numbered by the tables the model keeps. Input that says otherwise is read as what
    // its RTF output reads back as; each case gives the plain text and a piece of that output.
    const std::string tables =
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
        "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}";
    const std::string other_tables =
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00);}{\\levelnumbers\\'01;}}"
        "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}";
    struct Case {
        const char* what;
        std::string body;
        const char* text;
        const char* written;
        // The output reads back as the same document; else (a paragraph's list that its output
        // leaves out) it reads back as one that writes the same output.
        bool same_model = true;
    };
    const Case cases[] = {
        {"list text after the paragraph's text is text",
         tables + "\\pard x{\\listtext 9.\\tab}two\\par\\pard\\ls1 three\\par", "x9.\ttwo\n1.\tthree\n",
         "\\pard\\plain\\f0\\fs24 x9.\\tab two\\par\n\\pard\\ls1{\\listtext 1.\\tab}three\\par"},
        {"a list named after the paragraph's first content is not its list",
         tables + "\\pard{\\listtext 1.\\tab}0\\ls1 second\\par", "1.\t0second\n",
         "\\pard\\plain\\f0\\fs24{\\listtext 1.\\tab}0second\\par"},
        {"a numbering group after the paragraph's text numbers nothing",
         "\\pard one{\\*\\pn\\pnlvlbody\\pndec{\\pntxta.}} two\\par", "one two\n",
         "\\pard\\plain\\f0\\fs24 one two\\par"},
        {"a paragraph's end ends its list text",
         tables + "\\pard\\ls1{\\listtext 1.\\tab one\\par two}\\par", "1.\t\n2.\ttwo\n",
         "{\\listtext 1.\\tab}\\par\n{\\listtext 2.\\tab}two\\par"},
        {"text after a row's last cell ends as a cell in the list of its first content",
         tables + "\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\ls1 a\\cell\\pard\\intbl b\\row"
                  "\\pard\\ls1 next\\par",
         "1.\ta\tb\n2.\tnext\n", "\\pard\\intbl b\\cell\n\\row\n\\pard\\ls1{\\listtext 2.\\tab}next"},
        {"a paragraph in a list the tables do not define, with no number, is out of lists",
         tables + "\\pard\\ls7 one\\par", "one\n", "\\pard\\plain\\f0\\fs24 one\\par", false},
        {"list tables after a list paragraph are passed over",
         "\\pard\\ls1 one\\par" + tables + "\\pard\\ls1 two\\par", "one\ntwo\n",
         "\\pard\\ls1\\plain\\f0\\fs24 one\\par\ntwo\\par"},
        {"the list tables are those the first list paragraph was numbered by",
         tables + "\\pard\\ls1 one\\par" + other_tables + "\\pard\\ls1 two\\par", "1.\tone\n2.\ttwo\n",
         "{\\listtext 2.\\tab}two\\par"},
        {"tables that come in a paragraph number the paragraphs after it",
         "\\pard one " + tables + " two\\par\\pard\\ls1 three\\par", "one  two\n1.\tthree\n",
         "\\pard\\plain\\f0\\fs24 one  two\\par\n\\pard\\ls1{\\listtext 1.\\tab}three\\par"},
        {"control characters in a level's text are no text",
         "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'03\\'00\\'1f.;}{\\levelnumbers\\'01;}}"
         "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 one\\par",
         "1.\tone\n", "{\\listtext 1.\\tab}one\\par"},
        {"a list table's word stays apart from what follows it",
         "{\\*\\listtable 9{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
         "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 one\\par",
         "1.\tone\n", "{\\*\\listtable 9{\\list"},
        {"control characters in a numbering group's text are no text",
         "\\pard{\\*\\pn\\pnlvlblt{\\pntxtb\\'01}}one\\par", "\tone\n", "{\\listtext\\tab}one\\par"},
        {"a paragraph's properties stated in a field's result hold at its end",
         "\\pard\\qc{\\field{\\*\\fldinst X}{\\fldrslt a\\par b}}\\pard\\par", "a\nb\n", "b}}}\\pard\\par"},
        {"a paragraph's list is the one in effect where its number was decided",
         tables + "{\\field{\\*\\fldinst X}{\\fldrslt\\pard\\ls1 a\\par b}}\\par", "a\n1.\tb\n",
         "\\pard\\plain\\f0\\fs24{\\field{\\*\\fldinst{X}}{\\fldrslt{a\\par"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier;}}" + c.body + "}";
        EXPECT_EQ(plainTextOf(loaded(input)), c.text);
        const std::string written = rtfFrom(input);
        EXPECT_NE(written.find(c.written), std::string::npos) << written;
        if (c.same_model)
            EXPECT_EQ(roundTripFault(input), "");
        else
            EXPECT_EQ(rtfFrom(written), written);
    }
}

TEST(RoundTrip, GeneratedNumbersAreWrittenAsListText) {
    // An outline numbers its second level after the first ("3.a"), so each section's items
    // look different: more looks than the model keeps, after which numbers are kept as text.
    // The first number is in a font that no text uses. All must be written and read back.
    std::string rtf =
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier;}}"
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}"
        "{\\levelnumbers\\'01;}}{\\listlevel\\levelnfc4\\levelfollow1"
        "{\\leveltext\\'03\\'00.\\'01;}{\\levelnumbers\\'01\\'03;}}\\listid7}}"
        "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1\\f1\\par\\f0 ";
    std::string expected = "1.\t\n";
    for (int k = 2; k <= 5001; ++k) {
        rtf += "\\ilvl0 s\\par\\ilvl1 t\\par";
        expected += std::to_string(k) + ".\ts\n" + std::to_string(k) + ".a t\n";
    }
    rtf += "}";
    EXPECT_EQ(plainTextOf(loaded(rtf)), expected);
    EXPECT_EQ(roundTripFault(rtf), "");
    const std::string written = rtfFrom(rtf);
    EXPECT_NE(written.find("{\\f0\\fnil\\fcharset1 Courier;}"), std::string::npos);
    EXPECT_NE(written.find("\\plain\\f0\\fs24{\\listtext 1.\\tab}\\par"), std::string::npos);
}

TEST(RoundTrip, ListTablesNameTheWrittenFonts) {
    std::string rtf = rtfFrom(readFile(SCRIBOLT_FIXTURES "/round_trip/lists.rtf"));
    int symbol = fontNumber(rtf, "Symbol");
    int courier = fontNumber(rtf, "Courier New");
    ASSERT_GE(symbol, 0) << rtf;
    ASSERT_GE(courier, 0) << rtf;
    EXPECT_NE(rtf.find("{\\levelnumbers;}\\f" + std::to_string(symbol) + "\\fi-360\\li720}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\levelnumbers;}\\f" + std::to_string(courier) + "\\fi-360\\li1440}"), std::string::npos) << rtf;
}

TEST(RtfOutput, PlainTextInputGetsTheDefaultFormat) {
    std::string rtf = rtfFrom("Hello\nWorld\n");
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0", 0), 0u) << rtf;
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fswiss\\fcharset1 MS Sans Serif;}}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\plain\\f0\\fs16 Hello\\par"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\colortbl;}"), std::string::npos) << rtf;  // automatic colour only
    EXPECT_EQ(rtf.find("\\cf"), std::string::npos) << rtf;
    EXPECT_EQ(plainTextOf(loaded(rtf)), "Hello\nWorld\n");
    EXPECT_EQ(roundTripFault("Hello\r\ncaf\xC3\xA9 \xE4\xB8\xAD\tx\x7F\n"), "");
    EXPECT_EQ(roundTripFault("Windows-1252: caf\xE9 \x80, soft\xADhyphen\r\n\x81\x8D\n"), "");
}

TEST(RtfOutput, RtfInputStatesTheDefaultsItWasReadWith) {
    // No font and no size given: the RTF defaults (\deff's font, 12 points) are written out.
    std::string rtf = rtfFrom("{\\rtf1\\deff1{\\fonttbl{\\f0 Arial;}{\\f1 Georgia;}}Hi\\par}");
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset1 Georgia;}}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\plain\\f0\\fs24 Hi"), std::string::npos) << rtf;
    std::string bare = rtfFrom("{\\rtf1 Hi}");
    EXPECT_NE(bare.find("\\plain\\f0\\fs24 Hi"), std::string::npos) << bare;
}

TEST(RtfOutput, DocumentInformationIsKeptAndReadsTheSameUnderAnyCodePage) {
    // Title, author and the like go back as the document gave them; a character of its code
    // page becomes \uN with as many fallbacks as \ucN asks for there, and a \uN's own
    // fallback stays as it was. Readers compute fields such as AUTHOR from it.
    struct Case {
        const char* input;
        const char* info;
    };
    const Case cases[] = {
        {"{\\rtf1\\ansi\\ansicpg1251{\\info{\\title \\'cf\\'f0\\'e8}{\\author A\\u1055\\'3f B}"
         "{\\*\\company X}{\\creatim\\yr2003\\mo9}}text}",
         "{\\info{\\title \\u1055 ?\\u1088 ?\\u1080 ?}{\\author A\\u1055\\'3f B}{\\*\\company X}"
         "{\\creatim\\yr2003\\mo9}}\n"},
        {"{\\rtf1\\ansi\\ansicpg932{\\info{\\uc0{\\title \\'82\\'a0}}{\\author \\'82\\'a2}}x}",
         "{\\info{\\uc0{\\title \\u12354 }}{\\author \\u12356 ?}}\n"},
        {"{\\rtf1{\\info  A\\title x}y}", "{\\info  A\\title x}\n"},
    };
    for (const Case& c : cases) {
        const std::string rtf = rtfFrom(c.input);
        EXPECT_NE(rtf.find(c.info), std::string::npos) << rtf;
        EXPECT_EQ(rtfFrom(rtf), rtf);
        EXPECT_EQ(roundTripFault(c.input), "");
    }
}

TEST(RtfOutput, TablesAreWrittenAsOtherReadersExpectThem) {
    // Cells that no row ends are written as plain paragraphs; readers would drop them.
    std::string loose = rtfFrom("{\\rtf1 a\\cell b\\cell}");
    EXPECT_EQ(loose.find("\\intbl"), std::string::npos) << loose;
    EXPECT_EQ(roundTripFault("{\\rtf1 a\\cell b\\cell}"), "");
    // A \\cell without \\intbl still ends a cell of the row.
    EXPECT_NE(rtfFrom("{\\rtf1\\trowd\\cellx100 a\\cell\\row}").find("\\pard\\intbl"), std::string::npos);
    // After a nested row the outer row's definition is stated again.
    const char* nested = "{\\rtf1\\trowd\\cellx4000\\pard\\intbl\\itap2 n\\nestcell{\\*\\nesttableprops\\trowd"
                         "\\cellx900\\nestrow}\\pard\\intbl o\\cell\\row}";
    EXPECT_NE(rtfFrom(nested).find("\\nestrow}\n\\trowd\\cellx4000\n"), std::string::npos) << rtfFrom(nested);
}

TEST(RtfOutput, RowDefinitionsThatRepeatAreKeptWholeEachTime) {
    // Row definitions longer than any string of control words the reader remembers, and rows
    // enough that the later ones are read from what it remembers.
    std::string definition = "\\trowd\\trgaph108\\trleft-108";
    for (int cell = 1; cell <= 8; ++cell)
        definition += "\\clvertalt\\clpadl108\\clpadt0\\clpadr108\\clftsWidth3\\cellx" +
                      std::to_string(cell * 1000);
    for (const char* nested : {"", "\\itap2 "}) {
        std::string input = "{\\rtf1 ";
        const int rows = 6;
        for (int row = 0; row < rows; ++row) {
            input += *nested ? "\\pard\\intbl x\\cell\\pard\\intbl\\itap2 " : "";
            input += definition + "\\pard\\intbl" + nested + " a\\cell b\\cell";
            input += *nested ? "{\\*\\nesttableprops" + definition + "\\nestrow}\\pard\\intbl y\\cell"
                             : "";
            input += definition + "\\row\n";
        }
        input += "}";
        const std::string rtf = rtfFrom(input);
        size_t found = 0;
        for (size_t at = rtf.find(definition + "\n"); at != std::string::npos;
             at = rtf.find(definition + "\n", at + 1))
            ++found;
        EXPECT_EQ(found, size_t(*nested ? 2 * rows : rows)) << rtf;
        EXPECT_EQ(roundTripFault(input), "");
    }
}

TEST(RtfOutput, AnEmptyDocumentIsStillADocument) {
    // Input with a NUL byte is refused and leaves a model without even a font.
    using namespace std::string_view_literals;
    for (std::string_view input : {""sv, "{\\rtf1}"sv, "{\\rtf1{\\*\\generator x;}}"sv, "a\0b"sv}) {
        SCOPED_TRACE(std::string(input));
        std::string rtf = rtfFrom(input);
        EXPECT_NE(rtf.find("\\pard{\\*\\bkmkstart _Empty}{\\*\\bkmkend _Empty}\n}\n"), std::string::npos) << rtf;
        EXPECT_EQ(roundTripFault(input), "");
        EXPECT_EQ(plainTextOf(loaded(rtf)), "");
    }
}

TEST(RtfOutput, IsSevenBitDeterministicWithTablesOfWhatIsUsed) {
    const std::string input =
        "\xEF\xBB\xBF{\\rtf1{\\fonttbl{\\f0 Unused;}{\\f1\\fswiss\\fcharset0 Arial;}{\\f2 Other;}}"
        "{\\colortbl;\\red9\\green9\\blue9;\\red255\\green0\\blue0;\\red1\\green1\\blue1;}"
        "\\f1\\cf2 r\\'e9d \\u20013? {\\f2\\cf3 x\\'e9}\\par}";
    std::string rtf = rtfFrom(input);
    EXPECT_EQ(rtf, rtfFrom(input));
    EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char c) { return uint8_t(c) < 0x80; }));
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(rtf, "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
                   "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset1 Other;}}\n"
                   "{\\colortbl;\\red255\\green0\\blue0;\\red1\\green1\\blue1;}\n"
                   "\\pard\\plain\\f0\\fs24\\cf1 r\\'e9d \\u20013 ? \\plain\\f1\\fs24\\cf2 x\\u233 ?\\par\n"
                   "}\n");
}

}  // namespace
