// The tables of an RTF document's header: fonts and colours, and the references to them that
// the list tables hold.
#include "rtf_fragment.h"
#include "rtf_reader_state.h"

namespace scribolt::detail {

// A font's name from its raw bytes, in the code page of the font's own charset.
static std::string decodeName(const FontEntry& entry) {
    const std::string& raw = entry.name;
    bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) return raw;
    int number = entry.codepage > 0 ? entry.codepage : codePageForCharset(entry.charset, 1252);
    if (number == kSymbolCodePage) number = 1252;
    const CodePage& page = CodePage::get(number);
    std::string name;
    appendDecoded(name, raw, page);
    return name;
}

void RtfReader::fontTableWord(const ControlWord& word, bool has_param, int32_t param) {
    switch (word.op) {
    case Op::font:
        finishFontEntry();
        font_entry_ = FontEntry{};
        font_entry_.number = has_param ? param : 0;
        font_entry_.open = true;
        break;
    case Op::font_charset: font_entry_.charset = param; break;
    case Op::font_codepage: font_entry_.codepage = param; break;
    case Op::font_family: font_entry_.family = uint8_t(word.value); break;
    case Op::font_pitch: font_entry_.pitch = uint8_t(std::clamp(param, 0, 2)); break;
    default: break;
    }
}

void RtfReader::finishFontEntry() {
    if (!font_entry_.open) return;
    font_entry_.open = false;
    if (fonts_.size() >= limits::kMaxFonts && !fonts_.count(font_entry_.number)) return;
    std::string name = decodeName(font_entry_);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    Font font{name, font_entry_.charset, font_entry_.codepage, font_entry_.family,
              font_entry_.pitch};
    int codepage = codePageForFont(font.name, font.charset, font.codepage);
    fonts_[font_entry_.number] = FontSlot{doc_.internFont(font), codepage};
    resolved_.fill({});
}

void RtfReader::finishColor() {
    if (colors_.size() < limits::kMaxColors)
        colors_.push_back(color_set_ ? color_ : kAutomaticColor);
    color_ = 0;
    color_set_ = false;
}

void RtfReader::openHeaderTable(State& s, Op op) {
    if (op == Op::font_table) {
        s.dest = Dest::font_table;
        font_entry_ = FontEntry{};
        font_table_level_ = stack_.size();
        return;
    }
    s.dest = Dest::color_table;
    colors_.clear();
    color_ = 0;
    color_set_ = false;
}

void RtfReader::colorTableWord(const ControlWord& word, int32_t param) {
    int32_t v = std::clamp(param, 0, 255);
    switch (word.op) {
    case Op::red: color_ = (color_ & 0x00FFFF) | uint32_t(v) << 16; color_set_ = true; break;
    case Op::green: color_ = (color_ & 0xFF00FF) | uint32_t(v) << 8; color_set_ = true; break;
    case Op::blue: color_ = (color_ & 0xFFFF00) | uint32_t(v); color_set_ = true; break;
    default: break;
    }
}

void RtfReader::headerTableClosed(Dest dest, GroupEnd end) {
    if (dest == Dest::font_table) {
        // An entry ends with its own group or the table's, not with a group inside the entry
        // ({\*\panose ...} before the name).
        if (stack_.size() <= font_table_level_) finishFontEntry();
        // States opened before the table may name fonts it defined. (The table's end is told by
        // its destination, not by an end action, so that a table inside list text or a field
        // still leaves that group's own end in place.)
        if (top().dest != Dest::font_table) fontsChanged();
    }
    if (dest == Dest::color_table && end == GroupEnd::none && color_set_) finishColor();
}

void RtfReader::renumberListTables() {
    // Fonts by index in the model.
    auto model_font = [this](int64_t number) -> int64_t {
        auto it = fonts_.find(int32_t(number));
        return it == fonts_.end() ? -1 : int64_t(it->second.model_font);
    };
    // Colours the same way, by value: 0 automatic, else 0xRRGGBB + 1.
    auto model_color = [this](int64_t number) -> int64_t {
        if (number <= 0 || uint64_t(number) >= colors_.size() || colors_[size_t(number)] == kAutomaticColor)
            return 0;
        return int64_t(colors_[size_t(number)]) + 1;
    };
    auto renumber = [&](std::string& fragment) {
        if (fragment.empty()) return;
        fragment = renumberReferences(renumberReferences(fragment, Reference::font, model_font),
                                      Reference::color, model_color);
    };
    renumber(doc_.list_table);
    renumber(doc_.list_override_table);
    for (std::string& group : doc_.old_numberings) renumber(group);
}

// The document's information (\info: title, author, dates, counts), kept as the group it is for
// the output, its characters as \uN so that they read the same under the output's code page.
// The first one is the document's.
void RtfReader::infoGroup() {
    std::string group = "{\\info";
    skipRestOfGroup(&group, nullptr, limits::kMaxInfoLength);
    keepWordApart(group, 6);
    if (!doc_.info.empty() || group.size() <= 7 || group.size() > limits::kMaxInfoLength) return;
    doc_.info = withUnicodeEscapes(group, CodePage::get(ansi_codepage_));
}

}  // namespace scribolt::detail
