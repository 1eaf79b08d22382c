// Reference renderings and readings of the record-notation engine.
//
// Every *.tsv file of the vectors folder is checked row by row; the kind of a file is told by
// its header line:
//   layout  values  expected   one write of the values with the layout
//   layout  line    values     one read of the line with the layout
//   line    value              one free-format read of a 4-byte real
// The folder is $NIVARTEC_VECTORS, else common/tests/vectors of the source tree, else the path
// compiled in.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../src/layout_item.hpp"
#include "niv/layout.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    // Only changes the wording of the not-found message.
    bool explicit_choice = false;  // named by NIVARTEC_VECTORS
};

// Order of choice: NIVARTEC_VECTORS, then common/tests/vectors under NIVARTEC_SOURCE_DIR, then the
// compiled-in default; a variable set to an empty string counts as unset. With none of these the
// path is empty, which files_of_kind reports as a failure.
Folder vectors_folder() {
    if (const char* v = std::getenv("NIVARTEC_VECTORS"); v != nullptr && *v != '\0')
        return {fs::path(v), true};
    if (const char* src = std::getenv("NIVARTEC_SOURCE_DIR"); src != nullptr && *src != '\0')
        return {fs::path(src) / "common" / "tests" / "vectors", false};
#ifdef NIVARTEC_DEFAULT_VECTORS
    return {fs::path(NIVARTEC_DEFAULT_VECTORS), false};
#else
    return {fs::path(), false};
#endif
}

// A backslash before t or n gives tab or newline, before any other character gives that character,
// so a doubled backslash is one backslash; a lone backslash at the very end is kept as it is.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Splits at each occurrence of sep and keeps empty parts, so n separators give n+1 parts: "x\t\ty"
// on a tab gives x, an empty part and y. An empty input gives one empty part, which is why callers
// test for an empty cell before splitting values.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    std::size_t b = 0;
    for (;;) {
        const std::size_t e = s.find(sep, b);
        if (e == std::string_view::npos) {
            out.emplace_back(s.substr(b));
            return out;
        }
        out.emplace_back(s.substr(b, e - b));
        b = e + sep.size();
    }
}

// Visible form of a text for failure messages: line ends and tabs escaped, ends marked.
std::string show(std::string_view s) {
    std::string out = "[";
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out.push_back(c);
    }
    return out + "]";
}

struct Row {
    std::size_t number;  // line number in the file (header is line 1)
    std::vector<std::string> cells;
};

struct Table {
    std::string header;
    std::vector<Row> rows;
};

// The first line is always the header, even when empty. Later blank lines are skipped but still
// counted, so row numbers match the file's own lines, and a trailing carriage return is dropped so
// files with CRLF line ends read the same.
Table load(const fs::path& file) {
    Table t;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (n == 1) {
            t.header = line;
            continue;
        }
        if (line.empty()) continue;
        t.rows.push_back({n, split(line, "\t")});
    }
    return t;
}

std::string real_text(float v) {
    char b[64];
    // Nine significant digits are enough to tell any two floats apart, so the text comparison
    // catches a difference in the last bit; infinity prints as inf, matching the r:inf form.
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
}

// All vector files of one kind; skips (with a message) when the folder holds none of that kind.
std::vector<std::pair<fs::path, Table>> files_of_kind(const std::string& header, bool& skip,
                                                      std::string& why) {
    std::vector<std::pair<fs::path, Table>> out;
    const Folder f = vectors_folder();
    std::error_code ec;
    // The vectors belong to the source tree: a folder that is not there is a failure, not a skip.
    if (f.path.empty() || !fs::is_directory(f.path, ec)) {
        ADD_FAILURE() << "vectors folder not found: " << f.path
                      << (f.explicit_choice ? " (named by NIVARTEC_VECTORS)" : " (common/tests/vectors of the source tree)");
        return out;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(f.path, ec))
        if (e.path().extension() == ".tsv") files.push_back(e.path());
    // Sorted so files are checked in name order whatever order the directory lists them in.
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
        Table t = load(p);
        // A file belongs to this kind only when its first line equals header exactly, tabs
        // included; other files are left for the other tests.
        if (t.header == header) out.emplace_back(p, std::move(t));
    }
    // A folder that exists but holds no file of this kind skips the test instead of failing it.
    if (out.empty()) {
        skip = true;
        why = "no vector file with header [" + header + "] in " + f.path.string();
    }
    return out;
}

TEST(LayoutVectors, Output) {
    bool skip = false;
    std::string why;
    const auto files = files_of_kind("layout\tvalues\texpected", skip, why);
    if (skip) GTEST_SKIP() << why;
    std::size_t checked = 0;
    for (const auto& [path, table] : files) {
        for (const Row& row : table.rows) {
            const std::string where = path.filename().string() + " row " +
                                      std::to_string(row.number) + ": " +
                                      (row.cells.empty() ? "" : row.cells[0]);
            if (row.cells.size() != 3) {
                ADD_FAILURE() << where << ": expected 3 cells, found " << row.cells.size();
                continue;
            }
            std::vector<std::string> texts;
            std::vector<niv::Arg> args;
            const std::vector<std::string> values =
                row.cells[1].empty() ? std::vector<std::string>{} : split(row.cells[1], " | ");
            // Reserved for every value so push_back never reallocates: each text argument is a
            // string_view into texts, which a reallocation would leave dangling.
            texts.reserve(values.size());
            bool ok = true;
            for (const std::string& v : values) {
                const std::string body = v.size() >= 2 ? v.substr(2) : std::string();
                if (v.rfind("a:", 0) == 0) {
                    texts.push_back(unescape(body));
                    args.emplace_back(std::string_view(texts.back()));
                } else if (v.rfind("i:", 0) == 0) {
                    args.emplace_back(std::stoi(body));
                } else if (v.rfind("r:", 0) == 0) {
                    float f = 0;
                    std::from_chars(body.data(), body.data() + body.size(), f);
                    args.emplace_back(f);
                } else if (v.rfind("d:", 0) == 0) {
                    double d = 0;
                    std::from_chars(body.data(), body.data() + body.size(), d);
                    args.emplace_back(d);
                } else {
                    ADD_FAILURE() << where << ": unknown value " << v;
                    ok = false;
                }
            }
            if (!ok) continue;
            const std::string expected = unescape(row.cells[2]);
            std::string got;
            // An exception becomes the result text, so the row fails with its message and the
            // remaining rows still run.
            try {
                got = niv::layout(row.cells[0]).render(args);
            } catch (const std::exception& e) {
                got = std::string("exception: ") + e.what();
            }
            EXPECT_EQ(got, expected) << where << "\n  values:   " << row.cells[1]
                                     << "\n  expected: " << show(expected)
                                     << "\n  got:      " << show(got);
            ++checked;
        }
    }
    // At least one row must reach the comparison, so files whose rows were all malformed still
    // fail.
    EXPECT_GT(checked, 0u);
}

TEST(LayoutVectors, Input) {
    bool skip = false;
    std::string why;
    const auto files = files_of_kind("layout\tline\tvalues", skip, why);
    if (skip) GTEST_SKIP() << why;
    std::size_t checked = 0;
    for (const auto& [path, table] : files) {
        for (const Row& row : table.rows) {
            const std::string where = path.filename().string() + " row " +
                                      std::to_string(row.number) + ": " +
                                      (row.cells.empty() ? "" : row.cells[0]);
            if (row.cells.size() != 3) {
                ADD_FAILURE() << where << ": expected 3 cells, found " << row.cells.size();
                continue;
            }
            const std::string& text = row.cells[0];
            const std::string line = unescape(row.cells[1]);
            // A third cell of "error" means the read must fail; otherwise it lists the expected
            // values in the same typed form, with a: values unescaped.
            const bool want_error = row.cells[2] == "error";
            std::vector<std::string> expected;
            if (!want_error) {
                for (const std::string& v : split(row.cells[2], " | "))
                    expected.push_back(v.rfind("a:", 0) == 0 ? "a:" + unescape(v.substr(2)) : v);
            }

            // Variables: typed after the expected values, or after the layout's data items
            // when the read is expected to fail.
            std::string kinds;
            if (want_error) {
                kinds = niv::layout_data_letters(text, 1000);
            } else {
                for (const std::string& v : expected) kinds.push_back(v[0]);
            }
            // The three stores are sized before vars is built and never grow, so the variables
            // vars is made from stay in place. -777 marks a slot the read did not write.
            std::vector<std::int32_t> ints(kinds.size(), -777);
            std::vector<float> reals(kinds.size(), -777.0f);
            std::vector<std::string> strs(kinds.size());
            std::vector<niv::In> vars;
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                const char c = kinds[k];
                if (c == 'i' || c == 'I') {
                    vars.emplace_back(ints[k]);
                } else if (c == 'a' || c == 'A') {
                    // A text variable is as long as its expected text, which is the cell's length
                    // less the two-character a: prefix ("a:AB" gives 2), or 8 when an error is
                    // expected; # fills it so unwritten characters show.
                    strs[k].assign(want_error ? 8 : expected[k].size() - 2, '#');
                    vars.emplace_back(strs[k]);
                } else {
                    vars.emplace_back(reals[k]);
                }
            }
            // Starts as Error, but an exception's text takes precedence over the status when the
            // result is built.
            niv::ReadStatus st = niv::ReadStatus::Error;
            std::string failure;
            try {
                st = niv::layout(text).read(line, vars);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            std::string got;
            if (!failure.empty()) {
                got = "exception: " + failure;
            } else if (st == niv::ReadStatus::Error) {
                got = "error";
            } else {
                // The variables are written back in the expected notation, so one string
                // comparison checks all of them.
                for (std::size_t k = 0; k < kinds.size(); ++k) {
                    if (k) got += " | ";
                    const char c = kinds[k];
                    if (c == 'i') got += "i:" + std::to_string(ints[k]);
                    else if (c == 'a') got += "a:" + strs[k];
                    else got += "r:" + real_text(reals[k]);
                }
            }
            std::string want = want_error ? "error" : "";
            bool nonfinite = false;
            // When an error is expected, expected is empty and want stays "error".
            for (std::size_t k = 0; k < expected.size(); ++k) {
                if (k) want += " | ";
                want += expected[k];
                if (expected[k] == "r:inf" || expected[k] == "r:-inf" || expected[k] == "r:nan")
                    nonfinite = true;
            }
            EXPECT_EQ(got, want) << where << "\n  line:     " << show(line)
                                 << "\n  expected: " << show(want) << "\n  got:      " << show(got);
            // The status is checked only after a successful read: NonFinite when any expected real
            // is inf, -inf or nan, otherwise Ok.
            if (!want_error && failure.empty() && st != niv::ReadStatus::Error) {
                EXPECT_EQ(st, nonfinite ? niv::ReadStatus::NonFinite : niv::ReadStatus::Ok)
                    << where << ": status";
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

TEST(LayoutVectors, FreeFormat) {
    bool skip = false;
    std::string why;
    const auto files = files_of_kind("line\tvalue", skip, why);
    if (skip) GTEST_SKIP() << why;
    std::size_t checked = 0;
    // The variable starts at this value, so a Keep, Eof or Error that still wrote it is caught
    // below.
    const float before = -777.25f;
    for (const auto& [path, table] : files) {
        for (const Row& row : table.rows) {
            const std::string where = path.filename().string() + " row " + std::to_string(row.number);
            if (row.cells.size() != 2) {
                ADD_FAILURE() << where << ": expected 2 cells, found " << row.cells.size();
                continue;
            }
            const std::string line = unescape(row.cells[0]);
            const std::string& want = row.cells[1];
            float v = before;
            const niv::FreeStatus st = niv::read_free(line, v);
            std::string got;
            switch (st) {
                case niv::FreeStatus::Keep: got = "keep"; break;
                case niv::FreeStatus::Eof: got = "eof"; break;
                case niv::FreeStatus::Error: got = "error"; break;
                case niv::FreeStatus::Value:
                // Both print the value; which of the two was returned is checked against the value
                // itself below.
                case niv::FreeStatus::NonFinite: got = "r:" + real_text(v); break;
            }
            EXPECT_EQ(got, want) << where << ": line " << show(line);
            if (st == niv::FreeStatus::Value || st == niv::FreeStatus::NonFinite) {
                EXPECT_EQ(st == niv::FreeStatus::NonFinite, !std::isfinite(v)) << where << ": status";
            } else {
                // For Keep, Eof and Error the variable must still hold its starting value.
                EXPECT_EQ(real_text(v), real_text(before)) << where << ": variable changed";
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
