// Real documents from the corpus that once read wrong, and the exact plain text they must give.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "scribolt/reader.h"
#include "scribolt/writer.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CorpusFixture : public testing::TestWithParam<const char*> {};

TEST_P(CorpusFixture, GivesItsText) {
    const std::string base = std::string(SCRIBOLT_FIXTURES "/corpus/") + GetParam();
    const std::string rtf = readFile(base + ".rtf");
    ASSERT_FALSE(rtf.empty()) << base << ".rtf";
    scribolt::StringSource source(rtf);
    scribolt::Document document;
    ASSERT_TRUE(scribolt::load(source, document));
    scribolt::StringSink sink;
    ASSERT_TRUE(scribolt::writePlainText(document, sink));
    EXPECT_EQ(sink.text, readFile(base + ".txt"));
}

constexpr const char* kFixtures[] = {
    "tika__testRTFIgnoredControlWord",
    "tika__test_list_override",
    "libreoffice__rtfimport__fdo79384",
    "libreoffice__rtftok__invalid-hex",
    "libreoffice__rtftok__endnote-at-section-end",
    "libreoffice__rtfimport__fdo36089",
    "rtfpipe__ListGoogle",
};

std::string fixtureName(const testing::TestParamInfo<const char*>& info) {
    std::string name;
    for (const char* p = info.param; *p; ++p) name.push_back(isalnum(uint8_t(*p)) ? *p : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFixture, testing::ValuesIn(kFixtures), fixtureName);

}  // namespace
