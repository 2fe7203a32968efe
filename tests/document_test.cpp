// The model's record streams: marks, runs and pictures come back as they went in, after
// truncating, dropping and rewriting too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scribolt/document.h"

namespace {

using scribolt::Mark;
using scribolt::MarkKind;
using scribolt::MarkList;
using scribolt::RunList;

constexpr uint64_t k5GiB = uint64_t(5) << 30;

struct MarksCase {
    const char* name;
    std::vector<Mark> marks;
};

void PrintTo(const MarksCase& c, std::ostream* os) { *os << c.name; }

const MarksCase kMarkCases[] = {
    {"none", {}},
    {"one at zero", {{0, 0, MarkKind::paragraph_end, 0}}},
    {"a flood at one offset",
     {{0, 3, MarkKind::paragraph_end, 0}, {0, 3, MarkKind::paragraph_end, 0},
      {0, 3, MarkKind::paragraph_end, 0}}},
    {"every kind",
     {{1, 0, MarkKind::paragraph_end, 0}, {2, 0, MarkKind::line_break, 0},
      {3, 0, MarkKind::page_break, 0}, {4, 7, MarkKind::section_break, 0},
      {5, 8, MarkKind::cell_end, 2}, {6, 9, MarkKind::row_end, 1},
      {7, 0, MarkKind::field_begin, 0}, {8, 0, MarkKind::field_separator, 0},
      {9, 0, MarkKind::field_end, 0}, {10, 4, MarkKind::picture, 0},
      {11, 0, MarkKind::list_text_begin, 0}, {12, 0, MarkKind::list_text_end, 0}}},
    {"largest fields",
     {{k5GiB, UINT32_MAX, MarkKind::row_end, UINT16_MAX},
      {UINT64_MAX, UINT32_MAX, MarkKind::cell_end, UINT16_MAX}}},
    {"offsets beyond 4 GiB, varint edges",
     {{127, 127, MarkKind::paragraph_end, 127}, {128, 128, MarkKind::paragraph_end, 128},
      {k5GiB, 16384, MarkKind::cell_end, 16384}, {k5GiB + 1, 0, MarkKind::line_break, 0}}},
    {"one-byte marks and the first longer ones",
     {{9, 0, MarkKind::list_text_end, 0}, {19, 0, MarkKind::list_text_end, 0},
      {28, 0, MarkKind::paragraph_end, 0}, {28, 1, MarkKind::paragraph_end, 0},
      {29, 0, MarkKind::field_end, 1}, {92, 0, MarkKind::line_break, 0},
      {156, 0, MarkKind::line_break, 0}}},
    {"an offset below the one before",
     {{100, 1, MarkKind::paragraph_end, 0}, {40, 2, MarkKind::paragraph_end, 0},
      {k5GiB, 0, MarkKind::line_break, 0}, {0, 0, MarkKind::line_break, 0}}},
};

std::vector<Mark> toVector(const MarkList& marks) { return {marks.begin(), marks.end()}; }

class MarkListOf : public testing::TestWithParam<MarksCase> {};

TEST_P(MarkListOf, ComesBackAsItWent) {
    const std::vector<Mark>& in = GetParam().marks;
    MarkList marks;
    for (const Mark& m : in) marks.push_back(m);
    EXPECT_EQ(marks.size(), in.size());
    EXPECT_EQ(marks.empty(), in.empty());
    EXPECT_EQ(toVector(marks), in);
    if (!in.empty()) {
        EXPECT_EQ(marks.back(), in.back());
    }
    const MarkList copy = marks;
    EXPECT_EQ(toVector(copy), in);
}

TEST_P(MarkListOf, TruncatesToEveryPosition) {
    const std::vector<Mark>& in = GetParam().marks;
    for (size_t keep = 0; keep <= in.size(); ++keep) {
        MarkList marks;
        for (size_t i = 0; i < keep; ++i) marks.push_back(in[i]);
        const MarkList::Position at = marks.position();
        for (size_t i = keep; i < in.size(); ++i) marks.push_back(in[i]);
        // Reading from the position gives the marks added after it.
        EXPECT_EQ(std::vector<Mark>(marks.from(at), marks.end()),
                  std::vector<Mark>(in.begin() + ptrdiff_t(keep), in.end()));
        marks.truncate(at);
        EXPECT_EQ(toVector(marks), std::vector<Mark>(in.begin(), in.begin() + ptrdiff_t(keep)));
        // Appending again goes on from the kept marks' last offset.
        for (size_t i = keep; i < in.size(); ++i) marks.push_back(in[i]);
        EXPECT_EQ(toVector(marks), in);
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, MarkListOf, testing::ValuesIn(kMarkCases));

TEST(MarkList, CursorsAreCopiesThatLookAhead) {
    MarkList marks;
    for (uint32_t i = 0; i < 1000; ++i) marks.push_back({uint64_t(i) * 300, i, MarkKind::cell_end, 1});
    uint32_t seen = 0;
    for (auto it = marks.begin(); it != marks.end(); ++it, ++seen) {
        auto ahead = it;
        ++ahead;
        EXPECT_EQ(it->value, seen);
        if (ahead != marks.end()) {
            EXPECT_EQ(ahead->offset, uint64_t(seen + 1) * 300);
        }
    }
    EXPECT_EQ(seen, 1000u);
}

struct RunsCase {
    const char* name;
    std::vector<scribolt::Run> runs;
};

void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

const RunsCase kRunCases[] = {
    {"none", {}},
    {"one", {{0, 0}}},
    {"toggles", {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}},
    {"largest fields", {{0, UINT32_MAX}, {k5GiB, 0}, {UINT64_MAX, UINT32_MAX}}},
    {"varint edges", {{127, 127}, {255, 128}, {255 + 16384, 16383}, {k5GiB, 2}}},
    {"code pages", {{0, 1, 1252}, {3, 1, 0}, {5, 1, 1252}, {9, 2, 932}, {k5GiB, UINT32_MAX, 65001}}},
};

class RunListOf : public testing::TestWithParam<RunsCase> {};

TEST_P(RunListOf, PopsBackToEveryLength) {
    const std::vector<scribolt::Run>& in = GetParam().runs;
    RunList runs;
    for (const scribolt::Run& r : in) runs.push_back(r);
    EXPECT_EQ(std::vector<scribolt::Run>(runs.begin(), runs.end()), in);
    for (size_t n = in.size(); n > 0; --n) {
        EXPECT_EQ(runs.size(), n);
        EXPECT_EQ(runs.back(), in[n - 1]);
        runs.pop_back();
        EXPECT_EQ(std::vector<scribolt::Run>(runs.begin(), runs.end()),
                  std::vector<scribolt::Run>(in.begin(), in.begin() + ptrdiff_t(n - 1)));
    }
    EXPECT_TRUE(runs.empty());
    for (const scribolt::Run& r : in) runs.push_back(r);
    EXPECT_EQ(std::vector<scribolt::Run>(runs.begin(), runs.end()), in);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunListOf, testing::ValuesIn(kRunCases));

TEST(PictureList, FindsEveryPictureByIndex) {
    scribolt::PictureList pictures;
    std::vector<std::pair<std::string, std::string>> in;
    for (int i = 0; i < 100; ++i) {
        std::string properties = i % 3 ? "\\pngblip\\picw" + std::to_string(i) : "";
        std::string data(size_t(i * i % 300), char('a' + i % 26));
        if (i == 50) data.assign(70000, '\x80');  // lengths of three varint bytes
        in.emplace_back(properties, data);
        if (i % 2) {
            pictures.push_back(properties, data);
            continue;
        }
        // Read piece by piece, with a picture dropped before it.
        pictures.open();
        pictures.appendData("dropped");
        pictures.discard();
        EXPECT_EQ(pictures.open(), uint32_t(i));
        for (char c : data) pictures.appendData(std::string_view(&c, 1));
        EXPECT_EQ(pictures.openDataSize(), data.size());
        pictures.close(properties);
    }
    ASSERT_EQ(pictures.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(pictures[i].properties, in[i].first) << i;
        EXPECT_EQ(pictures[i].data, in[i].second) << i;
    }
}

}  // namespace
