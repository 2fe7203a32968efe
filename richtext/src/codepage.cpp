#include "scribolt/codepage.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <map>

namespace scribolt {
namespace {

// Windows-1252's 0x80-0x9F; the five unassigned bytes keep the C1 control they stand on,
// as Windows itself decodes them, so that no byte is lost.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Symbol font's glyphs from 0x20 up, as Unicode characters.
constexpr char16_t kSymbolFont[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217,
    0x002B, 0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
    0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245,
    0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A,
    0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2,
    0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1,
    0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB,
    0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0xF07F,
    // 0x80-0x9F draw nothing; they keep their private-use form.
    0xF080, 0xF081, 0xF082, 0xF083, 0xF084, 0xF085, 0xF086, 0xF087, 0xF088, 0xF089, 0xF08A,
    0xF08B, 0xF08C, 0xF08D, 0xF08E, 0xF08F, 0xF090, 0xF091, 0xF092, 0xF093, 0xF094, 0xF095,
    0xF096, 0xF097, 0xF098, 0xF099, 0xF09A, 0xF09B, 0xF09C, 0xF09D, 0xF09E, 0xF09F,
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660,
    0x2194, 0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D,
    0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135,
    0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284,
    0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A,
    0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329,
    0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7,
    0x23A8, 0x23A9, 0x23AA, 0xF0F0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0xF0FF};

// Single-byte code pages come built in: loading iconv's modules for them cost more than the
// rest of converting a small document.
#include "codepage_tables.inc"

struct IconvName {
    int number;
    const char* name;
    CodePage::Kind kind;
};

// Code pages decoded through the C library's iconv, with the name it knows them by.
constexpr IconvName kIconvNames[] = {
    {437, "CP437", CodePage::Kind::single_byte},
    {708, "ISO-8859-6", CodePage::Kind::single_byte},
    {737, "CP737", CodePage::Kind::single_byte},
    {775, "CP775", CodePage::Kind::single_byte},
    {850, "CP850", CodePage::Kind::single_byte},
    {852, "CP852", CodePage::Kind::single_byte},
    {855, "CP855", CodePage::Kind::single_byte},
    {857, "CP857", CodePage::Kind::single_byte},
    {860, "CP860", CodePage::Kind::single_byte},
    {861, "CP861", CodePage::Kind::single_byte},
    {862, "CP862", CodePage::Kind::single_byte},
    {863, "CP863", CodePage::Kind::single_byte},
    {864, "CP864", CodePage::Kind::single_byte},
    {865, "CP865", CodePage::Kind::single_byte},
    {866, "CP866", CodePage::Kind::single_byte},
    {869, "CP869", CodePage::Kind::single_byte},
    {874, "WINDOWS-874", CodePage::Kind::single_byte},
    {932, "CP932", CodePage::Kind::double_byte},
    {936, "GBK", CodePage::Kind::double_byte},
    {949, "UHC", CodePage::Kind::double_byte},
    {950, "CP950", CodePage::Kind::double_byte},
    {1250, "CP1250", CodePage::Kind::single_byte},
    {1251, "CP1251", CodePage::Kind::single_byte},
    {1253, "CP1253", CodePage::Kind::single_byte},
    {1254, "CP1254", CodePage::Kind::single_byte},
    {1255, "CP1255", CodePage::Kind::single_byte},
    {1256, "CP1256", CodePage::Kind::single_byte},
    {1257, "CP1257", CodePage::Kind::single_byte},
    {1258, "CP1258", CodePage::Kind::single_byte},
    {1361, "JOHAB", CodePage::Kind::double_byte},
    {10000, "MACINTOSH", CodePage::Kind::single_byte},
    {10006, "MAC-GREEK", CodePage::Kind::single_byte},
    {10007, "MAC-CYRILLIC", CodePage::Kind::single_byte},
    {10029, "MAC-CENTRALEUROPE", CodePage::Kind::single_byte},
    {10079, "MAC-IS", CodePage::Kind::single_byte},
    {20866, "KOI8-R", CodePage::Kind::single_byte},
    {21866, "KOI8-U", CodePage::Kind::single_byte},
    {28591, "ISO-8859-1", CodePage::Kind::single_byte},
    {28592, "ISO-8859-2", CodePage::Kind::single_byte},
    {28595, "ISO-8859-5", CodePage::Kind::single_byte},
    {28597, "ISO-8859-7", CodePage::Kind::single_byte},
    {28605, "ISO-8859-15", CodePage::Kind::single_byte},
};

// Decodes one byte sequence through iconv; U+FFFD when iconv has no character for it.
char32_t iconvDecode(iconv_t cd, const unsigned char* bytes, size_t length) {
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    char32_t out[2] = {0, 0};
    char* outp = reinterpret_cast<char*>(out);
    size_t in_left = length, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &outp, &out_left) == size_t(-1) || in_left != 0 ||
        out_left != sizeof out - sizeof(char32_t))
        return kReplacementCharacter;
    return out[0];
}

}  // namespace

struct CodePageBuilder {
    static std::unique_ptr<CodePage> build(int number) {
        if (number == 1252 || number == 0) return windows1252();
        if (number == kSymbolCodePage) {
            auto page = windows1252();
            page->number_ = number;
            for (int b = 0x20; b < 0x100; ++b) page->single_[b] = kSymbolFont[b - 0x20];
            page->ascii_identity_ = false;
            return page;
        }
        if (number == kPrivateUseCodePage) {
            auto page = windows1252();
            page->number_ = number;
            for (int b = 0x20; b < 0x100; ++b) page->single_[b] = 0xF000 + b;
            page->ascii_identity_ = false;
            return page;
        }
        if (number == 65001) {
            auto page = std::make_unique<CodePage>(number, CodePage::Kind::utf8);
            for (int b = 0; b < 0x100; ++b) page->single_[b] = b < 0x80 ? b : kReplacementCharacter;
            return page;
        }
        for (const SingleByteTable& table : kSingleByteTables) {
            if (table.number != number) continue;
            auto page = std::make_unique<CodePage>(number, CodePage::Kind::single_byte);
            for (int b = 0; b < 0x80; ++b) page->single_[b] = char32_t(b);
            for (int b = 0x80; b < 0x100; ++b) page->single_[b] = table.high[b - 0x80];
            return page;
        }
        for (const IconvName& entry : kIconvNames) {
            if (entry.number != number) continue;
            iconv_t cd = iconv_open("UTF-32LE", entry.name);
            if (cd == iconv_t(-1)) break;
            auto page = std::make_unique<CodePage>(number, entry.kind);
            page->iconv_name_ = entry.name;
            for (int b = 0; b < 0x100; ++b) {
                unsigned char byte = uint8_t(b);
                char32_t c = b < 0x80 ? char32_t(b) : iconvDecode(cd, &byte, 1);
                page->single_[b] = c;
                if (entry.kind == CodePage::Kind::double_byte && b >= 0x81 && b != 0xFF &&
                    c == kReplacementCharacter)
                    page->lead_[b] = true;
            }
            iconv_close(cd);
            return page;
        }
        auto page = windows1252();  // unknown: the common case is still right
        page->number_ = number;
        return page;
    }

    static std::unique_ptr<CodePage> windows1252() {
        auto page = std::make_unique<CodePage>(1252, CodePage::Kind::single_byte);
        for (int b = 0; b < 0x100; ++b) page->single_[b] = char32_t(b);
        for (int b = 0; b < 32; ++b) page->single_[0x80 + b] = kWindows1252High[b];
        return page;
    }
};

CodePage::CodePage(int number, Kind kind) : number_(number), kind_(kind) {
    std::memset(lead_, 0, sizeof lead_);
    for (auto& ready : row_ready_) ready.store(false, std::memory_order_relaxed);
}

CodePage::~CodePage() = default;

const CodePage& CodePage::get(int number) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<CodePage>> pages;
    static const CodePage* windows1252 = nullptr;
    if (number == 1252 && windows1252) return *windows1252;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = pages[number];
    if (!slot) slot = CodePageBuilder::build(number);
    if (number == 1252) windows1252 = slot.get();
    return *slot;
}

char32_t CodePage::decodePair(uint8_t lead, uint8_t trail) const {
    if (kind_ != Kind::double_byte || !lead_[lead]) return kReplacementCharacter;
    if (!row_ready_[lead].load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(fill_);
        if (!row_ready_[lead].load(std::memory_order_relaxed)) {
            auto row = std::make_unique<char32_t[]>(256);
            iconv_t cd = iconv_open("UTF-32LE", iconv_name_);
            for (int t = 0; t < 256; ++t) {
                unsigned char pair[2] = {lead, uint8_t(t)};
                row[t] = cd == iconv_t(-1) || t < 0x40 ? kReplacementCharacter
                                                       : iconvDecode(cd, pair, 2);
            }
            if (cd != iconv_t(-1)) iconv_close(cd);
            pairs_[lead] = std::move(row);
            row_ready_[lead].store(true, std::memory_order_release);
        }
    }
    return pairs_[lead][trail];
}

int codePageForCharset(int charset, int ansi_codepage) {
    struct Entry {
        int charset, codepage;
    };
    static constexpr Entry kCharsets[] = {
        {0, 1252},    {2, kSymbolCodePage}, {77, 10000},  {78, 932},   {79, 949},
        {80, 936},    {81, 950},  {82, 1361}, {83, 10005}, {84, 10004}, {85, 10006},
        {86, 10081},  {87, 10021}, {88, 10029}, {89, 10007}, {128, 932},  {129, 949},
        {130, 1361},  {134, 936}, {136, 950}, {161, 1253}, {162, 1254}, {163, 1258},
        {177, 1255},  {178, 1256}, {179, 1256}, {180, 1256}, {181, 1255}, {186, 1257},
        {204, 1251},  {222, 874}, {238, 1250}, {254, 437},  {255, 850},
    };
    for (const Entry& e : kCharsets)
        if (e.charset == charset) return e.codepage;
    return ansi_codepage;  // 1 (default), 3 and anything unknown
}

int codePageForFont(std::string_view name, int charset, int codepage) {
    int number = codepage > 0 ? codepage : codePageForCharset(charset, 0);
    // Symbol fonts draw pictures, not letters: their bytes are not in any code page.
    if (name == "Symbol") return kSymbolCodePage;
    if (name == "Wingdings" || name == "Wingdings 2" || name == "Wingdings 3" ||
        name == "Webdings" || name == "Marlett" || name == "ZapfDingbats" ||
        name == "Zapf Dingbats" || number == kSymbolCodePage)
        return kPrivateUseCodePage;
    return number;
}

int encodeWindows1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
    for (int b = 0; b < 32; ++b)
        if (kWindows1252High[b] == c) return 0x80 + b;
    return -1;
}

}  // namespace scribolt
