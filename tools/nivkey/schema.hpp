// Keyword schemas: for every program that reads a keyword file, its blocks and keywords as data,
// with each value's type, unit, default, admissible range and usual range, and a one-line
// meaning. The checker (check.hpp) and the reference pages (docs.hpp) are both driven by them.
//
// A schema is a list of Keyword entries in the order the pages list them. A block keyword has
// kind Block; its sub-keywords name it in `block`. A value outside `admissible` is an error (the
// program refuses it or the physics has no meaning for it); a value inside it but outside
// `usual` is possible but unusual and gives a warning. A new program's schema is one more
// function like korval_schema() (schema_<program>.cpp) and a line in schemas().
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace niv::keyschema {

enum class Type : std::uint8_t {
    Real,
    Integer,
    Text,  // one value of up to 12 characters
    Line,  // a text of any length, split by the translator into 12-character values
};

// An interval of numbers; open ends exclude the bound.
struct Range {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    bool lo_open = false;
    bool hi_open = false;

    bool contains(double v) const {
        if (std::isnan(v)) return false;
        return (lo_open ? v > lo : v >= lo) && (hi_open ? v < hi : v <= hi);
    }
    bool bounded() const { return std::isfinite(lo) || std::isfinite(hi); }
    // "> 0", ">= -273.15", "0 to 100", "< 1E+07" (unit appended by the caller).
    std::string text() const;
};

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr Range kAny{};
inline constexpr Range kPositive{0.0, kInf, true, false};
inline constexpr Range kNonNegative{0.0, kInf, false, false};
inline constexpr Range kFraction{0.0, 1.0, false, false};
inline constexpr Range kAboveAbsoluteZero{-273.15, kInf, true, false};  // degC
constexpr Range between(double lo, double hi) { return {lo, hi, false, false}; }
constexpr Range at_most(double hi) { return {-kInf, hi, false, false}; }
constexpr Range at_least(double lo) { return {lo, kInf, false, false}; }

struct Value {
    std::string_view name;           // what the position holds ("rate", "xmin")
    Type type = Type::Real;
    std::string_view unit;           // "" for none
    std::string_view fallback;       // the default as written in the pages ("500", "blank", "none")
    Range admissible = kAny;         // outside: error
    Range usual = kAny;              // outside (but admissible): warning
    std::string_view choices;        // codes admitted, blank-separated ("1 2 3", "A B C D E F"); texts
                                     // are compared on their first character, case-sensitively
    int width = 12;                  // Line: characters the program keeps
};

enum class Kind : std::uint8_t {
    Plain,  // a keyword with values (top level or inside a block)
    Block,  // opens a block of sub-keywords, closed by ENDLEV or by any keyword not of the block
    End,    // ends the input (LAST)
};

struct Keyword {
    std::string_view name;
    Kind kind = Kind::Plain;
    std::string_view block;          // the block it belongs to; "" = top level
    std::string_view meaning;        // one line
    std::vector<Value> values;       // by position in a row
    int rows = 1;                    // rows one record may hold (tables, point lists)
    int required = 0;                // leading values every row must give
    bool needed = false;             // the input is refused without this keyword
    bool ordered_range = false;      // values (min, max, step): min <= max and step > 0
    std::string_view example;        // a line of keyword text
    std::string_view note;           // further remarks for the reference page
    std::string_view stored_as = {}; // the program keeps the value under this keyword too
    int most = 0;                    // Block: blocks of this kind the program keeps; table or point
                                     // list: rows in all records together; 0 = no limit
};

// The numbers of a keyword text as the program will hold them, for the checks between keywords:
// per keyword name, every row given (a later keyword of the same name adds its rows) and the line
// of its last appearance. A value not given, or a text, is NaN.
struct Given {
    struct Entry {
        std::vector<std::vector<double>> rows;
        int line = 0;
    };
    std::vector<std::pair<std::string, Entry>> entries;

    const Entry* find(std::string_view name) const;
    // The last given first-row value at `index` (0-based) of the keyword, or `fallback`.
    double number(std::string_view name, double fallback, std::size_t index = 0) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    int line(std::string_view name) const;
};

// A check between keywords: `problem` returns "" or what is wrong; the finding is placed on the
// line of keyword `at` (or of the last line when it is not given).
struct Rule {
    std::string_view at;
    bool error = true;
    std::string_view text;  // the rule as the reference page states it
    std::string (*problem)(const Given&);
};

struct Schema {
    std::string_view program;        // "korval"
    std::string_view file_ext;       // parsed keyword file: "KVU"
    std::string_view purpose;        // one paragraph for the reference page
    std::vector<Keyword> keywords;
    std::vector<Rule> rules;
};

const Schema& korval_schema();
const Schema& lobard_schema();
const Schema& vistor_schema();

// Every schema, in the order of the reference pages.
std::span<const Schema* const> schemas();
// The schema of a program (vistorhf reads the keywords of vistor); nullptr when it has none.
const Schema* find_schema(std::string_view program);

// The entries named `name` (a keyword may exist at top level and in a block).
std::vector<const Keyword*> lookup(const Schema& s, std::string_view name);

}  // namespace niv::keyschema
