// Code pages: the byte encodings that RTF text and \'xx escapes come in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace scribolt {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Code page numbers the engine gives to fonts that are not in any Windows code page.
// The symbol fonts' pages decode each byte to the character the font draws for it.
constexpr int kSymbolCodePage = 42;  // the Symbol font
// Numbers that no Windows code page uses.
constexpr int kWingdingsCodePage = 70001;
constexpr int kWingdings2CodePage = 70002;
constexpr int kWingdings3CodePage = 70003;
constexpr int kWebdingsCodePage = 70004;
constexpr int kPrivateUseCodePage = 2;  // other symbol fonts: byte b becomes U+F000 + b

class CodePage {
public:
    enum class Kind : uint8_t { single_byte, double_byte, utf8 };

    // The decoder for a Windows code page number; unknown numbers give Windows-1252.
    // Decoders live for the whole process and may be shared between threads.
    static const CodePage& get(int number);

    int number() const { return number_; }
    Kind kind() const { return kind_; }

    // A byte on its own. For double-byte code pages only valid for bytes that are not lead
    // bytes; for UTF-8 only for ASCII.
    char32_t decode(uint8_t byte) const { return single_[byte]; }
    bool isLeadByte(uint8_t byte) const { return lead_[byte]; }
    // True when the bytes below 0x80 are ASCII, so runs of them need no decoding.
    bool asciiIsIdentity() const { return ascii_identity_; }
    char32_t decodePair(uint8_t lead, uint8_t trail) const {
        // In line once the lead byte's row is decoded, as it is for all but its first character.
        if (kind_ == Kind::double_byte && lead_[lead] && row_ready_[lead].load(std::memory_order_acquire))
            return pairs_[lead][trail];
        return decodeNewPair(lead, trail);
    }
    // A character that the text gives as itself (\uN) in this font. Writers give a symbol
    // font's bytes as U+F020-U+F0FF too; those are the characters their bytes decode to.
    char32_t fromPrivateUse(char32_t c) const {
        return symbol_font_ && c >= 0xF020 && c <= 0xF0FF ? single_[c - 0xF000] : c;
    }

    CodePage(int number, Kind kind);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

private:
    friend struct CodePageBuilder;
    char32_t decodeNewPair(uint8_t lead, uint8_t trail) const;
    int number_;
    Kind kind_;
    char32_t single_[256];
    bool lead_[256];
    const char* iconv_name_ = nullptr;
    bool ascii_identity_ = true;
    bool symbol_font_ = false;
    // Double-byte characters, one row of 256 per lead byte, decoded on first use.
    mutable std::unique_ptr<char32_t[]> pairs_[256];
    mutable std::atomic<bool> row_ready_[256];
    mutable std::mutex fill_;
};

// The code page that RTF's \fcharset N selects; `ansi_codepage` answers for the default charset.
int codePageForCharset(int charset, int ansi_codepage);

// The code page that a font's text bytes are in: its \cpg, else its charset's, with the symbol
// fonts given their own pages or kPrivateUseCodePage. 0 means the document's ANSI code page.
// Reader and writer share it, so that what one writes as bytes the other reads the same way.
int codePageForFont(std::string_view name, int charset, int codepage);

// The Windows-1252 byte for a character, or -1 when the code page has none.
int encodeWindows1252(char32_t c);

// Appends the UTF-8 form of `c` (a Unicode scalar value; others become U+FFFD) to `out`. In
// line wherever it is used: decoding loops call it for every character they decode.
template <typename String>
[[gnu::always_inline]] inline void appendUtf8(String& out, char32_t c) {
    if (c >= 0xD800 && (c < 0xE000 || c > 0x10FFFF)) c = kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Reads the UTF-8 character at p (before end) and moves p past it; a byte that begins no valid
// character is U+FFFD, and p moves past that byte alone.
inline char32_t decodeUtf8(const char*& p, const char* end) {
    const uint8_t b = uint8_t(*p++);
    if (b < 0x80) return b;
    const int need = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (need < 0 || end - p < need) return kReplacementCharacter;
    char32_t c = b & (0x3F >> need);
    for (int i = 0; i < need; ++i) {
        const uint8_t t = uint8_t(p[i]);
        if ((t & 0xC0) != 0x80) return kReplacementCharacter;
        c = (c << 6) | (t & 0x3F);
    }
    p += need;
    return c;
}

// Writes the UTF-8 form of `c` to `out` (room for 4 bytes); returns its length.
inline size_t encodeUtf8(char32_t c, char* out) {
    struct Buffer {
        char* p;
        size_t n = 0;
        void push_back(char ch) { p[n++] = ch; }
    } buffer{out};
    appendUtf8(buffer, c);
    return buffer.n;
}

}  // namespace scribolt
