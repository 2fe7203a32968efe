// The engine's inner loops under Google Benchmark: the RTF tokenizer on a few document shapes,
// plain-text reading, code-page decoding and both writers. Built with -DSCRIBOLT_BENCHMARKS=ON;
// bench/run measures the whole program.
#include <benchmark/benchmark.h>

#include <string>

#include "scribolt/codepage.h"
#include "scribolt/document.h"
#include "scribolt/reader.h"
#include "scribolt/stream.h"
#include "scribolt/writer.h"

namespace {

constexpr size_t kSize = 4 << 20;

// A document of `size` bytes: `head`, then `unit` repeated, then a closing brace.
std::string document(const std::string& head, const std::string& unit, size_t size = kSize) {
    std::string rtf = head;
    while (rtf.size() + unit.size() + 1 < size) rtf += unit;
    rtf += "}";
    return rtf;
}

const std::string kHead = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}"
                          "{\\f1\\fnil\\fcharset128 MS Mincho;}}\n";

// A paragraph the way LibreOffice writes one: a control word every few bytes.
const std::string kLibreOfficeParagraph =
    "\\pard\\plain \\s0\\ql\\widctlpar\\hyphpar0\\ltrpar\\cf0\\kerning1\\dbch\\af5\\langfe2052"
    "\\dbch\\af6\\afs24\\alang1081\\loch\\f0\\fs24\\lang1033{\\rtlch \\ltrch\\loch Lorem ipsum "
    "dolor sit amet, consectetur adipiscing elit. Vestibulum neque massa, scelerisque sit amet "
    "ligula eu, congue molestie mi.}\\par\n";

class NullSink final : public scribolt::Sink {
public:
    bool write(const char*, size_t size) override {
        bytes += size;
        return true;
    }
    size_t bytes = 0;
};

void readBench(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        scribolt::StringSource source(input);
        scribolt::Document document;
        benchmark::DoNotOptimize(scribolt::load(source, document));
        benchmark::DoNotOptimize(document.text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void BM_ReadLibreOffice(benchmark::State& state) {
    static const std::string input = document(kHead, kLibreOfficeParagraph);
    readBench(state, input);
}
BENCHMARK(BM_ReadLibreOffice)->Unit(benchmark::kMillisecond);

void BM_ReadShiftJis(benchmark::State& state) {
    // Japanese as \'xx pairs in a charset-128 font.
    static const std::string input =
        document(kHead + "\\f1 ", "\\'82\\'b1\\'82\\'ea\\'82\\'cd\\'93\\'fa\\'96\\'7b\\'8c\\'ea\\par\n");
    readBench(state, input);
}
BENCHMARK(BM_ReadShiftJis)->Unit(benchmark::kMillisecond);

void BM_ReadPictureHex(benchmark::State& state) {
    static const std::string input =
        document(kHead + "{\\pict\\pngblip\\picw10\\pich10\n", "0123456789abcdef0123456789abcdef\n") + "}";
    readBench(state, input);
}
BENCHMARK(BM_ReadPictureHex)->Unit(benchmark::kMillisecond);

void BM_ReadFormatToggles(benchmark::State& state) {
    static const std::string input = document(kHead, "\\b a\\b0 b\\i c\\i0 d\\ul e\\ulnone f");
    readBench(state, input);
}
BENCHMARK(BM_ReadFormatToggles)->Unit(benchmark::kMillisecond);

void BM_ReadPlainText(benchmark::State& state) {
    static const std::string input = [] {
        std::string text;
        while (text.size() < kSize)
            text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n";
        return text;
    }();
    readBench(state, input);
}
BENCHMARK(BM_ReadPlainText)->Unit(benchmark::kMillisecond);

void BM_DecodeShiftJisPairs(benchmark::State& state) {
    const scribolt::CodePage& page = scribolt::CodePage::get(932);
    for (auto _ : state) {
        char32_t sum = 0;
        for (int lead = 0x81; lead <= 0x9F; ++lead)
            for (int trail = 0x40; trail <= 0xFC; ++trail)
                sum += page.decodePair(uint8_t(lead), uint8_t(trail));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (0x9F - 0x81 + 1) * (0xFC - 0x40 + 1));
}
BENCHMARK(BM_DecodeShiftJisPairs);

template <bool (*Write)(const scribolt::Document&, scribolt::Sink&)>
void writeBench(benchmark::State& state) {
    static const scribolt::Document document = [] {
        scribolt::Document d;
        std::string input = ::document(kHead, kLibreOfficeParagraph);
        scribolt::StringSource source(input);
        scribolt::load(source, d);
        return d;
    }();
    size_t bytes = 0;
    for (auto _ : state) {
        NullSink sink;
        benchmark::DoNotOptimize(Write(document, sink));
        bytes += sink.bytes;
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(writeBench<scribolt::writePlainText>)->Name("BM_WritePlainText")->Unit(benchmark::kMillisecond);
BENCHMARK(writeBench<scribolt::writeRtf>)->Name("BM_WriteRtf")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
