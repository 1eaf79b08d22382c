/*
 * Converts between readable keyword text and keyword records. translate reads the text line by
 * line and groups a keyword line with the indented rows below it. Each value becomes a typed
 * 12-character value, and flush packs the rows into one rectangular record when the next keyword
 * or the end arrives. translate then appends LAST when it is missing and sets each record's next
 * name. read_records reads a parsed file through KeywordReader up to LAST, and dump writes records
 * back in the syntax translate reads, with long texts rejoined and each number's own form kept
 * where it still matches.
 */
#include "keytext.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace niv::keytext {

namespace {

// Only blank and tab count as blanks, so a carriage return stays part of a value; translate strips
// a trailing '\r' from each line itself.
constexpr std::string_view kBlanks = " \t";

// Returns a view into s, empty when s holds only blanks; "  A B\t" gives "A B", with the inner
// blank kept.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

// An optional sign followed by at least one decimal digit and nothing else: "-12" passes, while
// "+", "" and "1.0" do not.
bool is_int(std::string_view t) {
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// A real in Fortran form: digits with an optional point, an optional exponent (E or D).
std::optional<double> as_real(std::string_view t) {
    // A copy, because a D exponent letter is rewritten below before strtod reads it.
    std::string s(t);
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    // The mantissa takes digits and at most one point; a second point ends it and must then pass
    // the exponent test, which it fails.
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            ++digits;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // At least one digit is needed: ".5" and "2." are reals, "." and "E3" are not.
    if (digits == 0) return std::nullopt;
    if (i < s.size()) {
        if (s[i] != 'E' && s[i] != 'e' && s[i] != 'D' && s[i] != 'd') return std::nullopt;
        // strtod does not read a D exponent, so "1.5D-3" becomes "1.5E-3" for it.
        s[i] = 'E';
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        // The exponent letter needs digits after its optional sign: "1E" and "1E+" are rejected.
        if (j == s.size()) return std::nullopt;
        for (; j < s.size(); ++j)
            if (s[j] < '0' || s[j] > '9') return std::nullopt;
    }
    // By here the whole string has been checked, so strtod reads all of it; a magnitude beyond
    // double gives infinity, which to_values rejects.
    return std::strtod(s.c_str(), nullptr);
}

// Splits a value list at commas outside quotes; a '*' outside quotes starts a comment.
// Returns false (with a message) on an unterminated quote.
bool split_values(std::string_view list, std::vector<std::string>& out, std::string& err) {
    std::string cur;
    char quote = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quote != 0) {
            cur += c;
            if (c == quote) {
                // Inside quotes a doubled quote is kept as two characters and does not end the
                // text; to_values later turns it into one.
                if (i + 1 < list.size() && list[i + 1] == quote) {
                    cur += list[++i];  // a doubled quote, undone with the quotes below
                } else {
                    quote = 0;
                }
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            cur += c;
        } else if (c == ',') {
            // Each piece is trimmed, so "1, 2" gives "1" and "2", and ",," gives an empty token
            // that becomes a value not given.
            out.emplace_back(trim(cur));
            cur.clear();
        } else if (c == '*') {
            // The text before the '*' still becomes the last token, added below.
            break;
        } else {
            cur += c;
        }
    }
    if (quote != 0) {
        err = "unterminated quoted text";
        return false;
    }
    // The last piece is always added, so an empty list gives one empty token and "A," gives "A"
    // and "".
    out.emplace_back(trim(cur));
    return true;
}

// One token -> one or more values (long texts are split into 12-character pieces).
bool to_values(const std::string& tok, std::vector<KeywordValue>& out, std::string& err) {
    if (tok.empty()) {
        // A value not given: type 'B', twelve blanks, value 0.
        out.push_back(KeywordValue{'B', std::string(12, ' '), 0.0f});
        return true;
    }
    std::string text;
    if (tok.front() == '\'' || tok.front() == '"') {
        const char q = tok.front();
        // split_values closes a quote only at its partner, so a token such as 'AB'C keeps text
        // after the closing quote and fails here.
        if (tok.size() < 2 || tok.back() != q) {
            err = "text after the closing quote: " + tok;
            return false;
        }
        // Copies the characters between the quotes and skips the second of each doubled quote:
        // 'IT''S' gives IT'S.
        for (std::size_t i = 1; i + 1 < tok.size(); ++i) {
            text += tok[i];
            if (tok[i] == q) ++i;  // doubled quote
        }
    } else if (is_int(tok) || as_real(tok)) {
        // The range test comes before the length test; 1E39 fails here even though it is short.
        if (!std::isfinite(*as_real(tok)) || std::fabs(*as_real(tok)) > 3.4028234663852886e38) {
            err = "number outside the range of a 4-byte real: " + tok;
            return false;
        }
        // A number is kept as its written text in one 12-character value, so it cannot be split
        // like a text; "3.14159265358979" is rejected.
        if (tok.size() > 12) {
            err = "number longer than 12 characters: " + tok;
            return false;
        }
        const double v = *as_real(tok);
        std::string t = tok;
        t.resize(12, ' ');
        // Integers also pass as_real (digits only), so both forms get their value from it; the
        // type follows the written form, and the value is stored as a float.
        out.push_back(KeywordValue{is_int(tok) ? 'I' : 'R', t, static_cast<float>(v)});
        return true;
    } else {
        // A bare word is a text, but blanks inside it need quotes: NEW FILE is rejected, 'NEW
        // FILE' is one text.
        if (tok.find_first_of(" \t") != std::string::npos) {
            err = "a text with blanks must be quoted: " + tok;
            return false;
        }
        text = tok;
    }
    if (text.empty()) text.push_back(' ');  // an empty quoted text is one blank value
    // Texts are cut into 12-character values with the last one padded: a 30-character text gives
    // values of 12, 12 and 6 characters plus 6 blanks.
    for (std::size_t i = 0; i < text.size(); i += 12) {
        std::string piece = text.substr(i, 12);
        piece.resize(12, ' ');
        out.push_back(KeywordValue{'C', piece, 0.0f});
    }
    return true;
}

}  // namespace

Translation translate(std::string_view text) {
    Translation t;
    // The rows of the open keyword, each a list of values; have says whether a keyword is open.
    std::vector<std::vector<KeywordValue>> rows;
    int line_no = 0;
    bool have = false;
    KeywordRecord cur;
    Source src;
    // Closes the open keyword. The widest row sets nval and shorter rows are padded with blank
    // values, so values holds nrec times nval entries row by row. Example: rows of 3 and 1 values
    // give nrec 2 and nval 3, and the second row gets two blanks. A keyword without rows gets nrec
    // 0 and nval 0.
    auto flush = [&] {
        if (!have) return;
        int nval = 0;
        for (const auto& r : rows) nval = std::max(nval, static_cast<int>(r.size()));
        cur.nrec = nval > 0 ? static_cast<int>(rows.size()) : 0;
        cur.nval = nval;
        for (auto& r : rows) {
            r.resize(static_cast<std::size_t>(nval), KeywordValue{'B', std::string(12, ' '), 0.0f});
            cur.values.insert(cur.values.end(), r.begin(), r.end());
        }
        t.records.push_back(std::move(cur));
        t.sources.push_back(std::move(src));
        // Reset, so the next keyword starts from empty state and not from moved-from objects.
        cur = {};
        src = {};
        rows.clear();
        have = false;
    };
    // A bad token stops the row, and the error is recorded with its line. The whole row is
    // dropped, but the keyword stays open for later rows. The value limit counts values after
    // texts are split, so one long text can count as several values.
    auto add_row = [&](std::string_view list, int at) {
        std::vector<std::string> toks;
        std::string err;
        std::vector<KeywordValue> row;
        if (split_values(list, toks, err)) {
            for (const auto& tok : toks)
                if (!to_values(tok, row, err)) break;
        }
        if (err.empty() && row.size() > kMaxValues)
            err = "more than 16 values in one row (" + std::to_string(row.size()) + ")";
        // Checked before the row is added, so the row that would pass the limit is the one
        // refused.
        if (err.empty() && rows.size() >= kMaxRows) err = "more than 10 rows of values";
        if (!err.empty()) {
            t.problems.push_back({at, err});
            return;
        }
        rows.push_back(std::move(row));
        src.row_lines.push_back(at);
        src.row_tokens.push_back(std::move(toks));
    };

    std::size_t pos = 0;
    // Runs while pos is at most the size, so a last line without a newline is read; a text ending
    // in a newline gives one extra empty line, which is skipped.
    while (pos <= text.size()) {
        const auto end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos);
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++line_no;
        // Lines ending in CR LF read the same as lines ending in LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view body = trim(line);
        // Blank lines, and lines whose first non-blank is '*', are comments.
        if (body.empty() || body.front() == '*') continue;
        // The raw line decides: a leading blank or tab marks a further row for the open keyword.
        if (line.front() == ' ' || line.front() == '\t') {
            if (!have) {
                t.problems.push_back({line_no, "a continuation line with no keyword above it"});
                continue;
            }
            std::string_view list = body;
            // An optional '=' is dropped, so the "    = 1, 2" rows that dump writes read back as
            // rows.
            if (list.front() == '=') list.remove_prefix(1);
            add_row(list, line_no);
            continue;
        }
        // A keyword line closes the previous keyword first, even when its own name is then
        // rejected.
        flush();
        const auto eq = body.find('=');
        std::string_view name = trim(body.substr(0, eq));
        // A '*' in the name part starts a comment: "ENDLEV * end" gives ENDLEV.
        if (const auto star = name.find('*'); star != std::string_view::npos) name = trim(name.substr(0, star));
        // Names have 1 to 8 characters and no blank, tab, quote or comma. After a rejected name no
        // keyword is open, so indented rows below it are reported as continuation lines with no
        // keyword above.
        if (name.empty() || name.size() > 8 || name.find_first_of(" \t'\",") != std::string_view::npos) {
            t.problems.push_back({line_no, "not a keyword name: " + std::string(name.substr(0, 20))});
            continue;
        }
        cur.name = std::string(name);
        src.line = line_no;
        have = true;
        // Without '=' the keyword starts with no rows, as block keywords do; indented rows may
        // still follow.
        if (eq != std::string_view::npos) add_row(body.substr(eq + 1), line_no);
    }
    flush();
    if (t.records.empty() || !keyword_is(t.records.back().name, "LAST")) {
        t.records.push_back(KeywordRecord{"LAST", 0, 0, {}, "LAST"});
        t.sources.emplace_back();
    }
    // Each record's next is the name of the record after it; the last one's is LAST.
    for (std::size_t i = 0; i < t.records.size(); ++i)
        t.records[i].next = i + 1 < t.records.size() ? t.records[i + 1].name : "LAST";
    return t;
}

Parsed read_records(const std::filesystem::path& file) {
    Parsed p;
    File in;
    // On failure the IOSTAT value is put in the problem, and no records are returned.
    if (const int iostat = in.open(file, OpenStatus::Old); iostat != 0) {
        p.problem = "cannot open " + file.string() + ": IOSTAT = " + std::to_string(iostat);
        return p;
    }
    KeywordReader r(in);
    for (int i = 0; i < kMaxKeywordRecords; ++i) {
        // On a read failure the reader's message becomes the problem; the records read so far stay
        // in p.
        if (!r.ffuin()) {
            p.problem = r.problem();
            return p;
        }
        KeywordRecord rec;
        rec.name = std::string(trim(r.key()));
        rec.nrec = r.nrec();
        rec.nval = r.nval();
        rec.next = std::string(trim(r.nextkey()));
        // The reader counts rows and columns from 1. Values are stored row by row, in the same
        // layout translate builds.
        for (int row = 1; row <= rec.nrec && rec.nval > 0; ++row)
            for (int k = 1; k <= rec.nval; ++k)
                rec.values.push_back({r.type(row, k), r.text(row, k), r.value(row, k)});
        p.records.push_back(std::move(rec));
        // LAST is included in the records, and nothing after it is read.
        if (keyword_is(r.key(), "LAST")) break;
    }
    return p;
}

namespace {

std::string value_text(const KeywordValue& v) {
    // A value not given prints as nothing, so dump leaves an empty place between commas.
    if (v.type == 'B') return {};
    const std::string_view t = trim(v.text);
    if (v.type != 'C') {
        // A number: its own text when that reads back as the same value, else the value.
        if ((is_int(t) || as_real(t)) && t.size() <= 12 && static_cast<float>(*as_real(t)) == v.value)
            return std::string(t);
        // Nine significant digits are enough to carry any float exactly. A point is added when
        // neither point nor exponent appears, so the text reads back as a real: a value of 3
        // prints as "3.".
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.value));
        std::string s = buf;
        if (s.find_first_of(".e") == std::string::npos) s += ".";
        return s;
    }
    std::string out = "'";
    std::string_view raw = v.text;
    // Trailing blanks are cut, and an all-blank text becomes one blank. Quotes are doubled: IT'S
    // prints as 'IT''S'.
    const auto e = raw.find_last_not_of(' ');
    raw = e == std::string_view::npos ? std::string_view(" ") : raw.substr(0, e + 1);
    for (const char c : raw) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// A row of texts only (a title, a file name): the 12-character pieces the translator cut a long
// text into, joined again into one quoted text. Every piece but the last keeps its 12 characters,
// blanks included, so the text translates back into the same pieces.
std::string joined_text(const KeywordRecord& rec, int row) {
    KeywordValue whole{'C', "", 0.0f};
    for (int k = 0; k < rec.nval; ++k) {
        // Values are stored row by row, so value k of row row sits at row times nval plus k.
        std::string piece = rec.values[static_cast<std::size_t>(row * rec.nval + k)].text;
        if (k + 1 < rec.nval) piece.resize(12, ' ');
        whole.text += piece;
    }
    // value_text cuts only the trailing blanks of the joined text, which are those of the last
    // piece.
    return value_text(whole);
}

bool texts_only(const KeywordRecord& rec, int row) {
    // A single text is written as it is; any blank or number in the row makes it false, and the
    // row is then written value by value.
    if (rec.nval < 2) return false;
    for (int k = 0; k < rec.nval; ++k)
        if (rec.values[static_cast<std::size_t>(row * rec.nval + k)].type != 'C') return false;
    return true;
}

}  // namespace

std::string dump(const std::vector<KeywordRecord>& records) {
    std::string out;
    for (const auto& rec : records) {
        out += rec.name;
        // A record with nval 0 prints only its name, as a block keyword or LAST.
        for (int row = 0; row < rec.nrec && rec.nval > 0; ++row) {
            // The first row follows the name; later rows go on indented "    = " lines, which
            // translate reads as further rows.
            out += row == 0 ? " = " : "\n    = ";
            if (texts_only(rec, row)) {
                out += joined_text(rec, row);
                continue;
            }
            for (int k = 0; k < rec.nval; ++k) {
                if (k > 0) out += ", ";
                out += value_text(rec.values[static_cast<std::size_t>(row * rec.nval + k)]);
            }
        }
        out += '\n';
    }
    return out;
}

}  // namespace niv::keytext
