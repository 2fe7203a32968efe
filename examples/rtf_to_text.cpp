// Converts a string of RTF to plain text in memory with the rich-text engine's public API, and
// prints the text. The RTF is the first argument, or a small built-in document without one.
//
// Build it against an installed Scribolt with the CMakeLists.txt beside it, or with pkg-config:
//   c++ -std=c++20 rtf_to_text.cpp $(pkg-config --cflags --libs scribolt-richtext)
#include <cstdio>
#include <string_view>

#include <scribolt/document.h>
#include <scribolt/reader.h>
#include <scribolt/stream.h>
#include <scribolt/writer.h>

namespace {

constexpr std::string_view kSample =
    R"({\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}})"
    R"(\f0 Caf\'e9 and na\u239?ve, {\b bold}{\v  hidden}\par)"
    R"(\trowd\cellx2000\cellx4000\intbl Name\cell Size\cell\row)"
    R"(\pard See {\field{\*\fldinst HYPERLINK "https://example.org/"}{\fldrslt the link}}.\par})";

}  // namespace

int main(int argc, char** argv) {
    std::string_view rtf = argc > 1 ? std::string_view(argv[1]) : kSample;

    scribolt::StringSource source(rtf);
    scribolt::Document document;
    // load() reads RTF, and anything that is not RTF as plain text; it fails only when the
    // source does. A repaired fault (a missing brace) still gives the whole text.
    scribolt::LoadResult result = scribolt::load(source, document);
    if (!result) {
        std::fprintf(stderr, "rtf_to_text: %s\n", result.description().c_str());
        return 2;
    }
    if (result.repair != scribolt::RtfRepair::none)
        std::fprintf(stderr, "rtf_to_text: repaired: %s\n", result.description().c_str());

    scribolt::StringSink sink;
    if (!scribolt::writePlainText(document, sink)) return 2;
    std::fwrite(sink.text.data(), 1, sink.text.size(), stdout);
    return 0;
}
