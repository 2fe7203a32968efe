#include <gtest/gtest.h>

#include "scribolt/reader.h"
#include "scribolt/writer.h"

namespace {

std::string toText(std::string_view rtf) {
    scribolt::StringSource source(rtf);
    scribolt::Document document;
    scribolt::load(source, document);
    scribolt::StringSink sink;
    scribolt::writePlainText(document, sink);
    return sink.text;
}

TEST(Engine, Smoke) { EXPECT_EQ(toText("{\\rtf1 Hello\\par}"), "Hello\n"); }

}  // namespace
