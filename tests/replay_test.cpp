// The replay of known strings of control words is only a faster way to read: with it and
// without it, every document gives the same plain text and the same RTF, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scribolt/reader.h"
#include "scribolt/writer.h"

namespace {

namespace fs = std::filesystem;

struct Output {
    scribolt::LoadResult result;
    std::string text, rtf;
};

Output convert(const std::string& bytes, bool replay) {
    scribolt::StringSource source(bytes);
    scribolt::Document document;
    scribolt::RtfReadOptions options;
    options.replay_known_strings = replay;
    Output out;
    out.result = scribolt::readRtf(source, document, options);
    scribolt::StringSink text, rtf;
    scribolt::writePlainText(document, text);
    scribolt::writeRtf(document, rtf);
    out.text = std::move(text.text);
    out.rtf = std::move(rtf.text);
    return out;
}

// Every file under `dir`, in a fixed order.
std::vector<fs::path> filesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Reads each RTF file with the replay on and off; returns how many were RTF.
size_t expectSameBothWays(const std::vector<fs::path>& files) {
    size_t compared = 0;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Output on = convert(bytes, true);
        if (on.result.status == scribolt::LoadStatus::not_rtf) continue;
        const Output off = convert(bytes, false);
        ++compared;
        EXPECT_EQ(on.result.status, off.result.status) << path;
        EXPECT_EQ(on.result.repair, off.result.repair) << path;
        EXPECT_EQ(on.result.offset, off.result.offset) << path;
        EXPECT_TRUE(on.text == off.text) << path << ": plain text differs";
        EXPECT_TRUE(on.rtf == off.rtf) << path << ": RTF differs";
    }
    return compared;
}

TEST(Replay, ChangesNothingInTheProjectsOwnInputs) {
    std::vector<fs::path> files;
    for (const char* dir : {"tests/fixtures", "fuzz/regressions", "examples"}) {
        const std::vector<fs::path> more = filesUnder(fs::path(SCRIBOLT_SOURCE_DIR) / dir);
        files.insert(files.end(), more.begin(), more.end());
    }
    EXPECT_GT(expectSameBothWays(files), 10u);
}

// A paragraph's formatting said again and again, so that the replay has strings to act on,
// among them table rows, whose properties are kept by name.
TEST(Replay, ChangesNothingInRepeatedStrings) {
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}{\\f1 B;}}";
    for (int i = 0; i < 300; ++i) {
        rtf += "\\pard\\plain\\s1\\ql\\li720\\ri0\\sb120\\sa120\\f1\\fs24\\lang1033 item ";
        rtf += std::to_string(i) + "\\par\n";
        rtf += "\\trowd\\trgaph108\\trleft-108\\cellx4320\\cellx8640\\pard\\intbl\\b a\\b0\\cell b\\cell\\row\n";
    }
    rtf += "}";
    const Output on = convert(rtf, true), off = convert(rtf, false);
    EXPECT_EQ(on.text, off.text);
    EXPECT_EQ(on.rtf, off.rtf);
}

TEST(Replay, ChangesNothingInTheCorpus) {
    fs::path corpus = SCRIBOLT_CORPUS;
    if (const char* dir = std::getenv("SCRIBOLT_CORPUS"); dir && *dir) corpus = dir;
    if (corpus.empty() || !fs::is_directory(corpus)) GTEST_SKIP() << "no corpus of documents here";
    EXPECT_GT(expectSameBothWays(filesUnder(corpus)), 0u);
}

}  // namespace
