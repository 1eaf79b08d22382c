// drift's main routine: title file, link file and user input, footprint, checks, the wind fit,
// the puff at every output time, the model-data file and the report.
#include "niv/drift/drift.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "niv/drift/handover.hpp"
#include "niv/drift/link_input.hpp"
#include "niv/drift/puff.hpp"
#include "niv/files.hpp"
#include "niv/korval/alpha_fit.hpp"
#include "niv/layout.hpp"

namespace niv::drift {

namespace {

using enum Dest;
using enum Effect;

// Error numbers, grouped by kind: 11 to 13 for the keyword text, 21 to 23 for single values, 31 to
// 35 for the output times, 41 and 42 for the footprint, 101 to 107 for opening files, 111 to 113
// for reading and writing, 121 to 123 for model failures during the run, and 998 to stop after
// listed input errors. Each number has a catalogue entry with the same number.
enum Err : int {
    kErrValue = 11,          // a value cannot be read (file, line, keyword, value)
    kErrNeedsValue = 12,     // a keyword without "= value"
    kErrNotKeyword = 13,     // a line that is no keyword line
    kErrMissing = 21,        // a keyword without default is not given
    kErrRange = 22,          // a value out of its range
    kErrClass = 23,          // PQSTAB is not A..F
    kErrTooManyTimes = 31,
    kErrTimeNotAfter = 32,
    kErrTimeOrder = 33,
    kErrNoTimes = 34,
    kErrTimeTooLate = 35,    // more than a day after the hand-over
    kErrFootprint = 41,      // the footprint gives no usable hand-over state
    kErrTooLarge = 42,       // higher than the class's sigma-z law reaches
    kErrTitle = 101,
    kErrRtl = 103,
    kErrReport = 104,
    kErrKvo = 105,
    kErrDru = 106,
    kErrRtm = 107,
    kErrRead = 111,
    kErrKvoInvalid = 112,
    kErrWrite = 113,
    kErrAlpha = 121,
    kErrCamin = 122,
    kErrNumeric = 123,
    kErrStop = 998,
};

// Each entry gives the number range, where the text goes, the effect and the layout, plus a code
// string with one letter per edited field. The Report/InputError entries are gathered through the
// shared status so that every input error is listed. After any ErrorFile/Fatal or Premature error,
// sequence returns at once.
constexpr std::array kMessages = {
    Message{kErrValue, kErrValue, Report, InputError,
            R"L((" ERROR: " A " line" I5 ": value of keyword " A " cannot be read: " A))L", "XXXX"},
    Message{kErrNeedsValue, kErrNeedsValue, Report, InputError,
            R"L((" ERROR: " A " line" I5 ": keyword " A " needs a value (KEY= value)"))L", "XXX"},
    Message{kErrNotKeyword, kErrNotKeyword, Report, InputError,
            R"L((" ERROR: " A " line" I5 ": not a keyword line: " A))L", "XXX"},
    Message{kErrMissing, kErrMissing, Report, InputError,
            R"L((" ERROR: missing keyword " A " (neither in " A ".RTL nor in " A ".DRU)"))L", "Xnn"},
    Message{kErrRange, kErrRange, Report, InputError,
            R"L((" ERROR: value of keyword " A " " A ": " 1P G12.5 " (" A ")"))L", "XXXX"},
    Message{kErrClass, kErrClass, Report, InputError,
            R"L((" ERROR: value of keyword PQSTAB must be A, B, C, D, E or F: " A " (" A ")"))L", "XX"},
    Message{kErrTooManyTimes, kErrTooManyTimes, Report, InputError,
            R"L((" ERROR: at most 50 output times (TSTAR);" I5 " are given"))L", "X"},
    Message{kErrTimeNotAfter, kErrTimeNotAfter, Report, InputError,
            R"L((" ERROR: output time TSTAR=" F10.1 " s is not after the hand-over time TE=" F10.1 " s (" A ")"))L",
            "XXX"},
    Message{kErrTimeOrder, kErrTimeOrder, Report, InputError,
            R"L((" ERROR: output times must increase: TSTAR=" F10.1 " s follows" F10.1 " s (" A ")"))L", "XXX"},
    Message{kErrTimeTooLate, kErrTimeTooLate, Report, InputError,
            R"L((" ERROR: output time TSTAR=" 1P G12.5 " s is more than a day (86400 s) after the hand-over time (" A ")"))L",
            "XX"},
    Message{kErrNoTimes, kErrNoTimes, Report, InputError,
            R"L((" ERROR: no output time (keyword TSTAR) is given"))L"},
    Message{kErrFootprint, kErrFootprint, Report, InputError,
            R"L((" ERROR: " A ".KVO footprint: " A))L", "nX"},
    Message{kErrTooLarge, kErrTooLarge, Report, InputError,
            R"L((" ERROR: cloud too large for the spread laws of class " A ": the initial sigma-z" 1P G11.4 " m" / "        is not below the law's limit of" G11.4 " m"))L",
            "XXX"},
    Message{kErrRtl, kErrRtl, ErrorFile, Fatal,
            R"L((" ERROR: " A ".RTL link file cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
            "nC"},
    Message{kErrReport, kErrReport, ErrorFile, Fatal,
            R"L((" ERROR: " A ".DRR report file cannot be opened; error number IOSTAT =" I4 / "        file probably already exists; delete and retry"))L",
            "nC"},
    Message{kErrKvo, kErrKvo, ErrorFile, Fatal,
            R"L((" ERROR: " A ".KVO footprint file cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
            "nC"},
    Message{kErrDru, kErrDru, ErrorFile, Fatal,
            R"L((" ERROR: " A ".DRU input file cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
            "nC"},
    Message{kErrRtm, kErrRtm, ErrorFile, Fatal,
            R"L((" ERROR: " A ".RTM model data file cannot be opened; error number IOSTAT =" I4 / "        file probably already exists; delete and retry"))L",
            "nC"},
    Message{kErrRead, kErrRead, ErrorFile, Fatal,
            R"L((" ERROR: " A " cannot be read at line" I6 ";" / "        error number IOSTAT = " I4 "; run terminated"))L",
            "XXC"},
    Message{kErrKvoInvalid, kErrKvoInvalid, ErrorFile, Fatal,
            R"L((" ERROR: " A " line" I6 ": " A "; run terminated"))L", "XXX"},
    // An output file that cannot be written (a full disk, a file-size limit): the run ends.
    Message{kErrWrite, kErrWrite, ErrorFile, Fatal,
            R"L((" ERROR: " A " file cannot be written;" / "        error number IOSTAT = " I4 "; run terminated"))L",
            "XC"},
    Message{kErrAlpha, kErrAlpha, Report, Premature,
            R"L((2/ " ERROR: the windspeed exponent ALPHA cannot be fitted to the wind profile" / "        of U0, Z0, ZR and MONIN: " A))L",
            "X"},
    Message{kErrCamin, kErrCamin, Report, Premature,
            R"L((2/ " ERROR: the peak concentration is below CAMIN at every output time;" / "        no model data file is written"))L"},
    Message{kErrNumeric, kErrNumeric, Report, Premature,
            R"L((2/ " ERROR: the puff's state is not a finite number at t =" 1P G12.5 " s"))L", "X"},
    Message{kErrStop, kErrStop, None, Premature, "()"},
};

// The error file's extension, the message table, and the entries for 101 (title file) and 102
// (error file). Message 101 goes to the console because no analysis name, and so no file name, is
// known yet. Then come the entry used for any number not in the table, the closing line of a
// premature end, and kErrWrite as the error that the files themselves report when a write fails.
constexpr Catalogue kCatalogue{
    "DRE",
    kMessages,
    Message{101, 101, Console, Fatal,
            R"L((" ERROR: file NIVART$$.TIT containing name of analysis" " cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
            "C"},
    Message{102, 102, Console, Fatal,
            R"L((" ERROR: " A ".DRE error file cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
            "nC"},
    Message{0, 0, Report, Premature, R"L((" ERROR: Unknown error number; bug in DRIFT"))L"},
    R"L((" ERROR: Premature end of DRIFT run because of errors;" / "        see report file (DRR) for list of errors."))L",
    kErrWrite,
};

// ---------------------------------------------------------------------------------------
// Input values

enum class Check { Any, Positive, NonNegative, NonZero, Fraction, AboveAbsoluteZero };

// A real keyword. When a required one is absent, error 21 is reported. When an optional one is
// absent, it takes `fallback` and is listed in the report with the source "default".
struct RealKey {
    std::string_view key;
    bool required;
    double fallback;
    Check check;
};

// The order here is the order of the report's value table and of the error messages. All names
// must be among those that slot maps.
constexpr std::array<RealKey, 10> kRealKeys = {{
    {"AIRTEMP", true, 0.0, Check::AboveAbsoluteZero},
    {"Z0", true, 0.0, Check::Positive},
    {"U0", true, 0.0, Check::Positive},
    {"ZR", true, 0.0, Check::Positive},
    {"MONIN", true, 0.0, Check::NonZero},
    {"MWGAS", true, 0.0, Check::Positive},
    {"WATERPOL", false, 0.0, Check::Fraction},
    {"AVTIMC", false, 0.0, Check::NonNegative},
    {"XSTEP", false, 25.0, Check::Positive},
    {"CAMIN", false, 1.0e-6, Check::NonNegative},
}};

// Fraction includes both 0 and 1. AboveAbsoluteZero is strict because AIRTEMP is in degC. The
// value is finite here, since decode_real rejects non-finite text. The return after the switch
// covers any enum value the switch does not name.
bool passes(Check c, double v) {
    switch (c) {
        case Check::Any: return true;
        case Check::Positive: return v > 0.0;
        case Check::NonNegative: return v >= 0.0;
        case Check::NonZero: return v != 0.0;
        case Check::Fraction: return v >= 0.0 && v <= 1.0;
        case Check::AboveAbsoluteZero: return v > -kKelvin;
    }
    return true;
}

// The requirement text for message 22. No entry of kRealKeys uses Any, so the empty text never
// reaches a message.
std::string_view requirement(Check c) {
    switch (c) {
        case Check::Any: return "";
        case Check::Positive: return "must be greater than 0";
        case Check::NonNegative: return "must not be negative";
        case Check::NonZero: return "must not be 0";
        case Check::Fraction: return "must be 0 to 1";
        case Check::AboveAbsoluteZero: return "must be above -273.15 C";
    }
    return "";
}

// A value rendered alone, without its line end.
std::string field(std::string_view layout_text, const Arg& v) {
    // Renders one value with a Fortran layout and drops the trailing newline, so that the text
    // fits in one column of the report's value table.
    std::string t = layout(layout_text).render(std::span<const Arg>(&v, 1));
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

std::string where_text(const Source& s) {
    if (s.file.empty()) return "default";
    return s.file + " line " + std::to_string(s.line);
}

// One row of the report's value table: keyword, printed value and source.
struct Used {
    std::string key;
    std::string value;  // as printed in the report
    std::string source;
};

// The starting values match the fallbacks of kRealKeys and class 4 (D). A value that fails its
// check keeps this starting value, but the run then stops on the error. tstar_at[i] is the source
// of tstar[i].
struct Settings {
    std::string title;
    double airtemp = 0.0, z0 = 0.0, u0 = 0.0, zr = 0.0, monin = 0.0, mwgas = 0.0;
    double waterpol = 0.0, avtimc = 0.0, xstep = 25.0, camin = 1.0e-6;
    int cls = 4;
    std::vector<double> tstar;
    std::vector<Source> tstar_at;
    std::vector<Used> used;  // the report's table of values
};

// Every keyword not named above maps to camin. A new entry in kRealKeys therefore needs a line
// here, or it would overwrite CAMIN.
double* slot(Settings& s, std::string_view key) {
    if (key == "AIRTEMP") return &s.airtemp;
    if (key == "Z0") return &s.z0;
    if (key == "U0") return &s.u0;
    if (key == "ZR") return &s.zr;
    if (key == "MONIN") return &s.monin;
    if (key == "MWGAS") return &s.mwgas;
    if (key == "WATERPOL") return &s.waterpol;
    if (key == "AVTIMC") return &s.avtimc;
    if (key == "XSTEP") return &s.xstep;
    return &s.camin;
}

// The first value of a keyword line as a real; reports the failures.
std::optional<double> first_real(Run& run, const KeyLine& kl, int& status) {
    // Only the first value is used, and any further values are ignored. A line with no value, or
    // with an empty first value, is error 12. A value that cannot be decoded is error 11.
    if (kl.values.empty() || kl.values[0].empty()) {
        run.error(kErrNeedsValue, status, {kl.where.file, kl.where.line, kl.key});
        return std::nullopt;
    }
    const auto v = decode_real(kl.values[0]);
    if (!v) run.error(kErrValue, status, {kl.where.file, kl.where.line, kl.key, kl.values[0]});
    return v;
}

// Every failure is reported through `status` and the loop goes on, so one run lists every bad
// keyword. A failed value adds no row to `used`.
Settings resolve(Run& run, const Keywords& kw, int& status) {
    Settings s;
    s.title = kw.title();
    for (const RealKey& rk : kRealKeys) {
        double* dst = slot(s, rk.key);
        const KeyLine* kl = kw.find(rk.key);
        if (kl == nullptr) {
            if (rk.required) {
                run.error(kErrMissing, status, {rk.key});
                continue;
            }
            *dst = rk.fallback;
            s.used.push_back({std::string(rk.key), field("(1P G12.5)", rk.fallback), "default"});
            continue;
        }
        const auto v = first_real(run, *kl, status);
        if (!v) continue;
        const std::string src = where_text(kl->where);
        if (!passes(rk.check, *v)) {
            run.error(kErrRange, status, {rk.key, requirement(rk.check), *v, src});
            continue;
        }
        *dst = *v;
        s.used.push_back({std::string(rk.key), field("(1P G12.5)", *v), src});
    }

    // The class is one letter, in upper or lower case. For example, "e" becomes "E", which is at
    // index 4 in "ABCDEF", so cls = 5. "EF" and "G" are both error 23.
    if (const KeyLine* kl = kw.find("PQSTAB"); kl == nullptr) {
        run.error(kErrMissing, status, {"PQSTAB"});
    } else if (kl->values.empty() || kl->values[0].empty()) {
        run.error(kErrNeedsValue, status, {kl->where.file, kl->where.line, kl->key});
    } else {
        std::string c = kl->values[0];
        for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const char* classes = "ABCDEF";
        if (c.size() == 1 && std::strchr(classes, c[0]) != nullptr) {
            s.cls = static_cast<int>(std::strchr(classes, c[0]) - classes) + 1;
            s.used.push_back({"PQSTAB", field("(A12)", c), where_text(kl->where)});
        } else {
            run.error(kErrClass, status, {kl->values[0], where_text(kl->where)});
        }
    }

    // TSTAR collects every value of every line of the sequence, in order, from the single file
    // that gives it last. Empty positions are skipped, so "TSTAR= 600, , 1200" gives two times. A
    // TSTAR line with no values at all is error 12.
    for (const KeyLine& kl : kw.tstar()) {
        if (kl.values.empty()) {
            run.error(kErrNeedsValue, status, {kl.where.file, kl.where.line, kl.key});
            continue;
        }
        for (const std::string& text : kl.values) {
            if (text.empty()) continue;  // a position left empty
            const auto v = decode_real(text);
            if (!v) {
                run.error(kErrValue, status, {kl.where.file, kl.where.line, kl.key, text});
                continue;
            }
            s.tstar.push_back(*v);
            s.tstar_at.push_back(kl.where);
        }
    }
    return s;
}

// The drift is integrated in steps of at most 1 s: a day of it is far beyond the range of the
// spread laws, and bounds the work of a run.
constexpr double kMaxSpan = 86400.0;

// The output times against the hand-over time: at least one, at most 50, increasing, after TE
// and within a day of it.
void check_times(Run& run, const Settings& s, double te, int& status) {
    // An empty list gives error 34, and more than 50 gives error 31, but each time is still
    // checked. Each time gets at most one error: "not after TE" is checked first, then "more than
    // a day", then the order. Because the order is compared with the previous value even when that
    // value failed, one bad time can also flag the time after it.
    if (s.tstar.empty()) run.error(kErrNoTimes, status);
    if (s.tstar.size() > static_cast<std::size_t>(kMaxTimes))
        run.error(kErrTooManyTimes, status, {static_cast<int>(s.tstar.size())});
    for (std::size_t i = 0; i < s.tstar.size(); ++i) {
        const float t = static_cast<float>(s.tstar[i]);
        const std::string src = where_text(s.tstar_at[i]);
        if (!(s.tstar[i] > te)) run.error(kErrTimeNotAfter, status, {t, static_cast<float>(te), src});
        else if (s.tstar[i] - te > kMaxSpan) run.error(kErrTimeTooLate, status, {s.tstar[i], src});
        else if (i > 0 && !(s.tstar[i] > s.tstar[i - 1]))
            run.error(kErrTimeOrder, status, {t, static_cast<float>(s.tstar[i - 1]), src});
    }
}

// ---------------------------------------------------------------------------------------
// Files

// Reads every line of a text file; reports a read failure (111) naming file and line.
bool read_lines(Run& run, File& f, const std::string& name, std::vector<std::string>& out) {
    // The line number reported is the number of lines read so far plus one, which is the line that
    // failed. End of file is the normal end and returns true.
    std::string line;
    for (;;) {
        const int io = f.read_line(line);
        if (io == kIostatEof) return true;
        if (io != 0) {
            int code = io;
            run.error(kErrRead, code, {name, static_cast<int>(out.size() + 1)});
            return false;
        }
        out.push_back(line);
    }
}

// The bare file name without its folder, used in messages and in the report.
std::string file_of(const Run& run, std::string_view ext) {
    return run.path(ext).filename().string();
}

// Writes the model-data file: header, one record per output time, then the data records. A
// failed write is reported by the file itself (the catalogue's write error) and ends the run.
bool write_model_data(File& f, const std::vector<TimeRecords>& times, float avtimc, float alpha) {
    // Fixed-length records of 20 bytes, numbered from 1. Each record holds five 4-byte reals,
    // written least significant byte first whatever the host's byte order. Record 1 holds the
    // number of times, AVTIMC, ALPHA, 0, 0. Then comes one record per time: t, X0, the number of
    // its first data record, N, DX.
    std::int64_t rec = 1;
    auto put = [&](const Record& r) {
        std::array<std::byte, 20> bytes{};
        for (std::size_t k = 0; k < 5; ++k) {
            const auto u = std::bit_cast<std::uint32_t>(r[k]);
            for (std::size_t b = 0; b < 4; ++b)
                bytes[4 * k + b] = static_cast<std::byte>((u >> (8 * b)) & 0xFFu);
        }
        // A failed write is reported by the file, so this only stops the writing.
        if (f.write_record(rec, bytes) != 0) return false;
        ++rec;
        return true;
    };
    // Record numbers are held as 4-byte reals. They stay exact because the largest is 1 + 50 +
    // 50*500.
    const float ntim = static_cast<float>(times.size());
    if (!put({ntim, avtimc, alpha, 0.0f, 0.0f})) return false;
    // Data start after the header and the ntim index records. For example, with 2 times of 100 and
    // 120 rows, the index records are 2 and 3, and the data of the times start at records 4 and
    // 104.
    float first = ntim + 2.0f;
    for (const TimeRecords& tr : times) {
        const float n = static_cast<float>(tr.rows.size());
        if (!put({tr.t, tr.x0, first, n, tr.dx})) return false;
        first += n;
    }
    for (const TimeRecords& tr : times)
        for (const Record& r : tr.rows)
            if (!put(r)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Report

void write_header(Run& run) {
    // Written as soon as the report is open and before any input is read, so the report of a
    // failed run also states the model.
    File& r = run.report();
    r.write(format("(1X A T24 A T70 \"Version \" A)", "DRIFT", "Passive far-field drift of a KORVAL cloud",
                   kVersion));
    r.write(format("(1X 78(\"-\"))"));
    // Describes the same formulas as puff.hpp. Changes to the model should be made in both places.
    constexpr std::array<std::string_view, 14> kModel = {
        "Model:",
        "- hand-over at the end time TE of the footprint (.KVO): centre Xc0, radius L0 (the",
        "  half-width), height H0, mole fraction c0 and temperature T0 of the centre point;",
        "  MWp = (1 - WATERPOL) MWGAS + WATERPOL 18.016 g/mol,",
        "  M = c0 p pi L0^2 H0 / (R T0) MWp/1000 kg, p = 101325 Pa, R = 8.314 J/(mol K);",
        "- wind U(z) = U0 (z/Z0)^ALPHA, ALPHA fitted to the Monin-Obukhov profile (U0, Z0, ZR,",
        "  MONIN); the centre moves at U(max(Heff/2, ZR)), Heff = sigma-z sqrt(pi/2) (RK4, <= 1 s);",
        "- spread: Briggs open-country sigma-y, sigma-z of the class from the virtual distances",
        "  xvy, xvz with sigma-y(xvy) = L0/2, sigma-z(xvz) = H0 sqrt(2/pi); sigma-x = sigma-y;",
        "- concentration: ground-reflected Gaussian puff on the axis at ground level,",
        "  C = M / (pi sqrt(2 pi) sx sy sz) exp(-(x - Xc)^2 / (2 sx^2)) kg/m3;",
        "- model data: positions Xc +- 4 sigma-x (DX = max(XSTEP, 8 sigma-x/499), at most 500),",
        "  CA (vol %), SZ = sigma-z sqrt(pi/2)/Gamma(1+P), P = 1/(1+ALPHA), SY = sqrt(2) sigma-y,",
        "  b = 0, CA (kg/m3).",
    };
    for (std::string_view l : kModel) r.write(format("(1X A)", l));
    r.write(format("(1X 78(\"-\"))"));
}

// The values table lists only the values that were read or defaulted without error. The TSTAR row
// gives the number of times and the file of the first TSTAR line, because the whole sequence comes
// from one file. Unknown keywords give only a warning.
void write_inputs(Run& run, const Settings& s, const std::vector<KeyLine>& unknown,
                  bool dru_read) {
    File& r = run.report();
    r.write(format("(/ 1X A A)", "Analysis: ", run.name()));
    if (!s.title.empty()) r.write(format("(1X A A)", "Title:    ", s.title));
    r.write(format("(1X A A A)", "Input:    ", file_of(run, "RTL"),
                   dru_read ? ", " + file_of(run, "DRU") + " (its keywords replace the link file's)"
                            : std::string(", no ") + file_of(run, "DRU")));
    r.write(format("(/ 1X A / 3X A T15 A T29 A)", "Values used:", "keyword", "value", "source"));
    for (const Used& u : s.used) r.write(format("(3X A T15 A T29 A)", u.key, u.value, u.source));
    if (!s.tstar_at.empty()) {
        r.write(format("(3X A T15 I5 A T29 A)", "TSTAR", static_cast<int>(s.tstar.size()), " times",
                       s.tstar_at.front().file));
    }
    for (const KeyLine& kl : unknown) {
        r.write(format("(1X A A A I5 A)", "WARNING: unknown keyword ", kl.key + " in " + kl.where.file,
                       " line", kl.where.line, " is ignored"));
    }
}

// Reports the hand-over state and the start quantities. It is called only after start_puff has
// succeeded and the wind exponent has been fitted.
void write_handover(Run& run, const Handover& h, const PuffStart& p, double alpha,
                    const Settings& s) {
    File& r = run.report();
    r.write(format("(/ 1X A F10.1 A)", "Hand-over state at TE =", static_cast<float>(h.te), " s:"));
    r.write(format("(3X A T34 1P G12.5 A)", "centre Xc0", h.xc0, " m"));
    r.write(format("(3X A T34 1P G12.5 A)", "radius L0", h.l0, " m (half-width at the centre point)"));
    r.write(format("(3X A T34 1P G12.5 A)", "half length of the footprint", h.half_length, " m"));
    r.write(format("(3X A T34 1P G12.5 A)", "height H0", h.h0, " m"));
    r.write(format("(3X A T34 1P G12.5)", "pollutant mole fraction c0", h.c0));
    r.write(format("(3X A T34 1P G12.5 A)", "temperature T0", h.t0, " C"));
    r.write(format("(3X A T34 1P G12.5 A)", "pollutant molar mass MWp", p.mwp, " g/mol"));
    r.write(format("(3X A T34 1P G12.5 A)", "pollutant mass M", p.mass, " kg"));
    r.write(format("(3X A T34 1P G12.5)", "density ratio to air", p.density_ratio));
    // Above a density ratio of 1.05, the cloud is still heavier than air. The run goes on, but the
    // report warns that the passive puff leaves out gravity spreading.
    if (p.density_ratio > 1.05) {
        r.write(format("(1X A / 1X A)",
                       "WARNING: the cloud was still dense when handed over (density ratio above 1.05);",
                       "         the passive puff does not describe its gravity spreading."));
    }
    r.write(format("(/ 1X A 1P G12.5)", "Windspeed exponent ALPHA = ", alpha));
    r.write(format("(1X A A)", "Stability class           = ", std::string(1, "ABCDEF"[s.cls - 1])));
    r.write(format("(/ 1X A)", "Virtual distances:"));
    r.write(format("(3X A 1P G12.5 A G12.5 A)", "xvy =", p.xvy, " m, where sigma-y = L0/2       =", p.sigma_y0,
                   " m"));
    r.write(format("(3X A 1P G12.5 A G12.5 A)", "xvz =", p.xvz, " m, where sigma-z = H0 sqrt(2/pi) =",
                   p.sigma_z0, " m"));
}

// One row per output time; the heading uses the same columns.
constexpr std::string_view kRowLayout = "(1X F9.1 1P 6E11.4 E12.5 E11.4 I6 E11.4)";
// The column widths match kRowLayout field for field (9, six of 11, 12, 11, 6, 11), so the two
// heading lines sit above the numbers.
constexpr std::string_view kHeadLayout = "(1X A9 6A11 A12 A11 A6 A11)";

void write_times_heading(Run& run) {
    File& r = run.report();
    r.write(format("(/ 1X A)", "Puff at the output times:"));
    r.write(format(kHeadLayout, "time", "Xc", "sigma-x", "sigma-y", "sigma-z", "Heff", "speed",
                   "peak", "peak", "N", "DX"));
    r.write(format(kHeadLayout, "(s)", "(m)", "(m)", "(m)", "(m)", "(m)", "(m/s)", "(kg/m3)",
                   "(vol %)", "", "(m)"));
}

// N and DX come from the cross-section grid written for this time, and the other columns come from
// the puff state.
void write_time_row(Run& run, const PuffState& st, const TimeRecords& tr) {
    run.report().write(format(kRowLayout, static_cast<float>(st.t), st.xc, st.sx, st.sy, st.sz,
                              st.heff, st.speed, st.peak_kg, st.peak_vol,
                              static_cast<int>(tr.rows.size()), tr.dx));
}

// ---------------------------------------------------------------------------------------

void sequence(Run& run) {
    // The steps run in a fixed order: title, link file, report, keyword texts, footprint, checks,
    // wind fit, puff and model-data file. Each failure that ends the run returns from here, and
    // run_drift then closes the files.
    run.console().write(format("(/ A / A / A /)", " DRIFT     Version 1.0",
                               " Passive far-field drift of a dense-cloud model's final cloud",
                               " NIVARTEC"));
    // The title file is kept (the chain runs lobard next on the same analysis).
    const TitleRead title = read_title(run.dir(), CloseStatus::Keep);
    // A missing analysis name counts as a failure even when IOSTAT is 0. Without a name, no other
    // file can be named.
    if (title.iostat != 0 || !title.name) {
        int code = title.iostat;
        run.error(kErrTitle, code);
        return;
    }
    run.set_name(*title.name);

    File rtl;
    // The link file is opened before the report, so a missing .RTL leaves no report behind.
    if (int io = run.open(rtl, "RTL", OpenStatus::Old); io != 0) {
        run.error(kErrRtl, io);
        return;
    }
    // The report is opened as a new file, so an existing .DRR makes the open fail with error 104.
    if (int io = run.open(run.report(), "DRR", OpenStatus::New); io != 0) {
        run.error(kErrReport, io);
        return;
    }
    write_header(run);

    // Keyword texts: the link file, then the user's partial input when there is one.
    Keywords kw;
    std::vector<KeyLine> unknown;
    std::vector<TextProblem> problems;
    // Reads and closes one keyword file, then merges its keywords into kw. The .RTL is added
    // first, so the keywords of the .DRU replace its ones. Unknown keywords and text problems are
    // kept so that they can be reported after the footprint has been read.
    auto take = [&](File& f, std::string_view ext) {
        const std::string name = file_of(run, ext);
        std::vector<std::string> lines;
        if (!read_lines(run, f, name, lines)) return false;
        f.close(CloseStatus::Keep);
        const KeywordText text = read_keyword_text(lines, name);
        kw.add(text);
        unknown.insert(unknown.end(), text.unknown.begin(), text.unknown.end());
        problems.insert(problems.end(), text.problems.begin(), text.problems.end());
        return true;
    };
    if (!take(rtl, "RTL")) return;
    bool dru_read = false;
    // The .DRU is optional. If it does not exist, or its existence cannot be checked, the run goes
    // on with the link file alone. If it exists but cannot be opened, that is the fatal error 106.
    if (std::error_code ec; std::filesystem::exists(run.path("DRU"), ec)) {
        File dru;
        if (int io = run.open(dru, "DRU", OpenStatus::Old); io != 0) {
            run.error(kErrDru, io);
            return;
        }
        if (!take(dru, "DRU")) return;
        dru_read = true;
    }

    // The footprint.
    File kvo;
    // The footprint is required, and failing to open it is the fatal error 106 for KVO (kErrKvo,
    // 105).
    if (int io = run.open(kvo, "KVO", OpenStatus::Old); io != 0) {
        run.error(kErrKvo, io);
        return;
    }
    Footprint fp;
    const FootprintRead fr = read_footprint(kvo, fp);
    kvo.close(CloseStatus::Keep);
    // A read failure (111) and a line with no valid record (112) both end the run before any input
    // check, because the hand-over state comes from this file.
    if (fr.status == FootprintRead::Status::ReadFailure) {
        int code = fr.iostat;
        run.error(kErrRead, code, {file_of(run, "KVO"), fr.line});
        return;
    }
    if (fr.status == FootprintRead::Status::Invalid) {
        run.error(kErrKvoInvalid, {file_of(run, "KVO"), fr.line, fr.problem});
        return;
    }

    // Every input error is listed before the run stops.
    int status = 0;
    // The text problems come first, in the order of the files and their lines. After them come the
    // value errors of resolve, the footprint problem and the time errors, all raising the same
    // status.
    for (const TextProblem& p : problems) {
        if (p.kind == TextProblem::Kind::NeedsValue)
            run.error(kErrNeedsValue, status, {p.where.file, p.where.line, p.key});
        else
            run.error(kErrNotKeyword, status, {p.where.file, p.where.line, p.text});
    }
    // resolve runs even when there were text problems, so every error is listed in one run.
    const Settings s = resolve(run, kw, status);
    const HandoverCheck hc = handover_from(fp);
    if (!hc.problem.empty()) {
        // Only the first problem of the footprint is reported, naming the centre point's number.
        run.error(kErrFootprint, status, {"centre point " + std::to_string(hc.point) + ": " + hc.problem});
    }
    check_times(run, s, hc.state.te, status);
    // ALPHA is left at 0 here and is set after the fit below.
    Ambient amb;
    amb.airtemp = s.airtemp;
    amb.u0 = s.u0;
    amb.z0 = s.z0;
    amb.zr = s.zr;
    amb.cls = s.cls;
    amb.mwgas = s.mwgas;
    amb.waterpol = s.waterpol;
    std::optional<PuffStart> start;
    // start_puff runs only when no error has been met. It fails when H0 sqrt(2/pi) is not below
    // the class's sigma-z limit; for class F, for example, that means H0 of about 66.8 m or more.
    // The message computes the same initial sigma-z again.
    if (hc.problem.empty() && status == 0) {
        start = start_puff(hc.state, amb);
        if (!start) {
            const double sz0 = hc.state.h0 * std::sqrt(2.0 / kPi);
            run.error(kErrTooLarge, status,
                      {std::string(1, "ABCDEF"[s.cls - 1]), sz0, sigma_z_limit(s.cls)});
        }
    }
    // The inputs are written even when errors were found, so the report shows the values that were
    // read.
    write_inputs(run, s, unknown, dru_read);
    // After the listed input errors have raised status to 2, message 998, which prints nothing,
    // ends the run.
    if (status == 2) {
        run.error(kErrStop);
        return;
    }

    // The wind-speed power law, fitted as the cloud model fits it.
    korval::surface::AlphaFitInput fit_in;
    // The wind exponent is fitted from the same four inputs in 4-byte reals. A fit error or a
    // non-finite exponent ends the run with error 121, whose text names the fit's error number.
    fit_in.u0 = static_cast<float>(s.u0);
    fit_in.z0 = static_cast<float>(s.z0);
    fit_in.zr = static_cast<float>(s.zr);
    fit_in.monin = static_cast<float>(s.monin);
    const korval::surface::AlphaFitResult fit = korval::surface::fit_wind_exponent(fit_in);
    if (fit.error != 0 || !std::isfinite(fit.alpha)) {
        std::string why;
        switch (fit.error) {
            case 111: case 113: why = "the least-squares integral does not reach its accuracy"; break;
            case 112: why = "the root is not a minimum of the least-squares integral"; break;
            case 121: why = "the root search does not converge"; break;
            case 122: why = "no root between 0 and 1"; break;
            default: why = "the exponent is not a finite number"; break;
        }
        run.error(kErrAlpha, {why});
        return;
    }
    // From here on, ALPHA drives both the advection speed and the SZ shape in the cross sections.
    amb.alpha = fit.alpha;
    write_handover(run, hc.state, *start, amb.alpha, s);

    // The puff at every output time, until its peak falls below CAMIN.
    Puff puff(hc.state, amb, *start);
    // Holds the records of only the times written so far, in the order of TSTAR.
    std::vector<TimeRecords> records;
    write_times_heading(run);
    // below_from equals the number of times when no peak falls below CAMIN.
    std::size_t below_from = s.tstar.size();
    // advance_to needs increasing times; check_times has ensured that every time is after TE and
    // after the one before it.
    for (std::size_t i = 0; i < s.tstar.size(); ++i) {
        const PuffState& st = puff.advance_to(s.tstar[i]);
        if (!std::isfinite(st.xc) || !std::isfinite(st.peak_kg)) {
            run.error(kErrNumeric, {static_cast<float>(s.tstar[i])});
            return;
        }
        // The loop stops at the first time whose peak is below CAMIN, and neither that time nor
        // any later one is written.
        if (st.peak_kg < s.camin) {
            below_from = i;
            break;
        }
        // The cross-section values are narrowed to 4-byte reals for the file. Each one is checked
        // to be finite, because a value that fits in 8 bytes can overflow in 4.
        records.push_back(cross_sections(puff, st, amb.alpha, s.xstep));
        const TimeRecords& tr = records.back();
        const bool finite = std::isfinite(tr.x0) && std::isfinite(tr.dx) &&
                            std::all_of(tr.rows.begin(), tr.rows.end(), [](const Record& r) {
                                return std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); });
                            });
        if (!finite) {
            run.error(kErrNumeric, {static_cast<float>(s.tstar[i])});
            return;
        }
        write_time_row(run, st, records.back());
    }
    // Notes in the report how many output times were left out and from which time on.
    if (below_from < s.tstar.size()) {
        run.report().write(format("(/ 1X A F10.1 A 1P E11.4 A / 1X I3 A)",
                                  "From TSTAR =", static_cast<float>(s.tstar[below_from]),
                                  " s on, the peak concentration is below CAMIN =",
                                  static_cast<float>(s.camin), " kg/m3:",
                                  static_cast<int>(s.tstar.size() - below_from),
                                  " output time(s) not written."));
    }
    // The peak was already below CAMIN at the first output time, so there is nothing to write, and
    // the run ends with error 122.
    if (records.empty()) {
        run.error(kErrCamin);
        return;
    }

    File rtm;
    // Opened only after every time has been computed, so a failed run leaves no model-data file.
    // The file is opened as new and unformatted with 20-byte records, which are five 4-byte reals,
    // and an existing .RTM makes the open fail.
    if (int io = run.open(rtm, "RTM", OpenStatus::New, Form::Unformatted, 20); io != 0) {
        run.error(kErrRtm, io);
        return;
    }
    // A failed write or close has already been reported by the file as error 113, so these lines
    // only return.
    if (!write_model_data(rtm, records, static_cast<float>(s.avtimc), amb.alpha)) return;
    if (rtm.close(CloseStatus::Keep) != 0) return;
    run.report().write(format("(/ 1X A A I3 A)", "Model data file ", file_of(run, "RTM") + ":",
                              static_cast<int>(records.size()), " output time(s) written."));
    // The normal-end line appears only when the report flushes cleanly and the run was not
    // aborted.
    if (run.report().flush() != 0 || run.aborted()) return;
    run.console().write(" Normal end of DRIFT run\n");
}

}  // namespace

// The catalogue that main passes to Run, and through it the error numbers and texts used above.
const Catalogue& catalogue() { return kCatalogue; }

// sequence returns early on any error that ends the run. The files are closed in every case, and
// the exit status (0 or 1) is taken from the state of the run.
int run_drift(Run& run) {
    sequence(run);
    run.close_files();
    return exit_status(run);
}

}  // namespace niv::drift
