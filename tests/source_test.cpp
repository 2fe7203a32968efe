// Where the reader's bytes come from: strings, files and pipes, read or lent, must all give the
// same document, and a file that changes under the reader must give an error, not a crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "scribolt/reader.h"
#include "scribolt/writer.h"
#include "trickle_source.h"

namespace {

using scribolt::test_support::TrickleSource;

// Longer than a few mapping windows, with tokens of every kind lying across their boundaries
// somewhere: strings of control words, escapes, double-byte pairs, pictures, binary data.
std::string bigRtf() {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Gothic;}}"
        "{\\colortbl;\\red255\\green0\\blue0;}";
    for (int i = 0; rtf.size() < (size_t(7) << 19); ++i) {
        rtf += "\\pard\\plain\\s0\\ql\\li" + std::to_string(i % 97);
        rtf += "\\fi-20\\f0\\fs24\\cf1 Paragraph ";
        rtf += std::to_string(i) + " caf\\'e9 \\u8364? {\\f1 \\'82\\'a0\\'82\\'a2} {\\b bold}";
        if (i % 50 == 0) rtf += "{\\pict\\pngblip 89504e470d0a1a0a0000}{\\*\\shpinst\\bin4 }{}\\}";
        if (i % 70 == 0) rtf += "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}";
        rtf += "\\par\n";
    }
    return rtf + "}";
}

std::string bigPlainText() {
    std::string text;
    for (int i = 0; text.size() < (size_t(5) << 19); ++i)
        text += "line " + std::to_string(i) + " \xc3\xa9\xe2\x82\xac\n";
    return text;
}

struct Output {
    scribolt::LoadStatus status;
    std::string text, rtf;
};

Output convert(scribolt::Source& source) {
    scribolt::Document document;
    Output out;
    out.status = scribolt::load(source, document).status;
    scribolt::StringSink text, rtf;
    EXPECT_TRUE(scribolt::writePlainText(document, text));
    EXPECT_TRUE(scribolt::writeRtf(document, rtf));
    out.text = text.text;
    out.rtf = rtf.text;
    return out;
}

// A temporary file holding `prefix` then `data`, open for reading at the start of `data`.
class TemporaryFile {
public:
    TemporaryFile(const std::string& data, const std::string& prefix = "") {
        char pattern[] = "/tmp/scribolt-source-XXXXXX";
        fd_ = ::mkstemp(pattern);
        path_ = pattern;
        const std::string all = prefix + data;
        EXPECT_EQ(::write(fd_, all.data(), all.size()), ssize_t(all.size()));
        EXPECT_EQ(::lseek(fd_, off_t(prefix.size()), SEEK_SET), off_t(prefix.size()));
    }
    ~TemporaryFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }

private:
    int fd_;
    std::string path_;
};

Output throughPipe(const std::string& data) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        for (size_t at = 0; at < data.size();) {
            ssize_t n = ::write(ends[1], data.data() + at, data.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        ::close(ends[1]);
    });
    scribolt::FileSource source(ends[0]);
    EXPECT_FALSE(source.canLend());
    Output out = convert(source);
    writer.join();
    ::close(ends[0]);
    return out;
}

TEST(Sources, EveryWayOfDeliveringTheBytesGivesTheSameDocument) {
    for (const std::string& input : {bigRtf(), bigPlainText()}) {
        scribolt::StringSource whole_source(input);
        const Output whole = convert(whole_source);
        ASSERT_EQ(whole.status, scribolt::LoadStatus::ok);
        ASSERT_GT(whole.text.size(), input.size() / 4);

        const std::function<Output()> deliveries[] = {
            [&] {
                TrickleSource source(input, TrickleSource::Delivery::copied);
                return convert(source);
            },
            [&] {
                TrickleSource source(input, TrickleSource::Delivery::lent);
                return convert(source);
            },
            [&] {
                TemporaryFile file(input);
                scribolt::FileSource source(file.fd());
                EXPECT_TRUE(source.canLend());
                return convert(source);
            },
            [&] {
                // A descriptor left part way into its file reads from there: the mapping starts
                // off a page boundary.
                TemporaryFile file(input, std::string(1001, '#'));
                scribolt::FileSource source(file.fd());
                EXPECT_EQ(source.sizeHint(), int64_t(input.size()));
                return convert(source);
            },
            [&] { return throughPipe(input); },
        };
        for (size_t i = 0; i < std::size(deliveries); ++i) {
            SCOPED_TRACE("delivery " + std::to_string(i));
            const Output got = deliveries[i]();
            EXPECT_EQ(got.status, whole.status);
            EXPECT_TRUE(got.text == whole.text);
            EXPECT_TRUE(got.rtf == whole.rtf);
        }
    }
}

TEST(Sources, FileShortenedWhileLentIsAnErrorNotACrash) {
    const std::string data(size_t(3) << 20, 'x');
    TemporaryFile file(data);
    scribolt::FileSource source(file.fd());
    ASSERT_TRUE(source.canLend());
    const char* lent = nullptr;
    const ssize_t n = source.lend(lent);
    ASSERT_GT(n, 4096 * 2);
    EXPECT_EQ(lent[0], 'x');
    ASSERT_EQ(::ftruncate(file.fd(), 4096), 0);
    // The page past the new end is gone from the file: it reads as zeros.
    EXPECT_EQ(lent[n - 1], '\0');
    EXPECT_EQ(lent[0], 'x');
    errno = 0;
    EXPECT_EQ(source.lend(lent), -1);
    EXPECT_EQ(errno, EIO);
}

}  // namespace
