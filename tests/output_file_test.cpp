// The safe save as a library inside another program uses it: with the removal on fatal signals
// turned off, a save leaves the program's signal handlers as they were and still replaces the
// file only when it is complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/output_file.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OutputFile, WithoutSignalRemovalLeavesHandlersAlone) {
    char folder[] = "/tmp/scribolt-output-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/out.txt";
    std::ofstream(path) << "old";

    OutputFile::removeTemporaryOnFatalSignal(false);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    {
        OutputFile output;
        ASSERT_TRUE(output.open(path));
        ASSERT_TRUE(output.replacing());
        OutputFileSink sink(output);
        ASSERT_TRUE(sink.write("new", 3));
        EXPECT_EQ(readFile(path), "old");
        ASSERT_TRUE(output.commit());
    }
    {
        OutputFile output;  // dropped: the file keeps what it held
        ASSERT_TRUE(output.open(path));
        OutputFileSink sink(output);
        ASSERT_TRUE(sink.write("lost", 4));
    }
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    OutputFile::removeTemporaryOnFatalSignal(true);

    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(rmdir(folder), 0);  // no temporary left beside it
}

}  // namespace
