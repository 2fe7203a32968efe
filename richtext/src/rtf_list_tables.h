// List numbering: the numbers and bullets that a document's list table gives its paragraphs.
//
// A paragraph in a list names an override (\lsN) and a level (\ilvlN); the override names a list
// of the list table, whose level says how the number looks (\levelnfc, \leveltext) and where
// counting starts. Word processors number from these definitions and ignore \listtext, which is
// only a copy for readers that know no lists; so when the definitions are there, they decide.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scribolt/codepage.h"
#include "number_speller.h"
#include "scribolt/document.h"

namespace scribolt::detail {

// A list item's number in parts: the text before it, the number in a style, and the text after
// it. The parts stay the same from item to item of a list, where the whole text would not.
struct NumberParts {
    std::string before, after;  // UTF-8
    int32_t style = 0;
    int64_t value = 0;
    bool numbered = false;  // false: nothing between before and after

    std::string text() const;
    bool empty() const;  // text() would be empty
};

// Paragraph numbering of the older kind: a paragraph's own {\*\pn ...} group.
struct OldStyleNumbering {
    enum Kind : uint8_t { bullet, numbered, none } kind = none;
    int32_t level = 0;  // \pnlvlN; 0 for \pnlvlbody and bullets
    int32_t style = 0;  // as \levelnfc counts them
    int32_t start = 1;
    std::string before, after;  // \pntxtb, \pntxta

    // The number for the paragraph numbered `n`, with a tab after it.
    NumberParts parts(int64_t n) const;

    friend bool operator==(const OldStyleNumbering&, const OldStyleNumbering&) = default;
};

// Reads the content of a {\*\pn ...} group (the group itself, braces included).
OldStyleNumbering parseOldStyleNumbering(std::string_view group,
                                         const std::function<const CodePage&(int32_t)>& codepage);

class ListNumbering {
public:
    // The code page that decodes \'hh in a level's text, for the font the level names (-1: none).
    using FontCodePage = std::function<const CodePage&(int32_t font)>;

    // Reads the list table and the override table, each a whole group as the document gives it.
    void load(std::string_view list_table, std::string_view override_table,
              const FontCodePage& codepage);

    bool knows(int32_t override_number) const { return overrides_.count(override_number) != 0; }

    // The number of the next paragraph in override `ls` at `level`, with what follows it (a
    // tab, a space or nothing), and counts the paragraph. Empty for an unknown override.
    NumberParts next(int32_t ls, int32_t level);

private:
    struct TableReader;
    static constexpr int kLevels = 9;

    struct Level {
        int32_t style = 0;  // \levelnfc
        int32_t start = 1;
        int32_t follow = 0;  // 0 tab, 1 space, 2 nothing
        bool legal = false;  // \levellegal: the other levels' numbers in arabic
        bool no_restart = false;
        // The level text: characters, and placeholders (kPlaceholder + level) for numbers.
        std::u32string text;
    };
    struct List {
        std::vector<Level> levels;
    };
    struct Override {
        int32_t list_id = 0;
        bool own_counters = false;  // restarts its numbering: counts apart from its list
        int32_t start[kLevels] = {};
        bool has_start[kLevels] = {};
        std::vector<std::pair<int, Level>> formats;  // levels the override redefines
    };
    struct Counters {
        int64_t value[kLevels] = {};
        bool started[kLevels] = {};
    };

    static constexpr char32_t kPlaceholder = 0x110000;

    std::unordered_map<int32_t, List> lists_;           // by \listid
    std::unordered_map<int32_t, Override> overrides_;   // by \ls
    std::unordered_map<int64_t, Counters> counters_;    // by list id, or by override
    // What the override of the last call names: each level's definition, where each starts,
    // and the counters it counts with. Map nodes stay put, so the pointers last until load().
    struct Resolved {
        int32_t ls = 0;
        const Level* levels[kLevels] = {};
        int64_t starts[kLevels] = {};
        Counters* counters = nullptr;  // null: nothing resolved
    };
    Resolved resolved_;
};

}  // namespace scribolt::detail
