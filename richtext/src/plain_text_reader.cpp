// Plain text into the model: every line end becomes a paragraph mark, the bytes stay as they are
// when they are UTF-8 and are decoded as Windows-1252 when they are not.
#include <cstring>

#include "input_buffer.h"
#include "scribolt/codepage.h"
#include "scribolt/reader.h"

namespace scribolt::detail {
namespace {

// The end of the ASCII at p that holds no line end, eight bytes at a time (a byte or two of it
// may be left for the caller). A byte is a CR or LF where the word XORed with that byte repeated
// has a zero byte, and is not ASCII where its top bit is set.
const uint8_t* asciiWithoutLineEnds(const uint8_t* p, const uint8_t* end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t cr = x ^ ('\r' * kOnes), lf = x ^ ('\n' * kOnes);
        if (((cr - kOnes) & ~cr) & kHigh || ((lf - kOnes) & ~lf) & kHigh || (x & kHigh)) break;
        p += 8;
    }
    return p;
}

size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Checks UTF-8 as it streams past, one byte at a time across chunk boundaries.
class Utf8Validator {
public:
    void feed(uint8_t b) {
        if (pending_ == 0) {
            if (b < 0x80) return;
            if (b >= 0xC2 && b <= 0xDF) {
                start(1, 0x80, 0xBF);
            } else if (b >= 0xE0 && b <= 0xEF) {
                start(2, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF);
            } else if (b >= 0xF0 && b <= 0xF4) {
                start(3, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF);
            } else {
                valid_ = false;
            }
            return;
        }
        if (b < low_ || b > high_) {
            valid_ = false;
            pending_ = 0;
            return;
        }
        --pending_;
        low_ = 0x80;
        high_ = 0xBF;
    }
    // No sequence is open: ASCII bytes leave the state as it is.
    bool idle() const { return pending_ == 0; }
    // A line end inside a sequence cuts it.
    void lineEnd() {
        if (pending_ != 0) valid_ = false;
        pending_ = 0;
    }
    bool valid() const { return valid_ && pending_ == 0; }

private:
    void start(int n, uint8_t low, uint8_t high) {
        pending_ = n;
        low_ = low;
        high_ = high;
    }
    int pending_ = 0;
    uint8_t low_ = 0x80, high_ = 0xBF;
    bool valid_ = true;
};

// Re-reads the stored bytes as Windows-1252, moving every mark to the same character. The text
// is recoded in place from its end, so that no second copy of it is ever held.
void recodeAsWindows1252(Document& document) {
    const CodePage& page = CodePage::get(1252);
    std::string& text = document.text;
    const size_t old_size = text.size();
    size_t new_size = 0;
    for (size_t i = 0; i < old_size; ++i) {
        uint8_t b = uint8_t(text[i]);
        new_size += b < 0x80 ? 1 : utf8Length(page.decode(b));
    }
    // The marks first, while the text is as it was: each moves by what the bytes before it grow.
    document.marks.stretchOffsets([&text, &page] {
        return [&text, &page, i = size_t(0), out = uint64_t(0)](uint64_t offset) mutable {
            for (; i < offset && i < text.size(); ++i) {
                uint8_t b = uint8_t(text[i]);
                out += b < 0x80 ? 1 : utf8Length(page.decode(b));
            }
            return out;
        };
    });
    text.resize(new_size);
    size_t out = new_size;
    for (size_t i = old_size; i > 0; --i) {
        uint8_t b = uint8_t(text[i - 1]);
        if (b < 0x80) {
            text[--out] = char(b);
            continue;
        }
        char utf8[4];
        size_t n = encodeUtf8(page.decode(b), utf8);
        out -= n;
        std::memcpy(&text[out], utf8, n);
    }
}

}  // namespace

LoadResult readPlainText(InputBuffer& input, Document& document) {
    document.clear();
    // The text is the input's bytes; recoding them from Windows-1252 makes at most three of
    // each, so three times the input's size lets the text be recoded in place whatever it holds.
    // Lines are rarely shorter than 32 bytes, and a line's mark takes one to three.
    if (int64_t size = input.sizeHint(); size > 0)
        reserveModel(document, 3 * uint64_t(size), uint64_t(size) / 16, 16);
    const uint32_t format = document.internCharFormat(Document::defaultCharFormat(document));
    const uint32_t paragraph = document.final_para_format;
    document.runs.push_back(Run{0, format});
    Utf8Validator utf8;
    bool after_cr = false;
    bool binary = false;
    uint64_t binary_at = 0;  // offset of the first NUL byte
    for (;;) {
        const uint8_t* p = input.begin();
        const uint8_t* end = input.end();
        if (p == end) break;
        if (const void* nul = std::memchr(p, 0, size_t(end - p))) {
            // Text never holds NUL; converting a picture or an archive would only make noise.
            binary = true;
            binary_at = input.offset() + uint64_t(static_cast<const uint8_t*>(nul) - p);
            break;
        }
        while (p < end) {
            const uint8_t* run = p;
            for (;;) {
                if (utf8.idle()) p = asciiWithoutLineEnds(p, end);
                if (p == end || *p == '\r' || *p == '\n') break;
                utf8.feed(*p++);
            }
            if (p > run) {
                document.text.append(reinterpret_cast<const char*>(run), size_t(p - run));
                after_cr = false;
            }
            if (p == end) break;
            // CR, LF and CR LF each end one paragraph.
            if (!(*p == '\n' && after_cr)) {
                utf8.lineEnd();
                document.addMark(MarkKind::paragraph_end, paragraph);
            }
            after_cr = *p == '\r';
            ++p;
        }
        input.advanceTo(end);
    }
    LoadResult result;
    if (binary) {
        document.clear();
        result.status = LoadStatus::not_text;
        result.offset = binary_at;
        return result;
    }
    if (input.error()) {
        result.status = LoadStatus::io_error;
        result.error_number = input.error();
        result.offset = input.offset();
        return result;
    }
    if (!utf8.valid()) recodeAsWindows1252(document);
    if (document.text.empty()) document.runs.clear();
    return result;
}

}  // namespace scribolt::detail
