// Writing the model out. Writers see only the document; they return false when the sink fails.
#pragma once

#include "scribolt/document.h"
#include "scribolt/stream.h"

namespace scribolt {

// UTF-8 text without a byte-order mark. Each paragraph mark is one line feed (the document's
// final paragraph has none), a line break is a line feed, a page break a form feed; table cells
// are separated by a tab and each row ends with a line feed (paragraphs inside a cell by a
// space). Hidden text, field instructions and soft hyphens are left out.
bool writePlainText(const Document& document, Sink& sink);

// A complete RTF document, 7-bit clean: reading it back gives the same text and formatting, and
// writing that again gives the same bytes.
bool writeRtf(const Document& document, Sink& sink);

}  // namespace scribolt
