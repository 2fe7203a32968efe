// Sinks that build the Python object a conversion returns. OutputBlocks keeps a writer's output
// in blocks of its own (and, for text, measures the str it makes: its length and width), so
// that the document can be freed before the object is made; the blocks are then copied into
// the bytes object (a BytesFiller) or decoded into the str's own characters (a DecodingSink),
// each unmapped once it is done with. At no time are the document, the whole output and the
// object held together.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scribolt/stream.h"

class OutputBlocks final : public scribolt::Sink {
public:
    // With `measure_text`, writes also count the characters of the UTF-8 and find its widest.
    explicit OutputBlocks(bool measure_text) : measure_(measure_text) {}
    OutputBlocks(const OutputBlocks&) = delete;
    OutputBlocks& operator=(const OutputBlocks&) = delete;
    ~OutputBlocks() override;

    bool write(const char* data, size_t size) override;

    size_t size() const { return size_; }
    Py_ssize_t characters() const { return characters_; }
    // An upper bound for PyUnicode_New that is also the str's exact kind, as CPython requires:
    // a lead byte of 0xC4 or more starts a character of U+0100 or more, 0xF0 or more one
    // beyond U+FFFF. The UTF-8 itself is checked by the DecodingSink.
    Py_UCS4 widest() const;

    // Hands each block to `sink` in order and unmaps it; false when the sink fails.
    bool drainInto(scribolt::Sink& sink);

private:
    // The first block comes from the heap: most documents fit in it, and a thread that maps
    // and unmaps memory makes every other thread of the process wait (the kernel's lock of the
    // address space, and its flush of their address caches). Further blocks are mapped, not
    // allocated: unmapping gives the memory back at once, where freed heap memory may stay
    // with the process while the object grows beside it.
    static constexpr size_t kFirstBlock = size_t(64) << 10;  // below the heap's mapping size
    static constexpr size_t kBlock = size_t(1) << 20;
    struct Block {
        char* data;
        size_t used;
        size_t capacity;  // kFirstBlock for the first, which is allocated; kBlock, mapped
    };
    static void release(const Block& block);

    std::vector<Block> blocks_;
    bool measure_;
    size_t size_ = 0;
    Py_ssize_t characters_ = 0;  // bytes that are not continuation bytes (10xxxxxx)
    unsigned char top_ = 0;      // the largest byte
};

// Fills a bytes object made with PyBytes_FromStringAndSize(nullptr, size) for the blocks' size.
// Like the DecodingSink it touches only the object's memory, so it runs without the
// interpreter lock while the object is the caller's alone.
class BytesFiller final : public scribolt::Sink {
public:
    explicit BytesFiller(PyObject* bytes);
    bool write(const char* data, size_t size) override;  // false beyond the object's end
    bool complete() const { return left_ == 0; }

private:
    char* next_;
    size_t left_;
};

// Decodes UTF-8 into the characters of a str made with PyUnicode_New for the measured length
// and width; a character may be cut between two writes. Touches only the str's memory, so it
// runs without the interpreter lock while the str is the caller's alone. Fails (and writes no
// further) on invalid UTF-8, on a character too wide for the str or on more characters than
// it holds.
class DecodingSink final : public scribolt::Sink {
public:
    explicit DecodingSink(PyObject* text);
    bool write(const char* data, size_t size) override;
    // Whether every character was decoded, the str is exactly full, and its widest character
    // needs the str's width (CPython's strings are always the narrowest that holds them).
    bool complete() const;

private:
    template <typename Char>
    bool decode(const unsigned char* p, const unsigned char* end);
    bool put(Py_UCS4 character);

    void* data_;
    int kind_;
    Py_UCS4 limit_;  // the widest character the str holds: 0x7F for ASCII
    Py_ssize_t length_;
    Py_UCS4 widest_ = 0;  // of those beyond ASCII that were written
    Py_ssize_t written_ = 0;
    unsigned char pending_[4];  // a character cut between two writes
    size_t pending_size_ = 0;
    bool failed_ = false;
};
