// Reading documents into the model: RTF, and plain text for everything that is not RTF.
//
// Readers never throw on bad input. Malformed RTF yields all the text it holds; the result
// says what was wrong and at which byte. Only a failing source is an error.
#pragma once

#include <cstdint>
#include <string>

#include "scribolt/document.h"
#include "scribolt/stream.h"

namespace scribolt {

enum class LoadStatus : uint8_t {
    ok,
    not_rtf,   // the input does not begin with {\rtf
    io_error,  // the source failed; `error_number` holds its errno
    not_text,  // not RTF and not text either: the input holds NUL bytes (a picture, an archive)
};

// Faults that the RTF reader repaired while reading; the document holds all the text anyway.
enum class RtfRepair : uint8_t {
    none,
    truncated,  // the input ended inside open groups (closed at the end)
};

struct LoadResult {
    LoadStatus status = LoadStatus::ok;
    RtfRepair repair = RtfRepair::none;
    uint64_t offset = 0;  // byte of the first error or repair
    int error_number = 0;

    explicit operator bool() const { return status == LoadStatus::ok; }
    std::string description() const;
};

// How RTF is read. Every setting gives the same document; they choose among ways of reading it.
struct RtfReadOptions {
    // Strings of control words met before (a run's or a paragraph's formatting, word for word
    // the same each time) are acted on without being read again. Only faster: off, each word
    // is read as it comes, which is what tests compare the fast way with.
    bool replay_known_strings = true;
};

// Reads RTF. Fails with not_rtf, having read only the first few bytes, when the input is not RTF.
LoadResult readRtf(Source& source, Document& document);
LoadResult readRtf(Source& source, Document& document, const RtfReadOptions& options);

// Reads plain text: UTF-8 when the whole input is valid UTF-8, otherwise Windows-1252.
// CR, LF and CR LF each end a paragraph. The text carries the editor's default format.
// Input holding a NUL byte is binary, not text: it fails with not_text and an empty document.
LoadResult readPlainText(Source& source, Document& document);

// Reads RTF, and when the input is not RTF reads it as plain text from its start.
LoadResult load(Source& source, Document& document);

}  // namespace scribolt
