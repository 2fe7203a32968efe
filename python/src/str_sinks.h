// Sinks that build a Python str from a writer's UTF-8: Utf8Chunks keeps the UTF-8 in blocks
// of its own and measures it (the characters, the str's width), so that the document can be
// freed before the str is made; a DecodingSink then decodes the blocks into the str's own
// characters, each block unmapped once decoded. At no time are the document, the whole UTF-8
// and the str held together.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scribolt/stream.h"

class Utf8Chunks final : public scribolt::Sink {
public:
    Utf8Chunks() = default;
    Utf8Chunks(const Utf8Chunks&) = delete;
    Utf8Chunks& operator=(const Utf8Chunks&) = delete;
    ~Utf8Chunks() override;

    bool write(const char* data, size_t size) override;

    Py_ssize_t characters() const { return characters_; }
    // An upper bound for PyUnicode_New that is also the str's exact kind, as CPython requires:
    // a lead byte of 0xC4 or more starts a character of U+0100 or more, 0xF0 or more one
    // beyond U+FFFF. The UTF-8 itself is checked by the DecodingSink.
    Py_UCS4 widest() const;

    // Hands each block to `sink` in order and unmaps it; false when the sink fails.
    bool drainInto(scribolt::Sink& sink);

private:
    // Blocks are mapped, not allocated: unmapping gives the memory back at once, where freed
    // heap memory may stay with the process while the str grows beside it.
    static constexpr size_t kBlock = size_t(1) << 20;
    struct Block {
        char* data;
        size_t used;
    };

    std::vector<Block> blocks_;
    Py_ssize_t characters_ = 0;  // bytes that are not continuation bytes (10xxxxxx)
    unsigned char top_ = 0;      // the largest byte
};

// Decodes UTF-8 into the characters of a str made with PyUnicode_New for the measured length
// and width; a character may be cut between two writes. Touches only that memory, so it runs without the interpreter lock while the str
// is the caller's alone. Fails (and writes no further) on invalid UTF-8, on a character too
// wide for the str or on more characters than it holds.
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
