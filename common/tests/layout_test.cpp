// Record-notation engine: API use and the edge cases that the reference vectors leave out.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "niv/layout.hpp"
#include "../src/layout_item.hpp"

namespace {

TEST(Layout, FormatTakesValuesOfEveryKind) {
    EXPECT_EQ(niv::format("(1X A I5)", "abc", 42), " abc   42\n");
    EXPECT_EQ(niv::format("(A, I3, F6.2, E12.5)", std::string("v="), 7L, 1.25f, 2.5),
              "v=  7  1.25 0.25000E+01\n");
    EXPECT_EQ(niv::format("(2I3)", {1, 2}), "  1  2\n");
    EXPECT_EQ(niv::format("(\" no values\")"), " no values\n");
    // an integer is accepted by a real item
    EXPECT_EQ(niv::format("(F5.1)", 3), "  3.0\n");
}

TEST(Layout, ParsedLayoutIsReused) {
    static const niv::Layout row("(T3 I2 F6.1)");
    const niv::Arg a[] = {1, 2.5f};
    const niv::Arg b[] = {22, -0.25};
    EXPECT_EQ(row.render(a), "   1   2.5\n");
    EXPECT_EQ(row.render(b), "  22  -0.2\n");

    // render_to appends; columns count from the start of the new line
    std::string out = "head\n";
    row.render_to(out, a);
    row.render_to(out, b);
    EXPECT_EQ(out, "head\n   1   2.5\n  22  -0.2\n");

    // the cache parses once per text
    const niv::Layout& first = niv::layout("(1X 3I4)");
    EXPECT_EQ(&first, &niv::layout("(1X 3I4)"));
    EXPECT_EQ(first.text(), "(1X 3I4)");

    niv::Layout moved(niv::Layout("(A1)"));
    EXPECT_EQ(niv::format("(A1)", "xyz"), moved.render(std::vector<niv::Arg>{"xyz"}));
}

TEST(Layout, MalformedLayoutsThrow) {
    const char* bad[] = {
        "",            "I5",          "(I5",          "(I5))",      "(I5) x",
        "(Q5)",        "(F8)",        "(E10)",        "(I)",        "(I0)",
        "(T0)",        "(T)",         "(3T5)",        "(\"abc)",    "('it''s)",
        "(,I5)",       "(I5,,I5)",    "(I5,)",        "(0I5)",      "(2())",
        "(P)",         "(-I5)",       "(I3.4)",       "(A1000)",    "(F8.2.1)",
    };
    for (const char* text : bad) {
        EXPECT_THROW(niv::Layout{text}, std::invalid_argument) << text;
        EXPECT_THROW(niv::layout(text), std::invalid_argument) << text;
    }
    // a failed parse is not cached: the next use fails the same way
    EXPECT_THROW(niv::layout("(I5"), std::invalid_argument);
}

TEST(Layout, SpellingsOfTheSameLayoutAgree) {
    struct Case {
        const char* a;
        const char* b;
        std::vector<niv::Arg> values;
        const char* expected;
    };
    const Case same[] = {
        {"(1X A T8 A /)", "(1x,a,t8,a,/)", {"ab", "cd"}, " ab    cd\n\n"},
        {"(1P E10.3 F8.3)", "(1PE10.3,F8.3)", {1234.5f, 1.5f}, "  1.23E+03   1.500\n"},
        {"(2(1X, I2) A)", "( 2(1X I2),A )", {3, 4, "cd"}, "  3  4cd\n"},
        {"(\"it's\" A)", "('it''s' a)", {"ab"}, "it'sab\n"},
    };
    for (const Case& c : same) {
        EXPECT_EQ(niv::layout(c.a).render(c.values), c.expected) << c.a;
        EXPECT_EQ(niv::layout(c.b).render(c.values), c.expected) << c.b;
    }
}

TEST(Layout, RenderEdgeCases) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* layout;
        std::vector<niv::Arg> values;
        const char* expected;
    };
    const Case cases[] = {
        // Iw.0 writes no digit for zero; Iw.m pads with zeros
        {"(I3.0 \"|\")", {0}, "   |\n"},
        {"(I4.0)", {-5}, "  -5\n"},
        // negative zero keeps its sign like any negative value that rounds to zero
        {"(F5.1)", {-0.0f}, " -0.0\n"},
        // infinities and NaN: the longest form that fits, else asterisks
        {"(F9.2 E5.1 G3.1)", {inf, -inf, nan}, " Infinity -InfNaN\n"},
        {"(F2.1 E3.1)", {inf, -inf}, "*****\n"},
        {"(E10.3)", {inf}, "  Infinity\n"},
        // the scale factor stays in force over line ends of the same layout
        {"(1P E10.3 / E10.3)", {1234.5f, 1234.5f}, "  1.23E+03\n  1.23E+03\n"},
        {"(1P 2E10.3)", {1.0f, 2.0f, 3.0f}, "  1.00E+00  2.00E+00\n  3.00E+00\n"},
        // other scale factors: k <= 0 puts -k zeros after the point, k > 0 k digits before it
        {"(-1P E10.3)", {1234.5f}, " 0.012E+05\n"},
        {"(2P E10.3)", {1234.5f}, "  12.3E+02\n"},
        {"(4P E10.3)", {1234.5f}, "**********\n"},
        {"(0P E10.3)", {1234.5f}, " 0.123E+04\n"},
        // moving left and right
        {"(\"abcdef\" TL2 \"X\")", {}, "abcdXf\n"},
        {"(\"ab\" TR2 \"c\")", {}, "ab  c\n"},
        {"(\"ab\" TL5 \"X\")", {}, "Xb\n"},
        // a repeated literal and a repeated slash
        {"(3\"ab\" 2/ \"c\")", {}, "ababab\n\nc\n"},
        // a text longer than a line, and a very wide real field
        {"(A2 A)", {"xyz", ""}, "xy\n"},
        {"(F12.1)", {1.0e300}, "************\n"},
        {"(E9.2)", {1.0e-310}, " 0.10-309\n"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = niv::layout(c.layout).render(c.values);
        } catch (const std::exception& e) {
            got = std::string("exception: ") + e.what();
        }
        EXPECT_EQ(got, c.expected) << c.layout;
    }
    // a very wide F field holds every digit of the value
    const std::string wide = niv::format("(F400.1)", 1.0e308);
    EXPECT_EQ(wide.size(), 401u);
    EXPECT_EQ(wide.substr(wide.size() - 3), ".0\n");
    EXPECT_EQ(wide.find_first_not_of(' '), 400u - 311u);  // 309 digits, point, decimal
    EXPECT_EQ(wide.find('*'), std::string::npos);
}

TEST(Layout, ProgrammingErrorsInRenderingThrow) {
    EXPECT_THROW(niv::format("(I5)", 1.5), std::invalid_argument);
    EXPECT_THROW(niv::format("(A)", 3), std::invalid_argument);
    EXPECT_THROW(niv::format("(F5.1)", "x"), std::invalid_argument);
    // values left over and a layout without any data item to write them
    EXPECT_THROW(niv::format("(\"x\")", 1), std::invalid_argument);
    EXPECT_THROW(niv::format("(I2 2(\"x\"))", 1, 2), std::invalid_argument);
}

TEST(LayoutRead, ReadsEveryKindOfVariable) {
    std::string key(4, '?');
    std::int32_t n = 0;
    float f = 0;
    double d = 0;
    EXPECT_EQ(niv::read_line("(A4, I3, F6.2, E10.3)", "KEY  12  1.50 0.150E+01", key, n, f, d),
              niv::ReadStatus::Ok);
    EXPECT_EQ(key, "KEY ");
    EXPECT_EQ(n, 12);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 1.5);

    // an 8-byte variable gets the nearest double, not a widened float
    EXPECT_EQ(niv::read_line("(F20.0)", "0.1", d), niv::ReadStatus::Ok);
    EXPECT_EQ(d, 0.1);
    EXPECT_EQ(niv::read_line("(F20.0)", "0.1", f), niv::ReadStatus::Ok);
    EXPECT_EQ(f, 0.1f);

    // too large for 4 bytes is an infinity, fine for 8
    EXPECT_EQ(niv::read_line("(E10.0)", "1.0E39", f), niv::ReadStatus::NonFinite);
    EXPECT_TRUE(std::isinf(f));
    EXPECT_EQ(niv::read_line("(E10.0)", "1.0E39", d), niv::ReadStatus::Ok);
    EXPECT_EQ(d, 1.0e39);
    EXPECT_EQ(niv::read_line("(F10.0)", "   -NaN", d), niv::ReadStatus::NonFinite);
    EXPECT_TRUE(std::isnan(d));

    // a reused layout object
    static const niv::Layout pair("(2I3)");
    std::int32_t a = 0, b = 0;
    const niv::In v[] = {a, b};
    EXPECT_EQ(pair.read("  4  5", v), niv::ReadStatus::Ok);
    EXPECT_EQ(a * 10 + b, 45);
    EXPECT_EQ(pair.read(" 10 11", v), niv::ReadStatus::Ok);
    EXPECT_EQ(a * 100 + b, 1011);
}

TEST(LayoutRead, FailuresLeaveLaterVariablesAlone) {
    std::int32_t a = -1, b = -1, c = -1;
    EXPECT_EQ(niv::read_line("(3I3)", "  1  x  3", a, b, c), niv::ReadStatus::Error);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, -1);

    // more variables than the layout's items: the line is read, the rest is an error
    a = b = c = -1;
    EXPECT_EQ(niv::read_line("(2I3)", "  1  2  3", a, b, c), niv::ReadStatus::Error);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, -1);

    // a read consumes one line: items after a '/' cannot be read
    a = b = -1;
    EXPECT_EQ(niv::read_line("(I3 / I3)", "  1", a, b), niv::ReadStatus::Error);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(niv::read_line("(I3 / I3)", "  8", a), niv::ReadStatus::Ok);
    EXPECT_EQ(a, 8);

    // a variable of the wrong kind is a programming error
    float f = 0;
    std::string s(3, ' ');
    EXPECT_THROW(niv::read_line("(I3)", "  1", f), std::invalid_argument);
    EXPECT_THROW(niv::read_line("(F3.0)", "  1", s), std::invalid_argument);
    EXPECT_THROW(niv::read_line("(A3)", "  1", a), std::invalid_argument);
}

// The columns of the fields follow from skips, tabs, literals and groups; a read gives the same
// variables and status with a slash after the last item (which makes the reader walk the items
// line by line instead of using the columns found when the layout was parsed).
TEST(LayoutRead, FieldColumnsFromSkipsTabsLiteralsAndGroups) {
    const char* layouts[] = {
        "(1X, 5(1X, G10.4))",
        "(F8.3, 2X, I4, T30, F6.2, TL12, F5.1, TR3, E10.3)",
        "(\"ab\" F4.1, 2('xyz', I2), 3(F3.0, 1X))",
        "(2(2(F4.1, 1X), I2), T2, F3.0)",
        "(1P, E12.4, -2P, F8.2, I5.3)",
    };
    std::mt19937_64 gen(13579);
    const char chars[] = "0123456789     .-+E";
    for (const char* text : layouts) {
        const std::string walked = std::string(text).insert(std::string(text).size() - 1, ", /");
        const std::string letters = niv::layout_data_letters(text, 64);
        for (int i = 0; i < 2000; ++i) {
            std::string line(static_cast<std::size_t>(gen() % 70), ' ');
            for (char& c : line) c = chars[gen() % (sizeof chars - 1)];
            // one variable more or fewer than the fields now and then
            const std::size_t n = letters.size() + (i % 5 == 0) - (i % 7 == 0);
            std::vector<double> a(n, -1.0), b(n, -1.0);
            std::vector<std::int32_t> ia(n, -1), ib(n, -1);
            std::vector<niv::In> va, vb;
            for (std::size_t k = 0; k < n; ++k) {
                const bool integer = k < letters.size() && letters[k] == 'I';
                va.push_back(integer ? niv::In(ia[k]) : niv::In(a[k]));
                vb.push_back(integer ? niv::In(ib[k]) : niv::In(b[k]));
            }
            const auto sa = niv::layout(text).read(line, va);
            const auto sb = niv::layout(walked).read(line, vb);
            ASSERT_EQ(sa, sb) << text << " [" << line << "]";
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(a[k]), std::bit_cast<std::uint64_t>(b[k])) << text << " [" << line << "] " << k;
                ASSERT_EQ(ia[k], ib[k]) << text << " [" << line << "] " << k;
            }
        }
    }
}

// Lines rendered by the steps noted when the layout was parsed, or written into a copy of the
// line with its literals (a line of F items and literals), are the lines of a walk through the
// items (as a layout parsed for one line writes them): the same layout with an A item (of the value's own length) at the end is walked, and
// with no value left for that item it writes the same. Values run out early now and then.
TEST(Layout, RenderStepsWriteWhatTheWalkWrites) {
    const char* layouts[] = {
        "(1X, 5(1X, G10.4))",
        "(F8.3, 2X, I4, T30, F6.2, TL12, F5.1, TR3, E10.3)",
        "(\"ab\" F4.1, 2('xyz', I2), 3(F3.0, 1X), 'end')",
        "(2(2(F4.1, 1X), I2), T2, F3.0, T40)",
        "(1P, E12.4, -2P, F8.2, I5.3, 0P, G9.3)",
        "(/ 1X, A4, 12(\"-\") / T24, F6.1, 2/ 3(\"=\"), TL2, A8, I3 /)",
        "(\" VSMAIN\" T24 \"Post-processor\" /)",
        "(1X, F8.1, 4X, F5.1, 1X, F8.0)",
        "(2(1X, F6.1, 1X, F6.1))",
        "(\"ab\" F4.1, 2(\"xyz\", F6.2), 3(F3.0, 1X), 'end', '', 2(\"-\"))",
        "(T20, F6.2, TL12, F5.1, 3(\"-\"), TR3, F10.3, 'x''y')",
        "(T10, F4.0, T2, 'lit', T5, F3.1, F12.6, 1X, F20.10)",
        "(F10.3, 30X, (\"\" \"\"))",
    };
    std::mt19937_64 gen(24680);
    const char* texts[] = {"", "ab", "abcdefghijk", "-"};
    for (const char* text : layouts) {
        const std::string walked = std::string(text).insert(std::string(text).size() - 1, ", A");
        const std::string letters = niv::layout_data_letters(text, 64);
        for (int i = 0; i < 500; ++i) {
            const std::size_t n = letters.size() - std::min(letters.size(), static_cast<std::size_t>(i % 4 == 0 ? gen() % 4 : 0));
            std::vector<niv::Arg> args;
            for (std::size_t k = 0; k < n; ++k) {
                if (letters[k] == 'I') {
                    args.emplace_back(static_cast<std::int32_t>(gen() % 20001) - 10000);
                } else if (letters[k] == 'A') {
                    args.emplace_back(texts[gen() % 4]);
                } else {
                    // An 8-byte real mostly, now and then a 4-byte real, an integer or no number.
                    const double v =
                        std::ldexp(static_cast<double>(gen() % 2000001) - 1.0e6, static_cast<int>(gen() % 30) - 20);
                    switch (gen() % 16) {
                        case 0: args.emplace_back(static_cast<float>(v)); break;
                        case 1: args.emplace_back(static_cast<std::int32_t>(v)); break;
                        case 2: args.emplace_back(gen() % 2 == 0 ? INFINITY : NAN); break;
                        default: args.emplace_back(v); break;
                    }
                }
            }
            const std::string a = niv::layout(text).render(args);
            const std::string b = niv::layout(walked).render(args);
            ASSERT_EQ(a, b) << text << " with " << n << " values";
            // A layout parsed for one line walks its items too.
            ASSERT_EQ(niv::Layout(text, niv::LayoutUse::Once).render(args), a) << text << " once";
        }
    }
}

// Nested repeat counts multiply (10^15 items here): parsing must not walk them.
TEST(LayoutRead, HugelyRepeatedLayoutsParseAtOnce) {
    const niv::Layout skips("(99999(99999(99999(1X))), F8.2)");
    const niv::Layout fields("(99999(99999(99999(F8.2))))");
    double d = -1.0;
    const niv::In v[] = {d};
    EXPECT_EQ(fields.read("   2.500", v), niv::ReadStatus::Ok);
    EXPECT_EQ(d, 2.5);
}

TEST(LayoutRead, NumericFieldForms) {
    struct Case {
        const char* layout;
        const char* line;
        niv::ReadStatus status;
        double value;  // read into a double
    };
    using S = niv::ReadStatus;
    const Case cases[] = {
        {"(I11)", "-2147483648", S::Ok, -2147483648.0},
        {"(I11)", "-2147483649", S::Error, 0},
        {"(I11)", "99999999999", S::Error, 0},
        {"(I3)", " - ", S::Error, 0},
        {"(I3)", "1 2", S::Ok, 12},
        {"(F6.2)", "  -   ", S::Ok, 0},  // a mantissa without digits reads as zero
        {"(F6.2)", "   .  ", S::Ok, 0},
        {"(F6.2)", "1.5E", S::Error, 0},
        {"(F6.2)", "1.5E+", S::Error, 0},
        {"(F6.2)", "1.5\t", S::Error, 0},
        {"(F6.2)", "1E999", S::Ok, 0},  // checked below: infinity for a double too
        {"(F8.2)", "1e-999", S::Ok, 0},
        {"(F8.2)", "-1e-999", S::Ok, 0},
        {"(G8.2)", "  inf", S::NonFinite, std::numeric_limits<double>::infinity()},
        {"(E9.2)", "-Infinity", S::NonFinite, -std::numeric_limits<double>::infinity()},
        {"(F6.0)", "  7\r", S::Ok, 7},  // a line end left by a CR-LF file
    };
    for (const Case& c : cases) {
        double v = -5.5;
        std::int32_t i = -5;
        const bool integer = c.layout[1] == 'I';
        const niv::ReadStatus st =
            integer ? niv::read_line(c.layout, c.line, i) : niv::read_line(c.layout, c.line, v);
        const double got = integer ? i : v;
        if (std::string(c.line) == "1E999") {
            EXPECT_EQ(st, S::NonFinite);
            EXPECT_TRUE(std::isinf(v) && v > 0);
            continue;
        }
        EXPECT_EQ(st, c.status) << c.layout << " [" << c.line << "]";
        if (c.status == S::Error)
            EXPECT_EQ(got, integer ? -5.0 : -5.5) << c.layout << " [" << c.line << "]";
        else
            EXPECT_EQ(got, c.value) << c.layout << " [" << c.line << "]";
    }
    double neg = 1;
    EXPECT_EQ(niv::read_line("(F8.2)", "-1e-999", neg), niv::ReadStatus::Ok);
    EXPECT_TRUE(neg == 0 && std::signbit(neg));

    std::string s(5, '#');
    EXPECT_EQ(niv::read_line("(A5)", "ab\r", s), niv::ReadStatus::Ok);
    EXPECT_EQ(s, "ab   ");
}

TEST(FreeFormat, EightByteRealsAndIntegers) {
    using F = niv::FreeStatus;
    double d = -1;
    EXPECT_EQ(niv::read_free("0.1", d), F::Value);
    EXPECT_EQ(d, 0.1);
    EXPECT_EQ(niv::read_free("1e39", d), F::Value);
    EXPECT_EQ(d, 1e39);
    EXPECT_EQ(niv::read_free(" 1e400", d), F::NonFinite);
    EXPECT_TRUE(std::isinf(d));
    d = -1;
    EXPECT_EQ(niv::read_free("2*", d), F::Keep);
    EXPECT_EQ(niv::read_free("", d), F::Eof);
    EXPECT_EQ(niv::read_free("x", d), F::Error);
    EXPECT_EQ(niv::read_free("0*5", d), F::Error);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(niv::read_free("2.5\r", d), F::Value);
    EXPECT_EQ(d, 2.5);

    struct Case {
        const char* line;
        F status;
        std::int32_t value;
    };
    const Case ints[] = {
        {"42", F::Value, 42},          {" -7, 3", F::Value, -7},   {"3*12", F::Value, 12},
        {"+5/", F::Value, 5},          {"2147483647", F::Value, 2147483647},
        {"1.5", F::Error, -1},         {"1e3", F::Error, -1},      {"2147483648", F::Error, -1},
        {"Inf", F::Error, -1},         {"/", F::Keep, -1},         {",", F::Keep, -1},
        {" \t ", F::Eof, -1},
    };
    for (const Case& c : ints) {
        std::int32_t v = -1;
        EXPECT_EQ(niv::read_free(c.line, v), c.status) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
    }
}

}  // namespace

// F fields against the general conversion: the digits of the exact binary value rounded with
// ties to the even digit, for values of every magnitude (including exact ties, values that
// round up into a new digit, subnormals and values too large for the integer shortcut).
TEST(Layout, FixedFieldsMatchTheExactConversion) {
    const auto expected = [](double v, int d) {
        char buf[1400];
        const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, d);
        std::string s(buf, r.ptr);
        if (d == 0) s += '.';
        if (std::signbit(v)) s = "-" + s;
        return std::string(60 - s.size(), ' ') + s + "\n";
    };
    std::vector<double> values = {0.0,     -0.0,   0.125,  0.375,  2.5,     3.5,      -0.5,
                                  9.995,   9.9995, 0.05,   1.0e-20, 5.0e-324, 1.0e15, 123456789.123456789,
                                  1.0e18,  9.3e18, 1.9e19, 1.0e40,  -7.25e-3, 0.999999999};
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> exponent(-25.0, 22.0);
    std::uniform_int_distribution<std::uint64_t> any;
    for (int i = 0; i < 20000; ++i) {
        values.push_back(std::pow(10.0, exponent(gen)) * (i % 2 == 0 ? 1.0 : -1.0));
        values.push_back(static_cast<double>(static_cast<float>(any(gen) % 100000) / 64.0f));  // ties
    }
    for (const double v : values) {
        for (int d = 0; d <= 20; ++d) {
            if (std::fabs(v) >= 1.0e40 && d > 6) continue;  // wider than the field
            const std::string layout = "(F60." + std::to_string(d) + ")";
            ASSERT_EQ(niv::format(layout, v), expected(v, d)) << v << " with " << d << " decimals";
        }
    }
    // Narrow fields: every count of leading blanks from none to a whole line's worth, written
    // after a literal that must stay as it is.
    for (std::size_t i = 0; i < 400; ++i) {
        const double v = values[i];
        for (int d = 0; d <= 8; ++d) {
            const std::string digits = expected(v, d).substr(0, 60);
            const std::string tight = digits.substr(digits.find_first_not_of(' '));
            for (std::size_t pad = 0; pad <= 40; ++pad) {
                const std::size_t w = tight.size() + pad;
                const std::string layout = "(\"|\" F" + std::to_string(w) + "." + std::to_string(d) + ")";
                ASSERT_EQ(niv::format(layout, v), "|" + std::string(pad, ' ') + tight + "\n")
                    << v << " in F" << w << "." << d;
            }
        }
    }
}

// E fields against the general conversion: the significant digits of the exact binary value
// rounded with ties to the even digit, with the exponent of the rounded value (a rounding that
// carries into a new digit moves the exponent), over the whole two-digit exponent range.
TEST(Layout, ExponentFieldsMatchTheExactConversion) {
    const auto expected = [](double v, int d) {
        std::string s = "0.";
        if (v == 0.0) {
            s += std::string(static_cast<std::size_t>(d), '0') + "E+00";
        } else {
            char buf[400];
            const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, d - 1);
            const std::string t(buf, r.ptr);
            const std::size_t epos = t.find('e');
            for (std::size_t i = 0; i < epos; ++i)
                if (t[i] != '.') s += t[i];
            const int ex = std::stoi(t.substr(epos + 1)) + 1;
            s += ex < 0 ? "E-" : "E+";
            s += static_cast<char>('0' + std::abs(ex) / 10);
            s += static_cast<char>('0' + std::abs(ex) % 10);
        }
        if (std::signbit(v)) s = "-" + s;
        return std::string(40 - s.size(), ' ') + s + "\n";
    };
    std::vector<double> values = {0.0,   -0.0,   1.0,     9.5,      0.95,     9.9999995, 0.00125,
                                  1.0e-99, 9.99e98, 1.0e-10, 123456.5, 2.5e-5,   0.3333333333};
    // Next to the powers of ten, where the exponent of the first digit changes and the
    // rounding carries into a new digit.
    for (int k = -30; k <= 30; ++k) {
        const double p = std::pow(10.0, k);
        for (const double q : {p, std::nextafter(p, 0.0), std::nextafter(p, 1.0e300), p * (1.0 - 4.0e-7)})
            values.push_back(q);
    }
    std::mt19937_64 gen(2468);
    std::uniform_real_distribution<double> exponent(-98.0, 98.0);
    std::uniform_int_distribution<std::uint64_t> any;
    for (int i = 0; i < 20000; ++i) {
        values.push_back(std::pow(10.0, exponent(gen)) * (i % 2 == 0 ? 1.0 : -1.0));
        values.push_back(static_cast<double>(static_cast<float>(any(gen) % 1000000) / 1024.0f));  // ties
        values.push_back(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(any(gen) % 0x7f000000u))));
    }
    for (const double v : values) {
        if (v != 0.0 && (std::fabs(v) < 1.0e-98 || std::fabs(v) >= 9.0e98)) continue;  // 3-digit exponents
        for (int d = 1; d <= 17; ++d) {
            const std::string layout = "(E40." + std::to_string(d) + ")";
            ASSERT_EQ(niv::format(layout, v), expected(v, d)) << v << " with " << d << " digits";
        }
    }
}

// Reals read from decimal text against the general conversion: the value correctly rounded to
// the 4-byte or 8-byte real, for short and long digit strings, small and large exponents.
// Fixed fields of digits, a point, a sign and blanks anywhere or only around the number (blanks
// are ignored; without a point the last d digits are decimals): the correctly rounded value of the digits, the sign of
// a negative zero kept, for 4- and 8-byte variables alike.
TEST(LayoutRead, PlainFieldsWithBlanksAndImpliedDecimals) {
    std::mt19937_64 gen(24680);
    std::uniform_int_distribution<int> len(1, 24), pick(0, 13), decimals(0, 4);
    for (int i = 0; i < 50000; ++i) {
        const int d = decimals(gen);
        std::string field;
        std::string digits;
        int point = -1;
        bool neg = false;
        const int n = len(gen);
        // every other field has its blanks only before and after the number
        const bool edges_only = i % 2 == 0;
        for (int k = 0; k < n; ++k) {
            int c = pick(gen);
            if (edges_only && c > 11 && !digits.empty()) c = static_cast<int>(gen() % 10);
            if (c < 10) {
                field += static_cast<char>('0' + c);
                digits += field.back();
            } else if (c == 10 && point < 0) {
                field += '.';
                point = static_cast<int>(digits.size());
            } else if (c == 11 && digits.empty() && point < 0 && field.find_first_of("+-") == std::string::npos) {
                neg = gen() % 2 == 0;
                field += neg ? '-' : '+';
            } else {
                field += ' ';
            }
        }
        if (digits.empty()) continue;
        if (edges_only) field += std::string(gen() % 3, ' ');
        // the reference: the digits with the point where it stands or d digits from the end
        std::string ref = digits;
        const int at = point >= 0 ? point : static_cast<int>(digits.size()) - d;
        if (at >= 0) {
            ref.insert(static_cast<std::size_t>(at), 1, '.');
        } else {
            ref = "0." + std::string(static_cast<std::size_t>(-at), '0') + ref;
        }
        if (ref[0] == '.') ref.insert(0, 1, '0');
        float fr = 0.0f;
        double dr = 0.0;
        ASSERT_EQ(std::from_chars(ref.data(), ref.data() + ref.size(), fr).ec, std::errc()) << ref;
        ASSERT_EQ(std::from_chars(ref.data(), ref.data() + ref.size(), dr).ec, std::errc()) << ref;
        if (neg) {
            fr = -fr;
            dr = -dr;
        }
        const std::string layout = "(F24." + std::to_string(d) + ")";
        float f = 1.0f;
        double v = 1.0;
        ASSERT_EQ(niv::read_line(layout, field, f), niv::ReadStatus::Ok) << '"' << field << '"';
        ASSERT_EQ(niv::read_line(layout, field, v), niv::ReadStatus::Ok) << '"' << field << '"';
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(fr)) << '"' << field << '"' << d;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(dr)) << '"' << field << '"' << d;
    }
}

TEST(LayoutRead, RealsMatchTheExactConversion) {
    std::mt19937_64 gen(97531);
    std::uniform_int_distribution<int> ndig(1, 20), expo(-40, 40), coin(0, 3);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 50000; ++i) {
        std::string mant;
        const int n = ndig(gen);
        for (int k = 0; k < n; ++k) mant += static_cast<char>('0' + digit(gen));
        const int point = std::uniform_int_distribution<int>(0, n)(gen);
        std::string text;
        if (coin(gen) == 0) text += '-';
        text.append(mant, 0, static_cast<std::size_t>(point));
        text += '.';
        text.append(mant, static_cast<std::size_t>(point));
        if (coin(gen) != 0) {
            text += 'E';
            text += std::to_string(expo(gen));
        }
        if (text.size() > 30) continue;
        float f = -1.0f;
        double d = -1.0;
        float fr = 0.0f;
        double dr = 0.0;
        std::string ref = text;  // from_chars wants a digit before the point
        const std::size_t lead = ref[0] == '-' ? 1 : 0;
        if (ref[lead] == '.') ref.insert(lead, 1, '0');
        const auto rf = std::from_chars(ref.data(), ref.data() + ref.size(), fr);
        const auto rd = std::from_chars(ref.data(), ref.data() + ref.size(), dr);
        if (rf.ec != std::errc() || rd.ec != std::errc()) continue;  // beyond the range of the type
        const std::string field = std::string(30 - text.size(), ' ') + text;
        ASSERT_EQ(niv::read_line("(F30.0)", field, f), niv::ReadStatus::Ok) << text;
        ASSERT_EQ(niv::read_line("(F30.0)", field, d), niv::ReadStatus::Ok) << text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(fr)) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(dr)) << text;
    }
}
