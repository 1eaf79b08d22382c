/*
 * Reads and writes keyword records. Each record is a name line, a counts line carrying NREC and
 * NVAL, NREC*NVAL type characters one per line, as many 12-column texts, the values five per line,
 * the next keyword's name, and a closing integer. KeywordReader::ffuin reads one record into
 * slot-indexed type, text and value tables and keeps the following name in nextkey_. The ff*in
 * accessors then copy an entry into the caller's variable only when that entry was given, and
 * otherwise leave the variable as it was. read_keywords and read_block drive ffuin over a file or
 * a sub-block. Once fail() has set broken_, ffuin returns false at once.
 */
#include "niv/keyword.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "niv/layout.hpp"

namespace niv {

namespace {

// An empty or all-blank text gives an empty view, so trailing blanks never decide a comparison.
std::string_view rtrim(std::string_view s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

// Cut or blank-padded to exactly 8 characters: "LAST" becomes "LAST    ".
std::string name8(std::string_view line) {
    std::string n(line.substr(0, std::min<std::size_t>(8, line.size())));
    n.resize(8, ' ');
    return n;
}

}  // namespace

bool keyword_is(std::string_view key, std::string_view name) { return rtrim(key) == rtrim(name); }

// Returns false so callers can write `return fail(...)`. The message names the record count and
// trimmed key, as in "keyword record 3 (GRID): ...".
bool KeywordReader::fail(std::string what) {
    broken_ = true;
    problem_ = "keyword record " + std::to_string(count_) + " (" + std::string(rtrim(key_)) +
               "): " + std::move(what);
    return false;
}

bool KeywordReader::next_line(std::string& line, const char* part) {
    const int iostat = in_.read_line(line);
    if (iostat == 0) return true;
    if (iostat == kIostatEof) return fail(std::string("the file ends inside the record (") + part + ")");
    return fail(std::string("read error IOSTAT = ") + std::to_string(iostat) + " (" + part + ")");
}

bool KeywordReader::ffuin() {
    if (broken_) return false;
    std::string line;
    const int iostat = in_.read_line(line);
    // Counted before any failure, so the message names this record.
    ++count_;
    if (iostat == kIostatEof) {
        // A file that ends between records reads as if LAST followed.
        key_ = nextkey_ = name8("LAST");
        nrec_ = nval_ = 0;
        return true;
    }
    key_ = name8(line);
    // Set before the IOSTAT check, so a read error still reports the line it got.
    if (iostat != 0) return fail("read error IOSTAT = " + std::to_string(iostat));

    if (keyword_is(key_, "LAST")) {
        // LAST ends the input: what follows its name is not needed, and a file cut short
        // after it still reads cleanly.
        nrec_ = nval_ = 0;
        // When the line after LAST cannot be read, the input ends here. Otherwise the reader steps
        // back so that line is read as the counts below.
        if (in_.read_line(line) != 0) return true;
        in_.backspace();
    }
    if (!next_line(line, "counts")) return false;
    std::int32_t unused = 0, nrec = 0, nval = 0;
    if (read_line("(3I10)", line, unused, nrec, nval) != ReadStatus::Ok)
        return fail("the counts cannot be read");
    if (nrec < 0 || nrec > kMaxRows) return fail("NREC = " + std::to_string(nrec) + " is outside 0..10");
    if (nval < 0 || nval > kMaxValues) return fail("NVAL = " + std::to_string(nval) + " is outside 0..16");
    nrec_ = nrec;
    nval_ = nval;

    // NVAL of 0 gives no entries, which also keeps at() from dividing by zero.
    const int n = nval > 0 ? nrec * nval : 0;
    // Entries run along each row: with NVAL = 3, entry k = 4 lands in row 2, value 2.
    const auto at = [&](int k) { return slot(k / nval + 1, k % nval + 1); };
    for (int k = 0; k < n; ++k) {
        if (!next_line(line, "types")) return false;
        type_[at(k)] = line.empty() ? ' ' : line[0];
    }
    for (int k = 0; k < n; ++k) {
        if (!next_line(line, "texts")) return false;
        std::string t = line.substr(0, std::min<std::size_t>(12, line.size()));
        t.resize(12, ' ');
        text_[at(k)] = std::move(t);
    }
    // With n = 7 this reads two value lines, the second holding m = 2 numbers.
    static const Layout reals("(5E16.8)");
    for (int k = 0; k < n; k += 5) {
        if (!next_line(line, "values")) return false;
        float v[5] = {};
        const int m = std::min(5, n - k);
        const In vars[5] = {v[0], v[1], v[2], v[3], v[4]};
        if (reals.read(line, std::span<const In>(vars, static_cast<std::size_t>(m))) != ReadStatus::Ok)
            return fail("value line " + std::to_string(k / 5 + 1) + " cannot be read as numbers");
        for (int j = 0; j < m; ++j) value_[at(k + j)] = v[j];
    }
    if (!next_line(line, "next keyword")) return false;
    nextkey_ = name8(line);
    // The closing integer is only consumed; its content is not checked.
    if (!next_line(line, "closing integer")) return false;
    return true;
}

bool KeywordReader::given(int row, int index) const {
    // Only the values of the record just read count: the slots beyond its NREC rows and NVAL
    // values still hold an earlier record's values, which belong to another keyword.
    if (row < 1 || row > nrec_ || index < 1 || index > nval_) return false;
    // A 'B' type leaves the caller's variable unchanged.
    return type_[slot(row, index)] != 'B';
}

// The caller's length is kept: the 12-character text is cut or blank-padded to it.
void KeywordReader::ffcin(std::string& dest, int row, int index) const {
    if (!given(row, index)) return;
    const std::size_t len = dest.size();
    dest = text_[slot(row, index)];
    dest.resize(len, ' ');
}

void KeywordReader::ffiin(std::int32_t& dest, int row, int index) const {
    if (!given(row, index)) return;
    // Nearest integer, halves away from zero; bounded in floating point before conversion.
    const double v = std::round(static_cast<double>(value_[slot(row, index)]));
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    // NaN gives 0. For example, 2.5 gives 3, -2.5 gives -3, and 1e12 is clamped to 2147483647.
    dest = static_cast<std::int32_t>(std::isnan(v) ? 0.0 : std::clamp(v, lo, hi));
}

void KeywordReader::ffrin(float& dest, int row, int index) const {
    if (given(row, index)) dest = value_[slot(row, index)];
}

void KeywordReader::ffrin(double& dest, int row, int index) const {
    if (given(row, index)) dest = value_[slot(row, index)];
}

// Joins the row's first six texts into up to 72 columns, fitted to dest's length. Columns past
// NVAL*12 are blanked because those slots may hold an earlier record's texts.
void KeywordReader::fflin(std::string& dest, int row) const {
    if (!given(row, 1)) return;
    const std::size_t len = dest.size();
    std::string joined;
    for (int i = 1; i <= 6; ++i) {
        std::string t = text_[slot(row, i)];
        t.resize(12, ' ');
        joined += t;
    }
    joined.resize(len, ' ');
    const auto keep = static_cast<std::size_t>(nval_) * 12;
    if (len > keep) std::fill(joined.begin() + static_cast<std::ptrdiff_t>(keep), joined.end(), ' ');
    dest = std::move(joined);
}

KeywordEnd read_keywords(KeywordReader& r, const std::function<bool(std::string_view)>& on_key) {
    for (int i = 0; i < kMaxKeywordRecords; ++i) {
        // Stops early with Broken on a read failure, or with Last on the LAST keyword; otherwise
        // on_key decides whether to go on.
        if (!r.ffuin()) return KeywordEnd::Broken;
        if (keyword_is(r.key(), "LAST")) return KeywordEnd::Last;
        const bool accepted = on_key(r.key());
        // A reader broken inside the callback outweighs the callback's answer.
        if (r.broken()) return KeywordEnd::Broken;
        if (!accepted) return KeywordEnd::Rejected;
    }
    return KeywordEnd::Limit;
}

// Decides by peeking at nextkey(). Sub-keywords are consumed and handed to on_sub, a closing
// ENDLEV is consumed, and any other keyword is left for the caller. Returns false only when
// reading broke.
bool read_block(KeywordReader& r, std::initializer_list<std::string_view> subkeys,
                const std::function<bool(std::string_view)>& on_sub) {
    for (int i = 0; i < kMaxKeywordRecords; ++i) {
        bool sub = false;
        for (const auto s : subkeys) sub = sub || keyword_is(r.nextkey(), s);
        if (sub) {
            if (!r.ffuin()) return false;
            if (!on_sub(r.key())) return !r.broken();
        } else if (keyword_is(r.nextkey(), "ENDLEV")) {
            return r.ffuin();
        } else {
            return true;
        }
    }
    return true;
}

std::string render_keyword_record(const KeywordRecord& rec) {
    std::string out = format("(A)", rtrim(rec.name));
    out += format("(3I10)", 0, rec.nrec, rec.nval);
    const int n = rec.nval > 0 ? rec.nrec * rec.nval : 0;
    // Entries past rec.values are written as a default KeywordValue, so a short list still yields
    // NREC*NVAL entries.
    const auto value = [&](int k) -> const KeywordValue& {
        static const KeywordValue blank{};
        return k < static_cast<int>(rec.values.size()) ? rec.values[static_cast<std::size_t>(k)] : blank;
    };
    for (int k = 0; k < n; ++k) out += format("(A)", std::string_view(&value(k).type, 1));
    for (int k = 0; k < n; ++k) out += format("(A)", value(k).text);
    if (n > 0) {
        std::vector<Arg> reals;
        for (int k = 0; k < n; ++k) reals.emplace_back(value(k).value);
        out += layout("(5E16.8)").render(reals);
    }
    out += format("(A)", rtrim(rec.next));
    out += format("(I10)", 0);
    return out;
}

std::string render_keyword_file(std::span<const KeywordRecord> records) {
    std::string out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A copy, so next can be set; the last record names LAST as its successor.
        KeywordRecord r = records[i];
        r.next = i + 1 < records.size() ? records[i + 1].name : std::string("LAST");
        out += render_keyword_record(r);
    }
    return out;
}

std::string inadmissible_message(std::string_view key, std::span<const std::string_view> allowed,
                                 std::string_view routine) {
    // The key is padded to 8 characters, matching how it was read.
    const std::string k = name8(key);
    const std::string tail = " Routine \"" + std::string(routine) + "\": error exit.";
    std::vector<Arg> args = {" Inadmissable keyword (", k, ")", " found within the input sequence.",
                             " Allowed values are as follows:"};
    for (const auto a : allowed) args.emplace_back(a);
    args.emplace_back(tail);
    return layout("(/ A A A / A / A / A / A / A / A /)").render(args);
}

}  // namespace niv
