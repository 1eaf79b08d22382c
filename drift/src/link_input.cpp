// Reading the keyword text of the link file and of the user's partial input.
#include "niv/drift/link_input.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "niv/layout.hpp"

namespace niv::drift {

namespace {

constexpr std::array<std::string_view, 8> kBlocks = {"CONTROL", "AMBIENT", "DISP",  "GASDATA",
                                                      "CALC",    "CLOUD",   "TIMEDATA", "MMESOPT"};

// Value keywords of the link file: those the drift model uses, then those it carries along
// for the advection model without using them.
constexpr std::array<std::string_view, 32> kValueKeys = {
    "AIRTEMP", "Z0",      "U0",      "ZR",     "PQSTAB", "MONIN",  "AVTIMC",   "MWGAS",
    "WATERPOL", "TSTAR",  "XSTEP",   "CAMIN",  "ICNT",   "ISURF",  "IMTYPE",   "IMETP",
    "ZAIRTEMP", "RHPERC", "TGROUND", "CROSSW", "SIGX",   "THERMOD", "TEMPGAS", "EXGASPOL",
    "CPGAS",   "HEATGR",  "SPECIES", "CU",     "CL",     "TSTPOOL", "TSTEPR",  "MODSX"};

// Linear search; the lists are short fixed arrays.
bool one_of(std::string_view key, auto const& list) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// Only spaces and tabs count as blank; an all-blank view becomes empty.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The text before the comment: the first "*" outside quotes starts it.
std::string_view before_comment(std::string_view s) {
    // Holds the open quote character, so the other kind of quote inside it is plain text. With an
    // unclosed quote no comment is found and the whole text is returned.
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '*') {
            return s.substr(0, i);
        }
    }
    return s;
}

// Splits values at commas outside quotes; a quoted value loses its quotes.
std::vector<std::string> split_values(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    char quote = 0;
    // Every piece is pushed, even an empty one, so "1,,2" gives three values with an empty middle
    // one.
    auto flush = [&] {
        std::string v(trim(cur));
        if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        out.push_back(v);
        cur.clear();
    };
    for (const char c : s) {
        if (quote) {
            if (c == quote) quote = 0;
            cur += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            cur += c;
        } else if (c == ',') {
            flush();
        } else {
            cur += c;
        }
    }
    flush();
    // A line "KEY=" holds no value at all rather than one empty value.
    if (out.size() == 1 && out[0].empty()) out.clear();
    return out;
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

}  // namespace

// True for the value keywords, the block names, TITLE, ENDLEV and LAST.
bool known_keyword(std::string_view key) {
    return one_of(key, kValueKeys) || one_of(key, kBlocks) || key == "TITLE" || key == "ENDLEV" ||
           key == "LAST";
}

// Sorts the lines into known keyword lines, unknown ones, the title and problems. Each carries its
// 1-based line in `file`.
KeywordText read_keyword_text(const std::vector<std::string>& lines, const std::string& file) {
    KeywordText out;
    // Points at the last element of `out.lines` or `out.unknown`. It is reset before any new push
    // there, so a vector growing never leaves it dangling.
    KeyLine* previous = nullptr;  // the keyword line that a continuation line extends
    bool previous_known = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const Source where{file, static_cast<int>(n + 1)};
        std::string_view raw = lines[n];
        // Drops the carriage return of CRLF files before trimming.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view text = trim(raw);
        if (text.empty() || text.front() == '*') continue;  // comment or inactive suggestion

        const char c0 = text.front();
        // A line opening with a number is taken as more values. An example is the second SPECIES
        // line.
        if (std::isdigit(static_cast<unsigned char>(c0)) || c0 == '+' || c0 == '-' || c0 == '.') {
            // Continuation of the values of the keyword line before it.
            if (previous == nullptr) {
                out.problems.push_back({TextProblem::Kind::NotKeywordLine, where, {},
                                        std::string(text.substr(0, 60))});
                continue;
            }
            // Values continuing an unknown keyword are dropped without a problem being reported.
            if (previous_known) {
                for (std::string& v : split_values(before_comment(text))) previous->values.push_back(v);
            }
            continue;
        }

        std::size_t e = 0;
        while (e < text.size() && name_char(text[e])) ++e;
        // A line opening with neither a name nor a number, such as "=5", is reported.
        if (e == 0) {
            out.problems.push_back({TextProblem::Kind::NotKeywordLine, where, {},
                                    std::string(text.substr(0, 60))});
            previous = nullptr;
            continue;
        }
        const std::string key = upper(text.substr(0, e));
        std::string_view rest = text.substr(e);
        // Cleared here so that a number line after TITLE, a block name or a rejected line is
        // reported rather than attached.
        previous = nullptr;

        if (key == "TITLE") {
            // The title is the rest of the line as written (an optional "=" and quotes aside).
            std::string_view t = trim(rest);
            if (!t.empty() && t.front() == '=') t = trim(t.substr(1));
            if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front())
                t = t.substr(1, t.size() - 2);
            out.title = std::string(t);
            continue;
        }
        // The rest of a block line, as in "TIMEDATA 0,0", is ignored.
        if (one_of(key, kBlocks) || key == "ENDLEV" || key == "LAST") continue;

        rest = trim(before_comment(rest));
        KeyLine kl{key, {}, where};
        // A known keyword without "=" is a problem. An unknown one is still kept, with no values.
        if (!rest.empty() && rest.front() == '=') {
            kl.values = split_values(rest.substr(1));
        } else if (known_keyword(key)) {
            out.problems.push_back({TextProblem::Kind::NeedsValue, where, key, {}});
            continue;
        }
        if (!known_keyword(key)) {
            out.unknown.push_back(std::move(kl));
            previous = &out.unknown.back();
            previous_known = false;
            continue;
        }
        out.lines.push_back(std::move(kl));
        previous = &out.lines.back();
        previous_known = true;
    }
    return out;
}

// Keeps the latest line of each keyword, so a later `add` overrides an earlier one, and a
// non-empty title replaces the old one. The TSTAR lines of one text gather into a list, and that
// list replaces any earlier one as a whole.
void Keywords::add(const KeywordText& text) {
    if (!text.title.empty()) title_ = text.title;
    std::vector<KeyLine> times;
    for (const KeyLine& kl : text.lines) {
        if (kl.key == "TSTAR") times.push_back(kl);
        else last_[kl.key] = kl;
    }
    if (!times.empty()) tstar_ = std::move(times);
}

const KeyLine* Keywords::find(std::string_view key) const {
    const auto it = last_.find(key);
    return it == last_.end() ? nullptr : &it->second;
}

// Text holding a blank, comma, slash or star, such as "2*3" or "1 2", is rejected before
// `read_free` is called. Infinite and NaN results also give no value.
std::optional<double> decode_real(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty() || t.find_first_of(" \t,/*") != std::string_view::npos) return std::nullopt;
    double v = 0.0;
    if (read_free(t, v) != FreeStatus::Value || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace niv::drift
