// nivplot: the files of every kind are drawn as valid SVG that renders, a known footprint lands
// where its axes say it should, unreadable files are refused with the line, and no picture is
// overwritten unless asked.
#include "nivplot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "niv/layout.hpp"
#include "readers.hpp"

namespace niv::plot {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path dir;
    Folder() {
        static std::atomic<int> n{0};
        // The process id and a shared counter make each directory name unique, so concurrent test
        // processes and several folders in one test never share files; remove_all first clears
        // anything left behind by an earlier run that ended early.
        dir = fs::temp_directory_path() / ("nivplot-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    // Writes in binary mode so form feeds and newlines reach the file byte for byte, then returns
    // the path as a string ready to pass to nivplot.
    std::string put(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    // Reads a whole file into one string; the tests use it both for the SVG output and for the
    // example files under the source directory.
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

struct Result {
    int status;
    std::string out, err;
};
// Runs the tool in-process with captured streams and returns its exit status together with
// everything it wrote to standard output and standard error.
Result nivplot(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int st = run_nivplot(args, out, err);
    return {st, out.str(), err.str()};
}

// One record holding a blank followed by n copies of c; the reports use it for their dashed and
// double rules between headings.
std::string rule(char c, int n) { return format("(1X A)", std::string(static_cast<std::size_t>(n), c)); }

// ---- fixtures written with the writers' layouts ----

struct Fp {
    // Six values per footprint point, in the order kvo_text writes them on each record.
    float x, hw, h, mf, he, t;
};
// A round footprint of radius 10 m centred at x = 50 m, leading edge first.
const std::vector<Fp> kFootprint = {{60, 0, 2, 0.01f, 5, 10},   {55, 8.66f, 2, 0.02f, 5, 9},
                                    {50, 10, 2.5f, 0.04f, 6, 8}, {45, 8.66f, 2, 0.02f, 5, 9},
                                    {40, 0, 2, 0.01f, 5, 10}};
// A header record with the point count np and one other value, then one record of six E12.5 fields
// per point; np may differ from pts.size(), which the refusal tests use to announce more points
// than follow.
std::string kvo_text(const std::vector<Fp>& pts, int np) {
    std::string s = format("(I5 1P E12.5)", np, 123.4f);
    for (const auto& p : pts) s += format("(1P 6E12.5)", p.x, p.hw, p.h, p.mf, p.he, p.t);
    return s;
}

// One report page header: a form feed, the program and page line, the date line, and the title
// between rules.
std::string kvr_page(int page, const std::string& title) {
    std::string s = "\f\n";
    s += format("(\" KVMAIN \" T49 \"KORVAL PROGRAM ( VERSION \" A8 \" )\" T120 \"PAGE\" I6)", "1.0     ", page);
    s += format("(\" DATE \" A8 T57 \"STANDARD REPORT FILE\" T120 \"TIME \" A5)", "12/12/26", "09:00");
    s += rule('-', 128);
    // The title is padded with blanks and cut to exactly 50 characters so it fills the A50 field;
    // "Propane & <friends>" (19 characters) gets 31 trailing blanks.
    s += format("(35X \"<<<<   \" A50 \"   >>>>\")", (title + std::string(50, ' ')).substr(0, 50));
    s += rule('-', 128);
    return s;
}
std::string kvr_heading() {
    std::string s(1, '\n');
    s += rule('=', 128);
    // Two heading lines of column names and units, placed with T (tab) positions so each name sits
    // over its column in kvr_row.
    s += format("(T8 \"TIME\" T17 \"RADIUS\" T25 \"CENTRE\" T35 \"LEADING\" T44 \"HEIGHT\" T54 \"CONC\" T61 "
                "\"Richardson\" T74 \"TEMP.\" T85 \"HE*\" T93 \"RHOM/\" T103 \"WGL\" T111 \"VEL\" T119 \"VISIB\")");
    s += format("(T9 \"s\" T20 \"m\" T28 \"m\" T35 \"EDGE m\" T46 \"m\" T54 \"vol%\" T63 \"number\" T74 \"degC\" T83 "
                "\"J/mole\" T93 \"RHOA\" T104 \"%\" T111 \"m/s\" T121 \"0/1\")");
    s += rule('=', 128) + "\n";
    return s;
}
// One results row derived from time t and radius r: centre 2t, leading edge 2t + r and height 500
// / r². For t = 10, r = 5 the row reads centre 20, leading edge 25, height 20; the other columns
// are fixed values.
std::string kvr_row(float t, float r, float conc) {
    return format("(T5 F7.1 T15 F7.2 T24 F7.2 T33 F7.2 T43 F6.2 T53 F6.2 T62 1P E9.3 T72 0P F7.2 T82 F7.2 T92 "
                  "F6.3 T101 F5.2 T109 F5.2 T122 I1)",
                  t, r, 2.0f * t, 2.0f * t + r, 500.0f / (r * r), conc, 0.5f, -20.0f, 100.0f, 1.2f, 0.0f, 2.0f, 1);
}
// A report of two results pages with an input echo, the page-end legend and a row whose time
// overflowed its field.
std::string kvr_text(const std::string& title) {
    std::string s = kvr_page(1, title);
    // An input echo between rules, with an indented assignment, on the first page; none of its
    // lines may be taken as a results row.
    s += "\n\n" + rule('=', 128) + format("(T36 \"KORVAL INPUT DATA\")") + rule('=', 128);
    s += format("(2/ 20X \"PHYSICAL PARAMETERS\")");
    s += format("(5X \"INITIAL POOL RADIUS             = \" F9.1 \" m\")", 5.0f);
    s += kvr_page(2, title) + kvr_heading();
    // Rows 1 to 3 on page 2: times 10, 20, 30 s, radii 5, 10, 15 m and concentrations 50, 25 and
    // 16.67 (50/3 rounded to F6.2).
    for (int i = 1; i <= 3; ++i) s += kvr_row(10.0f * i, 5.0f * i, 50.0f / i);
    // A warning line inside the table between two pages; the reader must pass over it without
    // counting a row.
    s += format("(\" WARNING: liquid fraction is so high that model\")");
    s += kvr_page(3, title) + kvr_heading();
    // Rows 4 to 6 on page 3, so a reader has to resume after a second heading; the last row has
    // time 60 s and radius 30 m.
    for (int i = 4; i <= 6; ++i) s += kvr_row(10.0f * i, 5.0f * i, 50.0f / i);
    // Written with F7.1, 1.0e7 would need ten characters (10000000.0), so the field holds
    // asterisks and the reader counts the row as skipped.
    s += kvr_row(1.0e7f, 40, 0.01f);  // time too wide for F7.1
    s += "   3 steps repeated\n";         // begins like a row, is none
    // The end legend begins with blank-looking lines and then text; these lines must not be read
    // as rows either.
    s += "   \n   \n" + format("(//A//T2,A,T75,A)", "Interpretation:", "TIME:       elapsed time (s)",
                                 "RADIUS:     radius of (cylindrical) cloud (m)");
    return s;
}

// A report of the second layout: a wider rule of 176 characters and a single heading line of
// species concentrations, which sets the report's uf6 flag.
std::string kvr3_text() {
    std::string s = kvr_page(2, "UF6 release");
    s += '\n';
    s += rule('=', 176);
    s += format("(2X A)", "    TIME  RADIUS  CENTER LEADING  HEIGHT     CUF6   CUO2F2      CHF     CH2O     CAIR");
    s += rule('=', 176) + "\n";
    for (int i = 1; i <= 4; ++i) {
        const float t = 5.0f * i;
        // For row i the five F8.2 fields are time 5i, radius 3i, centre 5i, leading edge 8i and
        // height 1.5; the next five E9.2 fields run in heading order, so CUF6 = 40/i and CHF = 2i,
        // giving 20 for row 2 and 8 for row 4.
        s += format("(2X 5F8.2 1P 5E9.2 0P F8.3 1P E11.3 0P 5F8.2 1P E11.3 2E10.2)", t, 3.0f * i, t, t + 3.0f * i,
                    1.5f, 40.0f / i, 1.0f * i, 2.0f * i, 0.5f, 50.0f, 10.0f, 0.2f, 20.0f, 100.0f, 1.5f, 0.0f, 1.0f,
                    1000.0f, 5.0f, 2.0f);
    }
    return s;
}

// The three header lines shared by every lobard file; the output name is padded and cut to 40
// characters for its A field.
std::string lobard_head(const std::string& out_name) {
    std::string s = format("(1X A T24 A /)", "LOBARD", "TRAMOSA-T Post-processor Program");
    s += format("(1X A T24 A A)", "Input  file: ", "LEAK    ", ".RTM");
    s += format("(1X A T24 A)", "Output file: ", (out_name + std::string(40, ' ')).substr(0, 40));
    return s;
}

// A contour file of plane X with three levels, the last one not reached.
std::string contour_text() {
    // An output time, the level range with its count, then per level a heading naming the level,
    // the plane and its position, and the column names.
    std::string s = lobard_head("leak-cont.dat");
    s += format("(1X A T24 F8.2 A)", "Output time: ", 300.0f, " seconds");
    s += format("(T2 \"cmin = \" G12.5 \" cmax = \" G12.5 \" number = \" I2)", 1.0f, 5.0f, 3);
    const float levels[] = {1, 3, 5};
    for (int l = 0; l < 3; ++l) {
        s += format("(/ T2 \"coordinates for contour at \" G12.5 \" %vol. (dry) gas fraction\" / T2 \"in \" A \" plane at \" A "
                    "\" = \" G12.5 2/ T2 A 11X A /)",
                    levels[l], "YZ", "X", 1000.0f, "Y", "Z");
        if (l == 2) continue;
        std::vector<std::pair<float, float>> half;
        // Level l has y = 20 − 5k − 5l and z = 1 + 0.5k for k = 0..4; for level 1 (l = 0) that is
        // y 20, 15, 10, 5, 0 at z 1 to 3.
        for (int k = 0; k <= 4; ++k) half.push_back({20.0f - 5.0f * k - 5.0f * l, 1.0f + 0.5f * k});
        for (const auto& [y, z] : half) s += format("(T2 2G12.5)", y, z);
        // The mirror half follows in reverse order with y negated, so the ten points form one
        // path; for level 1 the last point is y = −20, z = 1.
        for (auto it = half.rbegin(); it != half.rend(); ++it) s += format("(T2 2G12.5)", -it->first, it->second);
    }
    return s;
}

// A point history (CONCXYZT) of two points.
std::string history_text() {
    // Two sections, one per point at x = 500 and 1000 m, each with seven rows at times 0 to 300 s.
    std::string s = lobard_head("leak-hist.dat");
    s += format("(1X A T24 F8.2 A)", "Averaging time: ", 45.0f, " seconds");
    s += format("(T2 \"tmin = \" G12.5 \" tmax = \" G12.5 \" dt = \" G12.5)", 0.0f, 300.0f, 50.0f);
    for (int p = 0; p < 2; ++p) {
        s += format("(/ T2 \"x    = \" G12.5 \" y    = \" G12.5 \" z  = \" G12.5 2/ T2 \"time\" 8X A /)", 500.0f + 500 * p,
                    0.0f, 1.0f, "%vol. CA");
        // The first point rises linearly from 0 to 0.6; the second runs from 1e-4 to 7e-4, so the
        // two series lie about three decades apart.
        for (int k = 0; k <= 6; ++k) s += format("(T2 2G12.5)", 50.0f * k, p == 0 ? 0.1f * k : 1.0e-4f * (k + 1));
    }
    return s;
}

// An envelope (ENVCURVE): time, position and value of the largest concentration.
std::string envelope_text() {
    // Five rows of time, position and largest value: times 60 to 300 s, x 200 to 1000 m and values
    // 8, 4, 2.67, 2 and 1.6.
    std::string s = lobard_head("leak-env.dat");
    s += format("(T2 \"tmin = \" G12.5 \" tmax = \" G12.5 2/ T2 \"time\" 8X \"x\" 11X \"%vol.(dry) gas fraction (maximum)\" /)",
                60.0f, 300.0f);
    for (int k = 0; k < 5; ++k) s += format("(T2 3G12.5)", 60.0f * (k + 1), 200.0f * (k + 1), 8.0f / (k + 1));
    return s;
}

// A dosage file (DOSAGE) whose first point lies where the cloud already was at the first
// stored time.
std::string dosage_text() {
    // The warning lines come before the first data row; the reader must tie them to that row (x =
    // 100 m) and count exactly one unreliable dosage.
    std::string s = lobard_head("leak-dose.dat");
    s += format("(1X A T24 F8.2 A)", "Dosage time: ", 600.0f, " seconds");
    s += format("(/ T2 \"X\" 11X \"Y\" 11X \"Z\" 11X \"kg.s/m3 dosage\" /)");
    s += format("(1X A T11 A / T11 A / T11 A)", "Warning: ", "Unreliable dosage at following point.",
                "X-coordinate too far upwind compared to x-range of", "first output time.");
    s += format("(T2 4G12.5)", 100.0f, 0.0f, 1.0f, 2.5f);
    s += format("(T2 4G12.5)", 800.0f, 0.0f, 1.0f, 4.0f);
    s += format("(T2 4G12.5)", 800.0f, 20.0f, 1.0f, 3.0f);
    return s;
}

// ---- reading the SVG back ----

std::vector<Point> parse_points(const std::string& attr) {
    // Splits a points attribute on whitespace into "x,y" pairs and converts both halves with
    // std::stod, which throws when a half is not a number.
    std::vector<Point> pts;
    std::istringstream in(attr);
    std::string pair;
    while (in >> pair) {
        const auto c = pair.find(',');
        pts.push_back({std::stod(pair.substr(0, c)), std::stod(pair.substr(c + 1))});
    }
    return pts;
}

// Attribute value of an element. Scanned by hand: std::regex recurses once per character and
// overflows the stack on a long path element.
std::string attr(const std::string& element, const std::string& name) {
    // The key starts with a blank so that, for example, looking up "x" does not match the end of
    // "dx" or "data-x".
    const std::string key = " " + name + "=\"";
    const auto b = element.find(key);
    // An absent attribute and an unterminated value both give an empty string, which a later
    // std::stod rejects by throwing.
    if (b == std::string::npos) return {};
    const auto v = b + key.size();
    const auto e = element.find('"', v);
    return e == std::string::npos ? std::string{} : element.substr(v, e - v);
}

// Elements of one tag whose attributes match a pattern, in document order.
std::vector<std::string> elements(const std::string& svg, const std::string& tag, const std::string& having = "") {
    std::vector<std::string> out;
    // The blank after the tag name keeps "<polygon " from matching other tags with the same
    // prefix; each element is taken up to its first '>' and the next search starts one character
    // later.
    const std::string open = "<" + tag + " ";
    for (auto b = svg.find(open); b != std::string::npos; b = svg.find(open, b + 1)) {
        const auto e = svg.find('>', b);
        if (e == std::string::npos) break;
        const std::string element = svg.substr(b, e - b + 1);
        // having is a plain substring, not a pattern: "data-series=\"strip " matches every series
        // whose name begins with "strip ".
        if (having.empty() || element.find(having) != std::string::npos) out.push_back(element);
    }
    return out;
}

// The px of a data value on an axis of the first panel, from its tick labels (two ticks fix
// the linear map).
struct AxisMap {
    double a = 0, b = 0;  // px = a + b * value
    double px(double v) const { return a + b * v; }
};
AxisMap axis_map(const std::string& svg, const std::string& axis) {
    // Only the text before the element carrying data-panel="1" is searched, so ticks of later
    // panels are ignored; if that marker is absent find gives npos and the whole document is
    // searched.
    const auto ticks = elements(svg.substr(0, svg.find("data-panel=\"1\"")), "text", "data-axis=\"" + axis + "\"");
    std::vector<std::pair<double, double>> vp;  // value, px
    for (const auto& t : ticks) {
        if (attr(t, "class") != "tick") continue;
        vp.push_back({std::stod(attr(t, "data-value")), std::stod(attr(t, axis == "x" ? "x" : "y"))});
    }
    EXPECT_GE(vp.size(), 2u);
    AxisMap m;
    // The first and last ticks fix the map: ticks 0 at 60 px and 100 at 460 px give b = 4 and a =
    // 60. On the y axis px shrinks upwards, so b is negative there.
    m.b = (vp.back().second - vp.front().second) / (vp.back().first - vp.front().first);
    m.a = vp.front().second - m.b * vp.front().first;
    if (axis == "y") m.a -= 4;  // tick texts sit 4 px below their tick (baseline)
    return m;
}

bool svg_is_valid(const std::string& path) {
    // xmllint --noout prints nothing and exits with 0 only for well-formed XML; the path is
    // single-quoted so blanks in the temporary directory do not split it.
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

bool svg_renders(const std::string& path) {
    const std::string png = path + ".png";
    if (std::system(("rsvg-convert '" + path + "' -o '" + png + "' 2>/dev/null").c_str()) != 0) return false;
    const std::string data = Folder::get(png);
    // A PNG file starts with one byte and then the letters PNG; the size floor asks for more than
    // an almost empty image.
    return data.size() > 2000 && data.compare(1, 3, "PNG") == 0;
}

// ---------------------------------------------------------------- tests

TEST(Nivplot, EveryKindGivesValidSvgThatRenders) {
    Folder d;
    // The example files are read from the source tree named by NIVARTEC_SOURCE_DIR; without it the
    // test stops here rather than reading empty inputs.
    const std::string src = std::getenv("NIVARTEC_SOURCE_DIR") ? std::getenv("NIVARTEC_SOURCE_DIR") : "";
    ASSERT_FALSE(src.empty());
    struct Case {
        std::string name, text, kind, expect;  // expect: a text the picture must show
    };
    // Each case gives the file name, its text, the kind guess_kind must report and a text the SVG
    // must hold; the report title with & and < checks that markup characters appear escaped.
    const Case cases[] = {
        {"GAS.KVO", kvo_text(kFootprint, 5), "kvo", "Plan view"},
        {"GAS.KVR", kvr_text("Propane & <friends>"), "kvr", "Propane &amp; &lt;friends&gt;"},
        {"UF6.KVR", kvr3_text(), "kvr", "total UF6"},
        {"leak-cont.dat", contour_text(), "contour", "plane X = 1000 m (YZ plane)"},
        {"leak-hist.dat", history_text(), "history", "x = 1000 m, y = 0 m, z = 1 m"},
        {"leak-env.dat", envelope_text(), "history", "largest concentration (ppm, dry)"},
        {"leak-dose.dat", dosage_text(), "profile", "1 dosage(s) that lobard marked unreliable"},
        {"JET.VSV", Folder::get(fs::path(src) / "examples/vistor-fpr/expected-JET.VSV"), "vsv", "upper branch"},
        {"JET.VSH", Folder::get(fs::path(src) / "examples/vistor-fpr/expected-JET.VSH"), "vsh", "at the height 1.5 m"},
        {"HFJET.VSV", Folder::get(fs::path(src) / "examples/vistor-hpr/expected-HFJET.VSV"), "vsv", "HFJET.HPR"},
        {"spill-kg.dat", Folder::get(fs::path(src) / "examples/lobard-averaged/expected/spill-kg.dat"), "profile",
         "concentration (kg/m3)"},
        {"spill-box.dat", Folder::get(fs::path(src) / "examples/lobard-averaged/expected/spill-box.dat"), "profile",
         "y = 15 m, z = 1 m"},
        {"leak-parms.dat", Folder::get(fs::path(src) / "examples/lobard-moving-cloud/expected/leak-parms-300s.dat"),
         "profile", "SY, lateral spread (m)"},
        // Concentrations over ten decades: a log axis of six decades in ppm, the rest said to lie below.
        {"pass-history.dat", Folder::get(fs::path(src) / "examples/lobard-time-products/expected/pass-history-450.dat"),
         "history", "Values of %vol. CA below 0.1 ppm lie below the plotted range."},
        {"pass-contour-z.dat", Folder::get(fs::path(src) / "examples/lobard-time-products/expected/pass-contour-z.dat"),
         "contour", "plane Z = 0.5 m (XY plane)"},
        // The point upwind of the stored positions carries a warning and a stand-in 0: left out.
        {"leak-points.dat", Folder::get(fs::path(src) / "examples/lobard-moving-cloud/expected/leak-points-300s.dat"),
         "profile", "1 point(s) that lobard could not evaluate (outside the stored positions) left out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = d.put(c.name, c.text);
        const auto lines = split_lines(c.text);
        // The kind is guessed from the path and the lines alone, before nivplot runs, so a wrong
        // guess is reported separately from a drawing failure.
        const auto guessed = guess_kind(in, lines);
        ASSERT_TRUE(guessed.has_value());
        EXPECT_STREQ(kind_name(*guessed), c.kind.c_str());
        const auto r = nivplot({in});
        ASSERT_EQ(r.status, 0) << r.err;
        // Without -o the picture goes beside the input as <input>.svg, and nivplot prints that
        // path followed by a newline.
        EXPECT_EQ(r.out, in + ".svg\n");
        EXPECT_TRUE(svg_is_valid(in + ".svg"));
        EXPECT_TRUE(svg_renders(in + ".svg"));
        const std::string svg = Folder::get(in + ".svg");
        EXPECT_NE(svg.find(c.expect), std::string::npos);
    }
}

TEST(Nivplot, FootprintPointsLandWhereTheAxesSay) {
    Folder d;
    const std::string in = d.put("GAS.KVO", kvo_text(kFootprint, 5));
    // "-o -" sends the SVG to standard output, so the test reads it from r.out and no file is
    // written.
    const auto r = nivplot({in, "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& svg = r.out;
    // Each map is fitted from the tick labels, so the comparisons below check the drawing against
    // the axes as a reader would see them, not against internal numbers.
    const AxisMap mx = axis_map(svg, "x"), my = axis_map(svg, "y");
    // A plan view: a metre is as long across the wind as along it (y grows upwards).
    EXPECT_NEAR(mx.b, -my.b, 1e-3 * std::abs(mx.b));
    const auto outline = elements(svg, "polygon", "id=\"footprint-outline\"");
    ASSERT_EQ(outline.size(), 1u);
    const auto pts = parse_points(attr(outline[0], "points"));
    ASSERT_EQ(pts.size(), 10u);  // the upper half, then the lower half back
    // Point i of the upper half is footprint point i at +hw; point 5 + i of the lower half is
    // footprint point 4 − i at −hw, so the outline runs x 60 → 40 above and back 40 → 60 below.
    for (std::size_t i = 0; i < 5; ++i) {
        const Fp& p = kFootprint[i];
        const Fp& q = kFootprint[4 - i];
        EXPECT_NEAR(pts[i].x, mx.px(p.x), 0.02);
        EXPECT_NEAR(pts[i].y, my.px(p.hw), 0.02);
        EXPECT_NEAR(pts[5 + i].x, mx.px(q.x), 0.02);
        EXPECT_NEAR(pts[5 + i].y, my.px(-q.hw), 0.02);
    }
    // The strips are coloured by mole fraction: the two middle strips share the highest
    // fraction, the outer two the lowest, and these colours differ.
    const auto strips = elements(svg, "polygon", "data-series=\"strip ");
    // Five footprint points bound four strips; with mole fractions 0.01, 0.02, 0.04, 0.02, 0.01
    // the strips are symmetric about the middle, which the fill comparisons below rely on.
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(attr(strips[1], "fill"), attr(strips[2], "fill"));
    EXPECT_EQ(attr(strips[0], "fill"), attr(strips[3], "fill"));
    EXPECT_NE(attr(strips[0], "fill"), attr(strips[1], "fill"));
    EXPECT_NE(svg.find("mole fraction (-)"), std::string::npos);
    EXPECT_NE(svg.find("x along the wind (m)"), std::string::npos);
}

TEST(Nivplot, ReportRowsAreFoundOnEveryPage) {
    // The two pages of rows, the input echo, the warning, the overflowed row and the legend all
    // come from kvr_text, so this checks the reader on each of them.
    const CloudReport r = read_kvr(split_lines(kvr_text("Propane")));
    EXPECT_EQ(r.title, "Propane");
    EXPECT_FALSE(r.uf6);
    ASSERT_EQ(r.rows.size(), 6u);  // the input echo, headings, warning and legend are no rows
    EXPECT_FLOAT_EQ(r.rows[5].time, 60.0f);
    EXPECT_FLOAT_EQ(r.rows[5].radius, 30.0f);
    // 50/3 is written with F6.2 as 16.67, which is what the reader gives back.
    EXPECT_FLOAT_EQ(r.rows[2].concentration, 16.67f);
    EXPECT_EQ(r.skipped, 1);  // the overflowed time
    // unread counts the "3 steps repeated" line, which begins with blanks and a number like a row
    // but does not read as one.
    EXPECT_EQ(r.unread, 1);

    const auto r3 = read_kvr(split_lines(kvr3_text()));
    EXPECT_TRUE(r3.uf6);
    ASSERT_EQ(r3.rows.size(), 4u);
    // Row 2 (i = 2) has CUF6 = 40/2 = 20; row 4 has CHF = 2·4 = 8.
    EXPECT_FLOAT_EQ(r3.rows[1].cuf6, 20.0f);
    EXPECT_FLOAT_EQ(r3.rows[3].chf, 8.0f);

    Folder d;
    const auto out = nivplot({d.put("GAS.KVR", kvr_text("Propane")), "-o", "-"});
    ASSERT_EQ(out.status, 0) << out.err;
    // Concentration against time and against the distance of the leading edge.
    for (const auto& [series, panels] : {std::pair{"radius", 1u}, {"height", 1u}, {"concentration", 2u}}) {
        const auto lines = elements(out.out, "polyline", std::string("data-series=\"") + series + "\"");
        ASSERT_EQ(lines.size(), panels) << series;
        EXPECT_EQ(parse_points(attr(lines[0], "points")).size(), 6u) << series;
    }
    EXPECT_NE(out.out.find("1 record with a value too wide for its field"), std::string::npos);
    EXPECT_NE(out.out.find("1 line(s) after a results heading that begin like a row but do not read as one passed over"),
              std::string::npos);
}

TEST(Nivplot, ContourLevelsAndPointHistoriesBecomeCurves) {
    // read_lobard_contours gives the plane, its axes and position, the header and one entry per
    // level, including the level written without points.
    const auto c = read_lobard_contours(split_lines(contour_text()));
    EXPECT_EQ(c.plane, "X");
    EXPECT_EQ(c.axes, "YZ");
    EXPECT_FLOAT_EQ(static_cast<float>(c.position), 1000.0f);
    EXPECT_EQ(c.header.input, "LEAK.RTM");
    ASSERT_EQ(c.levels.size(), 3u);
    EXPECT_EQ(c.levels[0].points.size(), 10u);  // a half and its mirror
    // Index 9 is the last mirrored point, y = −20 for level 1.
    EXPECT_FLOAT_EQ(static_cast<float>(c.levels[0].points[9][0]), -20.0f);
    EXPECT_TRUE(c.levels[2].points.empty());

    Folder d;
    const auto r = nivplot({d.put("leak-cont.dat", contour_text()), "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Closed lines: the half above the ground and its mirror, closed along the ground.
    const auto one = elements(r.out, "polygon", "data-series=\"1 vol % (10000 ppm)\"");
    ASSERT_EQ(one.size(), 1u);
    const auto pts = parse_points(attr(one[0], "points"));
    // Ten file points plus two that close the curve along the ground, which is why the last two
    // share their y px.
    EXPECT_EQ(pts.size(), 12u);
    EXPECT_DOUBLE_EQ(pts[10].y, pts[11].y);  // both closing points on the ground
    EXPECT_EQ(elements(r.out, "polygon", "data-series=\"3 vol % (30000 ppm)\"").size(), 1u);
    EXPECT_NE(r.out.find("5 vol % (50000 ppm), not reached"), std::string::npos);  // in the legend, no curve
    EXPECT_NE(r.out.find("The level 5 vol % is not reached in this plane"), std::string::npos);
    EXPECT_NE(r.out.find("y across the wind (m)"), std::string::npos);
    EXPECT_NE(r.out.find("z height (m)"), std::string::npos);

    const auto t = read_lobard_table(split_lines(history_text()));
    EXPECT_EQ(t.heads, (std::vector<std::string>{"time", "%vol. CA"}));
    ASSERT_EQ(t.sections.size(), 2u);
    EXPECT_EQ(t.sections[1].rows.size(), 7u);
    // Point histories come from the generic table reader: two column heads and one section per
    // point, each with seven rows.
    const auto h = nivplot({d.put("leak-hist.dat", history_text()), "-o", "-"});
    ASSERT_EQ(h.status, 0) << h.err;
    // The series for the point at x = 500 m may be drawn as a line or as markers; the sum only
    // requires exactly one element for it.
    EXPECT_EQ(elements(h.out, "polyline", "data-series=\"x = 500 m").size() +
                  elements(h.out, "circle", "data-series=\"x = 500 m").size(),
              1u);
    EXPECT_NE(h.out.find("averaged over 45 s"), std::string::npos);
    EXPECT_NE(h.out.find("time (s)"), std::string::npos);
}

TEST(Nivplot, RecordsWithoutAValueAreLeftOutAndSaid) {
    const std::string src = std::getenv("NIVARTEC_SOURCE_DIR") ? std::getenv("NIVARTEC_SOURCE_DIR") : "";
    // read directly from the example file, so the source-directory variable must be set; the point
    // upwind of the stored positions is counted as unavailable, not as a row.
    const auto points = read_lobard_table(
        split_lines(Folder::get(fs::path(src) / "examples/lobard-moving-cloud/expected/leak-points-300s.dat")));
    ASSERT_EQ(points.sections.size(), 1u);
    EXPECT_EQ(points.sections[0].rows.size(), 3u);
    EXPECT_EQ(points.unavailable, 1);
    for (const auto& row : points.sections[0].rows) EXPECT_GT(row[0], 1000.0);  // not the x = 200 m point
    // An unreliable dosage is a value all the same: kept, and counted.
    const auto dose = read_lobard_table(split_lines(dosage_text()));
    EXPECT_EQ(dose.heads, (std::vector<std::string>{"X", "Y", "Z", "kg.s/m3 dosage"}));
    ASSERT_EQ(dose.sections.size(), 1u);
    EXPECT_EQ(dose.sections[0].rows.size(), 3u);
    // The dosage at x = 100 m is kept as one of three rows and counted once in unreliable.
    EXPECT_EQ(dose.unreliable, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(*dose.header.dosage_time), 600.0f);

    Folder d;
    std::string vsv = " VSMAIN                Plume Post-processor Program\n\n";
    vsv += format("(1X A T24 A A)", "Input   file:", "JET     ", ".FPR");
    // A hand-built vertical contour file: heading with the level 0.05 %, column names, then
    // records of two distance–height pairs each.
    vsv += format("(/ \" Vertical Contours at \" G9.3 \" %\" / \" Distance   Height         Distance   Height\" /)", 0.05f);
    vsv += format("(2(1X, F6.1, 1X, F6.1))", 100.0f, 5.0f, 101.0f, 1.0f);
    // F6.1 cannot hold 12000.0 (seven characters), so this record is written as asterisks and must
    // be skipped, leaving two records.
    vsv += format("(2(1X, F6.1, 1X, F6.1))", 12000.0f, 3.0f, 12000.0f, 0.0f);  // distance too wide
    vsv += format("(2(1X, F6.1, 1X, F6.1))", 900.0f, 0.0f, 900.0f, 0.0f);
    // The input name is written as "JET     " and ".FPR"; the reader must drop the padding blanks
    // to give JET.FPR.
    const auto p = read_vistor(split_lines(vsv), true);
    EXPECT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.skipped, 1);
    EXPECT_EQ(p.inputs, std::vector<std::string>{"JET.FPR"});
    const auto r = nivplot({d.put("JET.VSV", vsv), "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 record with a value too wide for its field (written as asterisks) left out."),
              std::string::npos);
}

TEST(Nivplot, FilesThatCannotBeReadAreRefusedWithTheLine) {
    Folder d;
    std::string letters = kvo_text(kFootprint, 5);
    // Each E12.5 field is 12 characters wide, so offset 14 into the record after the header lies
    // in the second field of point 1.
    letters.replace(letters.find('\n') + 14, 3, "abc");  // inside the second value of point 1
    std::string blank_point = kvo_text(kFootprint, 5);
    blank_point.insert(blank_point.find('\n') + 1, 1, '\n');
    std::string no_heads = lobard_head("x.dat") + "   100.00      1.0000    \n";
    struct Case {
        std::string name, text;
        std::vector<std::string> extra;
        std::string err;  // after "<path>"
    };
    // Every case must fail with status 1, an error starting with the input path and the given
    // text, and no SVG left beside the input; extra holds options such as a forced --kind.
    const Case cases[] = {
        {"T.KVO", kvo_text({kFootprint[0], kFootprint[1]}, 5), {}, ":3: the file ends after 2 of 5 footprint points"},
        {"L.KVO", letters, {}, ":2: footprint point 1 cannot be read"},
        {"B.KVO", blank_point, {}, ":2: footprint point 1 is a blank record"},
        {"Z.KVO", kvo_text({}, 0), {}, ":1: the footprint has 0 points: nothing to draw"},
        {"E.KVR", kvr_page(1, "x"), {}, ": no results-table heading found"},
        {"H.VSH", Folder::get(fs::path(std::getenv("NIVARTEC_SOURCE_DIR")) / "examples/vistor-fpr/expected-JET.VSH"),
         {"--kind", "vsv"}, ": this is a horizontal contour file, not a vertical one (read as vsv)"},
        {"p.dat", contour_text(), {"--kind", "history"}, ": this lobard file is a contour file: use --kind contour"},
        {"q.dat", history_text(), {"--kind", "contour"}, ": this lobard file is a table, not a contour file"},
        {"n.dat", no_heads, {}, ":5: a row of numbers before the column heads"},
        {"hist.dat", history_text(), {"--kind", "profile"}, ": this lobard table runs against time"},
        {"notes.txt", "just some text\n", {}, ": not a file that nivplot knows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = d.put(c.name, c.text);
        std::vector<std::string> args{in};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = nivplot(args);
        EXPECT_EQ(r.status, 1);
        // rfind with start 0 only matches at the beginning, so this checks that the message begins
        // with the path and the expected text.
        EXPECT_EQ(r.err.rfind(in + c.err, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(in + ".svg"));
    }
    const auto missing = nivplot({(d.dir / "NONE.KVO").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("NONE.KVO: cannot be opened"), std::string::npos);
    // Status 2 is for command-line mistakes (no arguments, an unknown kind); status 1 is for files
    // that cannot be read or written.
    EXPECT_EQ(nivplot({}).status, 2);
    EXPECT_EQ(nivplot({"a.KVO", "--kind", "pie"}).status, 2);
}

TEST(Nivplot, AnExistingPictureIsKeptUnlessForced) {
    Folder d;
    const std::string in = d.put("GAS.KVO", kvo_text(kFootprint, 5));
    d.put("GAS.KVO.svg", "mine\n");
    // A file already at the default output path makes nivplot refuse with status 1 and leave that
    // file as it was.
    auto r = nivplot({in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, in + ".svg: exists already; not overwritten (use --force)\n");
    EXPECT_EQ(Folder::get(in + ".svg"), "mine\n");

    // With --force the same run replaces the existing file with a valid SVG.
    r = nivplot({in, "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(svg_is_valid(in + ".svg"));

    // The input is never the output, forced or not.
    r = nivplot({in, "-o", in, "--force"});
    // Naming the input as output fails even with --force, and the input text stays byte for byte
    // the same.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Folder::get(in), kvo_text(kFootprint, 5));

    r = nivplot({in, "-o", (d.dir / "plan.svg").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(d.dir / "plan.svg"));
    // No entry in the folder may contain ".nivplot-" in its name after a run that wrote to a named
    // output path.
    for (const auto& e : fs::directory_iterator(d.dir))  // no temporary file left behind
        EXPECT_EQ(e.path().string().find(".nivplot-"), std::string::npos) << e.path();
}

TEST(Nivplot, LogarithmicAxisSpacesDecadesEvenly) {
    Figure f;
    f.title = "log";
    Panel p;
    p.x.label = "time (s)";
    p.y.label = "concentration (vol %)";
    p.y.log = true;
    Series c;
    c.name = "c";
    c.points = {{0, 50}, {10, 0.02}, {20, 0}, {30, 0.5}};  // 0 cannot be shown
    p.series.push_back(c);
    f.panels.push_back(p);
    // render is called directly, without any file reading, so only the axis and line drawing are
    // tested.
    const std::string svg = render(f);
    std::vector<double> decades, px;
    for (const auto& t : elements(svg, "text", "data-axis=\"y\"")) {
        if (attr(t, "class") != "tick") continue;
        decades.push_back(std::stod(attr(t, "data-value")));
        px.push_back(std::stod(attr(t, "y")));
    }
    // The data span 0.02 to 50, so the decades 0.01 to 100 enclose it, one tick each; the 0 plays
    // no part in the range.
    ASSERT_EQ(decades, (std::vector<double>{0.01, 0.1, 1, 10, 100}));
    // On a log axis each decade gets the same px length; every gap is compared with the first one
    // within 0.02 px.
    for (std::size_t i = 2; i < px.size(); ++i) EXPECT_NEAR(px[i] - px[i - 1], px[1] - px[0], 0.02);
    // The line is broken at the 0: one polyline before it, a single marker after it.
    const auto lines = elements(svg, "polyline", "data-series=\"c\"");
    ASSERT_EQ(lines.size(), 1u);
    // Before the 0 the points 50 and 0.02 form a two-point line; after it only 0.5 remains, which
    // is drawn as a single marker.
    EXPECT_EQ(parse_points(attr(lines[0], "points")).size(), 2u);
    EXPECT_EQ(elements(svg, "circle", "data-series=\"c\"").size(), 1u);
}

TEST(Nivplot, TicksAreRoundNumbersThatEncloseTheData) {
    struct Case {
        double lo, hi;
        std::vector<double> want;
    };
    // Steps follow from the range: 0..100 uses 20 (six ticks), −10..10 uses 5, 0.013..0.087 uses
    // 0.01 from 0.01 to 0.09 (nine ticks), and 802..1398 uses 100 from 800 to 1400.
    const Case cases[] = {
        {0, 100, {0, 20, 40, 60, 80, 100}},
        {-10, 10, {-10, -5, 0, 5, 10}},
        {0.013, 0.087, {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09}},
        {802, 1398, {800, 900, 1000, 1100, 1200, 1300, 1400}},
    };
    for (const auto& c : cases) {
        const auto t = nice_ticks(c.lo, c.hi);
        ASSERT_EQ(t.size(), c.want.size()) << c.lo << " " << c.hi;
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.want[i], 1e-12) << c.lo << " " << c.hi;
    }
    EXPECT_EQ(tick_text(0.05, 0.01), "0.05");
    EXPECT_EQ(tick_text(1000, 100), "1000");
    // A value as small as 1e-5 is written in exponent form with a two-digit exponent.
    EXPECT_EQ(tick_text(1e-5, 1e-5), "1e-05");
}

// Concentrations for engineers: ppm on logarithmic axes, levels of concern as labelled lines,
// levels not reached (or still exceeded at the end of the run) said on the picture.
TEST(Nivplot, ConcentrationsInPpmWithLevelsOfConcern) {
    Folder d;
    // The report's concentrations fall from 50 vol % (500000 ppm) to 8.33 vol %, which sets which
    // levels below are reached and which are still exceeded at the end.
    const std::string kvr = d.put("GAS.KVR", kvr_text("Propane"));  // 50 vol% falling to 8.33 vol%
    // Levels are given in vol % or ppm: HIGH = 600000 ppm lies above the largest value, MID = 20
    // vol % lies between the first and last values, and LOW = 5 vol % stays below the last value
    // of 8.33 vol %.
    const auto r = nivplot({kvr, "-o", "-", "--level", "HIGH=60 vol%", "--level", "MID=200000ppm", "--level",
                            "LOW=5 vol%"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("concentration (ppm)"), std::string::npos);
    for (const char* l : {"HIGH 60 vol%", "MID 200000 ppm", "LOW 5 vol%"}) {
        const auto lines = elements(r.out, "polyline", std::string("data-series=\"") + l + "\"");
        ASSERT_EQ(lines.size(), 2u) << l;  // against time and against distance
        EXPECT_NE(lines[0].find("stroke-dasharray"), std::string::npos);
        const auto pts = parse_points(attr(lines[0], "points"));
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_DOUBLE_EQ(pts[0].y, pts[1].y) << l;  // horizontal
    }
    // Labelled, highest level red.
    EXPECT_NE(r.out.find(">MID</text>"), std::string::npos);
    // HIGH is the highest of the three levels and its line carries the red stroke #c0141c.
    EXPECT_NE(elements(r.out, "polyline", "data-series=\"HIGH 60 vol%\"")[0].find("#c0141c"), std::string::npos);
    EXPECT_NE(r.out.find("level HIGH (60 vol%) is not reached; the largest concentration is 500000 ppm"),
              std::string::npos);
    // Only LOW is still exceeded at the end, since 8.33 vol % > 5 vol %; MID (20 vol %) is not, so
    // no such note is written for it.
    EXPECT_NE(r.out.find("still above level LOW (5 vol%) at the end of korval"), std::string::npos);
    EXPECT_EQ(r.out.find("still above level MID"), std::string::npos);
    // The plan view fills the ground where each reached level holds, with its distance.
    EXPECT_EQ(elements(r.out, "polygon", "data-series=\"MID 200000 ppm: ").size(), 1u);
    EXPECT_NE(r.out.find("HIGH 60 vol%: not reached"), std::string::npos);
    // A mass unit needs the molar mass, which this report does not echo: ppm, and said so.
    const auto m = nivplot({kvr, "-o", "-", "--unit", "mg/m3"});
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_NE(m.out.find("Concentrations in ppm: mg/m3 needs"), std::string::npos);
    // With the molar mass and the air temperature given, the concentration axis is in mg/m3.
    const auto g = nivplot({kvr, "-o", "-", "--unit", "mg/m3", "--molar-mass", "44", "--air-temp", "25"});
    EXPECT_NE(g.out.find("concentration (mg/m3)"), std::string::npos);
    // A level without a unit is a command-line mistake, status 2.
    EXPECT_EQ(nivplot({kvr, "--level", "X=5"}).status, 2);
}

// The footprint shows the ground the cloud covered during the run when the korval report lies
// beside it; a footprint of one mole fraction gets no colour scale.
TEST(Nivplot, FootprintWithTheTrackOfTheRun) {
    Folder d;
    std::vector<Fp> uniform = kFootprint;
    // The same footprint with one mole fraction everywhere, so nothing varies to colour.
    for (auto& p : uniform) p.mf = 0.05f;
    const std::string kvo = d.put("GAS.KVO", kvo_text(uniform, 5));
    auto r = nivplot({kvo, "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // No colour scale is drawn; a note names the single mole fraction instead, and without a
    // report beside it the picture says only the end-time footprint is shown.
    EXPECT_EQ(r.out.find("colour-scale"), std::string::npos);
    EXPECT_NE(r.out.find("mole fraction 0.05 over the whole footprint"), std::string::npos);
    EXPECT_NE(r.out.find("Only the footprint at the end time"), std::string::npos);
    EXPECT_NE(r.out.find("data-series=\"source\""), std::string::npos);
    EXPECT_NE(r.out.find("data-series=\"wind\""), std::string::npos);
    // A report with the same stem in the same folder is picked up on the next run and adds the
    // ground covered during the run.
    d.put("GAS.KVR", kvr_text("Propane"));
    r = nivplot({kvo, "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(elements(r.out, "polygon", "data-series=\"ground covered during the run\"").size(), 1u);
    EXPECT_EQ(r.out.find("Only the footprint at the end time"), std::string::npos);
    // Varying mole fractions keep their colour scale.
    EXPECT_NE(nivplot({d.put("VAR.KVO", kvo_text(kFootprint, 5)), "-o", "-"}).out.find("colour-scale"),
              std::string::npos);
}

// A vistor contour whose last record is still open runs beyond the plume records: cut off, said.
TEST(Nivplot, PlumeContourCutOffAtTheLastRecord) {
    Folder d;
    const std::string src = std::getenv("NIVARTEC_SOURCE_DIR") ? std::getenv("NIVARTEC_SOURCE_DIR") : "";
    ASSERT_FALSE(src.empty());
    for (const char* ext : {"VSV", "VSH"}) {
        const std::string full = Folder::get(fs::path(src) / (std::string("examples/vistor-fpr/expected-JET.") + ext));
        const std::string name = std::string("JET.") + ext;
        const auto closed = nivplot({d.put(name, full), "-o", "-"});
        ASSERT_EQ(closed.status, 0) << closed.err;
        EXPECT_EQ(closed.out.find("Cut off"), std::string::npos) << ext;
        // Without its closing record.
        std::string cut = full.substr(0, full.rfind('\n', full.size() - 2) + 1);
        // cut drops the file's last line, the closing record (the full file ends with a newline,
        // so the search starts before it); the full file must give no cut-off note, the cut one
        // must.
        const auto open = nivplot({d.put(std::string("CUT.") + ext, cut), "-o", "-"});
        ASSERT_EQ(open.status, 0) << open.err;
        // The note gives the position of the last plume record, and a separate line marks where
        // the records end.
        EXPECT_NE(open.out.find("Cut off at the last plume record (x = 702 m)"), std::string::npos) << ext;
        EXPECT_EQ(elements(open.out, "polyline", "data-series=\"cut off: the plume records end here\"").size(), 1u);
    }
}

}  // namespace
}  // namespace niv::plot
