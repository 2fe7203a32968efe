// The built-in single-byte code pages against the C library's iconv, which they were made from.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "scribolt/codepage.h"

namespace {

#include "codepage_tables.inc"

// One byte through iconv, as the tables' generator decodes it.
char32_t iconvByte(iconv_t cd, unsigned char byte) {
    char* in = reinterpret_cast<char*>(&byte);
    char32_t out[2] = {0, 0};
    char* outp = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &in, &in_left, &outp, &out_left);
    if (r != size_t(-1)) r = iconv(cd, nullptr, nullptr, &outp, &out_left);  // a held-back letter
    if (r == size_t(-1) || in_left != 0 || out_left != sizeof out - sizeof(char32_t) ||
        out[0] > 0xFFFF)
        return scribolt::kReplacementCharacter;
    return out[0];
}

TEST(CodePages, BuiltInTablesAgreeWithIconv) {
    int compared = 0;
    for (const SingleByteTable& table : kSingleByteTables) {
        SCOPED_TRACE(table.iconv_name);
        const scribolt::CodePage& page = scribolt::CodePage::get(table.number);
        EXPECT_EQ(page.kind(), scribolt::CodePage::Kind::single_byte);
        for (int b = 0; b < 0x80; ++b) ASSERT_EQ(page.decode(uint8_t(b)), char32_t(b));
        iconv_t cd = iconv_open("UTF-32LE", table.iconv_name);
        if (cd == iconv_t(-1)) continue;  // this C library lacks it: nothing to compare with
        for (int b = 0x80; b < 0x100; ++b)
            EXPECT_EQ(page.decode(uint8_t(b)), iconvByte(cd, uint8_t(b))) << "byte " << b;
        iconv_close(cd);
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "iconv knows none of the code pages";
}

}  // namespace
