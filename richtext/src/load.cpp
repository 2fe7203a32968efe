#include <algorithm>
#include <cstring>
#include <new>

#include "input_buffer.h"
#include "scribolt/reader.h"

namespace scribolt {

std::string LoadResult::description() const {
    std::string text;
    switch (status) {
    case LoadStatus::ok: text = "ok"; break;
    case LoadStatus::not_rtf: text = "not RTF: the input does not begin with {\\rtf"; break;
    case LoadStatus::not_text: text = "not a text document: byte " + std::to_string(offset) + " is NUL"; break;
    case LoadStatus::io_error:
        text = "read error at byte " + std::to_string(offset) + ": " + std::strerror(error_number);
        break;
    }
    switch (repair) {
    case RtfRepair::none: break;
    case RtfRepair::truncated:
        text += "; input ends inside an open group at byte " + std::to_string(offset);
        break;
    }
    return text;
}

namespace detail {

void reserveModel(Document& document, uint64_t text_bytes, uint64_t mark_bytes, uint64_t run_bytes) {
    try {
        document.text.reserve(size_t(std::min<uint64_t>(text_bytes, limits::kMaxReserve)));
        document.marks.reserve(size_t(std::min<uint64_t>(mark_bytes, limits::kMaxReserve)));
        document.runs.reserve(size_t(std::min<uint64_t>(run_bytes, limits::kMaxReserve)));
    } catch (const std::bad_alloc&) {
        // No room to reserve: the buffers grow as they fill instead.
    }
}

}  // namespace detail

LoadResult readRtf(Source& source, Document& document) {
    detail::InputBuffer input(source);
    return detail::readRtf(input, document);
}

LoadResult readRtf(Source& source, Document& document, const RtfReadOptions& options) {
    detail::InputBuffer input(source);
    return detail::readRtf(input, document, options);
}

LoadResult readPlainText(Source& source, Document& document) {
    detail::InputBuffer input(source);
    return detail::readPlainText(input, document);
}

LoadResult load(Source& source, Document& document) {
    detail::InputBuffer input(source);
    LoadResult result = detail::readRtf(input, document);
    if (result.status != LoadStatus::not_rtf) return result;
    // Not RTF: the same bytes, from the start, as plain text.
    return detail::readPlainText(input, document);
}

}  // namespace scribolt
