// Parsed form of a record-notation layout (private to the layout engine and its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "niv/layout.hpp"

namespace niv {

// One item of a parsed layout. Items are stored in a flat list in the order of the text;
// a group item is followed directly by its children, and `end` is the index one past its
// last child.
struct LayoutItem {
    enum class Kind : std::uint8_t {
        Literal,   // text: written as it stands, `repeat` times
        A,         // w = width, or -1 for the value's own length
        I,         // w = width, d = minimum number of digits
        F,         // w.d
        E,         // w.d
        G,         // w.d
        Scale,     // w = k of kP
        Tab,       // w = column (from 1)
        TabLeft,   // w = columns to move left
        TabRight,  // w = columns to move right
        Skip,      // w = columns to skip (nX)
        Slash,     // `repeat` line ends
        Group,     // `repeat` times the children [index+1, end)
    };
    Kind kind = Kind::Literal;
    std::int32_t repeat = 1;
    std::int32_t w = 0;
    std::int32_t d = 0;
    std::uint32_t end = 0;
    std::string text;

    bool is_data() const {
        return kind == Kind::A || kind == Kind::I || kind == Kind::F || kind == Kind::E ||
               kind == Kind::G;
    }
    // A literal handed over `times` times at once (a group that holds only it, as in
    // 128("-")): the copies of its text written, and the columns they take.
    std::size_t copies(int times) const {
        return static_cast<std::size_t>(repeat) * static_cast<std::size_t>(times);
    }
    std::size_t columns(int times) const { return text.size() * copies(times); }
};

// The letters of the data items of a layout text in the order a first pass visits them, with
// repeats expanded ("IAAAAIIII..."), at most `max` letters. Used by tests to build variables.
std::string layout_data_letters(std::string_view text, std::size_t max);

}  // namespace niv
