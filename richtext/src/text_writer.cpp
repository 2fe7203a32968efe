#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "number_speller.h"
#include "output_buffer.h"
#include "scribolt/codepage.h"
#include "scribolt/writer.h"

namespace scribolt {
namespace {

// What each Windows-1252 byte writes: its character in UTF-8, nothing for the soft hyphen
// (U+00AD), which the text leaves out as it does in UTF-8 text. Every entry has four bytes, so
// that a character is one fixed-size copy; `length` says how many of them count.
struct Windows1252Table {
    char utf8[256][4];
    uint8_t length[256];

    Windows1252Table() : utf8{}, length{} {
        const CodePage& page = CodePage::get(1252);
        for (int b = 0; b < 256; ++b) {
            const char32_t c = page.decode(uint8_t(b));
            length[b] = c == 0x00AD ? 0 : uint8_t(encodeUtf8(c, utf8[b]));
        }
    }
};

// Whether some run's text is in a code page is a parameter, not a member: it holds for the whole
// document, and a document all in UTF-8 then runs the loops that know nothing of code pages.
template <bool kCodePages>
class TextWriter {
public:
    TextWriter(const Document& document, Sink& sink)
        : doc_(document), out_(sink), numbers_(document), run_(document.runs.begin()),
          next_run_(run_),
          any_hidden_(std::any_of(document.char_formats.begin(), document.char_formats.end(),
                                  [](const CharFormat& f) { return f.hidden; })),
          para_ends_(paragraphEnds(document)) {
        if (next_run_ != doc_.runs.end()) ++next_run_;
    }

    bool write() {
        uint64_t pos = 0;
        for (const Mark& mark : doc_.marks) {
            uint64_t at = std::min<uint64_t>(mark.offset, doc_.text.size());
            if (at > pos) text(pos, at);
            pos = std::max(pos, at);
            structure(mark);
        }
        if (doc_.text.size() > pos) text(pos, doc_.text.size());
        return out_.flush();
    }

private:
    void separate() {
        if (pending_cell_) {
            out_.put('\t');
            pending_cell_ = false;
        }
    }

    void structure(const Mark& mark) {
        switch (mark.kind) {
        case MarkKind::paragraph_end:
        case MarkKind::section_break:
            if (!visible()) return;
            separate();
            if (const char end = paragraphEnd(mark.value)) out_.put(end);
            break;
        case MarkKind::line_break:
            if (!visible()) return;
            separate();
            out_.put('\n');
            break;
        case MarkKind::page_break:
            if (!visible()) return;
            separate();
            out_.put('\f');
            break;
        case MarkKind::cell_end:
            if (!visible()) return;
            separate();
            pending_cell_ = true;
            break;
        case MarkKind::row_end:
            if (!visible()) return;
            pending_cell_ = false;
            if (mark.depth > 1)
                pending_cell_ = true;  // a nested row goes on in its outer cell
            else
                out_.put('\n');
            break;
        case MarkKind::field_begin:
            fields_.push_back(true);
            ++hiding_;
            break;
        case MarkKind::field_separator:
            if (!fields_.empty() && fields_.back()) {
                fields_.back() = false;
                --hiding_;
            }
            break;
        case MarkKind::field_end:
            if (!fields_.empty()) {
                if (fields_.back()) --hiding_;
                fields_.pop_back();
            }
            break;
        case MarkKind::story:
            story(mark);
            break;
        case MarkKind::list_number: {
            // Spelt even when not shown: each number counts on from the one before it.
            const std::string& number = numbers_.text(mark);
            const uint32_t format = numbers_.format(mark);
            if (!visible() || number.empty()) break;
            if (format < doc_.char_formats.size() && doc_.char_formats[format].hidden) break;
            separate();
            copyWithoutSoftHyphens(number.data(), number.size());
            break;
        }
        case MarkKind::picture:
        case MarkKind::list_text_begin:
        case MarkKind::list_text_end:
            break;
        }
    }

    bool visible() const { return hiding_ == 0; }

    // Text boxes show where they are anchored, their paragraphs each on a line of its own;
    // headers, footers, notes and annotations are not part of the text.
    [[gnu::noinline]] void story(const Mark& mark) {
        if (mark.depth == kStoryBegins) {
            const bool shown = mark.value < doc_.stories.size() &&
                               (doc_.stories[mark.value].kind == StoryKind::text_box ||
                                doc_.stories[mark.value].kind == StoryKind::drawn_text_box ||
                                doc_.stories[mark.value].kind == StoryKind::shape_text);
            stories_.push_back(shown);
            if (!shown) {
                ++hiding_;
            } else if (visible()) {
                separate();
                if (!out_.atLineStart()) out_.put('\n');
            }
            return;
        }
        if (stories_.empty()) return;
        const bool shown = stories_.back();
        stories_.pop_back();
        if (!shown) --hiding_;
        else if (visible() && !out_.atLineStart()) out_.put('\n');
    }

    // What ends a paragraph of each format: a line feed, a space inside a table's cell, and
    // nothing after a drop cap, which is the first letters of the paragraph after it in a frame
    // of their own (\dropcapt1 in the text, \dropcapt2 in the margin), so the word it begins is
    // read whole.
    static std::vector<char> paragraphEnds(const Document& document) {
        constexpr std::string_view kDropCap = "\\dropcapt";
        std::vector<char> ends;
        ends.reserve(document.para_formats.size());
        for (const ParaFormat& f : document.para_formats) {
            std::string_view drop_cap;
            if (f.frame != 0 && f.frame <= document.frames.size()) {
                const std::string_view frame = document.frames[f.frame - 1];
                const size_t at = frame.rfind(kDropCap);
                if (at != std::string_view::npos) drop_cap = frame.substr(at + kDropCap.size());
                drop_cap = drop_cap.substr(0, drop_cap.find('\\'));
            }
            const bool is_drop_cap = drop_cap == "1" || drop_cap == "2";
            ends.push_back(is_drop_cap ? '\0' : f.table_depth > 0 ? ' ' : '\n');
        }
        return ends;
    }

    char paragraphEnd(uint32_t para) const {
        return para < para_ends_.size() ? para_ends_[para] : '\n';
    }

    bool hiddenRun(const RunList::const_iterator& run) const {
        return run != doc_.runs.end() && run->format < doc_.char_formats.size() &&
               doc_.char_formats[run->format].hidden;
    }

    void nextRun() {
        run_ = next_run_;
        ++next_run_;
    }

    // Writes the visible part of text[begin, end): not hidden, not in a field instruction.
    // run_ is the run at the text written last and next_run_ the one after it.
    void text(uint64_t begin, uint64_t end) {
        if (!visible()) return;
        if (!any_hidden_ && !kCodePages) {
            // Every run is shown and all are UTF-8: the runs need no walking.
            separate();
            copyWithoutSoftHyphens(doc_.text.data() + begin, size_t(end - begin));
            return;
        }
        const RunList::const_iterator last = doc_.runs.end();
        while (next_run_ != last && next_run_->start <= begin) nextRun();
        while (begin < end) {
            // Runs differ in formats the text does not show: copy all the following runs that
            // are as visible as this one, and in its code page, at once.
            const bool hidden = hiddenRun(run_);
            const int32_t codepage = run_ != last ? run_->codepage : 0;
            while (next_run_ != last && next_run_->start < end && hiddenRun(next_run_) == hidden &&
                   next_run_->codepage == codepage)
                nextRun();
            uint64_t stop = end;
            if (next_run_ != last && next_run_->start < stop) stop = next_run_->start;
            if (!hidden && stop > begin) {
                separate();
                const char* p = doc_.text.data() + begin;
                const size_t n = size_t(stop - begin);
                if (codepage == 0) copyWithoutSoftHyphens(p, n);
                else if (codepage == 1252) copyWindows1252(p, n);
                else copyCodePage(p, n, CodePage::get(codepage));
            }
            begin = stop;
            if (begin < end) nextRun();
        }
    }

    // UTF-8 (the text or a list item's number) without its soft hyphens.
    void copyWithoutSoftHyphens(const char* p, size_t n) {
        const char* end = p + n;
        if (n <= 8) {
            // A word or a character between two marks: byte by byte, without the calls.
            for (; p < end; ++p) {
                if (*p == '\xC2' && p + 1 < end && p[1] == '\xAD') {
                    ++p;
                    continue;
                }
                out_.put(*p);
            }
            return;
        }
        while (p < end) {
            const char* c2 = static_cast<const char*>(std::memchr(p, '\xC2', size_t(end - p)));
            if (!c2) break;
            if (c2 + 1 < end && c2[1] == '\xAD') {
                out_.put(std::string_view(p, size_t(c2 - p)));
                p = c2 + 2;
            } else {
                out_.put(std::string_view(p, size_t(c2 + 1 - p)));
                p = c2 + 1;
            }
        }
        out_.put(std::string_view(p, size_t(end - p)));
    }

    // Windows-1252 text as UTF-8: runs of ASCII eight bytes at a time, every other byte through
    // the table. The text is taken in pieces whose UTF-8 fits in the output buffer at once.
    void copyWindows1252(const char* text, size_t n) {
        static const Windows1252Table table;
        constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
        constexpr size_t kPiece = detail::OutputBuffer::kSize / 4;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
        const uint8_t* const end = p + n;
        while (p < end) {
            const uint8_t* const stop = p + std::min<size_t>(kPiece, size_t(end - p));
            char* out = out_.room(4 * size_t(stop - p));
            while (p < stop) {
                if (stop - p >= 8) {
                    uint64_t x;
                    std::memcpy(&x, p, 8);
                    // Eight bytes of ASCII, none of them the byte before a UTF-8 character.
                    if (!((x | ((x - kOnes) & ~x)) & kHigh)) {
                        std::memcpy(out, &x, 8);
                        p += 8;
                        out += 8;
                        continue;
                    }
                }
                const uint8_t b = *p++;
                if (b == uint8_t(kUtf8InCodePage)) [[unlikely]] {
                    // A character in UTF-8, as it is (less a soft hyphen).
                    const char* q = reinterpret_cast<const char*>(p);
                    const char32_t c = decodeUtf8(q, reinterpret_cast<const char*>(end));
                    const size_t k = size_t(q - reinterpret_cast<const char*>(p));
                    if (c != 0x00AD) {
                        std::memcpy(out, p, k);
                        out += k;
                    }
                    p += k;
                    continue;
                }
                std::memcpy(out, table.utf8[b], 4);
                out += table.length[b];
            }
            out_.wrote(out);
        }
    }

    // Bytes of any other code page as UTF-8, leaving out soft hyphens: ASCII as it is, other
    // bytes (and double-byte pairs) decoded one by one.
    void copyCodePage(const char* text, size_t n, const CodePage& page) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
        const uint8_t* const end = p + n;
        while (p < end) {
            const uint8_t* ascii = p;
            while (p < end && *p < 0x80 && *p != uint8_t(kUtf8InCodePage)) ++p;
            if (p > ascii) out_.put(std::string_view(reinterpret_cast<const char*>(ascii), size_t(p - ascii)));
            if (p == end) break;
            const char* q = reinterpret_cast<const char*>(p);
            const char32_t c = nextInCodePage(page, q, reinterpret_cast<const char*>(end));
            p = reinterpret_cast<const uint8_t*>(q);
            if (c == 0x00AD) continue;
            char utf8[4];
            out_.put(std::string_view(utf8, encodeUtf8(c, utf8)));
        }
    }

    const Document& doc_;
    detail::OutputBuffer out_;
    detail::NumberSpeller numbers_;
    RunList::const_iterator run_, next_run_;
    std::vector<bool> fields_;  // per open field: still in its instruction
    std::vector<bool> stories_;  // per open story: shown
    size_t hiding_ = 0;  // open fields in their instruction, and open stories not shown
    bool pending_cell_ = false;
    const bool any_hidden_;     // some format hides its text
    const std::vector<char> para_ends_;  // per paragraph format: what ends its paragraphs
};

}  // namespace

bool writePlainText(const Document& document, Sink& sink) {
    if (document.runs.anyCodePage()) return TextWriter<true>(document, sink).write();
    return TextWriter<false>(document, sink).write();
}

}  // namespace scribolt
