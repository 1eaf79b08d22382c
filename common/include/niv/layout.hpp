// Record notation: Fortran-style layouts such as (1X, 5(1X, G10.4)) or
// (" KVMAIN " T49 "KORVAL PROGRAM ( VERSION " A8 " )" T120 "PAGE" I6).
//
// A layout text is parsed once into a list of items; rendering walks the items with a value
// cursor and a column cursor, reading walks them over one input line. Every layout in the
// programs is written as the layout text itself, so it can be compared with the file-format
// documentation at a glance.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace niv {

// One value to render: a 4-byte integer, a 4-byte real, an 8-byte real or a text.
// 4-byte reals are rendered from their float value, 8-byte reals from their double value.
class Arg {
public:
    enum class Kind : std::uint8_t { Int, Float, Double, Text };
    template <std::integral T>
    Arg(T v) : kind_(Kind::Int), i_(static_cast<std::int32_t>(v)) {}
    Arg(float v) : kind_(Kind::Float), f_(v) {}
    Arg(double v) : kind_(Kind::Double), d_(v) {}
    Arg(std::string_view v) : kind_(Kind::Text), s_(v) {}
    Arg(const char* v) : kind_(Kind::Text), s_(v) {}
    Arg(const std::string& v) : kind_(Kind::Text), s_(v) {}

    Kind kind() const { return kind_; }
    std::int32_t as_int() const { return i_; }
    float as_float() const { return f_; }
    double as_double() const { return d_; }
    std::string_view as_text() const { return s_; }

private:
    Kind kind_;
    union {
        std::int32_t i_;
        float f_;
        double d_;
    };
    std::string_view s_;
};

// One variable to read into. A text variable has the length of the string it refers to
// (size it before the read, as a Fortran CHARACTER*n variable has its length n).
class In {
public:
    enum class Kind : std::uint8_t { Int, Float, Double, Text };
    In(std::int32_t& v) : kind_(Kind::Int), p_(&v) {}
    In(float& v) : kind_(Kind::Float), p_(&v) {}
    In(double& v) : kind_(Kind::Double), p_(&v) {}
    In(std::string& v) : kind_(Kind::Text), p_(&v) {}

    Kind kind() const { return kind_; }
    std::int32_t& as_int() const { return *static_cast<std::int32_t*>(p_); }
    float& as_float() const { return *static_cast<float*>(p_); }
    double& as_double() const { return *static_cast<double*>(p_); }
    std::string& as_text() const { return *static_cast<std::string*>(p_); }

private:
    Kind kind_;
    void* p_;
};

// Result of reading one line with a layout.
//   Ok        every variable was read
//   NonFinite every field decoded, but a real field gave an infinity or NaN (for example a
//             value too large for 4 bytes); the value is stored as Fortran would store it, and
//             the program readers treat this as a decoding error
//   Error     a field could not be decoded (letters, two decimal points, integer overflow);
//             variables after the failing field are unchanged
enum class ReadStatus : std::uint8_t { Ok, NonFinite, Error };

struct LayoutItem;  // one parsed item (defined in the implementation)

// How a parsed layout is used. A kept layout writes and reads many lines: it works out the
// columns of its fields and literals once, when it is parsed. A layout for a single line skips
// that work and walks its items for the line, which writes and reads the same.
enum class LayoutUse : std::uint8_t { Kept, Once };

// A parsed layout. Parse once (for example as a function-local static) and reuse.
class Layout {
public:
    // Throws std::invalid_argument on a malformed layout.
    explicit Layout(std::string_view text, LayoutUse use = LayoutUse::Kept);
    ~Layout();
    Layout(Layout&&) noexcept;
    Layout& operator=(Layout&&) noexcept;

    const std::string& text() const { return text_; }

    // Render the values; every line of the result ends with '\n'. A real item also takes an
    // integer value; any other mismatch of value and item, or values left over for a layout
    // with no data item to take them, throws std::invalid_argument (a programming error).
    std::string render(std::span<const Arg> args) const;
    void render_to(std::string& out, std::span<const Arg> args) const;

    // Read one line (shorter lines read as blank-filled) into the variables, in order.
    // A read consumes one line: variables left over at the end of the layout, or met after a
    // '/', give Error (the variables before them are read). A literal skips its width; a
    // scale factor does not change what is read; a trailing carriage return is ignored. A
    // variable of the wrong kind for its item throws std::invalid_argument.
    ReadStatus read(std::string_view line, std::span<const In> vars) const;

private:
    void plan_line();
    void render_walked(std::string& out, std::span<const Arg> args) const;

    std::string text_;
    std::vector<LayoutItem> items_;
    // Reading: the data items in the order a read meets them, each with the column where its
    // field starts, when the layout alone fixes every column (no '/', no A item that takes the
    // variable's length, not too many fields); empty otherwise, and the items are walked.
    struct ReadSlot {
        std::uint32_t item;
        std::uint32_t column;
    };
    std::vector<ReadSlot> read_slots_;
    // Rendering: what a first pass over the items does (literals, scale factors, line ends,
    // data items), in order, each with the column where it starts, when the layout alone
    // fixes every column (no A item that takes the value's length, not too many items);
    // empty otherwise, and the items are walked. Saves the walk through groups and tabs on
    // every line written.
    struct RenderStep {
        std::uint32_t item;
        std::uint32_t column;
        std::int32_t times;  // of a literal: the repeat count of its group
        std::uint8_t op;
    };
    std::vector<RenderStep> render_steps_;
    // Rendering a line of F items, skips and literals that do not overlap (a report row): the
    // line with its blanks and literals and its line end, and the F fields, written into a copy
    // of it when the values fill the F items exactly once. Empty for other layouts.
    struct LineField {
        std::uint32_t column;
        std::int32_t w;
        std::int32_t d;
        void (*write)(char* dst, int w, int d, double v);
    };
    std::string line_text_;
    std::vector<LineField> line_fields_;
};

// Look up (parse on first use) the layout for a text. The cache is per thread.
const Layout& layout(std::string_view text);

// Render values with a layout text: format("(1X A I5)", name, count).
inline std::string format(std::string_view text, std::initializer_list<Arg> args) {
    return layout(text).render(std::span<const Arg>(args.begin(), args.size()));
}
template <class... A>
std::string format(std::string_view text, const A&... args) {
    const Arg a[] = {Arg(args)..., Arg(0)};  // trailing sentinel keeps the array non-empty
    return layout(text).render(std::span<const Arg>(a, sizeof...(A)));
}

// Render values with a layout parsed for this line alone. format() keeps every layout it
// parses for the rest of the run, found again by a hashed look-up of its text: that pays for
// the lines written again and again, but a line written once per run needs neither the look-up
// nor the memory kept (every kept layout holds heap pages the process touches only for it), nor
// the columns a kept layout works out for the lines it will write.
template <class... A>
std::string format_once(std::string_view text, const A&... args) {
    const Arg a[] = {Arg(args)..., Arg(0)};  // trailing sentinel keeps the array non-empty
    return Layout(text, LayoutUse::Once).render(std::span<const Arg>(a, sizeof...(A)));
}

// Read one line with a layout text.
template <class... V>
ReadStatus read_line(std::string_view text, std::string_view line, V&... vars) {
    const In v[] = {In(vars)...};
    return layout(text).read(line, std::span<const In>(v, sizeof...(V)));
}

// Free-format (list-directed) read of one real from one record.
//   Value     a value was read into the variable
//   NonFinite a value was read but it is an infinity or NaN ("Inf", "NaN", 1e39); it is
//             stored, and the program readers treat it as a decoding error
//   Keep      the record holds a null value (",", "2*", "/" first): the variable keeps its value
//   Eof       the record holds no value at all (empty or blank): a reader goes on to the next
//   Error     the record cannot be read as a real
enum class FreeStatus : std::uint8_t { Value, NonFinite, Keep, Eof, Error };
FreeStatus read_free(std::string_view line, float& v);
FreeStatus read_free(std::string_view line, double& v);
FreeStatus read_free(std::string_view line, std::int32_t& v);

}  // namespace niv
