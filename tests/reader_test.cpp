// Reading rules shown by tiny inline documents: each case is RTF in, plain text out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "scribolt/reader.h"
#include "scribolt/writer.h"
#include "trickle_source.h"

namespace {

// Loads RTF from memory into a fresh document, writes that document as plain text and returns the
// characters. The table-driven cases all compare this one string, so they see both the reader and
// the plain-text writer; a wrong result can come from either. The ReaderRuns tests go further
// where plain text is too weak: they look at decoded picture bytes, or compare the RTF written
// from two documents.
std::string toText(std::string_view rtf) {
    scribolt::StringSource source(rtf);
    scribolt::Document document;
    scribolt::load(source, document);
    scribolt::StringSink sink;
    scribolt::writePlainText(document, sink);
    return sink.text;
}

// Plain pointers to string literals keep the tables constexpr. The length comes from the
// terminating zero, so neither the RTF nor the expected text can hold a zero byte.
struct Case {
    // Becomes part of the test's name: googletest accepts letters, digits and underscores here,
    // and the name must be unique within its table.
    const char* name;
    const char* rtf;
    // Expected UTF-8. A \x escape in a C++ literal takes as many hex digits as follow it, so an
    // expected letter from a to f or a digit after an escape needs a literal of its own, as in
    // "\xAC" "b".
    const char* text;
};

// Holds no state of its own. Each table below is bound to it under its own prefix, so a new table
// needs only an array and an INSTANTIATE line.
class ReaderRule : public testing::TestWithParam<Case> {};

TEST_P(ReaderRule, GivesTheTextAReaderSees) {
    // The streamed RTF shows up only on failure, so the message carries the input beside the two
    // texts.
    EXPECT_EQ(toText(GetParam().rtf), GetParam().text) << GetParam().rtf;
}

// Replaces googletest's default numeric suffix, so a case keeps its name when rows are added above
// it, as in Destinations/ReaderRule.GivesTheTextAReaderSees/StarAtGroupStartSkipsUnknown.
std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Destinations and the \* marker.
constexpr Case kDestinations[] = {
    {"StarInsideAGroupMarksNothing", R"({\rtf1 {\i\*\cs7 Styled} text})", "Styled text"},
    {"StarAtGroupStartSkipsUnknown", R"({\rtf1 {\*\unknownword hidden}shown})", "shown"},
    {"KnownDestinationWithoutStar", R"({\rtf1 {\rsidtbl \rsid1 2450}{\xmlnstbl {\xmlns1 http://x}}ok})", "ok"},
    // An attached picture as a Cocoa text view writes it: its file's name and the character
    // marking it in the text (raw or escaped) are no text; a mark elsewhere is.
    {"AttachmentNameAndMarkAreNoText",
     "{\\rtf1 a{{\\NeXTGraphic p.png \\width20 \\height20\n}\xAC}b {{\\NeXTGraphic q.tiff\n}\\'ac}c \\'ac}",
     "ab c \xC2\xAC"},
    {"StrayListGroupOutsideTable", R"({\rtf1 {\list{\listlevel{\leveltext \'02\'00.}}{\listname L1;}\listid5}Text})", "Text"},
};
INSTANTIATE_TEST_SUITE_P(Destinations, ReaderRule, testing::ValuesIn(kDestinations), caseName);

// Escapes, \u fallbacks and surrogates.
constexpr Case kCharacters[] = {
    {"BrokenHexEscapeIsOneFallbackToken", R"({\rtf1 x\u345\'3?x})", "x\xC5\x99x"},
    {"FallbackMadeOfAGroup", R"({\rtf1 a\u8364{\f1 ?}b\uc2\u8364{?}\'80c})", "a\xE2\x82\xAC" "b\xE2\x82\xAC" "c"},
    {"FallbackMadeOfAControlWord", R"({\rtf1 a\u8364\emdash b})", "a\xE2\x82\xAC" "b"},
    {"SkipCountIsScopedToTheGroup", R"({\rtf1{\uc2 \u8364??}\u8364?x})", "\xE2\x82\xAC\xE2\x82\xAC" "x"},
    {"SurrogatePair", R"({\rtf1 \u-10179?\u-8694?})", "\xF0\x9F\x98\x8A"},
    {"UnpairedHighSurrogateBeforeText", R"({\rtf1\uc0 a\u-10240  b \u-9216  c})",
     "a\xEF\xBF\xBD b \xEF\xBF\xBD c"},
    {"Big5AsWindowsWritesIt", R"({\rtf1{\fonttbl{\f1\fcharset136 MingLiU;}}\f1 \'a3\'e1\'a4\'a4})",
     "\xE2\x82\xAC\xE4\xB8\xAD"},
    {"SymbolFontByBytesAndByPrivateUseCodes",
     R"({\rtf1{\fonttbl{\f3\froman\fcharset2{\*\panose 05050102010706020507}Symbol;}}\f3 \'61\u-4031\'41})",
     "\xCE\xB1\xCE\x91"},
    {"RawDoubleByteTrailMayBeABrace",
     "{\\rtf1{\\fonttbl{\\f5\\fcharset128 MS Mincho;}}\\f5 \x84{\x84\x5c}",
     "\xD0\xBA\xD0\xAB"},
};
INSTANTIATE_TEST_SUITE_P(Characters, ReaderRule, testing::ValuesIn(kCharacters), caseName);

// Text that comes as raw bytes of the font's code page, which the model keeps as those bytes,
// reads as the same characters as escapes would give.
constexpr Case kRawBytes[] = {
    {"InAWindows1252Font", "{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 caf\xE9 \x80 x\xADy}",
     "caf\xC3\xA9 \xE2\x82\xAC xy"},
    {"InACyrillicFontBesideUnicode",
     "{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \xE6\xE7 \\u1078? \xE6}",
     "\xD0\xB6\xD0\xB7 \xD0\xB6 \xD0\xB6"},
    {"DoubleByteWithAsciiBetween",
     "{\\rtf1\\ansicpg932{\\fonttbl{\\f0\\fcharset128 Mincho;}}\\f0 \x82\xA0\x82\xA2" "a\xB1\x83{}",
     "\xE3\x81\x82\xE3\x81\x84" "a\xEF\xBD\xB1\xE3\x83\x9C"},
    {"AcrossFormatsFontsAndEscapes",
     "{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset2 Symbol;}}\\f0 \xE9{\\b \xE9}\\f1 \xB7"
     "\\f0 \\'e9\xE9}",
     "\xC3\xA9\xC3\xA9\xE2\x80\xA2\xC3\xA9\xC3\xA9"},
    // A run of a page's bytes goes on through characters the page lacks and through escapes.
    {"WithCharactersThePageLacks",
     "{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \xE6\\u20013?\xE6\\u173?x\\u8364?\\'e6}",
     "\xD0\xB6\xE4\xB8\xAD\xD0\xB6x\xE2\x82\xAC\xD0\xB6"},
    {"DoubleByteWithEscapesBetween",
     "{\\rtf1\\ansicpg932{\\fonttbl{\\f0\\fcharset128 Mincho;}}\\f0 "
     "\x82\xA0\\'82\\'a2\\u20013?\x82\xA0}",
     "\xE3\x81\x82\xE3\x81\x84\xE4\xB8\xAD\xE3\x81\x82"},
    {"Windows1252WithEscapesBetween",
     "{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 \xE9\\'e9\\u8217?\\u20013?\\u173?\xE9}",
     "\xC3\xA9\xC3\xA9\xE2\x80\x99\xE4\xB8\xAD\xC3\xA9"},
    {"Windows1252RunThroughAsciiThenACharacterItLacks",
     "{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 \xE9" "abcdefg\\u20013?abcdefgh}",
     "\xC3\xA9" "abcdefg\xE4\xB8\xAD" "abcdefgh"},
    {"InAFieldInstruction",
     "{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 {\\field{\\*\\fldinst EQ \\\\o(\xE9,x)}}}",
     "\xC3\xA9 x"},
};
INSTANTIATE_TEST_SUITE_P(RawBytes, ReaderRule, testing::ValuesIn(kRawBytes), caseName);

// Symbol fonts, chosen by name, give the characters they draw, whether the text gives their bytes
// or their private-use codes U+F020-U+F0FF. Bytes without a character, and the bytes of other
// symbol fonts, stay U+F000 + byte.
#define SYMBOL_FONTS                                                                           \
    R"({\fonttbl{\f1\fnil\fcharset2 Wingdings;}{\f2\fnil\fcharset2 Wingdings 2;})"               \
    R"({\f3\fnil\fcharset2 Wingdings 3;}{\f4\fnil\fcharset2 Webdings;}{\f5\fnil\fcharset2 Marlett;}})"
constexpr Case kSymbolFonts[] = {
    {"WingdingsBytes", "{\\rtf1" SYMBOL_FONTS R"(\f1 \'a7\'fc\'d8\'9f})",
     "\xE2\x96\xAA" "\xE2\x9C\x93" "\xE2\xAE\x9A" "\xE2\x80\xA2"},
    {"WingdingsPrivateUseCodes", "{\\rtf1" SYMBOL_FONTS R"(\f1 \u-3929?\u61692?})", "\xE2\x96\xAA" "\xE2\x9C\x93"},
    {"OtherWingdingsAndWebdings", "{\\rtf1" SYMBOL_FONTS R"(\f2 \'52\f3 \'70\f4 \'61})",
     "\xE2\x98\x91" "\xE2\x96\xB2" "\xE2\x9C\x94"},
    {"FontNamedInAnotherCase", R"({\rtf1{\fonttbl{\f1\fnil\fcharset1 WingDings;}}\f1 \'fc})", "\xE2\x9C\x93"},
    {"BytesWithoutACharacterKeepPrivateUse", "{\\rtf1" SYMBOL_FONTS R"(\f1 \'ff\f2 \'fa\f5 \'61\u61537?})",
     "\xEF\x83\xBF" "\xEF\x83\xBA" "\xEF\x81\xA1" "\xEF\x81\xA1"},
    {"ListBullet",
     "{\\rtf1" SYMBOL_FONTS R"({\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\u-3844 ?;}{\levelnumbers;}\f1})"
     R"(\listid1}}{\*\listoverridetable{\listoverride\listid1\ls1}}\pard\ls1 a})",
     "\xE2\x9C\x93" "\ta"},
    {"ListBulletFontOnlyForTheSingleByteRanges",
     "{\\rtf1" SYMBOL_FONTS R"({\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\u-3844 ?;}{\levelnumbers;})"
     R"(\loch\af1\hich\af1\dbch\af0}\listid1}}{\*\listoverridetable{\listoverride\listid1\ls1}}\pard\ls1 a})",
     "\xE2\x9C\x93" "\ta"},
    {"OldStyleBullet", "{\\rtf1" SYMBOL_FONTS R"(\pard{\*\pn\pnlvlblt\pnf1{\pntxtb \'a7}}a})", "\xE2\x96\xAA" "\ta"},
    // As bullets, the shapes that text fonts draw: Wingdings "o" and "n" are squares, 0xD8 an
    // arrowhead; a letter in a symbol font is that font's glyph, not the letter.
    {"ListBulletLettersAndArrowhead",
     "{\\rtf1" SYMBOL_FONTS R"({\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01o;}{\levelnumbers;}\f1})"
     R"({\listlevel\levelnfc23{\leveltext\'01n;}{\levelnumbers;}\f1})"
     R"({\listlevel\levelnfc23{\leveltext\'01\u-3880 ?;}{\levelnumbers;}\f1}\listid1}})"
     R"({\*\listoverridetable{\listoverride\listid1\ls1}}\pard\ls1 a\par\ilvl1 b\par\ilvl2 c})",
     "\xE2\x96\xA1" "\ta\n" "\xE2\x96\xA0" "\tb\n" "\xE2\x9E\xA2" "\tc"},
    {"OldStyleBulletLetter", "{\\rtf1" SYMBOL_FONTS R"(\pard{\*\pn\pnlvlblt\pnf1{\pntxtb o}}a})", "\xE2\x96\xA1" "\ta"},
    {"SymbolFieldWithoutResult", R"({\rtf1 {\field{\*\fldinst SYMBOL 252 \\f "Wingdings"}{\fldrslt }}})", "\xE2\x9C\x93"},
};
#undef SYMBOL_FONTS
INSTANTIATE_TEST_SUITE_P(SymbolFonts, ReaderRule, testing::ValuesIn(kSymbolFonts), caseName);

// Fields show their result; a field stored without one shows what its instruction draws.
constexpr Case kFields[] = {
    {"ResultOnly", R"({\rtf1 a{\field{\*\fldinst{ HYPERLINK "x" }}{\fldrslt b}}c})", "abc"},
    {"NestedInstructionNeverLeaks",
     R"({\rtf1 {\field{\*\fldinst IF {\field{\*\fldinst PAGE}{\fldrslt 1}} = 1 "y"}{\fldrslt y}}})", "y"},
    {"EquationWithoutResult", R"({\rtf1 x{\field{\*\fldinst{ EQ \\s\\do5({\fs16 1})}}{\fldrslt }}})", "x1"},
    {"FieldInAnInstructionGivesItsResult",
     R"({\rtf1 {\field{\*\fldinst EQ x{\field{\*\fldinst EQ y}}z}}})", "xyz"},
    {"SymbolWithoutResult",
     R"({\rtf1 ({\field{\*\fldinst SYMBOL 97 \\f "Symbol" \\s 12}{\fldrslt }}))", "(\xCE\xB1)"},
    {"UnicodeSymbolWithoutResult", R"({\rtf1 {\field{\*\fldinst SYMBOL 0x263A \\u}}})", "\xE2\x98\xBA"},
    // Buttons show their text when no result is stored, fields and formatting in it included.
    {"MacroButtonShowsItsText",
     R"({\rtf1 <{\field{\*\fldinst {MACROBUTTON NoMacro }{\b [Click to type name]} }{\fldrslt }}>})",
     "<[Click to type name]>"},
    {"GotoButtonShowsItsText",
     R"({\rtf1 {\field{\*\fldinst GOTOBUTTON  end {\field{\*\fldinst SYMBOL 168 \\f "Symbol"}} Go on}}})",
     "\xE2\x99\xA6 Go on"},
    // A drop-down form field without a result shows its chosen entry, or the default one when
    // the choice names none (25 is "none" for some writers); one with a result shows that.
    // Control characters in an entry are no text, as in the paragraphs.
    {"DropDownWithoutResultShowsItsChoice",
     R"({\rtf1 {\field{\*\fldinst {FORMDROPDOWN }{\*\formfield{\fftype2\ffres1\ffdefres0{\*\ffname D})"
     R"({\*\ffl Red}{\*\ffl Gr\'fcn \uc1\u1041?\u1?\'0b}}}}{\fldrslt }}.})",
     "Gr\xC3\xBCn \xD0\x91."},
    {"DropDownChoiceOutOfRangeShowsTheDefault",
     R"({\rtf1 {\field{\*\fldinst FORMDROPDOWN {\*\formfield{\fftype2\ffres25\ffdefres2{\*\ffl A}{\*\ffl B}{\*\ffl C}}}}}})",
     "C"},
    {"FormFieldsWithAResultShowIt",
     R"({\rtf1 {\field{\*\fldinst FORMDROPDOWN {\*\formfield{\fftype2\ffres0{\*\ffl A}{\*\ffl B}}}}{\fldrslt B}})"
     R"( {\field{\*\fldinst FORMTEXT {\*\formfield{\fftype0{\*\ffdeftext Name}}}}{\fldrslt Ann}}})",
     "B Ann"},
    {"ButtonWithAResultShowsTheResult",
     R"({\rtf1 {\field{\*\fldinst MACROBUTTON NoMacro Type here}{\fldrslt Ann}}})", "Ann"},
};
// An inner field counts as part of the instruction around it: EQ x, then the inner EQ y, which has
// no result and so draws y, then z, gives xyz. An IF instruction with a stored result shows that
// result alone, and the inner PAGE result stays out.
INSTANTIATE_TEST_SUITE_P(Fields, ReaderRule, testing::ValuesIn(kFields), caseName);

// Footnote and endnote marks stay in the body; their text does not.
constexpr Case kNotes[] = {
    {"FootnoteWithoutChftnStillGetsItsMark", R"({\rtf1 text.{\footnote note}})", "text.1"},
    {"ChftnBeforeItsFootnote", R"({\rtf1 a{\super\chftn}{\footnote{\super\chftn} n1} b{\super\chftn}{\footnote n2}})",
     "a1 b2"},
    {"EndnotesCountApartInLowerRoman",
     R"({\rtf1 a\chftn{\footnote n}b\chftn{\footnote\ftnalt e}c\chftn{\footnote\ftnalt e}})", "a1bicii"},
    {"NumberStylesFromTheDocument",
     R"({\rtf1\ftnnauc\aftnnar\aftnstart5 a\chftn{\footnote n}b\chftn{\footnote\ftnalt e}})", "aAb5"},
    {"PageNumberField", R"({\rtf1 p\chpgn\page p\chpgn})", "p1\fp2"},
    // Numbers start again on each page (\ftnrstpg) where pages break in the document: at \page,
    // \pagebb and sections that start a new page; on each section with \ftnrestart.
    {"RestartOnEachPage",
     R"({\rtf1\ftnrstpg a\chftn{\footnote n}\page b\chftn{\footnote n}\sect\sectd c\chftn{\footnote n})"
     R"(\sect\sectd\sbknone d\chftn{\footnote n}\par\pard\pagebb e\chftn{\footnote n}})",
     "a1\fb1\nc1\nd2\ne1"},
    {"RestartOnEachSection",
     R"({\rtf1\ftnrestart\aftnrestart a\chftn{\footnote n}\chftn{\footnote\ftnalt e}\page b\chftn{\footnote n})"
     R"(\sect\sectd\sbknone c\chftn{\footnote n}\chftn{\footnote\ftnalt e}})",
     "a1i\fb2\nc1i"},
    {"SectionRuleGoesBeforeTheDocuments",
     R"({\rtf1\ftnrstpg a\chftn{\footnote n}\sect\sectd\sftnrstcont b\chftn{\footnote n})"
     R"(\sect\sectd c\chftn{\footnote n}})",
     "a1\nb2\nc1"},
};
INSTANTIATE_TEST_SUITE_P(Notes, ReaderRule, testing::ValuesIn(kNotes), caseName);

// Text boxes show where they are anchored, each paragraph on a line of its own, once; those of
// headers and footers stay out with them.
constexpr Case kTextBoxes[] = {
    {"ShapeTextBoxWithItsFallbackShownOnce",
     R"({\rtf1 a{\shp{\*\shpinst\shpleft0{\sp{\sn shapeType}{\sv 202}}{\shptxt one\par two\par}})"
     R"({\shprslt{\*\do\dptxbx{\dptxbxtext one\par two\par}}}}b})",
     "a\none\ntwo\nb"},
    {"DrawnTextBoxWithoutAFinalPar", R"({\rtf1 a\par{\*\do\dptxbx{\dptxbxtext box}\dpx0}b})", "a\nbox\nb"},
    {"ShapeWithoutATextBoxKeepsItsFallback", R"({\rtf1 a{\shp{\*\shpinst\shpleft0}{\shprslt r}}b})", "arb"},
    {"TextBoxInAHeaderStaysOut", R"({\rtf1{\header h{\shp{\*\shpinst{\shptxt box}}}}a})", "a"},
    {"TextBoxInAFootnoteStaysOut", R"({\rtf1 a{\footnote n{\*\do\dptxbx{\dptxbxtext box}}}})", "a1"},
    {"ShapeTextPropertyShownOnce",
     R"({\rtf1 a{\shp{\*\shpinst{\sp{\sn gtextUNICODE}{\sv W\u8212\'97A}}{\sp{\sn gtextFont}{\sv F}}})"
     R"({\shprslt{\*\do\dptxbx{\dptxbxtext W-A}}}}b})",
     "a\nW\xE2\x80\x94" "A\nb"},
    {"ShapeTextEscapesAndBreaks",
     R"({\rtf1\ansi\ansicpg1251 a{\shp{\*\shpinst{\sp{\sn gtextUNICODE}{\sv \'e0\\\{\}\par x\uc0\u8212 y}}}}})",
     "a\n\xD0\xB0\\{}\nx\xE2\x80\x94y\n"},
    {"GroupedShapesShowEachTextBoxAndTheGroupsFallbackNot",
     R"({\rtf1 a{\shpgrp{\*\shpinst\shpleft0{\sp{\sn groupLeft}{\sv 0}}{\shp{\*\shpinst{\shptxt one}}})"
     R"({\shp{\*\shpinst\shpleft1}}{\shp{\*\shpinst{\shptxt two}}}}{\shprslt{\*\do\dptxbx{\dptxbxtext one}}}}b})",
     "a\none\ntwo\nb"},
    {"ShapeTextInAHeaderStaysOut",
     R"({\rtf1{\header h{\shp{\*\shpinst{\sp{\sn gtextUNICODE}{\sv w}}}}}a})", "a"},
    // A drop cap's frame holds the first letter of the next paragraph; other frames end lines.
    {"DropCapJoinsTheParagraphItBegins",
     R"({\rtf1\pard\dropcapli3\dropcapt1{\fs90 T}\par\pard he end\par\pard\absw900 Framed\par)"
     R"(\pard\dropcapt2\dropcapli2 O\par\pard nce\par\pard\dropcapt1\dropcapt0 A\par\pard B})",
     "The end\nFramed\nOnce\nA\nB"},
};
INSTANTIATE_TEST_SUITE_P(TextBoxes, ReaderRule, testing::ValuesIn(kTextBoxes), caseName);

// Each story as the model keeps it: its kind's number, its text (all between its marks, a
// story inside it too) and what its destination kept.
std::string storiesOf(std::string_view rtf) {
    scribolt::StringSource source(rtf);
    scribolt::Document d;
    scribolt::load(source, d);
    std::string out;
    std::vector<uint64_t> begins;
    for (const scribolt::Mark& m : d.marks) {
        if (m.kind != scribolt::MarkKind::story || m.value >= d.stories.size()) continue;
        if (m.depth == scribolt::kStoryBegins) {
            begins.push_back(m.offset);
            continue;
        }
        const scribolt::Story& story = d.stories[m.value];
        out += std::to_string(int(story.kind)) + "[" + d.utf8Text(begins.back(), m.offset) + "|" +
               story.properties + "|" + story.initials + "|" + story.author + "]";
        begins.pop_back();
    }
    return out;
}

TEST(Stories, KeepTheirTextAndWhatTheirDestinationSays) {
    const struct {
        const char* rtf;
        const char* stories;
    } cases[] = {
        {R"({\rtf1{\headerl L}{\footerf F}x})", "1[L|||]7[F|||]"},
        {R"({\rtf1 a{\footnote\ftnalt {\super\chftn} e}})", "9[i e|||]"},
        {R"({\rtf1 {\*\atnid JD}{\*\atnauthor Jane}\chatn{\*\annotation{\*\atndate 5} why}})",
         "10[ why|{\\*\\atndate 5}|JD|Jane]"},
        {R"({\rtf1 {\*\atrfstart 7}r{\*\atrfend 7}})", "11[|7||]12[|7||]"},
        {R"({\rtf1 {\shp{\*\shpinst\shpleft9{\sp{\sn shapeType}{\sv 202}}{\shptxt box}\shpz1}}})",
         "13[box|{\\*\\shpinst\\shpleft9{\\sp{\\sn shapeType}{\\sv 202}}\\shpz1||]"},
        {R"({\rtf1 {\footnote n{\*\do\dptxbx{\dptxbxtext inner}}}})",
         "14[inner|{\\*\\do\\dptxbx||]8[ninner|||]"},
        // A \chftn before a note in a note's text is the inner note's mark, not the outer's.
        {R"({\rtf1 {\footnote b{\super\chftn}{\footnote c}}})", "8[c|||]8[bc1|||]"},
        {R"({\rtf1 {\shp{\*\shpinst\shpleft9{\sp{\sn gtextUNICODE}{\sv w}}\shpz1}}})",
         "15[w|{\\*\\shpinst\\shpleft9\\shpz1||]"},
    };
    for (const auto& c : cases) EXPECT_EQ(storiesOf(c.rtf), c.stories) << c.rtf;
}

// Lists number from the list table; \listtext is the writer's copy and gives way to it.
#define LIST_TABLES                                                                            \
    R"({\*\listtable{\list{\listlevel\levelnfc0\levelstartat1{\leveltext\'02\'00.;}{\levelnumbers\'01;}})" \
    R"({\listlevel\levelnfc4\levelfollow1\levelstartat1{\leveltext\'03\'00.\'01;}{\levelnumbers\'01\'03;}}\listid7})" \
    R"({\list{\listlevel\levelnfc23{\leveltext\'01\u8226 ?;}{\levelnumbers;}}\listid8}})"               \
    R"({\*\listoverridetable{\listoverride\listid7\ls1}{\listoverride\listid8\ls2})"               \
    R"({\listoverride\listid7{\lfolevel\listoverridestartat\levelstartat5}\ls3}})"
constexpr Case kLists[] = {
    {"NumbersCountAndNestedLevelsRestart",
     "{\\rtf1" LIST_TABLES R"(\pard\ls1 a\par b\par\ilvl1 c\par d\par\ilvl0 e\par f})",
     "1.\ta\n2.\tb\n2.a c\n2.b d\n3.\te\n4.\tf"},
    {"ListTextBeforeTheParagraphGivesWay",
     "{\\rtf1" LIST_TABLES R"({\listtext 9)\tab}\pard\ls1 a\par{\listtext 9)\tab}b})", "1.\ta\n2.\tb"},
    {"ParagraphWithoutListTextStillNumbered",
     "{\\rtf1" LIST_TABLES R"(\pard\ls2 {\listtext x\tab}one\par two})", "\xE2\x80\xA2\tone\n\xE2\x80\xA2\ttwo"},
    {"SectionBreakAfterAParagraphEndIsNoItem",
     "{\\rtf1" LIST_TABLES R"(\pard\ls1 a\par\sect b\par c\sect\pard d})", "1.\ta\n\n2.\tb\n3.\tc\nd"},
    {"OverrideRestartsItsOwnCount",
     "{\\rtf1" LIST_TABLES R"(\pard\ls1 a\par\pard\ls3 b\par c})", "1.\ta\n5.\tb\n6.\tc"},
    {"NumberGoesBackAndOnAgain",
     "{\\rtf1" LIST_TABLES
     R"(\pard\ls1 a\par b\par c\par d\par e\par f\par\pard\ls3 x\par\pard\ls1 g})",
     "1.\ta\n2.\tb\n3.\tc\n4.\td\n5.\te\n6.\tf\n5.\tx\n7.\tg"},
    {"HiddenParagraphsNumberIsHiddenButCounts",
     "{\\rtf1" LIST_TABLES R"(\pard\ls1\v a\par\v0 b\par{\v\ls1 c\par}d})", "\n2.\tb\n\n4.\td"},
    {"UnknownOverrideKeepsListText", "{\\rtf1" LIST_TABLES R"({\listtext 9)\tab}\pard\ls9 a})", "9)\ta"},
    {"NoListTableKeepsListText", R"({\rtf1{\listtext 1.\tab}\pard\ls1 a})", "1.\ta"},
    {"ListTextAfterTheNumberIsDropped",
     "{\\rtf1" LIST_TABLES R"(\pard\ls2  {\listtext x\tab}one})", "\xE2\x80\xA2\t one"},
    {"BulletLevelWithANumberPlaceShowsItsMarker",
     R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23{\*\levelmarker \{hyphen\}}{\leveltext\'02\'05.;})"
     R"({\levelnumbers\'01;}}\listid1}}{\*\listoverridetable{\listoverride\listid1\ls1}}\pard\ls1 a})",
     "\xE2\x81\x83\ta"},
    {"OldStyleNumberingCountsOn",
     R"({\rtf1{\fonttbl{\f1\fcharset2 Symbol;}}\pard{\*\pn\pnlvlbody\pndec\pnstart3{\pntxta .}}a\par b\par)"
     R"(\pard c\par{\*\pn\pnlvlblt\pnf1{\pntxtb \'b7}}d})",
     "3.\ta\n4.\tb\nc\n\xE2\x80\xA2\td"},
    {"OldStyleNumberingKeepsItsPntext",
     R"({\rtf1\pard{\pntext 7)\tab}{\*\pn\pnlvlbody\pndec{\pntxta .}}a})", "7)\ta"},
};
#undef LIST_TABLES
INSTANTIATE_TEST_SUITE_P(Lists, ReaderRule, testing::ValuesIn(kLists), caseName);

// The reader takes runs of text and picture digits many bytes at a time: whatever breaks a run
// (a line end, a brace, a byte from 0x80 up, a control word) must count wherever it falls.
TEST(ReaderRuns, EndWhereverTheirBreakFalls) {
    // One piece of RTF that interrupts plain letters, and what it alone adds to the text.
    struct Break {
        const char* rtf;
        const char* text;
    };
    // The space in "\\b " is needed: the tail starts with b, which would otherwise join the
    // control word. \'e9 needs none, since the escape takes exactly two digits and leaves the
    // tail's b as text.
    constexpr Break kBreaks[] = {
        {"\n", ""}, {"\r\n", ""}, {"\t", "\t"}, {"{x}", "x"}, {"\\'e9", "\xC3\xA9"},
        {"\xE9", "\xC3\xA9"}, {"\\b ", ""}, {"\\\\", "\\"}, {"\x7F", ""}, {"\\{", "{"},
    };
    for (const Break& b : kBreaks) {
        // Moves the break through 40 neighbouring offsets, which covers every alignment within a
        // block of up to 40 bytes.
        for (size_t before = 0; before < 40; ++before) {
            const std::string head(before, 'a');
            // Long enough for a second run after the break, and without the letter a, so a lost or
            // repeated byte on either side is visible.
            const std::string tail = "bcdefghijklmnopqrstuvwxyz0123456789";
            EXPECT_EQ(toText("{\\rtf1\\ansi " + head + b.rtf + tail + "}"), head + b.text + tail)
                << b.rtf << " after " << before << " bytes";
        }
    }
}

TEST(ReaderRuns, PictureDigitsDecodeWhereverALineBreaks) {
    std::string bytes;
    // The cast wraps modulo 256. As 37 is odd, the 40 bytes all differ, so a swapped, dropped or
    // doubled byte cannot go unnoticed, and both halves of the byte range occur.
    for (int i = 0; i < 40; ++i) bytes.push_back(char(i * 37 + 11));
    static const char kHex[] = "0123456789abcdef";
    static const char kUpper[] = "0123456789ABCDEF";
    // Runs from before the first digit to after the last, 81 places for 80 digits. Odd cuts fall
    // between the two digits of one byte, where the reader must hold on to the first half across
    // the line end.
    for (size_t cut = 0; cut <= 2 * bytes.size(); ++cut) {
        std::string digits;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Every third byte is written in capitals, so a single run of digits mixes both cases.
            const char* hex = i % 3 == 0 ? kUpper : kHex;
            // Without the cast, a byte from 0x80 up is negative where char is signed, and the
            // shift would give a negative index.
            digits.push_back(hex[uint8_t(bytes[i]) >> 4]);
            digits.push_back(hex[uint8_t(bytes[i]) & 15]);
        }
        digits.insert(cut, "\r\n");
        const std::string rtf = "{\\rtf1{\\pict\\pngblip " + digits + "}}";
        scribolt::StringSource source(rtf);
        scribolt::Document document;
        scribolt::load(source, document);
        // Stops the test here, since the next check reads picture 0.
        ASSERT_EQ(document.pictures.size(), 1u);
        EXPECT_EQ(document.pictures[0].data, bytes) << "line break after " << cut << " digits";
    }
}

// A string of control words read again is acted on from what it said the first time, or as far
// as another string that begins with the same bytes agrees with it; a reader that gets its
// bytes a few at a time never has enough of them at hand for that, so both must give the same
// document, however the strings end and whatever follows them.
TEST(ReaderRuns, StringsOfWordsReadAgainSayTheSame) {
    // The strings agree for a while and then part at different places: in a word (\qc, \qr), in
    // the length of a number (\fi-50, \fi-5) or by an inserted word (\lang1033 before \f1). A
    // reader that reuses what it remembers must stop exactly at the parting.
    const char* kStrings[] = {
        "\\pard\\plain\\b\\i\\fs30\\f1\\cf1\\qc\\li100\\fi-50 \\lang1033\\langfe2052",
        "\\pard\\plain\\b\\i\\fs30\\f1\\cf1\\qr\\li200",
        "\\pard\\plain\\b\\i\\fs30\\f1\\cf1\\qc\\li100\\fi-50",
        "\\pard\\plain\\b\\i\\fs30\\f1\\cf1\\qc\\li100\\fi-5\\ri7",
        "\\pard\\plain\\b\\i\\fs30\\lang1033\\f1\\cf1\\qc\\li100",
        "\\trql\\trleft5\\cellx300\\pard\\plain\\b\\i\\fs30\\intbl",
        "\\pard\\plain\\b\\i\\fs30\\intbl\\outlinelevel1\\tqr\\tx720\\tx1440\\emdash\\cell\\trowd\\trleft-0\\trql\\cellx0500 \\cellx900\\row\\pard",
    };
    // Some of these change the word they are joined to: "0 longer number" turns a closing \fi-50
    // into \fi-500, and "x" turns \pard into the other word \pardx. The remembered last word is
    // then wrong and has to be read afresh.
    const char* kFollowers[] = {" text\\par ", "0 longer number\\par ", "x\\par ", "{\\i y}\\par ",
                                "\\tab z\\par ", "\\ul under\\par ", " \\par ", "\\'e9\\par ",
                                "\\b0 bold off\\par ", "1\\par ", "\\par tail"};
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}{\\f1 B;}}{\\colortbl;\\red255\\green0\\blue0;}";
    // The strings and followers advance at different strides, so the 440 steps reach all 77
    // pairings, each more than once; later meetings of a string are thus followed by other bytes
    // than earlier ones.
    for (int round = 0; round < 40; ++round)
        for (size_t i = 0; i < std::size(kFollowers); ++i)
            rtf += std::string(kStrings[(i + size_t(round)) % std::size(kStrings)]) +
                   kFollowers[(i * 3 + size_t(round)) % std::size(kFollowers)];
    // Keeps plenty of input after the last strings, so these too are read with many bytes at hand
    // from the whole source.
    rtf += std::string(400, 'z') + "}";
    scribolt::Document whole;
    scribolt::StringSource source(rtf);
    scribolt::load(source, whole);
    scribolt::StringSink whole_rtf, whole_text;
    ASSERT_TRUE(scribolt::writeRtf(whole, whole_rtf));
    ASSERT_TRUE(scribolt::writePlainText(whole, whole_text));
    using Delivery = scribolt::test_support::TrickleSource::Delivery;
    // Each way of delivery gets a new source and a new document, so nothing is carried over from
    // the other pass.
    for (Delivery delivery : {Delivery::copied, Delivery::lent}) {
        scribolt::Document trickled;
        scribolt::test_support::TrickleSource trickle(rtf, delivery);
        scribolt::load(trickle, trickled);
        scribolt::StringSink trickled_rtf, trickled_text;
        ASSERT_TRUE(scribolt::writeRtf(trickled, trickled_rtf));
        ASSERT_TRUE(scribolt::writePlainText(trickled, trickled_text));
        // Compares the formatting, such as indents and font sizes, which the plain text on the
        // next line cannot show.
        EXPECT_EQ(whole_rtf.text, trickled_rtf.text);
        EXPECT_EQ(whole_text.text, trickled_text.text);
    }
}

}  // namespace
