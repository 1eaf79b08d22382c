// The line, box and point products, checked line by line on the small moving cloud: at t = 90 s
// its window of positions is [180, 380] m and its triangular profile peaks (4 %) at 280 m.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "niv/layout.hpp"

using namespace lobtest;

namespace {

using Lines = std::vector<std::string>;

// Builds the expected opening lines of a product file: a fixed banner, a blank line, the input
// file, the output name, the output time, and an averaging-time line only when avg is non-empty.
Lines header(const std::string& out, const std::string& time, const std::string& avg = "") {
    std::string field = out;
    // resize pads the name with spaces to 40 characters (or cuts a longer one), so it matches the
    // fixed-width field the program writes.
    field.resize(40, ' ');
    Lines h = {" LOBARD                TRAMOSA-T Post-processor Program", "",
               " Input  file:          CASE    .RTM", " Output file:          " + field,
               " Output time:          " + time + " seconds"};
    if (!avg.empty()) h.push_back(" Averaging time:       " + avg + " seconds");
    return h;
}

// a is taken by value, so the caller's first list is left unchanged and the joined copy is
// returned.
Lines cat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Formats v with the G12.5 edit descriptor and drops the last character of the result, so the text
// can be appended straight after a fixed prefix in an expected line.
std::string g(float v) {
    std::string s = niv::format("(G12.5)", v);
    s.pop_back();
    return s;
}

}  // namespace

TEST(Products, GraphdxLineByLine) {
    Folder f;
    // At 90 s the window is [180, 380] m, so only 180..300 of the requested 0..300 step 20 produce
    // rows.
    prepare(f, {key("GRAPHDX"), text("OUTDX", "line.dat"), key("TIMEDX", {R(90)}),
                key("XRANGEDX", {R(0), R(300), R(20)})});
    // ASSERT stops the test on a failed run, since the file checks below would then only add
    // noise.
    ASSERT_EQ(run_in(f).status, 0);
    // The range overlaps the window only partly: it is not moved, positions before 180 m are skipped.
    const Lines want = cat(header("line.dat", "   90.00"),
                           {" xmin =  0.00000E+00 xmax =   300.00     dx =   20.000    ", "",
                            " X           %vol. CA", "",
                            "   180.00     0.00000E+00", "   200.00     0.00000E+00", "   220.00     0.00000E+00",
                            "   240.00     0.80000    ", "   260.00      2.4000    ", "   280.00      4.0000    ",
                            "   300.00      2.4000    "});
    EXPECT_EQ(f.lines("line.dat"), want);
    // A successful run leaves no error file; the failing runs further down check its two-line
    // text.
    EXPECT_FALSE(f.exists("CASE.LBE"));
}

// Every quantity type is read at the single position 260 m, so each output file has exactly one
// data row.
TEST(Products, GraphdxQuantityTypes) {
    // At t = 90 s: SZ = 2.9, SY = 12.5, b = 24, CA(260 m) = 2.4 %, ALPHA = 0 so Heff = SZ.
    const float beff = 24.0f + std::sqrt(std::atan(1.0f)) * 12.5f;
    // Each entry is the TYPEDX value, its column heading as written (padded to 8 characters) and
    // the expected value; type 7 is 2.4 % * 0.0125 = 0.03 kg/m3.
    const std::vector<std::tuple<int, std::string, float>> cases = {
        {1, "%vol. CA", 2.4f}, {2, "SZ      ", 2.9f}, {3, "SY      ", 12.5f}, {4, "b       ", 24.0f},
        {5, "Beff    ", beff}, {6, "Heff    ", 2.9f}, {7, "kg/m3 CA", 0.03f}};
    std::vector<niv::KeywordRecord> recs;
    // Each case adds exactly five records, so case k occupies records 5k to 5k + 4.
    for (const auto& [type, name, value] : cases) {
        recs.push_back(key("GRAPHDX"));
        recs.push_back(text("OUTDX", "type" + std::to_string(type)));
        recs.push_back(key("TIMEDX", {R(90)}));
        recs.push_back(key("TYPEDX", {I(type)}));
        recs.push_back(key("XRANGEDX", {R(260), R(260), R(1)}));
    }
    Folder f;
    // The first 30 records are cases 1 to 6; the type-7 case runs on its own in f7 below.
    prepare(f, {recs.begin(), recs.begin() + 30});  // six slots
    ASSERT_EQ(run_in(f).status, 0);
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& [type, name, value] = cases[k];
        const Lines l = f.lines("type" + std::to_string(type));
        // 10 lines: five header lines, the xmin line, a blank, the column heading, a blank and the
        // one row, which is why the heading is l[7] and the value l[9].
        ASSERT_EQ(l.size(), 10u) << type;
        EXPECT_EQ(l[7], " X           " + name) << type;
        EXPECT_EQ(l[9], "   260.00    " + g(value)) << type;
    }
    Folder f7;
    prepare(f7, {recs.begin() + 30, recs.end()});
    ASSERT_EQ(run_in(f7).status, 0);
    EXPECT_EQ(f7.lines("type7")[9], "   260.00    " + g(0.03f));
}

// Three clampings in one run: a range past the window, a time after the last stored time and a
// time before the first.
TEST(Products, RangesBeyondTheWindowAndTimesBeyondTheStore) {
    Folder f;
    prepare(f, {key("GRAPHDX"), text("OUTDX", "beyond.dat"), key("TIMEDX", {R(90)}),
                key("XRANGEDX", {R(1000), R(2000), R(10)}),
                key("GRAPHDX"), text("OUTDX", "late.dat"), key("TIMEDX", {R(9999)}),
                key("XRANGEDX", {R(0), R(100), R(50)}),
                key("PARMSX"), text("OUTSX", "early.dat"), key("TIMESX", {R(-50)}),
                key("XRANGESX", {R(195), R(205), R(5)})});
    ASSERT_EQ(run_in(f).status, 0);
    // Wholly beyond the window: moved onto its last position, one line.
    const Lines b = f.lines("beyond.dat");
    // The moved range collapses to one position, so there is a single data row at index 9.
    ASSERT_EQ(b.size(), 10u);
    EXPECT_EQ(b[5], " xmin =   380.00     xmax =   380.00     dx =   10.000    ");
    EXPECT_EQ(b[9], "   380.00     0.00000E+00");
    // A time after the last stored one is clamped to it (240 s, window [480, 680]); the range
    // 0..100 lies wholly upwind and moves onto the first position.
    const Lines l = f.lines("late.dat");
    // The run clamps TIMEDX 9999 to 240 s and writes that time in the header.
    EXPECT_EQ(l[4], " Output time:            240.00 seconds");
    EXPECT_EQ(l[5], " xmin =   480.00     xmax =   480.00     dx =   50.000    ");
    ASSERT_EQ(l.size(), 10u);
    // A time before the first stored one: clamped to 0 s, window [0, 200].
    const Lines e = f.lines("early.dat");
    EXPECT_EQ(e[4], " Output time:              0.00 seconds");
    // Window [0, 200] at 0 s: 195 and 200 give rows, 205 does not, so 9 + 2 lines.
    ASSERT_EQ(e.size(), 11u);  // 195 and 200 inside, 205 skipped
    // The row carries all PARMSX columns: CA, SZ, SY, b and kg/m3.
    EXPECT_EQ(e[9], "   195.00     0.00000E+00  2.0000      8.0000      15.000     0.00000E+00");
}

// PARMSX without XRANGESX uses the default range 0..1000 step 10, written in the header even
// though only the window's positions give rows.
TEST(Products, ParmsxDefaultRangeWithAndWithoutAveraging) {
    for (const bool averaged : {false, true}) {
        Folder f;
        std::vector<niv::KeywordRecord> recs = {key("PARMSX"), text("OUTSX", "parms.dat"), key("TIMESX", {R(120)})};
        // The AVTIMC record adds the averaging-time line to the expected header and averages the
        // CA column.
        if (averaged) recs.insert(recs.begin(), key("AVTIMC", {R(30)}));
        prepare(f, recs);
        const Outcome o = run_in(f);
        ASSERT_EQ(o.status, 0);
        const Lines l = f.lines("parms.dat");
        // 0..1000 step 10: the window at 120 s is [240, 440], 21 positions.
        const Lines head = cat(header("parms.dat", "  120.00", averaged ? "   30.00" : ""),
                               {" xmin =  0.00000E+00 xmax =   1000.0     dx =   10.000    ", "",
                                " X           %vol. CA    SZ          SY          b           kg/m3 CA", ""});
        // Window [240, 440] with step 10 gives (440 - 240) / 10 + 1 = 21 rows.
        ASSERT_EQ(l.size(), head.size() + 21);
        EXPECT_EQ(Lines(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
        // Row 10 after the header is 240 + 10 * 10 = 340 m.
        const std::string peak = l[head.size() + 10];  // x = 340 m, the peak
        if (!averaged) {
            EXPECT_EQ(peak, "   340.00      4.0000      3.2000      14.000      27.000     0.50000E-01");
        } else {
            // Averaged over 30 s centred on 120 s, the triangle (peak 4 %, half-length 50 m)
            // passing at 2 m/s: the mean of 4 (1 - 2|s|/50) over s in [-15, 15] is
            // 4 (1 - 15/50) = 2.8 (the trapezoid rule is exact on this piecewise-linear history).
            EXPECT_EQ(peak.substr(0, 25), "   340.00      2.8000    ");
            // SZ, SY and b are unchanged by averaging; only the CA and kg/m3 columns move.
            EXPECT_EQ(peak.substr(25, 36), "  3.2000      14.000      27.000    ");
            // The kg/m3 column follows the averaged CA: 2.8 * 0.0125 = 0.035.
            EXPECT_EQ(peak.substr(61), g(2.8f * 0.0125f));
        }
    }
}

TEST(Products, ConcboxDefaultGridAndLayout) {
    auto cloud = small_cloud();
    // A standing cloud (speed 0) stored at 101 fixed positions from 0 m; its centre sits at 500 m.
    cloud.fixed_x0 = true;
    cloud.x0 = 0.0f;
    cloud.positions = 101;
    cloud.speed = 0.0f;
    cloud.xc0 = 500.0f;
    cloud.length = {400.0f, 0.0f};
    Folder f;
    prepare(f, {key("CONCBOX"), text("OUTB", "box.dat")}, cloud);
    ASSERT_EQ(run_in(f).status, 0);
    const Lines l = f.lines("box.dat");
    const Lines head = cat(header("box.dat", "    0.00"),
                           {" xmin =  0.00000E+00 xmax =   1000.0     dx =   100.00    ",
                            " ymin =  0.00000E+00 ymax =   20.000     dy =   10.000    ",
                            " zmin =  0.00000E+00 zmax =   10.000     dz =   5.0000    ", "",
                            " X           Y           Z           %vol. (dry) gas fraction", ""});
    // Default grid: 11 x values (0..1000 step 100), 3 y values (0, 10, 20), 3 z values (0, 5, 10),
    // so 11 * 3 * 3 = 99 rows.
    ASSERT_EQ(l.size(), head.size() + 99);
    EXPECT_EQ(Lines(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    // x outermost, then y, then z. At 500 m: CA 4, SZ 2, SY 8, b 15.
    const std::size_t at500 = head.size() + 5 * 9;
    EXPECT_EQ(l[at500], "   500.00     0.00000E+00 0.00000E+00  4.0000    ");
    // z = 5 m with SZ = 2 gives the factor exp(-5 / 2) = exp(-2.5).
    EXPECT_EQ(l[at500 + 1], "   500.00     0.00000E+00  5.0000    " + g(4.0f * std::exp(-2.5f)));
    // Row 7 within the x block is y index 2 (20 m), z index 1 (5 m); y = 20 lies 5 m beyond b =
    // 15, scaled by SY = 8.
    EXPECT_EQ(l[at500 + 7], "   500.00      20.000      5.0000    " +
                                g(4.0f * std::exp(-2.5f - (5.0f / 8.0f) * (5.0f / 8.0f))));
}

// The point at 100 m lies outside the window [180, 380] at 90 s: it is still written, with a
// warning and the value 0.
TEST(Products, ConcxyzWarnsForPointsOutsideTheWindow) {
    Folder f;
    prepare(f, {key("CONCXYZ"), text("OUTXYZ", "xyz.dat"), key("TIMEXYZ", {R(90)}),
                rows("XYZ", {{280, 0, 0}, {100, 0, 0}, {260, 30, 2.9f}})});
    ASSERT_EQ(run_in(f).status, 0);
    // At 260 m: CA 2.4 %, z / SZ = 2.9 / 2.9 = 1, and y = 30 lies 6 m beyond b = 24, scaled by SY
    // = 12.5.
    const float c3 = 2.4f * std::exp(-1.0f - (6.0f / 12.5f) * (6.0f / 12.5f));
    EXPECT_EQ(f.lines("xyz.dat"),
              cat(header("xyz.dat", "   90.00"),
                  {"", " X           Y           Z           %vol. (dry) gas fraction", "",
                   "   280.00     0.00000E+00 0.00000E+00  4.0000    ",
                   " Warning: Unable to calculate concentration at following point.",
                   "          x must lie between start- and end-value.",
                   "   100.00     0.00000E+00 0.00000E+00 0.00000E+00",
                   "   260.00      30.000      2.9000    " + g(c3)}));
}

// The first block succeeds; the second block has both a reversed range and type 9; the third block
// and the box never run.
TEST(Products, RangeAndTypeErrorsEndTheRunAfterEarlierProducts) {
    Folder f;
    prepare(f, {key("GRAPHDX"), text("OUTDX", "first.dat"), key("XRANGEDX", {R(0), R(100), R(10)}),
                key("GRAPHDX"), text("OUTDX", "second.dat"), key("TYPEDX", {I(9)}),
                key("XRANGEDX", {R(100), R(0), R(10)}),
                key("GRAPHDX"), text("OUTDX", "third.dat"),
                key("CONCBOX"), text("OUTB", "box.dat")});
    const Outcome o = run_in(f);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(f.exists("first.dat"));
    EXPECT_FALSE(f.exists("second.dat"));  // opened, left empty, removed at close
    EXPECT_FALSE(f.exists("third.dat"));
    EXPECT_FALSE(f.exists("box.dat"));
    const Lines r = f.lines("CASE.LBR");
    // Both errors of the second block are reported, range first, even though TYPEDX comes before
    // XRANGEDX in the input.
    EXPECT_EQ(Lines(r.end() - 2, r.end()),
              (Lines{" ERROR: requested x-range invalid", " ERROR: requested quantity type invalid"}));
    EXPECT_EQ(f.lines("CASE.LBE"), (Lines{" ERROR: Premature end of program run because of errors;",
                                          "        see report file for list of errors."}));
}

TEST(Products, BoxAndPrintRangeErrors) {
    struct Case {
        std::vector<niv::KeywordRecord> recs;
        Lines errors;
    };
    // Each case lists the report lines expected at the end of CASE.LBR, in axis order.
    const Case cases[] = {
        {{key("CONCBOX"), text("OUTB", "box.dat"), key("YRANGEB", {R(0), R(20), R(0)}),
          key("ZRANGEB", {R(0), R(10), R(0)})},
         {" ERROR: requested y-range invalid", " ERROR: requested z-range invalid"}},
        {{key("CONCBOX"), text("OUTB", "box.dat"), key("XRANGEB", {R(0), R(10), R(-1)}),
          key("YRANGEB", {R(5), R(0), R(1)}), key("ZRANGEB", {R(0), R(1.0e7f), R(1)})},
         {" ERROR: requested x-range invalid", " ERROR: requested y-range invalid",
          " ERROR: requested z-range invalid"}},  // 10^7 heights would make a file of gigabytes
        // Each axis within its bound, the whole box beyond 10^6 points: the axis that takes the
        // count beyond the bound has the error (10^9 rows before).
        {{key("CONCBOX"), text("OUTB", "box.dat"), key("XRANGEB", {R(0), R(1000), R(1)}),
          key("YRANGEB", {R(0), R(1000), R(1)}), key("ZRANGEB", {R(0), R(1000), R(1)})},
         {" ERROR: requested y-range invalid"}},
        {{key("CONCBOX"), text("OUTB", "box.dat"), key("XRANGEB", {R(0), R(100), R(1)}),
          key("YRANGEB", {R(0), R(100), R(1)}), key("ZRANGEB", {R(0), R(100), R(1)})},
         {" ERROR: requested z-range invalid"}},
        {{key("PARMSX"), text("OUTSX", "box.dat"), key("XRANGESX", {R(0), R(100), R(0)})},
         {" ERROR: requested x-range invalid"}},
        {{key("GRAPHDX"), text("OUTDX", "box.dat"), key("XRANGEDX", {R(-2.0e6f), R(2.0e6f), R(1)})},
         {" ERROR: requested x-range invalid"}},
    };
    for (const Case& c : cases) {
        Folder f;
        prepare(f, c.recs);
        EXPECT_EQ(run_in(f).status, 1);
        // No failing case leaves box.dat behind.
        EXPECT_FALSE(f.exists("box.dat"));
        const Lines r = f.lines("CASE.LBR");
        // Guards the tail comparison so that r.end() minus the count stays inside r.
        ASSERT_GE(r.size(), c.errors.size());
        EXPECT_EQ(Lines(r.end() - static_cast<std::ptrdiff_t>(c.errors.size()), r.end()), c.errors);
    }
}

TEST(Products, OutputFilesThatCannotBeOpened) {
    // taken.dat already exists, the next three leave the run folder or name a directory, and the
    // empty name means no OUTDX record at all.
    const std::vector<std::string> names = {"taken.dat", "../outside.dat", "sub/dir.dat", "..", ""};
    for (const auto& name : names) {
        Folder f;
        f.write("taken.dat", "keep me\n");
        std::vector<niv::KeywordRecord> recs = {key("GRAPHDX")};
        if (!name.empty()) recs.push_back(text("OUTDX", name));
        recs.insert(recs.end(), {key("PARMSX"), text("OUTSX", "parms.dat")});
        prepare(f, recs);
        EXPECT_EQ(run_in(f).status, 1) << name;
        // The existing file keeps its content; the run does not overwrite it.
        EXPECT_EQ(f.read("taken.dat"), "keep me\n");
        // A file that cannot be opened ends the run before the following PARMSX block.
        EXPECT_FALSE(f.exists("parms.dat")) << name;  // later products write nothing
        std::string field = name;
        // The error line pads the name to 40 characters, the same way as the header field.
        field.resize(40, ' ');
        EXPECT_EQ(f.lines("CASE.LBE"), (Lines{" ERROR: " + field, "        output plot/print file cannot be opened;",
                                              "        file probably already exists; delete and retry"}))
            << name;
    }
    // Checks that the "../outside.dat" attempt created no outside.dat in the system temporary
    // directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "outside.dat"));
}
