#include "scribolt/document.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace scribolt {
namespace {

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t hashOf(const CharFormat& f) {
    uint64_t h = mix(f.font, f.color);
    h = mix(h, f.half_points);
    h = mix(h, (uint64_t(f.bold) << 0) | (uint64_t(f.italic) << 1) | (uint64_t(f.strike) << 2) |
                   (uint64_t(f.hidden) << 3) | (uint64_t(f.underline) << 8) |
                   (uint64_t(f.vertical) << 16));
    return h;
}

uint64_t hashOf(const ParaFormat& f) {
    uint64_t h = mix(uint64_t(f.alignment), uint32_t(f.left_indent));
    for (int32_t v : {f.right_indent, f.first_indent, f.space_before, f.space_after,
                      f.list_override, f.list_level, f.table_depth, int32_t(f.old_numbering)})
        h = mix(h, uint32_t(v));
    for (const TabStop& t : f.tabs)
        h = mix(h, (uint64_t(uint32_t(t.position)) << 16) | (uint64_t(t.kind) << 8) | t.leader);
    return h;
}

uint64_t hashOf(const Font& f) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : f.name) h = (h ^ c) * 1099511628211ull;
    return mix(mix(h, uint32_t(f.charset)), (uint64_t(uint32_t(f.codepage)) << 16) |
                                                 (uint64_t(f.family) << 8) | f.pitch);
}

// Looks `value` up in `table` through the open-addressed `index`, adding it when it is new.
// The index is kept at most half full, so probes stay short.
template <typename T>
uint32_t intern(std::vector<T>& table, std::vector<uint32_t>& index, const T& value) {
    if (index.size() < 2 * (table.size() + 1)) {
        std::vector<uint32_t> grown(index.empty() ? 64 : index.size() * 2, kEmpty);
        for (uint32_t i = 0; i < table.size(); ++i) {
            size_t slot = hashOf(table[i]) & (grown.size() - 1);
            while (grown[slot] != kEmpty) slot = (slot + 1) & (grown.size() - 1);
            grown[slot] = i;
        }
        index.swap(grown);
    }
    size_t slot = hashOf(value) & (index.size() - 1);
    while (index[slot] != kEmpty) {
        if (table[index[slot]] == value) return index[slot];
        slot = (slot + 1) & (index.size() - 1);
    }
    index[slot] = uint32_t(table.size());
    table.push_back(value);
    return index[slot];
}

// The index of `value` in `table`, or kEmpty when it is not there.
template <typename T>
uint32_t find(const std::vector<T>& table, const std::vector<uint32_t>& index, const T& value) {
    if (index.empty()) return kEmpty;
    size_t slot = hashOf(value) & (index.size() - 1);
    while (index[slot] != kEmpty) {
        if (table[index[slot]] == value) return index[slot];
        slot = (slot + 1) & (index.size() - 1);
    }
    return kEmpty;
}

}  // namespace

namespace detail {

ByteBuffer::ByteBuffer(const ByteBuffer& other) {
    if (other.size_ == 0) return;
    std::memcpy(room(other.size_), other.data_, other.size_);
    size_ = other.size_;
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        ByteBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

void ByteBuffer::reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    void* grown = std::realloc(data_, capacity);
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
}

void ByteBuffer::grow(size_t n) {
    if (n > SIZE_MAX / 2 - size_) throw std::bad_alloc();
    reserve(std::max<size_t>({size_ + n, capacity_ * 2, 256}));
}

void ByteBuffer::clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace detail

void MarkList::clear() {
    bytes_.clear();
    count_ = 0;
    last_ = Mark{0, 0, MarkKind::paragraph_end, 0};
}

void MarkList::truncate(const Position& at) {
    if (at.count >= count_) return;
    bytes_.setSize(at.bytes);
    count_ = at.count;
    last_ = at.last;
}

namespace {

// Where the varint that ends at `end` begins: each ends at a byte with its top bit clear.
size_t varintBefore(const uint8_t* data, size_t end) {
    size_t start = end - 1;
    while (start > 0 && (data[start - 1] & 0x80)) --start;
    return start;
}

}  // namespace

size_t RunList::recordBefore(size_t end) const {
    // The format's varint, last in the record, says whether the code page and the format's
    // first copy come before it.
    const uint8_t* data = bytes_.data();
    uint64_t format;
    size_t at = varintBefore(data, end);
    detail::getVarint(data + at, format);
    if (format & 1) at = varintBefore(data, varintBefore(data, at));
    return varintBefore(data, at);
}

void RunList::pop_back() {
    const uint8_t* data = bytes_.data();
    const size_t record_at = recordBefore(bytes_.size());
    uint64_t delta;
    detail::getVarint(data + record_at, delta);
    --count_;
    last_.start -= delta;
    last_.format = 0;
    last_.codepage = 0;
    if (count_ > 0) {
        // The run before: its format and code page, read back from its end.
        Run before{0, 0, 0};
        decode(data + recordBefore(record_at), before);
        last_.format = before.format;
        last_.codepage = before.codepage;
    } else {
        last_.start = 0;
    }
    bytes_.setSize(record_at);
}

std::vector<Run> RunList::from(uint64_t offset) const {
    std::vector<Run> runs;
    if (count_ == 0) return runs;
    const uint8_t* data = bytes_.data();
    Run run = last_;
    size_t record_at = recordBefore(bytes_.size());
    for (size_t left = count_;;) {
        runs.push_back(run);
        if (run.start <= offset || --left == 0) break;
        uint64_t delta;
        detail::getVarint(data + record_at, delta);
        const size_t before_at = recordBefore(record_at);
        Run before{0, 0, 0};
        decode(data + before_at, before);
        before.start = run.start - delta;
        run = before;
        record_at = before_at;
    }
    std::reverse(runs.begin(), runs.end());
    return runs;
}

void RunList::clear() {
    bytes_.clear();
    count_ = 0;
    last_ = Run{0, 0, 0};
    any_codepage_ = false;
}

Picture PictureList::operator[](size_t index) const {
    const uint8_t* p = bytes_.data() + places_[index / kEvery];
    uint64_t properties, data;
    for (size_t skip = index % kEvery;; --skip) {
        p = detail::getVarint(p, properties);
        p += properties;
        p = detail::getVarint(p, data);
        if (skip == 0) break;
        p += data;
    }
    const char* bytes = reinterpret_cast<const char*>(p);
    return Picture{std::string_view(bytes - properties - detail::varintLength(data) , properties),
                   std::string_view(bytes, data)};
}

void PictureList::push_back(std::string_view properties, std::string_view data) {
    open();
    appendData(data);
    close(properties);
}

void PictureList::clear() {
    bytes_.clear();
    places_.clear();
    count_ = 0;
    open_at_ = kNotOpen;
}

uint32_t PictureList::open() {
    open_at_ = bytes_.size();
    return uint32_t(count_);
}

void PictureList::appendData(std::string_view bytes) {
    uint8_t* p = bytes_.room(bytes.size());
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    bytes_.setSize(bytes_.size() + bytes.size());
}

void PictureList::close(std::string_view properties) {
    // The data is already in place: move it up to make room for the lengths and control words.
    const size_t data = bytes_.size() - open_at_;
    uint8_t head[2 * detail::kMaxVarint64];
    const size_t head_length = size_t(detail::putVarint(head, properties.size()) - head);
    uint8_t tail[detail::kMaxVarint64];
    const size_t tail_length = size_t(detail::putVarint(tail, data) - tail);
    const size_t prefix = head_length + properties.size() + tail_length;
    bytes_.room(prefix);
    uint8_t* at = bytes_.data() + open_at_;
    std::memmove(at + prefix, at, data);
    std::memcpy(at, head, head_length);
    if (!properties.empty()) std::memcpy(at + head_length, properties.data(), properties.size());
    std::memcpy(at + head_length + properties.size(), tail, tail_length);
    bytes_.setSize(bytes_.size() + prefix);
    if (count_ % kEvery == 0) places_.push_back(open_at_);
    ++count_;
    open_at_ = kNotOpen;
}

void PictureList::discard() {
    if (open_at_ == kNotOpen) return;
    bytes_.setSize(open_at_);
    open_at_ = kNotOpen;
}

Document::Document() { clear(); }

void Document::clear() {
    text.clear();
    runs.clear();
    marks.clear();
    char_formats.clear();
    para_formats.clear();
    fonts.clear();
    rows.clear();
    pictures.clear();
    list_table.clear();
    list_override_table.clear();
    info.clear();
    old_numberings.clear();
    frames.clear();
    number_formats.clear();
    stories.clear();
    note_numbering = NoteNumbering{};
    char_index_.clear();
    para_index_.clear();
    font_index_.clear();
    formatted = false;
    final_para_format = internParaFormat(ParaFormat{});
}

uint32_t Document::internCharFormat(const CharFormat& format) {
    return intern(char_formats, char_index_, format);
}

uint32_t Document::internParaFormat(const ParaFormat& format) {
    return intern(para_formats, para_index_, format);
}

uint32_t Document::internFont(const Font& font) { return intern(fonts, font_index_, font); }

uint32_t Document::findCharFormat(const CharFormat& format) const {
    return find(char_formats, char_index_, format);
}

uint32_t Document::findParaFormat(const ParaFormat& format) const {
    return find(para_formats, para_index_, format);
}

void Document::appendInNewRun(std::string_view bytes, uint32_t format, int32_t codepage) {
    if (bytes.empty()) return;
    if (runs.empty() || runs.back().format != format || runs.back().codepage != codepage) {
        if (!runs.empty() && runs.back().start == text.size()) {
            runs.pop_back();  // the previous run got no text
            if (!runs.empty() && runs.back().format == format && runs.back().codepage == codepage) {
                text.append(bytes);
                return;
            }
        }
        runs.push_back(Run{text.size(), format, codepage});
    }
    text.append(bytes);
}

void Document::appendToCodePageRun(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        size_t ascii = i;
        while (ascii < utf8.size() && uint8_t(utf8[ascii]) < 0x80) ++ascii;
        text.append(utf8.substr(i, ascii - i));
        if (ascii == utf8.size()) break;
        const char* p = utf8.data() + ascii;
        decodeUtf8(p, utf8.data() + utf8.size());
        text.push_back(kUtf8InCodePage);
        text.append(utf8.data() + ascii, size_t(p - (utf8.data() + ascii)));
        i = size_t(p - utf8.data());
    }
}

std::string Document::utf8Text(uint64_t begin, uint64_t end) const {
    end = std::min<uint64_t>(end, text.size());
    if (begin >= end) return {};
    const std::string_view all = std::string_view(text).substr(begin, end - begin);
    // ASCII is the same in every run.
    if (!runs.anyCodePage() ||
        std::none_of(all.begin(), all.end(), [](char c) { return uint8_t(c) >= 0x80; }))
        return std::string(all);
    std::string out;
    const std::vector<Run> tail = runs.from(begin);
    for (size_t i = 0; i < tail.size() && begin < end; ++i) {
        const uint64_t stop = i + 1 < tail.size() ? std::min(tail[i + 1].start, end) : end;
        if (stop <= begin) continue;
        const std::string_view bytes = std::string_view(text).substr(begin, stop - begin);
        if (tail[i].codepage == 0) {
            out.append(bytes);
        } else {
            const CodePage& page = CodePage::get(tail[i].codepage);
            const char* p = bytes.data();
            while (p < bytes.data() + bytes.size())
                appendUtf8(out, nextInCodePage(page, p, bytes.data() + bytes.size()));
        }
        begin = stop;
    }
    if (begin < end) out.append(std::string_view(text).substr(begin, end - begin));
    return out;
}

CharFormat Document::defaultCharFormat(Document& document) {
    CharFormat format;
    format.font = document.internFont(defaultFont());
    format.half_points = 16;
    return format;
}

}  // namespace scribolt
