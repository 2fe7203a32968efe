// The body of an RTF document: the main loop over the input, groups opening and closing, and
// text through the group's code page into the model.
#include "rtf_reader_state.h"
#include "rtf_text_run.h"

namespace scribolt::detail {

[[gnu::always_inline]] inline void RtfReader::textRun(const uint8_t* begin, const uint8_t* end) {
    emitAscii(reinterpret_cast<const char*>(begin), size_t(end - begin));
}

[[gnu::always_inline]] inline void RtfReader::openGroup() {
    ignorable_ = false;
    group_start_ = true;
    const int fallback = skip_;  // fallback characters still to skip after a \u
    skip_ = 0;
    if (stack_.size() > limits::kMaxGroupDepth) {
        if (overflow_depth_++ == 0) overflow_saved_ = top();
        return;
    }
    State& parent = top();
    if (parent.dest == Dest::unicode_pair) {
        // \upr holds an ANSI version and then {\*\ud ...}: only the second is read.
        bool first = !parent.upr_child_seen;
        parent.upr_child_seen = true;
        stack_.push_back(parent);
        top().end = GroupEnd::none;
        top().dest = Dest::text;
        if (first) skipRestOfGroup(nullptr);
        return;
    }
    stack_.push_back(parent);
    top().end = GroupEnd::none;
    if (fallback > 0) {
        // A group where a \u fallback is still due is one character of that fallback, skipped
        // whole with what it holds.
        skipRestOfGroup(nullptr);
        skip_ = fallback - 1;
    }
}

LoadResult RtfReader::read() {
    doc_.clear();
    doc_.formatted = true;
    // The text is seldom longer than the RTF that holds it, but numbers the reader makes (list
    // items, footnotes) can make it so: twice the input's size keeps even a flood of them from
    // growing the text, which would copy it. A mark or run takes a byte or two for a control
    // word of four bytes or more (\par, \b a) in all but hostile input.
    if (int64_t size = in_.sizeHint(); size > 0)
        reserveModel(doc_, 2 * uint64_t(size), uint64_t(size) / 2, uint64_t(size) / 2);
    State initial;
    initial.codepage = &CodePage::get(1252);
    stack_.reserve(64);
    selectFont(initial, -1);
    stack_.push_back(initial);  // the state outside the document's group
    colors_.reserve(16);

    for (;;) {
        const uint8_t* p = in_.begin();
        const uint8_t* end = in_.end();
        if (p == end) break;
        if (lead_raw_) [[unlikely]] {
            // Raw double-byte text: the byte after a raw lead byte is its trail byte, even when
            // it is a brace or a backslash.
            lead_raw_ = false;
            if (lead_byte_ >= 0 && *p >= 0x40 && *p != 0x7F) {
                in_.advanceTo(p + 1);
                group_start_ = false;
                decodeByte(*p, true);
                continue;
            }
        }
        // A run of plain characters is copied whole when nothing is pending that would make
        // its bytes mean something else. The byte's class is tested first: in most documents
        // most tokens are control words.
        if (kByteClass[*p] == kText && skip_ == 0 && lead_byte_ < 0 && utf8_need_ == 0 &&
            stack_.back().dest == Dest::text && stack_.back().codepage->asciiIsIdentity()) {
            const uint8_t* q = rtfTextRunEnd(p, end);
            if (q > p) {
                ignorable_ = false;
                group_start_ = false;
                textRun(p, q);
                in_.advanceTo(q);
                continue;
            }
        }
        if (skip_ == 0 && stack_.back().dest == Dest::picture && kByteClass[*p] != kBackslash &&
            kByteClass[*p] != kOpen && kByteClass[*p] != kClose) {
            in_.advanceTo(pictureData(p, end));
            continue;
        }
        uint8_t c = *p;
        in_.advanceTo(p + 1);
        switch (kByteClass[c]) {
        case kHigh:
            // A run of raw bytes from 0x80 up in a single-byte code page that the model keeps
            // as its bytes, as older writers give text outside ASCII, is copied whole too.
            if (skip_ == 0 && lead_byte_ < 0 && utf8_need_ == 0 &&
                stack_.back().dest == Dest::text &&
                stack_.back().codepage->kind() == CodePage::Kind::single_byte &&
                keepsBytes(*stack_.back().codepage)) {
                const CodePage& page = *stack_.back().codepage;
                const uint8_t* q = p;
                while (q < end && *q >= 0x80 && keptAsBytes(page.decode(*q))) ++q;
                if (q > p) {
                    ignorable_ = false;
                    group_start_ = false;
                    emitInCodePage(p, size_t(q - p), page.number());
                    in_.advanceTo(q);
                    break;
                }
            }
            [[fallthrough]];
        case kText:
            ignorable_ = false;
            group_start_ = false;
            textByte(c);
            lead_raw_ = lead_byte_ >= 0;
            break;
        case kBackslash:
            // Control words come in strings (\loch\f3\fs24\lang1033): read the next one
            // here while it follows at once. Nothing above applies before a backslash (a raw
            // trail byte is only pending after text), so this is the loop's own path, shorter.
            wordChain();
            break;
        case kOpen:
            openGroup();
            break;
        case kClose:
            closeGroup();
            break;
        case kTab:
            // A raw tab is a tab character, as \tab is.
            group_start_ = false;
            if (skip_ > 0) {
                --skip_;
            } else if (stack_.back().dest == Dest::text) {
                emitAscii("\t", 1);
            }
            break;
        default:  // line ends and other control bytes are not text in RTF
            break;
        }
        if (done_) break;
    }

    finishRead();
    return result_;
}

void RtfReader::finishRead() {
    if (in_.error()) {
        result_.status = LoadStatus::io_error;
        result_.error_number = in_.error();
        result_.offset = in_.offset();
    }
    if (!done_ && result_.repair == RtfRepair::none) {
        result_.repair = RtfRepair::truncated;
        result_.offset = in_.offset();
    }
    // A truncated document keeps everything read so far: close what is still open.
    if (overflow_depth_ > 0) {
        overflow_depth_ = 1;
        closeGroup();
    }
    while (stack_.size() > 1) closeGroup();
    para_start_ = false;  // the end of the text starts no paragraph
    if (pending_) resolvePending();
    flushPending();
    if (doc_.text.empty()) doc_.runs.clear();
    renumberListTables();
    // A last paragraph that no \par ends has the properties in effect when the document's
    // group closed; an empty one after the last \par has none of its own.
    if (have_final_para_ && finalParagraphHasText()) top().para = final_para_;
    doc_.final_para_format = paragraphFormat();
    doc_.note_numbering = {footnote_start_, endnote_start_, footnote_style_, endnote_style_,
                           note_restart_[0], note_restart_[1]};
    finishTables();
}

void RtfReader::closeGroup() {
    ignorable_ = false;
    group_start_ = false;
    skip_ = 0;
    if (overflow_depth_ > 0) {
        // Formatting inside the groups beyond the kept depth lasts until the last of them closes.
        if (--overflow_depth_ == 0) {
            top() = overflow_saved_;
            if (top().font_generation != font_generation_) resolveFont(top());
        }
        return;
    }
    if (stack_.size() <= 1) return;  // reading stops when the document's group closes
    // Only what the group's end needs of its state, not the whole of it.
    struct {
        GroupEnd end;
        Dest dest;
        uint32_t end_value;
    } closed{stack_.back().end, stack_.back().dest, stack_.back().end_value};
    if (stack_.size() == 2 && !have_final_para_) {
        final_para_ = stack_.back().para;
        have_final_para_ = true;
    }
    if (closed.end == GroupEnd::story) [[unlikely]]
        closing_para_ = stack_.back().para;
    stack_.pop_back();
    if (top().font_generation != font_generation_) resolveFont(top());
    switch (closed.end) {
    case GroupEnd::none: break;
    case GroupEnd::field: closeField(); break;
    case GroupEnd::picture: closePicture(closed.end_value); break;
    case GroupEnd::list_text: closeListText(); break;
    case GroupEnd::story: closeStory(closing_para_); break;
    }
    if (stack_.size() < shape_watch_) [[unlikely]]
        shapeGroupsClosed();
    if (closed.dest == Dest::font_table || closed.dest == Dest::color_table)
        headerTableClosed(closed.dest, closed.end);
    if (stack_.size() == 1) done_ = true;  // the document's own group has closed
}

void RtfReader::textByte(uint8_t b) {
    if (skip_ > 0) {
        --skip_;
        return;
    }
    State& s = top();
    switch (s.dest) {
    case Dest::text:
        decodeByte(b, true);  // textByte() takes the bytes that come as themselves
        break;
    case Dest::font_table:
        if (b == ';') {
            finishFontEntry();
        } else if (font_entry_.open && font_entry_.name.size() < limits::kMaxFontNameLength) {
            font_entry_.name.push_back(char(b));  // decoded when the entry ends
        }
        break;
    case Dest::color_table:
        if (b == ';') finishColor();
        break;
    case Dest::picture: {
        int v = hexValue(b);
        if (v < 0) break;
        if (hex_high_ < 0) {
            hex_high_ = v;
        } else {
            const char byte = char(hex_high_ * 16 + v);
            doc_.pictures.appendData(std::string_view(&byte, 1));
            hex_high_ = -1;
        }
        break;
    }
    case Dest::unicode_pair:
    case Dest::shape:  // a shape's text is in its text box
        break;
    }
}

void RtfReader::decodeByte(uint8_t b, bool raw) {
    const CodePage* page = top().codepage;
    // Characters that came as raw bytes are kept as those bytes, which UTF-8 would make two
    // or three. A \'hh escape is longer than any character's UTF-8, and makes UTF-8, but in a
    // run of its code page's bytes it is one more of them: turning to UTF-8 and back for every
    // other character would cost more in runs than it saves.
    if (lead_byte_ >= 0) {
        const uint8_t pair[2] = {uint8_t(lead_byte_), b};
        char32_t c = lead_codepage_->decodePair(pair[0], b);
        lead_byte_ = -1;
        if ((raw && lead_came_raw_) || lastRunIn(lead_codepage_->number()))
            emitDecoded(c, pair, 2, *lead_codepage_);
        else
            emitChar(c);
        return;
    }
    if (!raw) raw = lastRunIn(page->number());
    switch (page->kind()) {
    case CodePage::Kind::single_byte:
        if (raw) emitDecoded(page->decode(b), &b, 1, *page);
        else emitChar(page->decode(b));
        return;
    case CodePage::Kind::double_byte:
        if (page->isLeadByte(b)) {
            lead_byte_ = b;
            lead_codepage_ = page;
            lead_came_raw_ = raw;
            return;
        }
        if (raw) emitDecoded(page->decode(b), &b, 1, *page);
        else emitChar(page->decode(b));
        return;
    case CodePage::Kind::utf8:
        if (utf8_need_ > 0 && (b & 0xC0) == 0x80) {
            utf8_bytes_[utf8_have_++] = b;
            if (utf8_have_ == utf8_need_) {
                char32_t c = utf8_bytes_[0] & (0x7F >> utf8_need_);
                for (int i = 1; i < utf8_have_; ++i) c = (c << 6) | (utf8_bytes_[i] & 0x3F);
                utf8_need_ = utf8_have_ = 0;
                emitChar(c);
            }
            return;
        }
        if (utf8_need_ > 0) {
            utf8_need_ = utf8_have_ = 0;
            emitChar(kReplacementCharacter);
        }
        if (b < 0x80) {
            emitChar(b);
        } else if (b >= 0xC2 && b <= 0xF4) {
            utf8_bytes_[0] = b;
            utf8_have_ = 1;
            utf8_need_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        } else {
            emitChar(kReplacementCharacter);
        }
        return;
    }
}

void RtfReader::flushHalfRead() {
    if (lead_byte_ >= 0) {
        lead_byte_ = -1;
        emitChar(kReplacementCharacter);
    }
    if (utf8_need_ > 0) {
        utf8_need_ = utf8_have_ = 0;
        emitChar(kReplacementCharacter);
    }
    if (high_surrogate_) {
        high_surrogate_ = 0;
        emitChar(kReplacementCharacter);
    }
}

void RtfReader::resolvePending() {
    pending_ = false;
    if (para_start_ && have_list_tables_) {
        if (top().in_list_text) {
            pending_ = true;  // the paragraph's own properties come after its \listtext
        } else {
            para_start_ = false;
            startParagraph();
        }
    }
    if (high_surrogate_) {  // a high surrogate that no \u low surrogate followed
        high_surrogate_ = 0;
        emitChar(kReplacementCharacter);
    }
    if (pending_note_mark_) {  // a \chftn with no note after it counts as a footnote's
        pending_note_mark_ = false;
        if (pending_own_mark_ && !open_stories_.empty() && open_stories_.back().note) {
            ownNoteMark();
            return;
        }
        if (storyAllowed()) {
            // It is the mark of a footnote with no text, which the output can say again.
            openStory(StoryKind::footnote, {});
            open_stories_.back().note = true;
            open_stories_.back().mark_format = note_mark_format_;
            closeStory(top().para);
            return;
        }
        restartNotes();
        std::string number;
        appendNumber(number, footnote_start_ + int64_t(footnotes_++), footnote_style_);
        emitInFormat(number, note_mark_format_);
    }
}

void RtfReader::emitInFormat(const std::string& text, const CharFormat& format) {
    if (pending_) resolvePending();
    if (text.empty()) return;
    doc_.append(text, internCached(format));
    have_format_ = false;
}

// A control character named by its number is text, as plain text has it; raw or as a byte in
// its code page, it is not. Out of line: it is rare, and the word's function is hot.
[[gnu::noinline, gnu::cold]] void RtfReader::emitNamedControl(char32_t c) {
    if (top().dest != Dest::text) return;
    const char ascii = char(c);
    emitUtf8(&ascii, 1);  // one more caller of emitAscii() would keep it out of the main loop
}

void RtfReader::emitChar(char32_t c) {
    if (top().dest != Dest::text) return;
    // A high surrogate waits for the low one; anything else shown first makes it a U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (pending_) resolvePending();
        high_surrogate_ = char16_t(c);
        pending_ = true;
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!high_surrogate_) c = kReplacementCharacter;
        else c = 0x10000 + ((char32_t(high_surrogate_) - 0xD800) << 10) + (c - 0xDC00);
        high_surrogate_ = 0;
    }
    if (c < 0x20 && c != '\t') return;  // control characters are not text in RTF
    if (c < 0x80) {
        const char ascii = char(c);
        emitAscii(&ascii, 1);
        return;
    }
    // In a run of Windows-1252 bytes, a character that has one is one more of them.
    if (lastRunIn(1252)) {
        if (const int b = encodeWindows1252(c); b >= 0) {
            const uint8_t byte = uint8_t(b);
            emitInCodePage(&byte, 1, 1252);
            return;
        }
    }
    char utf8[4];
    emitUtf8(utf8, encodeUtf8(c, utf8));
}

// Words of the document's encoding, and \u and \bin.
void RtfReader::documentWord(State& s, const ControlWord& word, bool has_param, int32_t param) {
    switch (word.op) {
    case Op::charset:
    case Op::ansi_codepage: {
        // Some writers give 0 or negative numbers: those mean the ANSI default.
        int number = word.op == Op::charset ? word.value : has_param && param > 0 ? param : 1252;
        if (number == ansi_codepage_) return;
        ansi_codepage_ = number;
        fontsChanged();
        return;
    }
    case Op::default_font: {
        int32_t number = has_param ? param : 0;
        if (number == default_font_) return;
        default_font_ = number;
        fontsChanged();
        return;
    }
    case Op::unicode_skip:
        s.unicode_skip = uint8_t(std::clamp(param, 0, limits::kMaxUnicodeSkip));
        return;
    case Op::unicode: {
        int32_t v = param;
        if (v < 0) v += 65536;  // \u is a signed 16-bit number
        char32_t c = char32_t(v) & 0xFFFFu;
        if (v > 0xFFFF) c = char32_t(v);  // some writers give the code point itself
        // In a symbol font, U+F020-U+F0FF address its glyphs as its bytes do: the same
        // characters, whichever way the writer spelled them.
        c = s.codepage->fromPrivateUse(c);
        if (c < 0x20 && isTextControl(c)) [[unlikely]]
            emitNamedControl(c);
        else
            emitChar(c);
        skip_ = s.unicode_skip;
        return;
    }
    case Op::binary:
        if (has_param && param > 0) skipBinary(param);
        return;
    default:
        return;
    }
}

}  // namespace scribolt::detail
