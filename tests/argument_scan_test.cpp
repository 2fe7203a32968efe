#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argument_scan.h"

namespace {

struct ScanCase {
    std::vector<const char*> arguments;  // after element 0
    int input;
    int output;
    OutputMode mode;
};

class ArgumentScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ArgumentScanTest, FindsFilesAndMode) {
    const ScanCase& c = GetParam();
    std::vector<const char*> vector{"/usr/bin/scribolt"};
    vector.insert(vector.end(), c.arguments.begin(), c.arguments.end());
    ArgumentScan scan = ScanArguments(int(vector.size()), vector.data());
    EXPECT_EQ(scan.input, c.input);
    EXPECT_EQ(scan.output, c.output);
    EXPECT_EQ(scan.mode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentScanTest,
    testing::Values(
        ScanCase{{}, 0, 0, omAscii},
        ScanCase{{"a", "b", "c"}, 1, 2, omAscii},
        ScanCase{{"a"}, 1, 0, omAscii},
        ScanCase{{"/x", "a", "b"}, 2, 3, omInvalid},
        ScanCase{{"/?", "a", "b"}, 2, 3, omInvalid},
        ScanCase{{"/", "a", "b"}, 2, 3, omInvalid},
        ScanCase{{"--", "a", "b"}, 2, 3, omInvalid},
        ScanCase{{"-", "a", "b"}, 2, 3, omInvalid},
        ScanCase{{"/x", "/a", "a", "b"}, 3, 4, omAscii},
        ScanCase{{"/a", "/x", "a", "b"}, 3, 4, omInvalid},
        ScanCase{{"/A", "a", "b"}, 2, 3, omAscii},
        ScanCase{{"-a", "a", "b"}, 2, 3, omAscii},
        ScanCase{{"/Ascii", "a", "b"}, 2, 3, omAscii},
        ScanCase{{"/R", "a", "b"}, 2, 3, omRtf},
        ScanCase{{"-r", "a", "b"}, 2, 3, omRtf},
        ScanCase{{"/rtf", "a", "b"}, 2, 3, omRtf},
        ScanCase{{"/r", "in.rtf", "out.rtf"}, 2, 3, omRtf},
        ScanCase{{"in.rtf", "/r", "out.rtf"}, 1, 3, omRtf},
        ScanCase{{"in.rtf", "out.rtf", "/r"}, 1, 2, omRtf},
        ScanCase{{"", "out.txt"}, 1, 2, omAscii},              // an empty argument is a file
        ScanCase{{"my report.rtf", "out.txt"}, 1, 2, omAscii},  // one element, spaces kept
        // Absolute paths hold a further "/" and so are files; "/a" alone stays a switch.
        ScanCase{{"/home/u/report.rtf", "/tmp/out.txt", "/r"}, 1, 2, omRtf},
        ScanCase{{"/dev/stdin", "/dev/stdout"}, 1, 2, omAscii},
        ScanCase{{"//report.rtf", "out"}, 1, 2, omAscii},
        ScanCase{{"-/x", "a", "b"}, 2, 3, omInvalid}));

TEST(ArgumentScan, ElementZeroIsNeverAFile) {
    const char* vector[] = {"scribolt-as-typed"};
    ArgumentScan scan = ScanArguments(1, vector);
    EXPECT_EQ(scan.input, 0);
    EXPECT_EQ(scan.output, 0);
}

}  // namespace
