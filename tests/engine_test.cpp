// The engine through its public interface: documents in, plain text and model out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scribolt/reader.h"
#include "scribolt/writer.h"

namespace {

using scribolt::Document;

Document read(std::string_view input, scribolt::LoadResult* result = nullptr) {
    scribolt::StringSource source(input);
    Document document;
    scribolt::LoadResult r = scribolt::load(source, document);
    if (result) *result = r;
    return document;
}

std::string text(const Document& document) {
    scribolt::StringSink sink;
    EXPECT_TRUE(scribolt::writePlainText(document, sink));
    return sink.text;
}

std::string toText(std::string_view input) { return text(read(input)); }

std::string times(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PlainTextOf : public testing::TestWithParam<TextCase> {};

TEST_P(PlainTextOf, Document) { EXPECT_EQ(toText(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Structure, PlainTextOf,
    testing::Values(
        TextCase{"final paragraph mark is the document's own", "{\\rtf1 Hello\\par}", "Hello\n"},
        TextCase{"text without a paragraph mark", "{\\rtf1 Hello}", "Hello"},
        TextCase{"paragraphs", "{\\rtf1 one\\par two\\par\\par three}", "one\ntwo\n\nthree"},
        TextCase{"line, tab, page", "{\\rtf1 a\\line b\\tab c\\page d}", "a\nb\tc\fd"},
        TextCase{"section ends a paragraph", "{\\rtf1 a\\sect b}", "a\nb"},
        TextCase{"backslash before a line end", "{\\rtf1 a\\\nb}", "a\nb"},
        TextCase{"space after a control word is its delimiter", "{\\rtf1 \\b bold\\b0  x}",
                 "bold x"},
        TextCase{"minus after a control word is text", "{\\rtf1 \\b-x}", "-x"},
        TextCase{"line ends in the source are not text", "{\\rtf1 a\r\nb\nc}", "abc"},
        TextCase{"table cells and rows",
                 "{\\rtf1 \\trowd\\cellx100\\cellx200\\intbl a\\cell b\\cell\\row"
                 "\\trowd\\cellx100\\cellx200\\intbl c\\cell d\\cell\\row\\pard after}",
                 "a\tb\nc\td\nafter"},
        TextCase{"paragraphs inside a cell stay on the row's line",
                 "{\\rtf1 \\intbl a\\par b\\cell c\\cell\\row}", "a b\tc\n"},
        TextCase{"nested table cells",
                 "{\\rtf1 \\intbl a\\cell \\itap2 x\\nestcell y\\nestcell"
                 "{\\*\\nesttableprops\\trowd\\cellx50\\cellx100\\nestrow}\\itap1 \\cell\\row}",
                 "a\tx\ty\t\n"}));

INSTANTIATE_TEST_SUITE_P(
    Characters, PlainTextOf,
    testing::Values(
        TextCase{"Windows-1252 by default", "{\\rtf1 caf\\'e9 \\'80 \\'93q\\'94}",
                 "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
        TextCase{"ansicpg", "{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", "\xD0\x90\xD0\xB1"},
        // Code pages with combining marks must not hold their letters back.
        TextCase{"Hebrew", "{\\rtf1\\ansicpg1255 \\'f9\\'ec\\'e5\\'ed}",
                 "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        TextCase{"Vietnamese", "{\\rtf1\\ansicpg1258 Vi\\'eat}", "Vi\xC3\xAAt"},
        TextCase{"font charset beats ansicpg",
                 "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset238 A;}{\\f1\\fcharset0 B;}}"
                 "\\f0 \\'b9{\\f1 \\'b9}}",
                 "\xC4\x85\xC2\xB9"},
        TextCase{"font codepage", "{\\rtf1{\\fonttbl{\\f0\\cpg1253 G;}}\\f0 \\'e1}", "\xCE\xB1"},
        TextCase{"mac", "{\\rtf1\\mac \\'8e}", "\xC3\xA9"},
        TextCase{"pc", "{\\rtf1\\pc \\'82}", "\xC3\xA9"},
        TextCase{"raw 8-bit bytes", "{\\rtf1 caf\xE9}", "caf\xC3\xA9"},
        TextCase{"Shift-JIS pair from two escapes",
                 "{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \\'82\\'a0}", "\xE3\x81\x82"},
        TextCase{"Shift-JIS pairs in a row and after a skipped fallback",
                 "{\\rtf1\\ansicpg932 \\'82\\'a0\\'82\\'a2\\u12354\\'82\\'a0\\'82\\'a0}",
                 "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x82\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Longer than the reader decodes in one piece; then single bytes, a format change and
        // a lead byte without its trail.
        TextCase{"Shift-JIS pairs in a long run, and what ends it",
                 "{\\rtf1\\ansicpg932 " + times("\\'82\\'a0", 100) +
                     "\\'41\\'b1\\'82\\'a2{\\b \\'82\\'a0}\\'82\\'a0\\'82}",
                 times("\xE3\x81\x82", 100) + "A\xEF\xBD\xB1\xE3\x81\x84\xE3\x81\x82\xE3\x81\x82\xEF\xBF\xBD"},
        TextCase{"GBK", "{\\rtf1\\ansicpg936 \\'d6\\'d0}", "\xE4\xB8\xAD"},
        TextCase{"Korean", "{\\rtf1\\ansicpg949 \\'c7\\'d1}", "\xED\x95\x9C"},
        TextCase{"Big5", "{\\rtf1\\ansicpg950 \\'a4\\'a4}", "\xE4\xB8\xAD"},
        TextCase{"UTF-8 code page", "{\\rtf1\\ansicpg65001 \\'c3\\'a9}", "\xC3\xA9"},
        TextCase{"negative ansicpg is the default", "{\\rtf1\\ansicpg-1 \\'e9}", "\xC3\xA9"},
        TextCase{"unicode with fallback", "{\\rtf1 \\u233?x}", "\xC3\xA9x"},
        TextCase{"negative unicode", "{\\rtf1 \\u-3913?}", "\xEF\x82\xB7"},
        TextCase{"uc2 skips two bytes", "{\\rtf1\\uc2 \\u26085\\'93\\'fa!}", "\xE6\x97\xA5!"},
        TextCase{"fallback skip counts a control word", "{\\rtf1\\uc1 \\u233\\emdash x}",
                 "\xC3\xA9x"},
        TextCase{"uc is scoped to its group", "{\\rtf1 {\\uc2 \\u233??}\\u233?x}",
                 "\xC3\xA9\xC3\xA9x"},
        TextCase{"uc0 skips nothing", "{\\rtf1\\uc0 \\u233 x}", "\xC3\xA9x"},
        TextCase{"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
        TextCase{"lone surrogate is replaced", "{\\rtf1 \\u-10179? x}", "\xEF\xBF\xBD x"},
        TextCase{"symbol font", "{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0 a\\'b7}",
                 "\xCE\xB1\xE2\x80\xA2"},
        TextCase{"named characters",
                 "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}",
                 "\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D"},
        TextCase{"escaped symbols", "{\\rtf1 \\{a\\}\\\\b\\~c\\_d\\-e}",
                 "{a}\\b\xC2\xA0" "c\xE2\x80\x91" "de"}));

INSTANTIATE_TEST_SUITE_P(
    Destinations, PlainTextOf,
    testing::Values(
        TextCase{"header tables do not leak",
                 "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
                 "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}x}",
                 "x"},
        TextCase{"unknown ignorable destination", "{\\rtf1 a{\\*\\unknownthing b{c}}d}", "ad"},
        TextCase{"headers, footers, footnote text", 
                 "{\\rtf1{\\header h}{\\footer f}a{\\super\\chftn}{\\footnote\\chftn note}b}",
                 "a1b"},
        TextCase{"field result only", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt link}}}",
                 "link"},
        TextCase{"nested fields",
                 "{\\rtf1 {\\field{\\*\\fldinst A {\\field{\\*\\fldinst B}{\\fldrslt in}}}"
                 "{\\fldrslt out {\\field{\\*\\fldinst C}{\\fldrslt deep}}}}}",
                 "out deep"},
        TextCase{"field without result", "{\\rtf1 a{\\field{\\*\\fldinst PAGE}}b}", "ab"},
        TextCase{"picture data", "{\\rtf1 a{\\pict\\pngblip 89504e47}b}", "ab"},
        TextCase{"binary data may hold braces", "{\\rtf1 a{\\pict\\bin4 }}{{b}c}", "ac"},
        TextCase{"binary data in a skipped group", "{\\rtf1 a{\\*\\x\\bin3 }}}}b}", "ab"},
        TextCase{"object result kept, data dropped",
                 "{\\rtf1 {\\object{\\*\\objdata 0102}{\\result shown}}}", "shown"},
        TextCase{"list text kept once", "{\\rtf1 {\\listtext 1.\\tab}item\\par}", "1.\titem\n"},
        TextCase{"old list text kept", "{\\rtf1 {\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt}item}",
                 "\xC2\xB7\titem"},
        TextCase{"hidden text left out", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d}", "abd"},
        TextCase{"upr reads the Unicode version", "{\\rtf1 {\\upr{ansi}{\\*\\ud{uni}}}}", "uni"}));

INSTANTIATE_TEST_SUITE_P(
    Malformed, PlainTextOf,
    testing::Values(
        TextCase{"truncated keeps all text", "{\\rtf1 one\\par two {\\b three", "one\ntwo three"},
        TextCase{"extra closing brace", "{\\rtf1 a}}", "a"},
        TextCase{"content after the document's group", "{\\rtf1 a}b", "a"},
        TextCase{"truncated escape", "{\\rtf1 a\\'", "a"},
        TextCase{"truncated field keeps its result", "{\\rtf1 {\\field{\\*\\fldinst X}{\\fldrslt r",
                 "r"},
        TextCase{"control characters are not text", "{\\rtf1 a\x01\x7f" "b}", "ab"},
        TextCase{"but are when named by number",
                 "{\\rtf1 a\\u1 ?b\\'01c\\u0 ?d\\u10 ?e\\u31 ?}", "a\x01" "bcde\x1f"}));

INSTANTIATE_TEST_SUITE_P(
    PlainInput, PlainTextOf,
    testing::Values(
        TextCase{"UTF-8 stays as it is", "caf\xC3\xA9\ttab\nline", "caf\xC3\xA9\ttab\nline"},
        TextCase{"every line end is one paragraph", "a\rb\nc\r\nd\n\ne", "a\nb\nc\nd\n\ne"},
        TextCase{"not UTF-8 is Windows-1252", "caf\xE9 \x80\nx", "caf\xC3\xA9 \xE2\x82\xAC\nx"},
        TextCase{"almost RTF", "{\\rt not rtf", "{\\rt not rtf"},
        TextCase{"empty", "", ""}));

// Plain text that is not UTF-8 is read as Windows-1252, and both writers give what its
// characters are: in UTF-8 for /a (without soft hyphens), as RTF's escapes for /r.
struct Windows1252Case {
    const char* name;
    std::string input;
    std::string text;      // written as plain text
    std::string rtf_body;  // written as RTF, after the header that all plain text shares
};

void PrintTo(const Windows1252Case& c, std::ostream* os) { *os << c.name; }

std::string rtf(const Document& document) {
    scribolt::StringSink sink;
    EXPECT_TRUE(scribolt::writeRtf(document, sink));
    return sink.text;
}

constexpr std::string_view kPlainTextRtfHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fswiss\\fcharset1 MS Sans Serif;}}\n"
    "{\\colortbl;}\n";

class Windows1252Of : public testing::TestWithParam<Windows1252Case> {};

TEST_P(Windows1252Of, PlainTextAndRtf) {
    const Windows1252Case& c = GetParam();
    const Document d = read(c.input);
    EXPECT_EQ(text(d), c.text);
    const std::string written = rtf(d);
    ASSERT_EQ(written.substr(0, kPlainTextRtfHeader.size()), kPlainTextRtfHeader);
    EXPECT_EQ(written.substr(kPlainTextRtfHeader.size()), c.rtf_body);
}

INSTANTIATE_TEST_SUITE_P(
    PlainInput, Windows1252Of,
    testing::Values(
        Windows1252Case{"accents and the euro", "caf\xE9 \x80\r\nx", "caf\xC3\xA9 \xE2\x82\xAC\nx",
                        "\\pard\\plain\\f0\\fs16 caf\\u233 ? \\u8364 ?\\par\nx}\n"},
        Windows1252Case{"soft hyphens, one alone on the last line", "soft\xADhyphen\xAD\n\xAD",
                        "softhyphen\n", "\\pard\\plain\\f0\\fs16 soft\\-hyphen\\-\\par\n\\-}\n"},
        Windows1252Case{"the five undefined bytes keep their C1 controls", "\x81\x8D\x8F\x90\x9D",
                        "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
                        "\\pard\\plain\\f0\\fs16\\u129 ?\\u141 ?\\u143 ?\\u144 ?\\u157 ?}\n"},
        Windows1252Case{"characters at CR, LF and CR LF", "\xE9\r\n\xE9\r\r\n\n\xE9\r",
                        "\xC3\xA9\n\xC3\xA9\n\n\n\xC3\xA9\n",
                        "\\pard\\plain\\f0\\fs16\\u233 ?\\par\n\\u233 ?\\par\n\\par\n\\par\n"
                        "\\u233 ?\\par\n}\n"},
        Windows1252Case{"a sequence cut by a line end", "\xC3\n\xA9", "\xC3\x83\n\xC2\xA9",
                        "\\pard\\plain\\f0\\fs16\\u195 ?\\par\n\\u169 ?}\n"},
        // A form feed is a page break, in RTF too, and cuts a sequence as a line end does.
        Windows1252Case{"form feeds between pages", "caf\xE9\fnext\r\n\f\xC3\f\xA9",
                        "caf\xC3\xA9\fnext\n\f\xC3\x83\f\xC2\xA9",
                        "\\pard\\plain\\f0\\fs16 caf\\u233 ?\\page next\\par\n"
                        "\\page\\u195 ?\\page\\u169 ?}\n"},
        Windows1252Case{"UTF-8 until the last byte", "caf\xC3\xA9 \xC3",
                        "caf\xC3\x83\xC2\xA9 \xC3\x83",
                        "\\pard\\plain\\f0\\fs16 caf\\u195 ?\\u169 ? \\u195 ?}\n"},
        Windows1252Case{"runs of ASCII longer than a word between other bytes",
                        "abcdefgh\x93quoted\x94 and more ASCII than a word\x85\x80\x80\x80\x80\x80"
                        "\x80\x80\x80\x80",
                        "abcdefgh\xE2\x80\x9Cquoted\xE2\x80\x9D and more ASCII than a word"
                        "\xE2\x80\xA6" + times("\xE2\x82\xAC", 9),
                        "\\pard\\plain\\f0\\fs16 abcdefgh\\u8220 ?quoted\\u8221 ? and more ASCII "
                        "than a word\\u8230 ?" + times("\\u8364 ?", 9) + "}\n"},
        Windows1252Case{"bytes that RTF escapes", "\xA0{x}\\\t\x7F\x01\xFF",
                        "\xC2\xA0{x}\\\t\x7F\x01\xC3\xBF",
                        "\\pard\\plain\\f0\\fs16\\~\\{x\\}\\\\\\tab\\u127 ?\\u1 ?\\u255 ?}\n"}));

TEST(Engine, Windows1252TextLongerThanTheReadersAndWritersBuffers) {
    // The one byte that is not UTF-8 comes last, after several of the reader's chunks: all the
    // text before it is Windows-1252 too. Each line is longer than the writer's pieces.
    const std::string line = times("\xC3\xA9\x80", 30000) + "\r\n";
    const Document d = read(times(line, 12) + "\xE9");
    EXPECT_EQ(text(d), times(times("\xC3\x83\xC2\xA9\xE2\x82\xAC", 30000) + "\n", 12) + "\xC3\xA9");
    const std::string written = rtf(d);
    EXPECT_EQ(written.substr(kPlainTextRtfHeader.size()),
              "\\pard\\plain\\f0\\fs16" +
                  times(times("\\u195 ?\\u169 ?\\u8364 ?", 30000) + "\\par\n", 12) + "\\u233 ?}\n");
}

TEST(Engine, EachLoadReadsItsOwnEncoding) {
    // One document loaded again and again, as the converter's editor does: Windows-1252 text
    // must not leave its encoding to the RTF or UTF-8 text loaded after it.
    Document d;
    for (const auto& [input, expected] : std::vector<std::pair<std::string, std::string>>{
             {"\xE9", "\xC3\xA9"},
             {"{\\rtf1 caf\\'e9}", "caf\xC3\xA9"},
             {"\xE9\x80", "\xC3\xA9\xE2\x82\xAC"},
             {"caf\xC3\xA9", "caf\xC3\xA9"}}) {
        scribolt::StringSource source(input);
        ASSERT_EQ(scribolt::load(source, d).status, scribolt::LoadStatus::ok);
        EXPECT_EQ(text(d), expected) << input;
    }
}

TEST(Engine, BinaryInputIsNotText) {
    scribolt::LoadResult result;
    Document d = read(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), &result);
    EXPECT_EQ(result.status, scribolt::LoadStatus::not_text);
    EXPECT_EQ(result.offset, 8u);
    EXPECT_TRUE(d.text.empty());
    EXPECT_TRUE(d.marks.empty());
}

TEST(Engine, ReportsRepairsAndOffsets) {
    scribolt::LoadResult result;
    read("{\\rtf1 a}", &result);
    EXPECT_EQ(result.status, scribolt::LoadStatus::ok);
    EXPECT_EQ(result.repair, scribolt::RtfRepair::none);
    read("{\\rtf1 {a", &result);
    EXPECT_EQ(result.status, scribolt::LoadStatus::ok);
    EXPECT_EQ(result.repair, scribolt::RtfRepair::truncated);
    EXPECT_EQ(result.offset, 9u);
    read("plain", &result);
    EXPECT_EQ(result.status, scribolt::LoadStatus::ok);
    scribolt::StringSource source("plain");
    Document document;
    EXPECT_EQ(scribolt::readRtf(source, document).status, scribolt::LoadStatus::not_rtf);
}

TEST(Engine, FormattingRuns) {
    Document d = read(
        "{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
        "\\f0 a{\\b\\i\\ul\\strike\\cf1\\fs40\\super\\f1 b}\\plain c}");
    const std::vector<scribolt::Run> runs(d.runs.begin(), d.runs.end());
    ASSERT_EQ(runs.size(), 3u);
    const scribolt::CharFormat& a = d.char_formats[runs[0].format];
    const scribolt::CharFormat& b = d.char_formats[runs[1].format];
    const scribolt::CharFormat& c = d.char_formats[runs[2].format];
    EXPECT_EQ(d.fonts[a.font].name, "Times");
    EXPECT_EQ(a.half_points, 24);  // RTF's own default size
    EXPECT_FALSE(a.bold);
    EXPECT_TRUE(b.bold && b.italic && b.strike);
    EXPECT_EQ(b.underline, scribolt::Underline::single);
    EXPECT_EQ(b.vertical, scribolt::VerticalPosition::superscript);
    EXPECT_EQ(b.color, 0xFF0000u);
    EXPECT_EQ(b.half_points, 40);
    EXPECT_EQ(d.fonts[b.font].name, "Arial");
    EXPECT_EQ(d.fonts[c.font].name, "MS Sans Serif");  // \plain: no \deff, the editor's face
    EXPECT_EQ(c.color, scribolt::kAutomaticColor);
}

TEST(Engine, DefaultFontIsDeffElseTheEditorFace) {
    Document d = read("{\\rtf1\\deff1{\\fonttbl{\\f0 Times;}{\\f1 Arial;}}x}");
    EXPECT_EQ(d.fonts[d.char_formats[d.runs.begin()->format].font].name, "Arial");
    d = read("{\\rtf1 x}");
    EXPECT_EQ(d.fonts[d.char_formats[d.runs.begin()->format].font].name, "MS Sans Serif");
    EXPECT_EQ(d.char_formats[d.runs.begin()->format].half_points, 24);
}

TEST(Engine, PlainTextCarriesTheEditorDefaultFormat) {
    Document d = read("text");
    ASSERT_EQ(d.runs.size(), 1u);
    const scribolt::CharFormat& f = d.char_formats[d.runs.begin()->format];
    EXPECT_EQ(d.fonts[f.font].name, "MS Sans Serif");
    EXPECT_EQ(f.half_points, 16);
    EXPECT_EQ(f.color, scribolt::kAutomaticColor);
    EXPECT_FALSE(d.formatted);
}

TEST(Engine, ParagraphFormats) {
    Document d = read(
        "{\\rtf1\\pard\\qc\\li100\\ri200\\fi-50\\sb10\\sa20\\tqr\\tldot\\tx3000 a\\par"
        "\\pard b}");
    ASSERT_EQ(d.marks.size(), 1u);
    const scribolt::ParaFormat& p = d.para_formats[d.marks.begin()->value];
    EXPECT_EQ(p.alignment, scribolt::Alignment::center);
    EXPECT_EQ(p.left_indent, 100);
    EXPECT_EQ(p.right_indent, 200);
    EXPECT_EQ(p.first_indent, -50);
    EXPECT_EQ(p.space_before, 10);
    EXPECT_EQ(p.space_after, 20);
    ASSERT_EQ(p.tabs.size(), 1u);
    EXPECT_EQ(p.tabs[0].position, 3000);
    EXPECT_EQ(p.tabs[0].kind, scribolt::TabKind::right);
    EXPECT_EQ(p.tabs[0].leader, 1);
    EXPECT_EQ(d.para_formats[d.final_para_format], scribolt::ParaFormat{});
}

TEST(Engine, HiddenTextStaysInTheModel) {
    Document d = read("{\\rtf1 a{\\v b}c}");
    EXPECT_EQ(d.text, "abc");
    EXPECT_EQ(text(d), "ac");
}

TEST(Engine, NoLengthLimit) {
    std::string big = "{\\rtf1 ";
    std::string line(1000, 'x');
    for (int i = 0; i < 3000; ++i) big += line + "\\par ";
    big += "}";
    Document d = read(big);
    EXPECT_EQ(d.text.size(), 3000u * 1000u);
    EXPECT_EQ(d.marks.size(), 3000u);
}

}  // namespace
