// Record-notation engine: parsing of layout texts, rendering of values to text lines,
// fixed-field reading of one line and free-format reading of one value.
//
// Numbers are rounded from their exact binary value with ties to the even digit; the digit
// strings come from std::to_chars with an explicit precision, which is exact. 4-byte reals are
// widened to double before conversion, which is exact and so does not change any digit.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "layout_item.hpp"
#include "niv/layout.hpp"

namespace niv {

namespace {

using Kind = LayoutItem::Kind;

// Widths and columns beyond this are refused when a layout is parsed; it bounds every
// field buffer below (the longest fixed-point text of a double has 309 digits before the
// point).
constexpr int kMaxWidth = 999;
constexpr int kMaxRepeat = 100000;
constexpr std::size_t kNumBuf = 1400;

using U128 = unsigned __int128;  // exact products and quotients of the number conversions

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ---------------------------------------------------------------------------------------
// Parsing

class Parser {
public:
    Parser(std::string_view text, std::vector<LayoutItem>& out) : t_(text), out_(out) {}

    void parse() {
        // Room for an item per 16 characters, about what most texts need (a denser one grows
        // the list): a layout stays for the whole run, and unused room would only spread the
        // heap over more pages, each a page fault when first touched.
        out_.reserve(t_.size() / 16 + 4);
        skip_blanks();
        if (i_ >= t_.size() || t_[i_] != '(') fail("a layout starts with '('");
        ++i_;
        parse_list();
        skip_blanks();
        if (i_ != t_.size()) fail("text after the closing ')'");
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw std::invalid_argument("malformed layout " + std::string(t_) + ": " + what +
                                    " (at character " + std::to_string(i_ + 1) + ")");
    }

    void skip_blanks() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    }

    int number() {
        if (i_ >= t_.size() || !is_digit(t_[i_])) fail("a number is expected");
        long v = 0;
        while (i_ < t_.size() && is_digit(t_[i_])) {
            v = v * 10 + (t_[i_] - '0');
            if (v > kMaxRepeat) fail("number too large");
            ++i_;
        }
        return static_cast<int>(v);
    }

    int width() {
        const int w = number();
        if (w < 1 || w > kMaxWidth) fail("width out of range");
        return w;
    }

    // Items up to and including the ')' that closes the current list.
    void parse_list() {
        bool first = true;
        bool comma = false;
        for (;;) {
            skip_blanks();
            if (i_ >= t_.size()) fail("missing ')'");
            const char c = t_[i_];
            if (c == ')') {
                if (comma) fail("',' before ')'");
                ++i_;
                return;
            }
            if (c == ',') {
                if (first || comma) fail("empty item between commas");
                comma = true;
                ++i_;
                continue;
            }
            parse_item();
            first = false;
            comma = false;
        }
    }

    void parse_item() {
        int count = 0;
        bool has_count = false;
        bool sign = false;
        bool negative = false;
        if (t_[i_] == '-' || t_[i_] == '+') {
            sign = true;
            negative = t_[i_] == '-';
            ++i_;
            if (i_ >= t_.size() || !is_digit(t_[i_])) fail("a sign must precede a scale factor");
        }
        if (is_digit(t_[i_])) {
            has_count = true;
            count = number();
        }
        if (i_ >= t_.size()) fail("missing ')'");
        const char c = upper(t_[i_]);
        if (sign && c != 'P') fail("a sign must precede a scale factor");
        if (has_count && count == 0 && c != 'P') fail("a repeat count must be positive");
        const int rep = has_count ? count : 1;

        LayoutItem it;
        switch (c) {
            case 'P':
                if (!has_count) fail("a scale factor needs its number (1P)");
                ++i_;
                it.kind = Kind::Scale;
                it.w = negative ? -count : count;
                out_.push_back(std::move(it));
                return;
            case 'X':
                ++i_;
                it.kind = Kind::Skip;
                it.w = rep;
                out_.push_back(std::move(it));
                return;
            case '/':
                ++i_;
                it.kind = Kind::Slash;
                it.repeat = rep;
                out_.push_back(std::move(it));
                return;
            case '(': {
                ++i_;
                const std::size_t at = out_.size();
                it.kind = Kind::Group;
                it.repeat = rep;
                out_.push_back(std::move(it));
                parse_list();
                if (out_.size() == at + 1) fail("empty group");
                out_[at].end = static_cast<std::uint32_t>(out_.size());
                return;
            }
            case '"':
            case '\'': {
                const char q = t_[i_++];
                it.kind = Kind::Literal;
                it.repeat = rep;
                for (;;) {
                    // The run up to the next quote in one piece (most literals have no
                    // doubled quote and are one run).
                    const std::size_t close = t_.find(q, i_);
                    if (close == std::string_view::npos) {
                        i_ = t_.size();
                        fail("unterminated literal");
                    }
                    it.text.append(t_.data() + i_, close - i_);
                    i_ = close + 1;
                    if (i_ < t_.size() && t_[i_] == q) {  // a doubled quote stands for one
                        it.text.push_back(q);
                        ++i_;
                        continue;
                    }
                    break;
                }
                out_.push_back(std::move(it));
                return;
            }
            case 'A':
                ++i_;
                it.kind = Kind::A;
                it.repeat = rep;
                it.w = (i_ < t_.size() && is_digit(t_[i_])) ? width() : -1;
                out_.push_back(std::move(it));
                return;
            case 'I':
                ++i_;
                it.kind = Kind::I;
                it.repeat = rep;
                it.w = width();
                it.d = 1;
                if (i_ < t_.size() && t_[i_] == '.') {
                    ++i_;
                    it.d = number();
                    if (it.d > it.w) fail("Iw.m needs m <= w");
                }
                out_.push_back(std::move(it));
                return;
            case 'F':
            case 'E':
            case 'G':
                ++i_;
                it.kind = c == 'F' ? Kind::F : (c == 'E' ? Kind::E : Kind::G);
                it.repeat = rep;
                it.w = width();
                if (i_ >= t_.size() || t_[i_] != '.') fail("Fw.d, Ew.d and Gw.d need their .d");
                ++i_;
                it.d = number();
                if (it.d > kMaxWidth) fail("decimals out of range");
                out_.push_back(std::move(it));
                return;
            case 'T':
                if (has_count) fail("a tab takes no repeat count");
                ++i_;
                it.kind = Kind::Tab;
                if (i_ < t_.size() && (upper(t_[i_]) == 'L' || upper(t_[i_]) == 'R')) {
                    it.kind = upper(t_[i_]) == 'L' ? Kind::TabLeft : Kind::TabRight;
                    ++i_;
                }
                it.w = width();
                out_.push_back(std::move(it));
                return;
            default:
                fail("unknown item");
        }
    }

    std::string_view t_;
    std::vector<LayoutItem>& out_;
    std::size_t i_ = 0;
};

// Index of the item where the layout restarts when values remain at its end: the last
// top-level group (with its repeat count), or the beginning.
std::size_t reversion_point(const std::vector<LayoutItem>& items) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < items.size();) {
        if (items[i].kind == Kind::Group) {
            at = i;
            i = items[i].end;
        } else {
            ++i;
        }
    }
    return at;
}

bool has_data(const std::vector<LayoutItem>& items, std::size_t from) {
    for (std::size_t i = from; i < items.size(); ++i)
        if (items[i].is_data()) return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// Number fields. Each writes exactly w characters to dst (w <= kMaxWidth).

void stars(char* dst, int w) { std::memset(dst, '*', static_cast<std::size_t>(w)); }

// Right-justify n characters of src in a field of w (n <= w).
void right(char* dst, int w, const char* src, int n) {
    std::memset(dst, ' ', static_cast<std::size_t>(w - n));
    std::memcpy(dst + (w - n), src, static_cast<std::size_t>(n));
}

void int_field(char* dst, int w, int m, std::int32_t v) {
    const bool neg = v < 0;
    std::uint32_t a = neg ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    char dig[12];
    int n = 0;
    while (a != 0) {
        dig[n++] = static_cast<char>('0' + a % 10);
        a /= 10;
    }
    const int digits = std::max(n, m);  // Iw.0 of zero writes no digit at all
    if (digits + (neg ? 1 : 0) > w) return stars(dst, w);
    int p = w - digits - (neg ? 1 : 0);
    std::memset(dst, ' ', static_cast<std::size_t>(p));
    if (neg) dst[p++] = '-';
    for (int k = n; k < digits; ++k) dst[p++] = '0';
    while (n > 0) dst[p++] = dig[--n];
}

// Infinity and NaN, as a Fortran runtime writes them.
void nonfinite_field(char* dst, int w, double v) {
    if (std::isnan(v)) {
        if (w < 3) return stars(dst, w);
        return right(dst, w, "NaN", 3);
    }
    if (v < 0) {
        if (w >= 9) return right(dst, w, "-Infinity", 9);
        if (w >= 4) return right(dst, w, "-Inf", 4);
        return stars(dst, w);
    }
    if (w >= 8) return right(dst, w, "Infinity", 8);
    if (w >= 3) return right(dst, w, "Inf", 3);
    stars(dst, w);
}

// Fw.d: d decimals, "-" before negative values (also when they round to zero); the "0"
// before the point of a value below 1 only when the field has room for it.
// The fixed-point digits of a (finite, >= 0) with d decimals, as std::to_chars writes them (the
// exact binary value rounded with ties to the even digit), computed in integers: a = m 2^e
// exactly, so a 10^d = m 10^d 2^e, whose rounding to an integer q gives the digits. Covers
// the values of report and data columns (q below 2^64, d up to 19) at a fraction of the cost
// of the general conversion; false (nothing stored) for anything else.
constexpr auto kPow10U64 = [] {  // 10**k, k <= 19
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
    return p;
}();

[[gnu::always_inline]] inline bool fixed_scaled(double a, int d, std::uint64_t& out) {
    if (d < 0 || d > 19) return false;
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const auto field = static_cast<int>(bits >> 52);
    const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = field == 0 ? frac : (frac | (std::uint64_t{1} << 52));
    const int e = field == 0 ? -1074 : field - 1075;
    const std::uint64_t p10 = kPow10U64[static_cast<std::size_t>(d)];
    const U128 scaled = static_cast<U128>(m) * p10;  // below 2^117
    if (e < 0 && e > -64 && (scaled >> 64) == 0) {
        // The usual report value: the product and the rounding below in 64 bits, as below.
        const auto lo = static_cast<std::uint64_t>(scaled);
        const int shift = -e;
        std::uint64_t q64 = lo >> shift;
        const std::uint64_t rest = lo - (q64 << shift);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (q64 & 1) != 0)) ++q64;
        out = q64;
        return true;
    }
    U128 q = 0;
    if (e >= 0) {
        if (e > 11) return false;  // beyond 2^64 anyway
        q = scaled << e;
    } else if (-e >= 120) {
        q = 0;  // below half a unit of the last digit: rounds to 0
    } else {
        const int shift = -e;
        q = scaled >> shift;
        const U128 rest = scaled - (q << shift);
        const U128 half = U128{1} << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }
    if (q >> 64 != 0) return false;
    out = static_cast<std::uint64_t>(q);
    return true;
}

// q (a value times 10**d) split at the point: q / 10**d and the d decimals q % 10**d. For the
// usual counts of decimals the divisor is a constant, so the quotient is a multiplication
// rather than a division instruction (the slowest step of a field otherwise).
template <int D>
void split_at(std::uint64_t q, std::uint64_t& whole, std::uint64_t& part) {
    constexpr std::uint64_t p10 = kPow10U64[D];
    whole = q / p10;
    part = q % p10;
}

[[gnu::always_inline]] inline void split_decimals(std::uint64_t q, int d, std::uint64_t& whole, std::uint64_t& part) {
    switch (d) {
        case 0: whole = q; part = 0; return;
        case 1: return split_at<1>(q, whole, part);
        case 2: return split_at<2>(q, whole, part);
        case 3: return split_at<3>(q, whole, part);
        case 4: return split_at<4>(q, whole, part);
        case 5: return split_at<5>(q, whole, part);
        case 6: return split_at<6>(q, whole, part);
        default: {
            const std::uint64_t p10 = kPow10U64[static_cast<std::size_t>(d)];
            whole = q / p10;
            part = q % p10;
        }
    }
}

// n blanks at dst. The few blanks before a number are written by two overlapping stores of
// fixed size, not by a call of memset.
inline void blanks(char* dst, std::size_t n) {
    constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (n >= 8) {
        if (n > 16) return static_cast<void>(std::memset(dst, ' ', n));
        std::memcpy(dst, kBlanks, 8);
        std::memcpy(dst + n - 8, kBlanks, 8);
    } else if (n >= 4) {
        std::memcpy(dst, kBlanks, 4);
        std::memcpy(dst + n - 4, kBlanks, 4);
    } else if (n >= 2) {
        std::memcpy(dst, kBlanks, 2);
        std::memcpy(dst + n - 2, kBlanks, 2);
    } else if (n == 1) {
        *dst = ' ';
    }
}

// "00" to "99": the digits of a field written two at a time.
constexpr auto kTwoDigits = [] {
    std::array<char, 200> t{};
    for (std::size_t k = 0; k < 100; ++k) {
        t[2 * k] = static_cast<char>('0' + k / 10);
        t[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
    return t;
}();

void f_field_general(char* dst, int w, int d, bool neg, double a);

// The count of decimals of an F field, known when the field is compiled for it (the usual
// counts: the powers of ten and digit loops then fixed) or given at run time.
template <int D>
struct FixedDecimals {
    static constexpr int of(int) { return D; }
};
struct AnyDecimals {
    static int of(int d) { return d; }
};

template <class Decimals>
void f_field_of(char* dst, int w, int d_given, double v) {
    const int d = Decimals::of(d_given);
    if (!std::isfinite(v)) return nonfinite_field(dst, w, v);
    const bool neg = std::signbit(v);
    const double a = std::fabs(v);
    const int sign = neg ? 1 : 0;
    if (std::uint64_t q = 0; fixed_scaled(a, d, q)) {
        // The field written from its right end: decimals, point, the digits before the point
        // (none when a 0 there does not fit), sign, blanks.
        std::uint64_t whole = 0;
        std::uint64_t part = 0;
        split_decimals(q, d, whole, part);
        // The digits before the point fit in the columns left beside sign, point and decimals
        // when whole < 10**room (Fw.0 too: "123."); a 0 there is dropped when those columns
        // are all taken (".500" for "0.500").
        const int room = w - 1 - d - sign;
        bool zero = true;
        if (room < 1 || (room < 20 && whole >= kPow10U64[static_cast<std::size_t>(room)])) {
            if (d > 0 && whole == 0 && room == 0) {
                zero = false;
            } else {
                return stars(dst, w);
            }
        }
        char* p = dst + w;
        int i = 0;
        for (; i + 2 <= d; i += 2) {
            p -= 2;
            std::memcpy(p, &kTwoDigits[2 * (part % 100)], 2);
            part /= 100;
        }
        if (i < d) *--p = static_cast<char>('0' + part % 10);
        *--p = '.';
        if (zero) {
            while (whole >= 100) {
                p -= 2;
                std::memcpy(p, &kTwoDigits[2 * (whole % 100)], 2);
                whole /= 100;
            }
            if (whole >= 10) {
                p -= 2;
                std::memcpy(p, &kTwoDigits[2 * whole], 2);
            } else {
                *--p = static_cast<char>('0' + whole);
            }
        }
        if (neg) *--p = '-';
        blanks(dst, static_cast<std::size_t>(p - dst));
        return;
    }
    f_field_general(dst, w, d, neg, a);
}

// The F field writer for a count of decimals.
using FieldWriter = void (*)(char* dst, int w, int d, double v);
FieldWriter f_field_for(int d) {
    switch (d) {
        case 0: return f_field_of<FixedDecimals<0>>;
        case 1: return f_field_of<FixedDecimals<1>>;
        case 2: return f_field_of<FixedDecimals<2>>;
        case 3: return f_field_of<FixedDecimals<3>>;
        default: return f_field_of<AnyDecimals>;
    }
}

void f_field(char* dst, int w, int d, double v) {
    switch (d) {
        case 0: return f_field_of<FixedDecimals<0>>(dst, w, d, v);
        case 1: return f_field_of<FixedDecimals<1>>(dst, w, d, v);
        case 2: return f_field_of<FixedDecimals<2>>(dst, w, d, v);
        case 3: return f_field_of<FixedDecimals<3>>(dst, w, d, v);
        default: return f_field_of<AnyDecimals>(dst, w, d, v);
    }
}

// Fw.d of the values beyond the integer path of f_field (q of 2^64 or more, d above 19), by the
// general conversion; kept out of line, so that its large buffer does not weigh on every field.
[[gnu::noinline]] void f_field_general(char* dst, int w, int d, bool neg, double a) {
    const int sign = neg ? 1 : 0;
    char buf[kNumBuf];
    int n = static_cast<int>(std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::fixed, d).ptr - buf);
    if (d == 0) buf[n++] = '.';
    const char* s = buf;
    if (n + sign > w) {
        // Drop the zero before the point ("0.500" -> ".500"); Fw.0 keeps its only digit.
        if (d > 0 && buf[0] == '0' && n - 1 + sign <= w) {
            ++s;
            --n;
        } else {
            return stars(dst, w);
        }
    }
    const int pad = w - n - sign;
    std::memset(dst, ' ', static_cast<std::size_t>(pad));
    if (neg) dst[pad] = '-';
    std::memcpy(dst + pad + sign, s, static_cast<std::size_t>(n));
}

// 10**k as a 128-bit integer, k <= 38, from a table.
constexpr auto kPow10U128 = [] {
    std::array<U128, 39> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
    return p;
}();
U128 pow10_128(int k) { return kPow10U128[static_cast<std::size_t>(k)]; }

int bit_length(U128 v) {
    int n = 0;
    while (v != 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

// num / den rounded to the nearest integer, ties to even (den > 0, den < 2**127).
U128 divide_to_nearest(U128 num, U128 den) {
    U128 q = num / den;
    const U128 rest = num - q * den;
    if (2 * rest > den || (2 * rest == den && (q & 1) != 0)) ++q;
    return q;
}

// m 2**e 10**p rounded to the nearest integer, ties to even, computed exactly in 128 bits;
// false when an intermediate would not fit.
bool scaled_to_nearest(std::uint64_t m, int e, int p, U128& n) {
    if (p >= 0) {
        if (p > 22) return false;  // m 10**p must stay below 2**128
        const U128 num = static_cast<U128>(m) * pow10_128(p);
        if (e >= 0) {
            if (bit_length(num) + e > 126) return false;
            n = num << e;
        } else {
            if (-e > 126) return false;
            n = divide_to_nearest(num, U128{1} << -e);
        }
        return true;
    }
    if (-p > 38) return false;
    const U128 den10 = pow10_128(-p);
    if (e >= 0) {
        if (e > 74) return false;
        n = divide_to_nearest(static_cast<U128>(m) << e, den10);
    } else {
        if (bit_length(den10) - e > 126) return false;
        n = divide_to_nearest(m, den10 << -e);
    }
    return true;
}

// The digits of sig_digits() for a finite a > 0 and sig <= 17, computed from the exact value
// a = m 2**e in integers (the general conversion costs several times more); false when the
// value lies beyond the range covered, and nothing is written.
bool exact_sig_digits(double a, int sig, char* digits, int& x) {
    if (!(a > 0.0) || sig < 1 || sig > 17) return false;
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const auto field = static_cast<int>(bits >> 52);
    const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = field == 0 ? frac : (frac | (std::uint64_t{1} << 52));
    const int e = field == 0 ? -1074 : field - 1075;
    const U128 low = pow10_128(sig - 1);
    const U128 high = low * 10;
    // The exponent of the first digit, estimated and then corrected: the rounded mantissa
    // m 2**e 10**(sig-1-x) must lie in [10**(sig-1), 10**sig). The estimate is never above
    // the exponent of a's first digit, so that the correction only moves up, to that
    // exponent, or one further when the rounding carries into a new digit (9.9996 -> 10.00).
    // For a normal a, 2**b <= a < 2**(b+1) with b = field - 1023, and floor(b log10(2)) is
    // exact in integers (78913 / 2**18 for log10(2), checked over the whole range of b).
    if (field != 0) {
        const int b = field - 1023;
        x = b >= 0 ? (b * 78913) >> 18 : -((((-b) * 78913) >> 18) + 1);
    } else {
        x = static_cast<int>(std::floor(std::log10(a))) - 1;
    }
    U128 n = 0;
    for (int pass = 0;; ++pass) {
        if (pass == 4 || !scaled_to_nearest(m, e, sig - 1 - x, n)) return false;
        if (n >= high) {
            ++x;
        } else if (n < low) {
            --x;
        } else {
            break;
        }
    }
    auto v = static_cast<std::uint64_t>(n);
    for (int i = sig - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return true;
}

// Significant digits of |v| rounded to `sig` digits, and the decimal exponent x of the
// first digit (|v| ~ D.DDD x 10**x). Zero gives zeros and x = 0.
int sig_digits(double a, int sig, char* digits) {
    if (int x = 0; exact_sig_digits(a, sig, digits, x)) return x;
    char buf[kNumBuf];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, sig - 1);
    const char* p = buf;
    int n = 0;
    while (p < r.ptr && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    ++p;  // 'e'
    const bool eneg = *p == '-';
    ++p;
    int x = 0;
    for (; p < r.ptr; ++p) x = x * 10 + (*p - '0');
    return eneg ? -x : x;
}

// Ew.d under scale factor k. With k <= 0: "0." then -k zeros and d+k significant digits;
// with 0 < k <= d: k digits before the point and d-k after it (so 1P keeps d significant
// digits). The exponent is "E" with sign and two digits, or sign and three digits beyond 99.
void e_field(char* dst, int w, int d, int k, double v) {
    if (!std::isfinite(v)) return nonfinite_field(dst, w, v);
    const int sig = k > 0 ? d : d + k;
    if (sig < 1 || k > d) return stars(dst, w);
    const bool neg = std::signbit(v);
    const double a = std::fabs(v);
    char digits[kNumBuf];
    const int x = sig_digits(a, sig, digits);
    const int ex = a == 0.0 ? 0 : x + 1 - k;
    const int eabs = ex < 0 ? -ex : ex;
    if (eabs > 999) return stars(dst, w);

    // The field's length: sign, mantissa, and an exponent of four characters ("E+dd" or
    // "+ddd"); the "0" before the point (k <= 0) is dropped when the field is one short.
    int n = (neg ? 1 : 0) + (k <= 0 ? 2 - k + sig : sig + 1) + 4;
    bool zero = k <= 0;
    if (n > w) {
        if (!zero || n - 1 > w) return stars(dst, w);
        zero = false;
        --n;
    }
    // Written straight into the field, from the left after the blanks.
    std::memset(dst, ' ', static_cast<std::size_t>(w - n));
    char* p = dst + (w - n);
    if (neg) *p++ = '-';
    if (k <= 0) {
        if (zero) *p++ = '0';
        *p++ = '.';
        for (int z = 0; z < -k; ++z) *p++ = '0';
        std::memcpy(p, digits, static_cast<std::size_t>(sig));
        p += sig;
    } else {
        std::memcpy(p, digits, static_cast<std::size_t>(k));
        p += k;
        *p++ = '.';
        std::memcpy(p, digits + k, static_cast<std::size_t>(sig - k));
        p += sig - k;
    }
    if (eabs <= 99) {
        *p++ = 'E';
        *p++ = ex < 0 ? '-' : '+';
    } else {
        *p++ = ex < 0 ? '-' : '+';
        *p++ = static_cast<char>('0' + eabs / 100);
    }
    *p++ = static_cast<char>('0' + eabs / 10 % 10);
    *p = static_cast<char>('0' + eabs % 10);
}

// Gw.d: with N the magnitude rounded to d significant digits, 0.1 <= N < 10**d is written
// as F(w-4).(d-k) and four blanks (k digits of N before the point), anything else, zero
// included, as Ew.d. The choice is made on the exact binary value.
void g_field(char* dst, int w, int d, int k, double v) {
    if (!std::isfinite(v)) return nonfinite_field(dst, w, v);
    const double a = std::fabs(v);
    if (a == 0.0 || d < 1) return e_field(dst, w, d, k, v);
    char digits[kNumBuf];
    const int x = sig_digits(a, d, digits);
    if (x < -1 || x > d - 1) return e_field(dst, w, d, k, v);
    const int before = x + 1;  // 0 when N < 1
    if (w <= 4) return stars(dst, w);
    f_field(dst, w - 4, d - before, v);
    if (dst[0] == '*') return stars(dst, w);
    std::memset(dst + (w - 4), ' ', 4);
}

// ---------------------------------------------------------------------------------------
// Walking the items

// Walks the items [b, e) for one action, rendering or reading: groups are repeated and tabs and
// skips move the column (the action's pos) here; literals (with a count of times, for a group
// that holds nothing but a literal), scale factors, slashes and data items go to the action. A
// data item asks the action first whether a value (or variable) is left. False when the values
// run out or the action stops.
template <class Action>
bool walk(const std::vector<LayoutItem>& items, std::size_t b, std::size_t e, Action& act) {
    for (std::size_t i = b; i < e;) {
        const LayoutItem& it = items[i];
        const auto w = static_cast<std::size_t>(it.w);  // of a tab or skip (not negative)
        switch (it.kind) {
            case Kind::Group:
                if (it.end == i + 2 && items[i + 1].kind == Kind::Literal) {
                    // A repeated literal alone, as in 128("-"): handed over in one step.
                    act.literal(items[i + 1], it.repeat);
                } else {
                    for (int r = 0; r < it.repeat; ++r)
                        if (!walk(items, i + 1, it.end, act)) return false;
                }
                i = it.end;
                continue;
            case Kind::Literal: act.literal(it, 1); break;
            case Kind::Scale: act.scale_factor(it.w); break;
            case Kind::Tab: act.pos = static_cast<std::size_t>(it.w - 1); break;
            case Kind::TabLeft: act.pos = act.pos > w ? act.pos - w : 0; break;
            case Kind::TabRight:
            case Kind::Skip: act.pos += w; break;
            case Kind::Slash: act.slash(it.repeat); break;
            default:
                for (int r = 0; r < it.repeat; ++r)
                    if (!act.more() || !act.data(it)) return false;
                break;
        }
        ++i;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Rendering

// The actions of a walk, as the render steps of a layout note them.
enum class RenderOp : std::uint8_t { Data, Literal, Scale, Slash };

struct Renderer {
    std::string& out;
    std::span<const Arg> args;
    const std::vector<LayoutItem>& items;
    const std::string& text;
    std::size_t line_start;
    std::size_t pos = 0;   // column of the next character, from 0
    std::size_t next = 0;  // index of the next value
    std::size_t len = 0;   // length of the current line (columns written so far)
    int scale = 0;

    // The line is built in place at the end of `out`: beyond the `len` columns written, `out`
    // holds blanks only (room made ahead in one step, up to the capacity already there), so that a field is written straight
    // to its columns without a temporary and without growing the string character by
    // character; end_line() cuts the room off.
    static constexpr std::size_t kRoom = 160;

    // The n columns from the current one, to be written in full by the caller. Columns
    // skipped over are blanks; characters already there are replaced.
    char* slot(std::size_t n) {
        const std::size_t end = pos + n;
        if (const std::size_t need = line_start + end; need > out.size())
            out.resize(need <= out.capacity() ? out.capacity() : need + kRoom, ' ');
        char* p = out.data() + line_start + pos;
        pos = end;
        if (end > len) len = end;
        return p;
    }

    // Write n characters at the current column. Writing nothing does not extend the line.
    void put(const char* p, std::size_t n) {
        if (n != 0) std::memcpy(slot(n), p, n);
    }

    void end_line() {
        out.resize(line_start + len);
        out.push_back('\n');
        line_start = out.size();
        pos = 0;
        len = 0;
    }

    [[noreturn]] void wrong_kind(const char* want) {
        out.resize(line_start + len);  // no blanks of the room left behind
        throw std::invalid_argument("layout " + text + ": value " + std::to_string(next + 1) +
                                    " is not " + want);
    }

    double real_value(const Arg& a) {
        switch (a.kind()) {
            case Arg::Kind::Float: return static_cast<double>(a.as_float());
            case Arg::Kind::Double: return a.as_double();
            case Arg::Kind::Int: return static_cast<double>(a.as_int());
            default: wrong_kind("a number");
        }
    }

    bool data(const LayoutItem& it) {
        const Arg& a = args[next];
        switch (it.kind) {
            case Kind::A: {
                if (a.kind() != Arg::Kind::Text) wrong_kind("a text");
                const std::string_view s = a.as_text();
                if (it.w < 0) {
                    put(s.data(), s.size());
                } else {
                    const std::size_t w = static_cast<std::size_t>(it.w);
                    if (s.size() >= w) {
                        put(s.data(), w);
                    } else {
                        char* dst = slot(w);
                        std::memset(dst, ' ', w - s.size());
                        std::memcpy(dst + (w - s.size()), s.data(), s.size());
                    }
                }
                break;
            }
            // Each number field writes exactly its w columns, straight into the line.
            case Kind::I:
                if (a.kind() != Arg::Kind::Int) wrong_kind("an integer");
                int_field(slot(static_cast<std::size_t>(it.w)), it.w, it.d, a.as_int());
                break;
            case Kind::F: {
                const double v = real_value(a);
                f_field(slot(static_cast<std::size_t>(it.w)), it.w, it.d, v);
                break;
            }
            case Kind::E: {
                const double v = real_value(a);
                e_field(slot(static_cast<std::size_t>(it.w)), it.w, it.d, scale, v);
                break;
            }
            case Kind::G: {
                const double v = real_value(a);
                g_field(slot(static_cast<std::size_t>(it.w)), it.w, it.d, scale, v);
                break;
            }
            default: break;
        }
        ++next;
        return true;
    }

    // What the walk hands over to the rendering.
    // The literal `times` times its own repeat count, written in one piece.
    void literal(const LayoutItem& it, int times) {
        const std::size_t n = it.text.size();
        const std::size_t count = it.copies(times);
        if (n == 0 || count == 0) return;
        char* p = slot(n * count);
        if (n == 1) {
            std::memset(p, it.text[0], count);
        } else {
            for (std::size_t k = 0; k < count; ++k) std::memcpy(p + k * n, it.text.data(), n);
        }
    }
    void scale_factor(int k) { scale = k; }
    void slash(int repeat) {
        for (int r = 0; r < repeat; ++r) end_line();
    }
    bool more() const { return next < args.size(); }

    // Walk items [b, e); false when the values ran out at a data item.
    bool run(std::size_t b, std::size_t e) { return walk(items, b, e, *this); }

    // The same as run(0, items.size()) by the steps planned for the layout.
    template <class Step>
    void replay(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            pos = s.column;
            const LayoutItem& it = items[s.item];
            switch (static_cast<RenderOp>(s.op)) {
                case RenderOp::Data:
                    if (!more()) return;
                    data(it);
                    break;
                case RenderOp::Literal: literal(it, s.times); break;
                case RenderOp::Scale: scale_factor(s.times); break;
                case RenderOp::Slash: slash(s.times); break;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------
// Reading

// Decimal number from a text without blanks: sign, digits with at most one point, and an
// exponent (E, D, e or d with optional sign, or a sign alone). Without a point the last
// `implied` digits are decimals. "Inf", "Infinity" and "NaN" are accepted in any case.
// An empty text is zero. In a fixed field a mantissa without digits ("-", ".", "+.E3")
// also reads as zero, as Fortran runtimes read it; a free-format value needs a digit.
// Stores only when the text is a number.
// The value of the digits d[0..n) times 10**e when both are exact in T (few digits, a small
// power of ten): then one multiplication or division rounds it correctly, the value the
// general conversion gives, at a fraction of its cost. False for anything else.
template <class T>
struct ExactDecimal {
    static constexpr bool is_float = std::is_same_v<T, float>;
    static constexpr int kMaxDigits = is_float ? 7 : 15;  // below 2**24, 2**53
    static constexpr int kMaxPower = is_float ? 10 : 22;  // 10**k exact in T
    static constexpr std::uint64_t kDigitLimit = is_float ? 10000000 : 1000000000000000;  // 10**kMaxDigits
    // 10**k for k <= kMaxPower, multiplied up in T (every product exact).
    static constexpr std::array<T, kMaxPower + 1> kPow10 = [] {
        std::array<T, kMaxPower + 1> p{};
        p[0] = T(1);
        for (int k = 1; k <= kMaxPower; ++k) p[k] = p[k - 1] * T(10);
        return p;
    }();
    // The one rounding: w (exact in T) times 10**e, |e| <= kMaxPower.
    static T scale(std::int64_t w, long e) {
        const T x = static_cast<T>(w);
        return e < 0 ? x / kPow10[static_cast<std::size_t>(-e)] : x * kPow10[static_cast<std::size_t>(e)];
    }
};

template <class T>
bool exact_decimal(const char* d, int n, long e, T& v) {
    using X = ExactDecimal<T>;
    if (n > X::kMaxDigits || e < -X::kMaxPower || e > X::kMaxPower) return false;
    std::int64_t w = 0;
    for (int k = 0; k < n; ++k) w = w * 10 + (d[k] - '0');
    if (X::is_float && w > (std::int64_t{1} << 24)) return false;
    v = X::scale(w, e);
    return true;
}

// A fixed field of the common kind in results files, leading blanks, an optional sign, digits
// with at most one point and trailing blanks ("  -12.345 "), read in one pass over the field:
// the same significant digits, the same power of ten and the same one rounding as
// decode_real() with exact_decimal(), without copying the field or scanning it twice. False
// (nothing stored) for any other field (blanks between the digits, an exponent, a letter, no
// digit, too many digits or decimals): decode_real() then reads it. Inlined into the field
// reader: it runs for nearly every field of a results file.
template <class T>
[[gnu::always_inline]] inline bool plain_decimal(std::string_view f, int implied, T& out) {
    using X = ExactDecimal<T>;
    const char* p = f.data();
    const char* const end = p + f.size();
    if (f.size() >= 8) {
        // The leading blanks of a field of 8 columns or more counted in its first 8 bytes at once.
        std::uint64_t first = 0;
        std::memcpy(&first, p, 8);
        const std::uint64_t other = first ^ 0x2020202020202020u;  // 0 in the bytes that are blanks
        if constexpr (std::endian::native == std::endian::little) {
            p += other == 0 ? 8 : std::countr_zero(other) / 8;
        }
    }
    while (p != end && *p == ' ') ++p;
    bool neg = false;
    if (p != end && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    // The digits as one integer (leading zeros add nothing to it): below 10**k it has at most
    // k significant digits.
    std::uint64_t w = 0;
    const auto digits = [&] {
        const char* const from = p;
        for (unsigned d = 0; p != end && (d = static_cast<unsigned>(*p - '0')) <= 9; ++p) w = w * 10 + d;
        return p - from;
    };
    auto count = digits();
    int frac = implied;
    if (p != end && *p == '.') {
        ++p;
        const auto after = digits();
        frac = static_cast<int>(after);
        count += after;
    }
    while (p != end && *p == ' ') ++p;
    if (p != end || count == 0 || count > 19) return false;  // 19 digits keep w below 2**64
    if (w >= X::kDigitLimit || frac > X::kMaxPower) return false;
    const T v = w != 0 ? X::scale(static_cast<std::int64_t>(w), -frac) : T(0);
    out = neg ? -v : v;
    return true;
}

template <class T>
ReadStatus decode_real(std::string_view s, int implied, T& out, bool need_digit = false) {
    std::size_t i = 0;
    bool neg = false;
    if (s.empty()) {
        out = T(0);
        return ReadStatus::Ok;
    }
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        ++i;
    }
    auto same = [](std::string_view a, const char* b) {
        if (a.size() != std::strlen(b)) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (upper(a[k]) != b[k]) return false;
        return true;
    };
    const std::string_view rest = s.substr(i);
    if (same(rest, "INF") || same(rest, "INFINITY")) {
        out = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return ReadStatus::NonFinite;
    }
    if (same(rest, "NAN")) {
        out = neg ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
        return ReadStatus::NonFinite;
    }

    char buf[kNumBuf];
    int ndig = 0;
    long frac = 0;
    bool point = false;
    bool any = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c)) {
            any = true;
            if (point) ++frac;
            if (ndig == 0 && c == '0') continue;  // leading zeros carry no digit
            if (ndig >= static_cast<int>(kNumBuf) - 16) return ReadStatus::Error;
            buf[ndig++] = c;
        } else if (c == '.') {
            if (point) return ReadStatus::Error;
            point = true;
        } else {
            break;
        }
    }
    if (!any && need_digit) return ReadStatus::Error;
    long exp = 0;
    if (i < s.size()) {
        const char c = upper(s[i]);
        if (c == 'E' || c == 'D') ++i;
        else if (c != '+' && c != '-') return ReadStatus::Error;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            eneg = s[i] == '-';
            ++i;
        }
        if (i >= s.size()) return ReadStatus::Error;
        for (; i < s.size(); ++i) {
            if (!is_digit(s[i])) return ReadStatus::Error;
            exp = std::min(exp * 10 + (s[i] - '0'), 100000L);
        }
        if (eneg) exp = -exp;
    }
    if (!point) frac = implied;
    T v = T(0);
    if (ndig > 0 && exact_decimal(buf, ndig, exp - frac, v)) {
        // the digits times a power of ten in one rounding
    } else if (ndig > 0) {
        const long exp10 = exp - frac;
        buf[ndig] = 'e';
        const auto w = std::to_chars(buf + ndig + 1, buf + sizeof buf, exp10);
        const auto r = std::from_chars(buf, w.ptr, v);
        if (r.ec == std::errc::result_out_of_range)
            v = ndig + exp10 > 0 ? std::numeric_limits<T>::infinity() : T(0);
        else if (r.ec != std::errc()) return ReadStatus::Error;
    }
    out = (neg && !rest.empty()) ? -v : v;  // a lone sign reads as +0, as the runtime does
    return std::isfinite(out) ? ReadStatus::Ok : ReadStatus::NonFinite;
}

// Integer from a text without blanks: optional sign and digits; empty is zero.
ReadStatus decode_int(std::string_view s, std::int32_t& out) {
    std::size_t i = 0;
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        ++i;
        if (i == s.size()) return ReadStatus::Error;
    }
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!is_digit(s[i])) return ReadStatus::Error;
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL) return ReadStatus::Error;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) return ReadStatus::Error;
    out = static_cast<std::int32_t>(v);
    return ReadStatus::Ok;
}

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

struct Reader {
    std::string_view line;
    std::span<const In> vars;
    const std::vector<LayoutItem>& items;
    const std::string& text;
    std::size_t pos = 0;
    std::size_t next = 0;
    bool past_line = false;  // a '/' asked for the next record
    ReadStatus status = ReadStatus::Ok;

    [[noreturn]] void wrong_kind(const char* want) const {
        throw std::invalid_argument("layout " + text + ": variable " + std::to_string(next + 1) +
                                    " is not " + want);
    }

    char at(std::size_t c) const { return c < line.size() ? line[c] : ' '; }

    // Field of w columns with its blanks removed.
    std::string_view compact(std::size_t w, char* buf) const {
        std::size_t n = 0;
        for (std::size_t c = pos; c < pos + w && c < line.size(); ++c)
            if (line[c] != ' ') buf[n++] = line[c];
        return {buf, n};
    }

    // The general decoding of a field of w columns, apart from the common plain fields so
    // that those need neither its buffer nor its set-up.
    template <class T>
    [[gnu::noinline]] ReadStatus general_real(std::size_t w, int d, T& v) const {
        char buf[kMaxWidth + 1];
        return decode_real(compact(w, buf), d, v);
    }
    [[gnu::noinline]] ReadStatus general_int(std::size_t w, std::int32_t& v) const {
        char buf[kMaxWidth + 1];
        return decode_int(compact(w, buf), v);
    }

    // false when reading stops (error)
    bool data(const LayoutItem& it) {
        const In& v = vars[next];
        if (past_line) {
            status = ReadStatus::Error;
            return false;
        }
        ReadStatus st = ReadStatus::Ok;
        switch (it.kind) {
            case Kind::A: {
                if (v.kind() != In::Kind::Text) wrong_kind("a text");
                std::string& s = v.as_text();
                const std::size_t len = s.size();
                const std::size_t w = it.w < 0 ? len : static_cast<std::size_t>(it.w);
                // A field wider than the variable gives its rightmost characters; a narrower
                // one fills the variable from the left and blanks the rest.
                const std::size_t from = w > len ? pos + (w - len) : pos;
                const std::size_t take = std::min(w, len);
                for (std::size_t k = 0; k < take; ++k) s[k] = at(from + k);
                for (std::size_t k = take; k < len; ++k) s[k] = ' ';
                pos += w;
                break;
            }
            case Kind::I: {
                if (v.kind() != In::Kind::Int) wrong_kind("an integer");
                st = general_int(static_cast<std::size_t>(it.w), v.as_int());
                pos += static_cast<std::size_t>(it.w);
                break;
            }
            default: {
                const auto w = static_cast<std::size_t>(it.w);
                const std::string_view raw = pos < line.size() ? line.substr(pos, w) : std::string_view();
                if (v.kind() == In::Kind::Float) {
                    if (!plain_decimal(raw, it.d, v.as_float())) st = general_real(w, it.d, v.as_float());
                } else if (v.kind() == In::Kind::Double) {
                    if (!plain_decimal(raw, it.d, v.as_double())) st = general_real(w, it.d, v.as_double());
                } else {
                    wrong_kind("a real");
                }
                pos += static_cast<std::size_t>(it.w);
                break;
            }
        }
        ++next;
        if (st == ReadStatus::Error) {
            status = ReadStatus::Error;
            return false;
        }
        if (st == ReadStatus::NonFinite) status = ReadStatus::NonFinite;
        return true;
    }

    // What the walk hands over to the reading: literals are passed over, a scale factor does
    // not change what is read, a slash ends the line (later data items are errors).
    void literal(const LayoutItem& it, int times) {
        pos += it.columns(times);
    }
    void scale_factor(int) {}
    void slash(int) { past_line = true; }
    bool more() const { return next < vars.size(); }

    // false when reading stops (variables all read, or an error)
    bool run(std::size_t b, std::size_t e) { return walk(items, b, e, *this); }
};

// ---------------------------------------------------------------------------------------
// Free format

bool free_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool free_end(char c) { return free_blank(c) || c == ',' || c == '/'; }

// Locate the first value of a list-directed record. Value: `tok` holds the value's text;
// Keep: a null value; Eof: nothing at all; Error: a malformed repeat count.
FreeStatus free_token(std::string_view line, std::string_view& tok) {
    std::size_t i = 0;
    while (i < line.size() && free_blank(line[i])) ++i;
    if (i == line.size()) return FreeStatus::Eof;
    if (line[i] == ',' || line[i] == '/') return FreeStatus::Keep;
    std::size_t e = i;
    while (e < line.size() && !free_end(line[e])) ++e;
    tok = line.substr(i, e - i);
    const std::size_t star = tok.find('*');
    if (star != std::string_view::npos) {
        // r*value or r* (r null values): r is a positive integer
        const std::string_view r = tok.substr(0, star);
        if (r.empty() || !std::all_of(r.begin(), r.end(), is_digit) ||
            r.find_first_not_of('0') == std::string_view::npos)
            return FreeStatus::Error;
        tok = tok.substr(star + 1);
        if (tok.empty()) return FreeStatus::Keep;
    }
    return FreeStatus::Value;
}

template <class T>
FreeStatus free_real(std::string_view line, T& v) {
    std::string_view tok;
    const FreeStatus st = free_token(line, tok);
    if (st != FreeStatus::Value) return st;
    T x;
    switch (decode_real(tok, 0, x, true)) {
        case ReadStatus::Ok: v = x; return FreeStatus::Value;
        case ReadStatus::NonFinite: v = x; return FreeStatus::NonFinite;
        default: return FreeStatus::Error;
    }
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------

namespace {

// Walks the items as a read does, noting each data item and its column: the read slots of a
// layout whose columns do not depend on the variables. False when they do or when there are
// more fields than a line holds.
struct SlotPlanner {
    const std::vector<LayoutItem>& items;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots;
    std::size_t pos = 0;
    bool fixed = true;

    bool data(const LayoutItem& it) {
        if (it.kind == Kind::A && it.w < 0) fixed = false;
        if (!fixed || slots.size() >= 1000 || pos > kMaxWidth * 1000) return fixed = false;
        slots.emplace_back(static_cast<std::uint32_t>(&it - items.data()), static_cast<std::uint32_t>(pos));
        pos += static_cast<std::size_t>(it.w);
        return true;
    }
    void literal(const LayoutItem& it, int times) {
        pos += it.columns(times);
    }
    void scale_factor(int) {}
    void slash(int) { fixed = false; }
    bool more() const { return fixed; }
};

// Walks the items as a rendering does, noting each action and the column where it starts:
// the render steps of a layout whose columns do not depend on the values. False when they do.
template <class Step>
struct RenderPlanner {
    const std::vector<LayoutItem>& items;
    std::vector<Step>& steps;
    std::size_t pos = 0;
    bool fixed = true;

    void add(RenderOp op, const LayoutItem& it, int times) {
        steps.push_back(Step{static_cast<std::uint32_t>(&it - items.data()), static_cast<std::uint32_t>(pos),
                             times, static_cast<std::uint8_t>(op)});
    }
    bool data(const LayoutItem& it) {
        if ((it.kind == Kind::A && it.w < 0) || pos > (std::size_t{1} << 30)) return fixed = false;
        add(RenderOp::Data, it, 1);
        pos += static_cast<std::size_t>(it.w);
        return true;
    }
    void literal(const LayoutItem& it, int times) {
        add(RenderOp::Literal, it, times);
        pos += it.columns(times);
        if (pos > (std::size_t{1} << 30)) fixed = false;
    }
    // A scale factor or line ends: `times` holds k or the count (the item is not needed).
    void scale_factor(int k) { add(RenderOp::Scale, items.front(), k); }
    void slash(int repeat) {
        add(RenderOp::Slash, items.front(), repeat);
        if (repeat > 0) pos = 0;
    }
    bool more() const { return fixed; }
};

// The number of items a walk of [b, e) visits, groups repeated, counted up to a little over
// `cap` (nested repeat counts multiply: (481(481(481(1X)))) visits 10^8 items).
std::size_t expanded_items(const std::vector<LayoutItem>& items, std::size_t b, std::size_t e, std::size_t cap) {
    std::size_t n = 0;
    for (std::size_t i = b; i < e && n <= cap;) {
        if (items[i].kind == Kind::Group) {
            const std::size_t inner = expanded_items(items, i + 1, items[i].end, cap);
            n += std::min(inner * static_cast<std::size_t>(items[i].repeat), cap + 1);
            i = items[i].end;
        } else {
            ++n;
            ++i;
        }
    }
    return n;
}

}  // namespace

Layout::Layout(std::string_view text, LayoutUse use) : text_(text) {
    Parser(text, items_).parse();
    if (use == LayoutUse::Once) return;
    constexpr std::size_t kMaxPlanned = 4096;  // items walked once here to find the columns
    const bool plannable = expanded_items(items_, 0, items_.size(), kMaxPlanned) <= kMaxPlanned;
    SlotPlanner plan{items_, {}};
    if (plannable && walk(items_, 0, items_.size(), plan) && plan.fixed)
        for (const auto& [item, column] : plan.slots) read_slots_.push_back(ReadSlot{item, column});
    if (plannable) {
        RenderPlanner<RenderStep> steps{items_, render_steps_};
        walk(items_, 0, items_.size(), steps);
        if (!steps.fixed) render_steps_.clear();
        render_steps_.shrink_to_fit();
    }
    plan_line();
}

void Layout::plan_line() {
    // The columns each step writes; a line of F items and literals only, none overlapping.
    struct Span {
        std::size_t from, to;
    };
    std::vector<Span> spans;
    std::vector<LineField> fields;
    for (const RenderStep& s : render_steps_) {
        const LayoutItem& it = items_[s.item];
        const auto op = static_cast<RenderOp>(s.op);
        if (op == RenderOp::Data && it.kind == Kind::F) {
            spans.push_back(Span{s.column, s.column + static_cast<std::size_t>(it.w)});
            fields.push_back(LineField{s.column, it.w, it.d, f_field_for(it.d)});
        } else if (op == RenderOp::Literal) {
            const std::size_t n = it.columns(s.times);
            if (n != 0) spans.push_back(Span{s.column, s.column + n});
        } else {
            return;
        }
    }
    if (fields.empty()) return;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    for (std::size_t k = 1; k < spans.size(); ++k)
        if (spans[k].from < spans[k - 1].to) return;
    const std::size_t length = spans.back().to;
    if (length > 4096) return;
    // The line: blanks and the literals in their columns (each the count of times its step
    // writes it).
    std::string text(length, ' ');
    for (const RenderStep& s : render_steps_) {
        if (static_cast<RenderOp>(s.op) != RenderOp::Literal) continue;
        const LayoutItem& it = items_[s.item];
        const std::string& lit = it.text;
        if (lit.empty()) continue;  // writes nothing, wherever its column lies
        const std::size_t count = it.copies(s.times);
        for (std::size_t k = 0; k < count; ++k) text.replace(s.column + k * lit.size(), lit.size(), lit);
    }
    text.push_back('\n');
    line_text_ = std::move(text);
    line_fields_ = std::move(fields);
}
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

std::string Layout::render(std::span<const Arg> args) const {
    std::string out;
    out.reserve(256);  // a report line of up to 176 columns and its room without growing
    render_to(out, args);
    return out;
}

void Layout::render_to(std::string& out, std::span<const Arg> args) const {
    if (!line_fields_.empty() && args.size() == line_fields_.size()) {
        // The line copied with its blanks and literals, each F field written into its columns.
        const std::size_t start = out.size();
        out.append(line_text_);
        char* const line = out.data() + start;
        for (std::size_t k = 0; k < args.size(); ++k) {
            const Arg& a = args[k];
            double v = 0.0;
            switch (a.kind()) {
                case Arg::Kind::Double: v = a.as_double(); break;
                case Arg::Kind::Float: v = static_cast<double>(a.as_float()); break;
                case Arg::Kind::Int: v = static_cast<double>(a.as_int()); break;
                default: out.resize(start); return render_walked(out, args);  // not a number: refused there
            }
            const LineField& f = line_fields_[k];
            f.write(line + f.column, f.w, f.d, v);
        }
        return;
    }
    render_walked(out, args);
}

void Layout::render_walked(std::string& out, std::span<const Arg> args) const {
    Renderer r{out, args, items_, text_, out.size()};
    if (render_steps_.empty()) {
        r.run(0, items_.size());
    } else {
        r.replay(render_steps_);
    }
    if (r.next < args.size()) {
        const std::size_t rev = reversion_point(items_);
        if (!has_data(items_, rev)) {
            out.resize(r.line_start + r.len);
            throw std::invalid_argument("layout " + text_ + ": more values than the layout can write");
        }
        while (r.next < args.size()) {
            r.end_line();
            r.run(rev, items_.size());
        }
    }
    r.end_line();
}

ReadStatus Layout::read(std::string_view line, std::span<const In> vars) const {
    Reader r{without_cr(line), vars, items_, text_};
    if (!read_slots_.empty()) {
        // The fields one after the other at their known columns: what the walk below does.
        for (const ReadSlot& s : read_slots_) {
            if (!r.more()) return r.status;
            const LayoutItem& it = items_[s.item];
            const In& v = vars[r.next];
            if (v.kind() == In::Kind::Double && it.kind != Kind::A && it.kind != Kind::I) {
                // The usual field of a results file, a real into an 8-byte variable, read here
                // as data() reads it.
                const auto w = static_cast<std::size_t>(it.w);
                const std::string_view raw =
                    s.column < r.line.size() ? r.line.substr(s.column, w) : std::string_view();
                ++r.next;
                if (plain_decimal(raw, it.d, v.as_double())) continue;
                r.pos = s.column;
                const ReadStatus st = r.general_real(w, it.d, v.as_double());
                if (st == ReadStatus::Error) return ReadStatus::Error;
                if (st == ReadStatus::NonFinite) r.status = ReadStatus::NonFinite;
                continue;
            }
            r.pos = s.column;
            if (!r.data(it)) return r.status;
        }
        return r.next < vars.size() ? ReadStatus::Error : r.status;
    }
    if (r.run(0, items_.size()) && r.next < vars.size()) return ReadStatus::Error;
    return r.status;
}

const Layout& layout(std::string_view text) {
    // Nearly every text is a literal of the programs, looked up again from the same place on
    // every line it writes: a small table by the text's address finds those without hashing
    // the whole text. The text is still compared in full, so another text that comes to lie
    // at the same address is not taken for the one remembered there.
    struct Recent {
        const char* at = nullptr;
        const Layout* layout = nullptr;
    };
    constexpr std::size_t kRecent = 64;
    thread_local std::array<Recent, kRecent> recent{};
    const auto address = reinterpret_cast<std::uintptr_t>(text.data());
    Recent& r = recent[(address * 0x9E3779B97F4A7C15u) >> 58];  // 6 bits: 64 entries
    if (r.at == text.data() && r.layout->text() == text) return *r.layout;

    thread_local std::unordered_map<std::string, Layout, TextHash, std::equal_to<>> cache;
    const Layout* found = nullptr;
    if (const auto it = cache.find(text); it != cache.end()) {
        found = &it->second;
    } else {
        Layout parsed(text);
        found = &cache.emplace(std::string(text), std::move(parsed)).first->second;
    }
    r = Recent{text.data(), found};
    return *found;
}

FreeStatus read_free(std::string_view line, float& v) { return free_real(line, v); }
FreeStatus read_free(std::string_view line, double& v) { return free_real(line, v); }

FreeStatus read_free(std::string_view line, std::int32_t& v) {
    std::string_view tok;
    const FreeStatus st = free_token(line, tok);
    if (st != FreeStatus::Value) return st;
    std::int32_t x;
    if (decode_int(tok, x) != ReadStatus::Ok) return FreeStatus::Error;
    v = x;
    return FreeStatus::Value;
}

std::string layout_data_letters(std::string_view text, std::size_t max) {
    std::vector<LayoutItem> items;
    Parser(text, items).parse();
    std::string out;
    auto walk = [&](auto& self, std::size_t b, std::size_t e) -> void {
        for (std::size_t i = b; i < e && out.size() < max;) {
            const LayoutItem& it = items[i];
            if (it.kind == Kind::Group) {
                for (int r = 0; r < it.repeat; ++r) self(self, i + 1, it.end);
                i = it.end;
                continue;
            }
            if (it.is_data()) {
                const char c = it.kind == Kind::A ? 'A' : it.kind == Kind::I ? 'I' : 'F';
                for (int r = 0; r < it.repeat && out.size() < max; ++r) out.push_back(c);
            }
            ++i;
        }
    };
    walk(walk, 0, items.size());
    return out;
}

}  // namespace niv
