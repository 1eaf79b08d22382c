/*
 * Walks the records of a translated keyword text in order with one Checker, tracking which block
 * is open, whether an end keyword has been met, and how often blocks and table rows occur, and
 * records findings as it goes. Each known keyword's values are checked against its schema entry
 * and then merged into a Given, which stores what the program will hold. After the last record,
 * finish reports needed keywords that hold no number and runs the schema's rules over that Given.
 * The findings are sorted by line, and render turns them into text with counts; nearest_name
 * supplies the spelling hints.
 */
#include "check.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace niv::keyschema {

namespace {

// Strips only spaces, not tabs; an empty or all-space input gives an empty string.
std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Uses the stream's default format of six significant digits, so 0.1 prints as 0.1 and 1234567 as
// 1.23457e+06.
std::string num(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

std::string with_unit(const std::string& text, std::string_view unit) {
    if (unit.empty()) return text;
    if (unit == "%") return text + " %";
    return text + " " + std::string(unit);
}

// True when t is one or more decimal digits, optionally after one leading sign if sign is set. A
// sign alone or an empty view is false, so "-12" passes with sign and fails without it.
bool all_digits(std::string_view t, bool sign) {
    std::size_t i = sign && !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return false;
    return std::all_of(t.begin() + static_cast<std::ptrdiff_t>(i), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Levenshtein distance kept in a single row: diag holds the previous row's value at j-1 before
// that slot is overwritten. For example, "ENDLVE" against "ENDLEV" costs 2, as two substitutions.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Splits at runs of spaces and returns views into s, so s must outlive the result; "  A  B " gives
// A and B.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> w;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto b = s.find_first_not_of(' ', pos);
        if (b == std::string_view::npos) break;
        const auto e = s.find(' ', b);
        w.push_back(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
        pos = e == std::string_view::npos ? s.size() : e;
    }
    return w;
}

// Lists the words as "A, B or C"; a single word stands alone and no words give an empty string.
std::string joined(std::string_view choices) {
    std::string out;
    const auto w = words(choices);
    for (std::size_t i = 0; i < w.size(); ++i) out += (i == 0 ? "" : i + 1 == w.size() ? " or " : ", ") + std::string(w[i]);
    return out;
}

// The default of a value as a number, NaN when it has none.
double default_number(const Value& v) {
    // strtod reads the longest leading number, so a fallback of "10 m" gives 10; end stays at the
    // start when no number can be read.
    const std::string f(v.fallback);
    char* end = nullptr;
    const double d = std::strtod(f.c_str(), &end);
    return end == f.c_str() ? std::nan("") : d;
}

// The fields carry state from one record to the next and on into finish, so each Checker serves
// one run.
class Checker {
public:
    Checker(const Schema& s, const keytext::Translation& t) : s_(s), t_(t) {}

    // Records are taken in text order because block state depends on what came before. stable_sort
    // then orders by line, and findings on the same line keep the order in which they were raised.
    std::vector<Finding> run() {
        for (std::size_t i = 0; i < t_.records.size(); ++i) record(t_.records[i], source(i));
        finish();
        std::stable_sort(found_.begin(), found_.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
        return found_;
    }

private:
    // Falls back to a static default Source when the translation has fewer sources than records,
    // so every record has a Source to read.
    const keytext::Source& source(std::size_t i) const {
        static const keytext::Source none;
        return i < t_.sources.size() ? t_.sources[i] : none;
    }

    // Findings are only appended here; run fixes their order at the end.
    void error(int line, std::string m) { found_.push_back({line, true, std::move(m)}); }
    void warning(int line, std::string m) { found_.push_back({line, false, std::move(m)}); }

    // Order matters here. An end keyword stops all checking, ENDLEV resets the block state, and an
    // unknown or misplaced name closes the open block. A top-level keyword replaces block_ before
    // its own values are checked, and only keywords that are neither End nor Block reach values
    // and keep.
    void record(const KeywordRecord& rec, const keytext::Source& src) {
        if (src.line > 0) last_line_ = src.line;
        // Everything after an end keyword is only warned about, and only when it has a line to
        // point to.
        if (ended_) {
            if (src.line > 0)
                warning(src.line, rec.name + " comes after " + ended_by_ + ": " + std::string(s_.program) +
                                      " reads nothing after it");
            return;
        }
        const std::string& name = rec.name;
        if (name == "ENDLEV") {
            // After an unknown keyword closed the block, its ENDLEV is part of that finding.
            if (block_.empty() && closed_by_.empty()) error(src.line, "ENDLEV with no block open: it closes nothing here");
            // Clearing closed_by_ here means that a second ENDLEV after the closing keyword is
            // reported as closing nothing.
            closed_by_.clear();
            block_ = {};
            return;
        }
        const Keyword* k = resolve(name);
        if (!k) {
            unplaced(name, src.line);
            return;
        }
        // Only a top-level entry changes the open block: a Block keyword opens itself, and any
        // other top-level keyword leaves no block open. Sub-keywords leave block_ as it is.
        if (k->block.empty()) {
            block_ = k->kind == Kind::Block ? k->name : std::string_view{};
            closed_by_.clear();
        }
        if (k->kind == Kind::End) {
            ended_ = true;
            ended_by_ = name;
            return;
        }
        if (k->kind == Kind::Block) {
            // Counts occurrences per block name. The error fires only on the occurrence that first
            // exceeds most, so with most 2 it fires on the third and not again on the fourth; most
            // 0 sets no limit.
            if (k->most > 0 && ++blocks_[k->name] == k->most + 1)
                error(src.line, "a " + name + " block more than " + std::to_string(k->most) + " times: " +
                                    std::string(s_.program) + " keeps " + std::to_string(k->most) + " and stops the run");
            if (rec.nval > 0) warning(src.line, name + " takes no values: they are not read");
            return;
        }
        values(*k, rec, src);
        keep(*k, rec, src.line);
    }

    // The schema entry the program would take for the name at this place: a sub-keyword of the
    // open block first, then a top-level keyword (which closes the open block).
    const Keyword* resolve(const std::string& name) const {
        const auto entries = lookup(s_, name);
        for (const Keyword* e : entries)
            if (!block_.empty() && e->block == block_) return e;
        for (const Keyword* e : entries)
            if (e->block.empty()) return e;
        // A name whose entries all belong to other blocks also ends here, and unplaced reports it.
        return nullptr;
    }

    // A keyword that is not of the open block closes it (the program then meets the keyword at
    // top level), whether it is known elsewhere or not at all.
    void unplaced(const std::string& name, int line) {
        const auto entries = lookup(s_, name);
        std::string m;
        if (!entries.empty()) {
            misplaced_.push_back(name);
            // Only the first entry's block is named, even when the name belongs to several blocks.
            const std::string b(entries.front()->block);
            m = name + " is outside its block: it belongs to " + b + " (directly after the " + b +
                " keyword and its other keywords, before ENDLEV)";
            // Links back to the keyword that closed this keyword's block, for example an unknown
            // FOO inside block A followed by a sub-keyword of A.
            if (!closed_by_.empty() && closed_block_ == entries.front()->block)
                m += "; the keyword " + closed_by_ + " above closed block " + b;
        } else {
            m = "unknown keyword " + name;
            if (const std::string n = nearest_name(s_, name); !n.empty()) m += "; did you mean " + n + "?";
        }
        // Remembered so that a later sub-keyword of that block, or its ENDLEV, can be tied to this
        // finding.
        if (!block_.empty()) {
            m += " (it also closes block " + std::string(block_) + ")";
            closed_block_ = block_;
            closed_by_ = name;
        }
        error(line, m);
        block_ = {};
    }

    // The value as written in the text, for messages.
    static std::string written(const KeywordValue& v) {
        // Type 'C' values are quoted, so texts stand apart from numbers in messages.
        std::string t = trimmed(v.text);
        return v.type == 'C' ? "'" + t + "'" : t;
    }

    // Scans each row's tokens for a signed integer followed by an unsigned one. Tokens "1" and "5"
    // give "1,5' looks like a decimal comma: write 1.5", and the caller adds the opening quote.
    std::string decimal_comma(const keytext::Source& src) const {
        for (const auto& toks : src.row_tokens)
            for (std::size_t j = 0; j + 1 < toks.size(); ++j)
                if (all_digits(toks[j], true) && all_digits(toks[j + 1], false))
                    return toks[j] + "," + toks[j + 1] + "' looks like a decimal comma: write " + toks[j] + "." + toks[j + 1];
        return {};
    }

    void values(const Keyword& k, const KeywordRecord& rec, const keytext::Source& src) {
        const std::string& name = rec.name;
        const int line = src.line;
        const int ncols = static_cast<int>(k.values.size());
        // A single text-line value is measured as if each value after the first begins 12
        // characters further on, and only the last value's length counts. Three values with the
        // last trimmed to 5 characters give 2*12+5 = 29.
        if (ncols == 1 && k.values[0].type == Type::Line) {
            int chars = 0;
            for (int j = 0; j < rec.nval && j < static_cast<int>(rec.values.size()); ++j)
                chars = j * 12 + static_cast<int>(trimmed(rec.values[static_cast<std::size_t>(j)].text).size());
            if (chars > k.values[0].width)
                warning(line, name + ": " + std::to_string(chars) + " characters, " + std::string(s_.program) + " keeps " +
                                  std::to_string(k.values[0].width));
            if (rec.nrec > 1) warning(line, name + " takes one line of text: further rows are not read");
            return;
        }
        // Rows beyond k.rows are reported but still checked below.
        if (rec.nrec > k.rows)
            error(line, name + " takes " + (k.rows == 1 ? std::string("one row") : "at most " + std::to_string(k.rows) + " rows") +
                            " of values, found " + std::to_string(rec.nrec));
        std::string names;
        for (int j = 0; j < ncols; ++j) names += (j ? ", " : "") + std::string(k.values[static_cast<std::size_t>(j)].name);
        const std::string takes = name + " takes " + std::to_string(ncols) + (ncols == 1 ? " value" : " values") + " (" + names + ")";
        // A keyword that takes no values only warns about extras, and the return skips the row
        // loop.
        if (ncols == 0 && rec.nval > 0) {
            warning(line, name + " takes no values: they are not read");
            return;
        }
        // With too many values the positions no longer match the columns, so the rows are not
        // checked further.
        if (rec.nval > ncols) {
            const std::string comma = decimal_comma(src);
            error(line, takes + ", found " + std::to_string(rec.nval) + (comma.empty() ? "" : ": '" + comma));
            return;
        }
        // Values are laid out row by row, nval per row, so value j of row r sits at r*nval+j.
        // Columns beyond nval take the schema default, which is NaN when there is none.
        for (int row = 0; row < rec.nrec; ++row) {
            const int at = row < static_cast<int>(src.row_lines.size()) ? src.row_lines[static_cast<std::size_t>(row)] : line;
            int given = 0;
            std::vector<double> merged;
            for (int j = 0; j < ncols; ++j) {
                const Value& spec = k.values[static_cast<std::size_t>(j)];
                double x = default_number(spec);
                if (j < rec.nval) {
                    const KeywordValue& v = rec.values[static_cast<std::size_t>(row * rec.nval + j)];
                    // Type 'B' counts as not given: it keeps the default and is an error only for
                    // the first k.required columns.
                    if (v.type != 'B') {
                        ++given;
                        if (const auto got = value(name, spec, v, at, j, ncols)) x = *got;
                    } else if (j < k.required) {
                        error(at, name + ": " + std::string(spec.name) + " (value " + std::to_string(j + 1) + ") must be given");
                    }
                }
                merged.push_back(x);
            }
            // Reported only when the row gives at least one value, so a row that gives none raises
            // no count error.
            if (rec.nval < k.required && rec.nval > 0 && given > 0)
                error(at, "too few values: " + takes + ", found " + std::to_string(rec.nval));
            // Compares the first two columns after the defaults are merged in; NaN on either side
            // compares false and passes.
            if (k.ordered_range && merged.size() >= 2 && merged[0] > merged[1])
                error(at, name + ": " + std::string(k.values[0].name) + " = " + num(merged[0]) + " is above " +
                              std::string(k.values[1].name) + " = " + num(merged[1]));
        }
        // Table rows are summed across all occurrences of the keyword. The error fires once, on
        // the record whose rows first push the total past most: with most 10 and totals 6, 12 and
        // 15, only the record that reaches 12 is reported.
        if (k.most > 0 && k.rows > 1) {
            int& total = rows_[k.name];
            const int before = total;
            total += rec.nrec;
            if (before <= k.most && total > k.most)
                error(line, name + ": " + std::to_string(total) + " rows in all, " + std::string(s_.program) + " keeps at most " +
                                std::to_string(k.most));
        }
    }

    // One given value against its specification; the number it stands for (nullopt for texts).
    std::optional<double> value(const std::string& name, const Value& spec, const KeywordValue& v, int line, int j, int ncols) {
        // Messages name the column only when the keyword takes more than one value.
        const std::string what = ncols == 1 ? name : name + " " + std::string(spec.name);
        if (spec.type == Type::Text || spec.type == Type::Line) {
            if (!spec.choices.empty()) {
                const std::string t = trimmed(v.text);
                const auto w = words(spec.choices);
                // Text choices are matched by first character only, so with choices "YES NO" any
                // text starting with Y passes; case counts.
                const bool ok = !t.empty() && std::any_of(w.begin(), w.end(), [&](std::string_view c) { return c.front() == t.front(); });
                if (!ok) error(line, what + " = " + written(v) + ": admitted are " + joined(spec.choices) + " (upper case)");
            }
            return std::nullopt;
        }
        if (v.type == 'C') {
            error(line, what + " must be a number" + (ncols > 1 ? " (value " + std::to_string(j + 1) + ")" : "") + ", not " + written(v));
            return std::nullopt;
        }
        const double x = v.value;
        const std::string shown = what + " = " + with_unit(written(v), spec.unit);
        if (spec.type == Type::Integer && x != std::round(x))
            warning(line, what + " takes an integer: " + written(v) + " is read as " + num(std::round(x)));
        // Numeric choices are compared with the rounded value in num's format, so 2.4 matches code
        // 2. A miss returns before the range checks, so no range finding follows.
        if (!spec.choices.empty()) {
            const auto w = words(spec.choices);
            const std::string code = num(std::round(x));
            if (std::none_of(w.begin(), w.end(), [&](std::string_view c) { return c == code; })) {
                error(line, shown + ": admitted are " + joined(spec.choices));
                return x;
            }
        }
        // A value outside the admissible range is an error. The usual range is checked only for
        // admissible values, so each value yields at most one range finding.
        if (!spec.admissible.contains(x)) {
            error(line, shown + " is outside its range (" + with_unit(spec.admissible.text(), spec.unit) + ")");
        } else if (!spec.usual.contains(x)) {
            warning(line, shown + " is unusual (usually " + with_unit(spec.usual.text(), spec.unit) + "): please check it");
        }
        return x;
    }

    // What the program will hold: a table keyword adds rows, any other keyword replaces the
    // values it gives.
    void keep(const Keyword& k, const KeywordRecord& rec, int line) {
        // Entries are found by linear search and kept in the order first given; e.line always
        // moves to the latest occurrence.
        const auto store = [&](std::string_view name) {
            auto it = std::find_if(given_.entries.begin(), given_.entries.end(), [&](const auto& e) { return e.first == name; });
            if (it == given_.entries.end()) {
                given_.entries.push_back({std::string(name), {}});
                it = given_.entries.end() - 1;
            }
            Given::Entry& e = it->second;
            e.line = line;
            for (int row = 0; row < rec.nrec; ++row) {
                // Each row starts as NaN for every value, and type 'B' and 'C' values stay NaN, so
                // texts and omitted values never overwrite numbers.
                std::vector<double> r(static_cast<std::size_t>(rec.nval), std::nan(""));
                for (int j = 0; j < rec.nval; ++j) {
                    const KeywordValue& v = rec.values[static_cast<std::size_t>(row * rec.nval + j)];
                    if (v.type != 'B' && v.type != 'C') r[static_cast<std::size_t>(j)] = v.value;
                }
                // Table keywords append every row. Other keywords merge each row into the last one
                // stored and replace only the columns given, so an earlier [1, 2] followed by
                // [NaN, 5] becomes [1, 5].
                if (k.rows > 1 || e.rows.empty()) {
                    e.rows.push_back(std::move(r));
                } else {
                    auto& old = e.rows.back();
                    if (old.size() < r.size()) old.resize(r.size(), std::nan(""));
                    for (std::size_t j = 0; j < r.size(); ++j)
                        if (!std::isnan(r[j])) old[j] = r[j];
                }
            }
        };
        store(k.name);
        // stored_as files the same values under a second name as well.
        if (!k.stored_as.empty()) store(k.stored_as);
    }

    void finish() {
        for (const auto& k : s_.keywords) {
            // Needed keywords already reported as misplaced are skipped, so one mistake yields one
            // finding.
            if (!k.needed || std::find(misplaced_.begin(), misplaced_.end(), k.name) != misplaced_.end()) continue;
            const Given::Entry* e = given_.find(k.name);
            bool any = false;
            if (e)
                for (const auto& r : e->rows)
                    any = any || std::any_of(r.begin(), r.end(), [](double x) { return !std::isnan(x); });
            // A keyword is missing when no row holds a number, so one given only as text or as 'B'
            // values counts as missing.
            if (!any)
                error(last_line_, std::string(k.name) + " is missing" + (k.block.empty() ? std::string() : " (block " + std::string(k.block) + ")") +
                                      ": " + std::string(k.meaning) + "; for example: " + std::string(k.example));
        }
        for (const auto& r : s_.rules) {
            const std::string p = r.problem(given_);
            if (p.empty()) continue;
            // A rule's finding points to where its keyword was last given, or else to the last
            // line of the text.
            const int line = given_.line(r.at) > 0 ? given_.line(r.at) : last_line_;
            (r.error ? found_.emplace_back(Finding{line, true, p}) : found_.emplace_back(Finding{line, false, p}));
        }
    }

    const Schema& s_;
    const keytext::Translation& t_;
    std::vector<Finding> found_;
    Given given_;
    // Name of the open block, empty at top level; a view of a schema keyword name.
    std::string_view block_;
    // The block most recently closed by an unknown or misplaced keyword; closed_by_ names that
    // keyword until ENDLEV or a top-level keyword clears it.
    std::string_view closed_block_;
    std::string closed_by_;
    bool ended_ = false;
    std::string ended_by_;
    // Names reported as outside their block; finish skips them.
    std::vector<std::string> misplaced_;
    // Last positive source line seen, used for findings that have no line of their own.
    int last_line_ = 1;
    // Occurrences per block name here, and in rows_ the total rows per table keyword, both keyed
    // by views of schema names.
    std::map<std::string_view, int> blocks_;
    std::map<std::string_view, int> rows_;
};

}  // namespace

// A fresh Checker is built for each call, so no state carries over between texts.
std::vector<Finding> check(const Schema& schema, const keytext::Translation& text) { return Checker(schema, text).run(); }

// Appends one line per finding in the given order and counts errors and warnings separately.
Rendered render(std::string_view file, const std::vector<Finding>& findings) {
    Rendered r;
    for (const auto& f : findings) {
        r.text += std::string(file) + ":" + std::to_string(f.line) + ": " + (f.error ? "error: " : "warning: ") + f.message + "\n";
        (f.error ? r.errors : r.warnings) += 1;
    }
    return r;
}

// Compares the uppercased name with each schema keyword as written, then with ENDLEV, and a
// case-insensitive exact match wins outright. Otherwise the nearest name within 1 edit (for names
// of up to 3 characters) or 2 edits (for longer ones) is taken, the first found on ties; "ENDLVE"
// gives ENDLEV at distance 2.
std::string nearest_name(const Schema& schema, std::string_view name) {
    const std::string up = upper(name);
    std::string best;
    std::size_t best_d = 3;
    const auto consider = [&](std::string_view known) {
        if (upper(known) == up) {
            best = known;
            best_d = 0;
            return;
        }
        const std::size_t d = edit_distance(up, known);
        const std::size_t limit = known.size() <= 3 ? 1 : 2;
        if (d <= limit && d < best_d) {
            best = known;
            best_d = d;
        }
    };
    for (const auto& k : schema.keywords) consider(k.name);
    consider("ENDLEV");
    return best;
}

}  // namespace niv::keyschema
