#!/usr/bin/env python3
"""Writes richtext/src/codepage_tables.inc: the upper halves of the single-byte code pages.

  richtext/tools/make_codepage_tables.py > richtext/src/codepage_tables.inc

Each byte from 0x80 up is decoded on its own through the C library's iconv, its state flushed
so that a letter held back for a combining mark comes out: a byte that iconv rejects or turns
into more than one character becomes U+FFFD. Having the tables built in spares every document in one of these
code pages the loading of iconv's modules (most of the time a small document takes), and makes
the result the same on every machine. The tests compare the tables with iconv where it is there. Pages that this machine's
iconv does not know get no table, and the engine goes on asking iconv for them.
"""
import ctypes, ctypes.util, sys

PAGES = [
    (437, "CP437"), (708, "ISO-8859-6"), (737, "CP737"), (775, "CP775"), (850, "CP850"),
    (852, "CP852"), (855, "CP855"), (857, "CP857"), (860, "CP860"), (861, "CP861"),
    (862, "CP862"), (863, "CP863"), (864, "CP864"), (865, "CP865"), (866, "CP866"),
    (869, "CP869"), (874, "WINDOWS-874"), (1250, "CP1250"), (1251, "CP1251"), (1253, "CP1253"),
    (1254, "CP1254"), (1255, "CP1255"), (1256, "CP1256"), (1257, "CP1257"), (1258, "CP1258"),
    (10000, "MACINTOSH"), (10006, "MAC-GREEK"), (10007, "MAC-CYRILLIC"),
    (10029, "MAC-CENTRALEUROPE"), (10079, "MAC-IS"), (20866, "KOI8-R"), (21866, "KOI8-U"),
    (28591, "ISO-8859-1"), (28592, "ISO-8859-2"), (28595, "ISO-8859-5"), (28597, "ISO-8859-7"),
    (28605, "ISO-8859-15"),
]
REPLACEMENT = 0xFFFD

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]


def decode(cd, byte):
    libc.iconv(cd, None, None, None, None)
    src = ctypes.create_string_buffer(bytes([byte]), 1)
    dst = ctypes.create_string_buffer(8)
    inp, outp = ctypes.c_char_p(ctypes.addressof(src)), ctypes.c_char_p(ctypes.addressof(dst))
    in_left, out_left = ctypes.c_size_t(1), ctypes.c_size_t(8)
    r = libc.iconv(cd, ctypes.byref(inp), ctypes.byref(in_left), ctypes.byref(outp),
                   ctypes.byref(out_left))
    # Code pages with combining marks (1255, 1258) hold a letter back to see whether a mark
    # follows: flushing the state lets it out.
    if r != ctypes.c_size_t(-1).value:
        r = libc.iconv(cd, None, None, ctypes.byref(outp), ctypes.byref(out_left))
    if r == ctypes.c_size_t(-1).value or in_left.value != 0 or out_left.value != 4:
        return REPLACEMENT
    c = int.from_bytes(dst.raw[:4], "little")
    return c if c <= 0xFFFF else REPLACEMENT


def main():
    out = sys.stdout
    out.write("// The bytes 0x80-0xFF of single-byte code pages as Unicode characters (U+FFFD where\n"
              "// the code page has none). Written by richtext/tools/make_codepage_tables.py from the\n"
              "// C library's iconv; regenerate rather than edit.\n")
    out.write("struct SingleByteTable {\n    int number;\n    const char* iconv_name;\n"
              "    char16_t high[128];\n};\n\n")
    out.write("constexpr SingleByteTable kSingleByteTables[] = {\n")
    for number, name in PAGES:
        cd = libc.iconv_open(b"UTF-32LE", name.encode())
        if cd in (None, ctypes.c_void_p(-1).value):
            continue  # unknown here as at run time: the engine falls back as it would there
        values = [decode(cd, b) for b in range(0x80, 0x100)]
        libc.iconv_close(cd)
        out.write(f"    {{{number}, \"{name}\", {{\n")
        for i in range(0, 128, 8):
            out.write("        " + " ".join(f"0x{v:04X}," for v in values[i:i + 8]) + "\n")
        out.write("    }},\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
