// Readers of the result files that nivplot draws: the korval footprint (.KVO) and report
// (.KVR), lobard's contour files and tables (time histories, lines along x, points), and
// vistor's vertical and horizontal contour files (.VSV, .VSH).
//
// Fixed-layout records are read with the record notation they were written with. A file that
// is not of the expected kind, or whose records cannot be read, gives a ParseError naming the
// line; records that a writer filled with asterisks (a value too wide for its field) are
// counted and left out, and the count is returned so that the picture can say so.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace niv::plot {

struct ParseError : std::runtime_error {
    ParseError(int line_number, const std::string& message)
        : std::runtime_error(message), line(line_number) {}
    int line;  // 1-based; 0 when the problem is the file as a whole
};

// The whole of a file as it is on disk; false when it cannot be opened or read.
bool read_text_file(const std::filesystem::path& p, std::string& text);

// The lines of a text file, without line ends ("\r\n" or "\n").
std::vector<std::string> split_lines(std::string_view text);

// ---- korval footprint (.KVO) ----
struct FootprintPoint {
    double x = 0, half_width = 0, height = 0, mole_fraction = 0, hestar = 0, temperature = 0;
};
struct Footprint {
    double end_time = 0;
    std::vector<FootprintPoint> points;  // in file order: leading edge first
    int extra_lines = 0;                 // non-blank lines after the last point (not read)
};
Footprint read_kvo(const std::vector<std::string>& lines);

// ---- korval report (.KVR): the results rows ----
struct CloudRow {
    double time = 0, radius = 0, centre = 0, leading_edge = 0, height = 0;
    double concentration = 0;  // vol% (model 1, 2)
    double temperature = 0;    // degC
    // UF6 model (3): mass fractions in %
    double cuf6 = 0, cuo2f2 = 0, chf = 0, ch2o = 0, cair = 0;
};
struct CloudReport {
    std::string title;   // the analysis title of the page header
    bool uf6 = false;    // rows of the UF6 model (THERMOD 3)
    std::vector<CloudRow> rows;
    int skipped = 0;     // rows with a field written as asterisks (a value too wide for it)
    int unread = 0;      // other lines after a heading that start like a row but do not read
    int first_unread = 0;  // line number of the first of those
};
CloudReport read_kvr(const std::vector<std::string>& lines);

// ---- lobard product files ----
struct LobardHeader {
    std::string input, output;  // "Input  file:", "Output file:" values, trimmed
    std::optional<double> time, averaging, dosage_time, output_x;
    std::vector<std::string> ranges;  // "tmin = ..", "xmin = ..", "cmin = .." lines, trimmed
};
struct ContourLevel {
    double level = 0;  // vol%
    std::vector<std::array<double, 2>> points;
};
struct LobardContours {
    LobardHeader header;
    std::string axes = "XZ";  // the two axis letters of the plane
    std::string plane = "Y";  // the plane letter
    double position = 0;      // plane position (m)
    std::vector<ContourLevel> levels;
};
struct TableSection {
    std::string label;  // "x = .. y = .. z = .." of a point history, else empty
    std::vector<std::vector<double>> rows;
};
struct LobardTable {
    LobardHeader header;
    std::vector<std::string> heads;  // column names, trimmed ("X", "time", "%vol. CA", ...)
    std::vector<TableSection> sections;
    int skipped = 0;
    // Points that lobard could not evaluate (a warning, then the point with 0 standing in for
    // the value): left out. Dosages that lobard marked unreliable: kept, and counted.
    int unavailable = 0;
    int unreliable = 0;
};
bool is_lobard(const std::vector<std::string>& lines);
bool is_lobard_contours(const std::vector<std::string>& lines);
LobardContours read_lobard_contours(const std::vector<std::string>& lines);
LobardTable read_lobard_table(const std::vector<std::string>& lines);

// ---- vistor contour files (.VSV, .VSH) ----
struct PlumeContours {
    bool vertical = true;
    double level = 0;                 // contour concentration (%)
    double height = 0;                // horizontal contours: the height ZC (m)
    std::vector<std::string> inputs;  // "JET.FPR", "JET.BR1"
    // vertical: distance and height of the upper (A) and the lower (B) branch;
    // horizontal: distance and half-width (the last two unused)
    std::vector<std::array<double, 4>> records;
    int skipped = 0;
};
// Which vistor contour file the lines are: 'V', 'H' or 0.
char vistor_kind(const std::vector<std::string>& lines);
PlumeContours read_vistor(const std::vector<std::string>& lines, bool vertical);

// Whether the lines look like a footprint (.KVO) or a korval report (.KVR).
bool looks_like_kvo(const std::vector<std::string>& lines);
bool looks_like_kvr(const std::vector<std::string>& lines);

}  // namespace niv::plot
