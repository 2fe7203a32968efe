// Pictures: their hex or binary data, and the control words that describe them.
#include "rtf_reader_state.h"

namespace scribolt::detail {

const uint8_t* RtfReader::pictureData(const uint8_t* p, const uint8_t* end) {
    // A picture's hex digits, decoded in bulk up to the next backslash or brace; other bytes
    // (line ends, spaces) are not data and are passed over, as textByte would.
    char block[512];
    size_t used = 0;
    bool text = false;
    int high = hex_high_;  // a first digit waiting for its second, -1 for none
    const uint8_t* bytewise = p;  // up to here, digits are taken one by one
    while (p < end) {
        if (used + 8 > sizeof block) {
            doc_.pictures.appendData(std::string_view(block, used));
            used = 0;
        }
        if (high < 0 && p >= bytewise && end - p >= 16) {
            // Sixteen digits, the body of a picture's lines, at once while the block has room;
            // otherwise one by one up to the first byte that is not a digit.
            int digits = 0xFFFF;
            while (end - p >= 16 && used + 8 <= sizeof block &&
                   (digits = hexDigits16(p, block + used)) == 0xFFFF) {
                // The input 2 KB on is asked for ahead: the hardware's own prefetch stops at
                // each page, and a picture's digits are read faster than memory brings them.
                // (An address, not a pointer past the input: asking for it never faults.)
                __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + 2048));
                used += 8;
                p += 16;
                text = true;
            }
            if (digits == 0xFFFF) continue;
            bytewise = p + __builtin_ctz(unsigned(~digits)) + 1;
        }
        const uint8_t c = *p;
        const int8_t v = kHexDigit[c];
        if (v < 0) {
            const uint8_t cls = kByteClass[c];
            if (cls == kBackslash || cls == kOpen || cls == kClose) break;
            if (cls == kText || cls == kHigh) text = true;
            ++p;
            continue;
        }
        ++p;
        text = true;
        if (high < 0) {
            high = v;
            continue;
        }
        block[used++] = char(high * 16 + v);
        high = -1;
    }
    doc_.pictures.appendData(std::string_view(block, used));
    hex_high_ = high;
    if (text) ignorable_ = false;
    return p;
}

void RtfReader::openPicture(State& s) {
    // A picture inside a picture shows nothing of its own: the pictures are one stream,
    // and only the last one read can grow.
    if (s.in_instruction || overflow_depth_ > 0 || s.end != GroupEnd::none ||
        doc_.pictures.isOpen()) {
        skipRestOfGroup(nullptr);
        return;
    }
    s.dest = Dest::picture;
    s.end = GroupEnd::picture;
    s.end_value = doc_.pictures.open();
    picture_properties_.clear();
    hex_high_ = -1;
}

// A word inside a picture: \bin's bytes are its data, the others describe it.
void RtfReader::pictureWord(const ControlWord& word, std::string_view name, bool has_param,
                            int32_t param, bool ignorable) {
    if (word.op == Op::binary) {
        if (has_param && param > 0) skipBinary(param, true);
        return;
    }
    if (ignorable) {
        skipRestOfGroup(nullptr);
        return;
    }
    std::string& props = picture_properties_;
    if (!name.empty() && props.size() < limits::kMaxRowDefinitionLength) {
        props.push_back('\\');
        props.append(name);
        if (has_param) props.append(std::to_string(param));
    }
}

void RtfReader::closePicture(uint32_t picture) {
    // A picture without data shows nothing; keeping it would cost a record per 7 bytes of
    // "{\pict}" and so many times the input's size in memory.
    if (doc_.pictures.openDataSize() == 0) {
        doc_.pictures.discard();
        return;
    }
    doc_.pictures.close(picture_properties_);
    mark(MarkKind::picture, picture);
}

// {{\NeXTGraphic name.png \width2400 \height1800}\'ac}: a file attached to the text (a picture,
// as a Cocoa text view keeps it), whose name is no text, and the character that stands for it
// in the text, \'ac or that byte itself, right after the group.
void RtfReader::attachmentGroup() {
    skipRestOfGroup(nullptr);
    in_.fill(4);
    const uint8_t* p = in_.begin();
    const size_t n = size_t(in_.end() - p);
    if (n >= 1 && p[0] == 0xAC)
        in_.advanceTo(p + 1);
    else if (n >= 4 && p[0] == '\\' && p[1] == '\'' && hexValue(p[2]) == 0xA && hexValue(p[3]) == 0xC)
        in_.advanceTo(p + 4);
}

}  // namespace scribolt::detail
