/*
 * Reads the text output of korval, lobard and vistor into the structures the plots draw from.
 * read_text_file loads a file whole, and split_lines cuts it into records. The looks_like_kvo,
 * looks_like_kvr, is_lobard, is_lobard_contours and vistor_kind tests tell the kind from banners
 * and first records. The read_ functions then parse fixed columns with Fortran-style layouts
 * through read_line. Faults raise ParseError with the 1-based record number, or 0 when the fault
 * is in the file as a whole. The korval report, lobard table and vistor readers count rows with
 * asterisk-filled (overflowed) fields as skipped rather than failing on them.
 */
#include "readers.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include "niv/layout.hpp"

namespace niv::plot {
namespace {

// An all-blank or empty input gives an empty string. For "  ab " b is 2 and e is 3, so the length
// e - b + 1 is 2.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\f");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\f");
    return std::string(s.substr(b, e - b + 1));
}

// An empty line counts as blank, as does one of only blanks, tabs or form feeds.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\f") == std::string_view::npos; }

// Text starting at 1-based column c (empty when the line is shorter).
std::string_view from(std::string_view s, std::size_t c) { return s.size() >= c ? s.substr(c - 1) : std::string_view{}; }

// A line shorter than column c never matches, since from yields an empty view there.
bool starts(std::string_view s, std::size_t c, std::string_view what) { return from(s, c).starts_with(what); }

// A line that a writer meant as a row of numbers: its first non-blank character is a digit, a
// sign, a decimal point or the asterisk of an overflowed field, and it holds a digit or an
// asterisk (a rule of dashes is no row).
bool numeric_like(std::string_view s) {
    // Only blanks and tabs are skipped here, so a line led by a form feed is no row.
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return false;
    const char c = s[b];
    // "-1.5" and "*****" pass; "-----" starts with a sign but holds no digit or asterisk, so it
    // fails.
    const bool start = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == '*';
    return start && s.find_first_of("0123456789*") != std::string_view::npos;
}

// An input-file record holds the 8-character analysis name and the extension: "JET     .FPR".
std::string file_text(std::string_view s) {
    // All blanks are dropped, so "JET     .FPR" becomes "JET.FPR"; tabs are kept.
    std::string o;
    for (char c : s)
        if (c != ' ') o += c;
    return o;
}

bool has_asterisk(std::string_view s) { return s.find('*') != std::string_view::npos; }

std::string number_text(double v) {
    char b[32];
    // %g keeps six significant digits: 1500 gives "1500", 1234567 gives "1.23457e+06".
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

}  // namespace

bool read_text_file(const std::filesystem::path& p, std::string& text) {
    // Binary mode keeps carriage returns in the text; split_lines removes them.
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    // text is assigned before this check, so it may hold a partial read when false is returned.
    return !in.bad();
}

// A final newline adds no empty record, because the loop stops when p reaches the end. "a\n\nb"
// gives "a", "" and "b", and empty text gives no records.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < text.size()) {
        auto e = text.find('\n', p);
        if (e == std::string_view::npos) e = text.size();
        std::string_view l = text.substr(p, e - p);
        // Only one trailing carriage return is removed, so CRLF and LF files give the same
        // records.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.emplace_back(l);
        p = e + 1;
    }
    return out;
}

// ---------------------------------------------------------------- .KVO

bool looks_like_kvo(const std::vector<std::string>& lines) {
    // A footprint needs a positive point count with the end time in its first record, and six
    // E12.5 values in its second.
    if (lines.size() < 2 || blank(lines[0]) || blank(lines[1])) return false;
    std::int32_t np = 0;
    float tend = 0;
    float v[6];
    return read_line("(I5 1P E12.5)", lines[0], np, tend) == ReadStatus::Ok && np > 0 &&
           read_line("(1P 6E12.5)", lines[1], v[0], v[1], v[2], v[3], v[4], v[5]) == ReadStatus::Ok;
}

Footprint read_kvo(const std::vector<std::string>& lines) {
    Footprint f;
    if (lines.empty() || blank(lines[0])) throw ParseError(1, "empty footprint file: the first record should hold the number of points and the end time");
    std::int32_t np = 0;
    float tend = 0;
    if (read_line("(I5 1P E12.5)", lines[0], np, tend) != ReadStatus::Ok)
        throw ParseError(1, "the first record (number of points, end time) cannot be read");
    if (np <= 0) throw ParseError(1, "the footprint has " + std::to_string(np) + " points: nothing to draw");
    f.end_time = tend;
    for (std::int32_t k = 1; k <= np; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        // A short file is reported at its last record, lines.size(), which is that record's
        // 1-based number.
        if (i >= lines.size())
            throw ParseError(static_cast<int>(lines.size()), "the file ends after " + std::to_string(k - 1) + " of " +
                                                              std::to_string(np) + " footprint points");
        float v[6];
        if (blank(lines[i])) throw ParseError(static_cast<int>(i + 1), "footprint point " + std::to_string(k) + " is a blank record");
        const auto st = read_line("(1P 6E12.5)", lines[i], v[0], v[1], v[2], v[3], v[4], v[5]);
        if (st != ReadStatus::Ok)
            throw ParseError(static_cast<int>(i + 1), "footprint point " + std::to_string(k) +
                                                        (st == ReadStatus::NonFinite ? " holds a value out of range" : " cannot be read"));
        f.points.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    // Non-blank records after the declared points are counted, not read.
    for (std::size_t i = static_cast<std::size_t>(np) + 1; i < lines.size(); ++i)
        if (!blank(lines[i])) ++f.extra_lines;
    return f;
}

// ---------------------------------------------------------------- .KVR

namespace {
// The model 1/2 heading has TIME at column 8, RADIUS at 17 and CENTRE at 25. The UF6 heading is
// matched as fixed text spelling CENTER.
bool kvr_heading_12(std::string_view l) { return starts(l, 8, "TIME") && starts(l, 17, "RADIUS") && starts(l, 25, "CENTRE"); }
bool kvr_heading_3(std::string_view l) { return starts(l, 1, "      TIME  RADIUS  CENTER"); }
}  // namespace

bool looks_like_kvr(const std::vector<std::string>& lines) {
    // Only the first twelve records are searched for the KVMAIN banner.
    for (std::size_t i = 0; i < lines.size() && i < 12; ++i)
        if (starts(lines[i], 1, " KVMAIN ") && lines[i].find("KORVAL PROGRAM") != std::string::npos) return true;
    return false;
}

CloudReport read_kvr(const std::vector<std::string>& lines) {
    CloudReport r;
    // Each heading switches the mode, so rows are read by the layout of the latest heading. Rows
    // before any heading are ignored.
    int mode = 0;  // 0 before the first results heading, 1 models 1/2, 3 UF6 model
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // Only the first "<<<<" banner at column 36 becomes the title, with the closing "   >>>>"
        // and the blanks around it removed.
        if (r.title.empty() && starts(l, 36, "<<<<   ")) {
            std::string t(from(l, 43));
            if (const auto e = t.rfind("   >>>>"); e != std::string::npos) t.resize(e);
            r.title = trim(t);
            continue;
        }
        if (kvr_heading_12(l)) { mode = 1; continue; }
        if (kvr_heading_3(l)) { mode = 3; continue; }
        if (mode == 0 || blank(l) || !numeric_like(l)) continue;
        CloudRow row;
        ReadStatus st;
        if (mode == 1) {
            float t, rad, c, le, h, conc, ri, temp, he, rho, wgl, vel;
            std::int32_t vis;
            // All thirteen fields must match for the record to be Ok. The row keeps only the first
            // six values and the temperature.
            st = read_line("(T5 F7.1 T15 F7.2 T24 F7.2 T33 F7.2 T43 F6.2 T53 F6.2 T62 1P E9.3 T72 0P F7.2 T82 F7.2 "
                           "T92 F6.3 T101 F5.2 T109 F5.2 T122 I1)",
                           l, t, rad, c, le, h, conc, ri, temp, he, rho, wgl, vel, vis);
            row = {t, rad, c, le, h, conc, temp};
        } else {
            // time, radius, centre, leading edge, height; five mass fractions; UF6 vapour mole
            // fraction; Richardson number; temperature, HE*, RHOM/RHOA, WGL, VEL; mass; U, F
            float v[20];
            st = read_line("(2X 5F8.2 1P 5E9.2 0P F8.3 1P E11.3 0P 5F8.2 1P E11.3 2E10.2)", l, v[0], v[1], v[2],
                           v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15],
                           v[16], v[17], v[18], v[19]);
            // The UF6 table has no concentration column, so its place in the row is 0. The
            // temperature v[12] and the five mass fractions v[5] to v[9] follow it.
            row = {v[0], v[1], v[2], v[3], v[4], 0, v[12], v[5], v[6], v[7], v[8], v[9]};
        }
        if (st == ReadStatus::Ok) {
            r.rows.push_back(row);
        } else if (has_asterisk(l)) {
            ++r.skipped;
        } else if (r.unread++ == 0) {
            r.first_unread = static_cast<int>(i + 1);
        }
    }
    if (r.rows.empty())
        throw ParseError(0, mode == 0 ? "no results-table heading found: not a korval report with results rows"
                                      : "the report holds no readable results rows");
    // The UF6 flag follows the mode of the last heading seen.
    r.uf6 = mode == 3;
    return r;
}

// ---------------------------------------------------------------- lobard

bool is_lobard(const std::vector<std::string>& lines) {
    // The banner is checked at column 1 for the program name and at column 24 for the product
    // text.
    return !lines.empty() && starts(lines[0], 1, " LOBARD") && starts(lines[0], 24, "TRAMOSA-T Post-processor Program");
}

bool is_lobard_contours(const std::vector<std::string>& lines) {
    if (!is_lobard(lines)) return false;
    for (const auto& l : lines)
        if (starts(l, 2, "cmin = ") || starts(l, 2, "coordinates for contour at ")) return true;
    return false;
}

namespace {

void check_lobard(const std::vector<std::string>& lines) {
    if (!is_lobard(lines)) throw ParseError(1, "not a lobard output file (the first record should be the LOBARD banner)");
}

// Reads the header records common to lobard's products; returns true when the line was one.
bool header_line(const std::string& l, int line_no, LobardHeader& h) {
    // Reads one value by the given layout and widens it to double. The error names the first 23
    // columns of the record, trimmed.
    auto value = [&](const char* layout, double& out) {
        float v = 0;
        if (read_line(layout, l, v) != ReadStatus::Ok) throw ParseError(line_no, "the value of \"" + trim(l.substr(0, 23)) + "\" cannot be read");
        out = v;
    };
    double v = 0;
    // Input file names have all blanks removed, whereas output file names are only trimmed.
    if (starts(l, 2, "Input  file: ")) { h.input = file_text(from(l, 24)); return true; }
    if (starts(l, 2, "Output file: ")) { h.output = trim(from(l, 24)); return true; }
    if (starts(l, 2, "Output time: ")) { value("(T24 F8.2)", v); h.time = v; return true; }
    if (starts(l, 2, "Averaging time: ")) { value("(T24 F8.2)", v); h.averaging = v; return true; }
    if (starts(l, 2, "Dosage time: ")) { value("(T24 F8.2)", v); h.dosage_time = v; return true; }
    if (starts(l, 2, "Output x: ")) { value("(T24 G12.5)", v); h.output_x = v; return true; }
    // Range records are kept as trimmed text, not parsed.
    if (starts(l, 2, "tmin = ") || starts(l, 2, "xmin = ") || starts(l, 2, "ymin = ") || starts(l, 2, "zmin = ") ||
        starts(l, 2, "cmin = ")) {
        h.ranges.push_back(trim(l));
        return true;
    }
    return false;
}

}  // namespace

// Record 0 is the banner, so the loop starts at 1. Each contour heading opens a new level, and the
// coordinate pairs that follow are added to the latest level.
LobardContours read_lobard_contours(const std::vector<std::string>& lines) {
    check_lobard(lines);
    if (!is_lobard_contours(lines)) throw ParseError(0, "this lobard file is a table, not a contour file");
    LobardContours c;
    bool plane_seen = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const int n = static_cast<int>(i + 1);
        if (blank(l)) continue;
        if (starts(l, 2, "coordinates for contour at ")) {
            float level = 0;
            if (read_line("(T2 \"coordinates for contour at \" G12.5)", l, level) != ReadStatus::Ok)
                throw ParseError(n, "the contour level cannot be read");
            c.levels.push_back({level, {}});
            continue;
        }
        if (starts(l, 2, "in ") && l.find(" plane at ") != std::string::npos) {
            // axes and plane are sized to two and one characters before the read, which sets how
            // much each A field takes.
            std::string axes(2, ' '), plane(1, ' ');
            float pos = 0;
            if (read_line("(T2 \"in \" A \" plane at \" A \" = \" G12.5)", l, axes, plane, pos) != ReadStatus::Ok)
                throw ParseError(n, "the plane of the contour cannot be read");
            c.axes = axes;
            c.plane = plane;
            c.position = pos;
            plane_seen = true;
            continue;
        }
        if (header_line(l, n, c.header)) continue;
        if (!numeric_like(l)) continue;  // column heads and the like
        // A pair has no level to belong to before the first heading.
        if (c.levels.empty()) throw ParseError(n, "a coordinate pair before the first contour heading");
        float a = 0, b = 0;
        if (read_line("(T2 2G12.5)", l, a, b) != ReadStatus::Ok)
            throw ParseError(n, "the coordinate pair cannot be read");
        c.levels.back().points.push_back({a, b});
    }
    if (c.levels.empty()) throw ParseError(0, "the contour file holds no contour");
    if (!plane_seen) throw ParseError(0, "the contour file does not name its plane");
    return c;
}

// A "Warning:" record applies to the next row that is read. std::exchange clears the warning so
// that it marks one row only.
LobardTable read_lobard_table(const std::vector<std::string>& lines) {
    check_lobard(lines);
    if (is_lobard_contours(lines)) throw ParseError(0, "this lobard file is a contour file: use --kind contour");
    LobardTable t;
    std::string row_layout;
    enum class Warned { No, Unavailable, Unreliable } warned = Warned::No;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const int n = static_cast<int>(i + 1);
        if (blank(l)) continue;
        if (starts(l, 2, "Warning: ")) {
            if (l.find("Unable to calculate") != std::string::npos) warned = Warned::Unavailable;
            else if (l.find("Unreliable") != std::string::npos) warned = Warned::Unreliable;
            continue;
        }
        if (starts(l, 2, "x    = ")) {
            float x = 0, y = 0, z = 0;
            if (read_line("(T2 \"x    = \" G12.5 \" y    = \" G12.5 \" z  = \" G12.5)", l, x, y, z) != ReadStatus::Ok)
                throw ParseError(n, "the point of the time history cannot be read");
            // Each "x    = " record opens a new section named by its point. Rows before any point
            // go to an unnamed section created on first use.
            t.sections.push_back({"x = " + number_text(x) + " m, y = " + number_text(y) + " m, z = " + number_text(z) + " m", {}});
            continue;
        }
        if (header_line(l, n, t.header)) continue;
        if (t.heads.empty()) {
            // The line is non-blank here, so it has at least one character. Columns 2 to 13 decide
            // whether it is the heading line, which must begin with "X" or "time".
            const std::string first = trim(l.substr(1, std::min<std::size_t>(12, l.size() - 1)));
            if (first == "X" || first == "time") {
                // Column heads: names separated by two or more blanks (a name holds single blanks).
                std::size_t c = 1;
                while (c < l.size()) {
                    const auto b = l.find_first_not_of(' ', c);
                    if (b == std::string::npos) break;
                    // Splitting at double blanks turns " time  mean conc  dose" into "time", "mean
                    // conc" and "dose".
                    auto e = l.find("  ", b);
                    if (e == std::string::npos) e = l.size();
                    t.heads.push_back(trim(l.substr(b, e - b)));
                    c = e;
                }
                // Three heads give the layout "(T2 3G12.5)", one G12.5 field per column.
                row_layout = "(T2 " + std::to_string(t.heads.size()) + "G12.5)";
                continue;
            }
        }
        if (!numeric_like(l)) continue;  // warnings and other text
        if (t.heads.empty()) throw ParseError(n, "a row of numbers before the column heads");
        std::vector<float> v(t.heads.size());
        std::vector<In> vars(v.begin(), v.end());
        const auto st = layout(row_layout).read(l, vars);
        if (st != ReadStatus::Ok) {
            // A skipped row leaves any pending warning for the next row. An unreadable row without
            // an asterisk stops the read, unlike in read_kvr.
            if (has_asterisk(l)) { ++t.skipped; continue; }
            throw ParseError(n, "the row cannot be read as " + std::to_string(t.heads.size()) + " numbers");
        }
        const Warned w = std::exchange(warned, Warned::No);
        // A row under an "Unable to calculate" warning is counted and dropped. A row under an
        // "Unreliable" warning is counted and kept.
        if (w == Warned::Unavailable) { ++t.unavailable; continue; }
        if (w == Warned::Unreliable) ++t.unreliable;
        if (t.sections.empty()) t.sections.push_back({});
        t.sections.back().rows.emplace_back(v.begin(), v.end());
    }
    if (t.heads.empty()) throw ParseError(0, "no column heads found: not a lobard table");
    return t;
}

// ---------------------------------------------------------------- vistor

char vistor_kind(const std::vector<std::string>& lines) {
    // Returns 'V' or 'H' from the first contour heading found, and 0 when the VSMAIN banner or any
    // heading is missing.
    if (lines.empty() || !starts(lines[0], 1, " VSMAIN") || !starts(lines[0], 24, "Plume Post-processor Program")) return 0;
    for (const auto& l : lines) {
        if (starts(l, 1, " Vertical Contours at ")) return 'V';
        if (starts(l, 1, " Horizontal Contours at ")) return 'H';
    }
    return 0;
}

PlumeContours read_vistor(const std::vector<std::string>& lines, bool vertical) {
    const char k = vistor_kind(lines);
    if (k == 0) throw ParseError(1, "not a vistor contour file (the first record should be the VSMAIN banner, followed by a contour heading)");
    // The kind asked for must match the file, so a horizontal file read as vertical raises an
    // error.
    if ((k == 'V') != vertical)
        throw ParseError(0, std::string("this is a ") + (k == 'V' ? "vertical" : "horizontal") + " contour file, not a " +
                                (vertical ? "vertical" : "horizontal") + " one");
    PlumeContours p;
    p.vertical = vertical;
    bool in_records = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const int n = static_cast<int>(i + 1);
        if (blank(l)) continue;
        // Every input-file record is collected, in file order.
        if (starts(l, 2, "Input   file:")) { p.inputs.push_back(file_text(from(l, 24))); continue; }
        if (vertical && starts(l, 1, " Vertical Contours at ")) {
            float c = 0;
            if (read_line("(\" Vertical Contours at \" G9.3)", l, c) != ReadStatus::Ok) throw ParseError(n, "the contour level cannot be read");
            p.level = c;
            continue;
        }
        if (!vertical && starts(l, 1, " Horizontal Contours at ")) {
            float c = 0, z = 0;
            if (read_line("(\" Horizontal Contours at \" G9.3 \" % and \" G9.3)", l, c, z) != ReadStatus::Ok)
                throw ParseError(n, "the contour level and height cannot be read");
            p.level = c;
            p.height = z;
            continue;
        }
        // Records are read only after the " Distance" heading.
        if (starts(l, 1, " Distance   ")) { in_records = true; continue; }
        if (!in_records) continue;
        float v[4] = {0, 0, 0, 0};
        // A vertical record holds two coordinate pairs. A horizontal record holds one, and its
        // last two values stay 0.
        const auto st = vertical ? read_line("(2(1X, F6.1, 1X, F6.1))", l, v[0], v[1], v[2], v[3])
                                 : read_line("(1X, F6.1, 1X, F6.1)", l, v[0], v[1]);
        if (st == ReadStatus::Ok) { p.records.push_back({v[0], v[1], v[2], v[3]}); continue; }
        if (has_asterisk(l)) { ++p.skipped; continue; }
        throw ParseError(n, "the contour record cannot be read");
    }
    if (!in_records) throw ParseError(0, "the contour file has no column heading (\" Distance ...\")");
    return p;
}

}  // namespace niv::plot
