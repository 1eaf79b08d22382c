// The time loop end to end on small analyses with the ideal-gas mixture: how runs end, the
// report pages, the footprint and link files, the print levels, the fixed-step mode, and the
// physics against independent references.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "cloud_fixture.hpp"
#include "niv/layout.hpp"

namespace {

using cloudtest::Analysis;
using cloudtest::CloudRunner;
using cloudtest::count_lines;
using niv::korval::CloudEnd;

// Results rows of THERMOD 1 and 2: 122 columns, the visibility flag last.
int count_rows(const std::vector<std::string>& rep) {
    int n = 0;
    for (const auto& l : rep) n += l.size() == 122 && l.substr(0, 4) == "    " && (l[121] == '0' || l[121] == '1');
    return n;
}

struct EndCase {
    const char* name;
    Analysis a;
    float ub0;  // initial bulk velocity (with a large initial cloud when not 0)
    CloudEnd end;
    int status;
    const char* console_text;  // a line the console must show
};

Analysis with(float dtmax, float tlast, float duration = 60.0f, int prtcode = 1,
              float tground = 15.0f) {
    Analysis a;
    a.dtmax = dtmax;
    a.tlast = tlast;
    a.duration = duration;
    a.prtcode = prtcode;
    a.tground = tground;
    return a;
}

TEST(CloudTimeLoop, RunsEndAsTheirCaseRequires) {
    const EndCase cases[] = {
        {"last time", with(2.0f, 30.0f), 0.0f, CloudEnd::LastTime, 0, " Normal end of KORVAL run"},
        {"buoyant", with(10.0f, 3000.0f), 0.0f, CloudEnd::Buoyant, 0,
         " Cloud becoming buoyant - END OF RUN."},
        // A cloud that starts faster than the wind at half its height ends at the first output
        // after the start.
        {"velocity", with(2.0f, 500.0f), 4.0f, CloudEnd::Velocity, 0, " Normal end of KORVAL run"},
        {"table full", with(10.0f, 3000.0f, 5.0f, 0), 0.0f, CloudEnd::TableFull, 1,
         " Result array in main program too small."},
        // Warm ground lifts the cloud inside a step: the derivatives ask to stop.
        {"integration", with(10.0f, 3000.0f, 60.0f, 1, 40.0f), 0.0f, CloudEnd::Integration, 1,
         " An integration error has occurred "},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        CloudRunner r(c.a);
        if (c.ub0 != 0.0f) {
            r.st.cloud.ub = c.ub0;
            r.st.cloud.ngw = 5000.0f;
            r.st.cloud.h = 5000.0f * 0.0224f * r.st.cloud.vma / (r.st.c.pi * 25.0f);
        }
        EXPECT_EQ(r.go(), c.status);
        EXPECT_EQ(r.result.end, c.end);
        EXPECT_NE(r.console.find(std::string(c.console_text) + "\n"), std::string::npos);
        const bool results = c.status == 0;
        EXPECT_EQ(std::filesystem::exists(r.file("KVO")), results);
        EXPECT_EQ(std::filesystem::exists(r.file("RTL")), results);
        EXPECT_FALSE(std::filesystem::exists(r.file("KVE")));
        if (results) {
            EXPECT_EQ(r.result.te, r.result.rows.back().time);
            EXPECT_EQ(r.console.substr(r.console.size() - 26), " Normal end of KORVAL run\n");
        }
    }
}

TEST(CloudTimeLoop, StopsAndEndMessagesGoWhereTheyBelong) {
    {
        CloudRunner r(with(10.0f, 3000.0f));
        r.go();
        const auto rep = r.lines("KVR");
        // The buoyancy end goes to the report too, followed by the filled page and the legend.
        EXPECT_EQ(count_lines(rep, " RHOM/RHOA <= 1.0005 in routine KVMAIN."), 1);
        EXPECT_EQ(count_lines(rep, "Interpretation:"), 1);
        EXPECT_LE(r.result.rows.back().time, 510.0f);
    }
    {
        CloudRunner r(with(10.0f, 3000.0f, 5.0f, 0));
        r.go();
        EXPECT_EQ(r.result.rows.size(), 200u);
        const auto rep = r.lines("KVR");
        ASSERT_EQ(rep.size(), 6u);
        EXPECT_EQ(rep[1], "Result array in main program too small.");
        EXPECT_EQ(rep[2], "Increase value of DTMAX in input file (CONTROL block).");
        EXPECT_EQ(rep[3], "Seek expert advice if needed.");
        EXPECT_EQ(rep[4], "Error in routine KVMAIN.");
        // On the console: the four lines with a leading blank, no empty line around them, and
        // the stop text.
        const auto pos = r.console.find(" Result array in main program too small.\n");
        ASSERT_NE(pos, std::string::npos);
        ASSERT_GE(pos, 2u);
        EXPECT_NE(r.console.substr(pos - 2, 2), "\n\n");
        EXPECT_EQ(r.console.substr(pos),
                  " Result array in main program too small.\n"
                  " Increase value of DTMAX in input file (CONTROL block).\n"
                  " Seek expert advice if needed.\n"
                  " Error in routine KVMAIN.\n"
                  "Error in routine KVMAIN.\n");
    }
}

// Fields of a .KVO file.
struct Kvo {
    int np = 0;
    float tend = 0;
    std::vector<std::array<float, 6>> pts;
};
Kvo read_kvo(const std::vector<std::string>& lines) {
    Kvo k;
    EXPECT_EQ(niv::read_line("(I5 1P E12.5)", lines.at(0), k.np, k.tend), niv::ReadStatus::Ok);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::array<float, 6> p{};
        EXPECT_EQ(niv::read_line("(1P 6E12.5)", lines[i], p[0], p[1], p[2], p[3], p[4], p[5]),
                  niv::ReadStatus::Ok);
        k.pts.push_back(p);
    }
    return k;
}

TEST(CloudTimeLoop, FootprintFileHoldsBothHalvesAndTheCentre) {
    CloudRunner r(with(2.0f, 150.0f));
    ASSERT_EQ(r.go(), 0);
    const auto& last = r.result.rows.back();
    const Kvo k = read_kvo(r.lines("KVO"));
    // N = trunc(R / (DTMAX U0)) on each half, here between 10 and 40.
    const int n = static_cast<int>(last.radius / 6.0f);
    ASSERT_GT(n, 10);
    ASSERT_LT(n, 40);
    EXPECT_EQ(k.np, 2 * n + 1);
    ASSERT_EQ(k.pts.size(), static_cast<std::size_t>(k.np));
    EXPECT_EQ(k.tend, 150.0f);
    const float s = last.radius / (n + 1);
    EXPECT_NEAR(k.pts.front()[0], last.centre + s * n, 1e-3f * last.radius);
    EXPECT_NEAR(k.pts.back()[0], last.centre - s * n, 1e-3f * last.radius);
    EXPECT_NEAR(k.pts[n][0], last.centre, 1e-4f * last.radius);
    EXPECT_NEAR(k.pts[n][1], last.radius, 1e-4f * last.radius);
    for (std::size_t i = 0; i < k.pts.size(); ++i) {
        const auto& p = k.pts[i];
        if (i > 0) {
            EXPECT_LT(p[0], k.pts[i - 1][0]);  // from the leading edge backwards
        }
        const float d = p[0] - last.centre;
        EXPECT_NEAR(p[1], std::sqrt(last.radius * last.radius - d * d), 1e-3f * last.radius);
        EXPECT_NEAR(p[2], last.height, 1e-5f);
        EXPECT_NEAR(p[5], last.tmp, 5e-5f * std::fabs(last.tmp));  // five significant digits
    }
}

TEST(CloudFootprint, PointCountIsLimitedToTenToFortyPerHalf) {
    struct Case {
        float radius, dtmax, u0;
        int per_half;
    };
    for (const Case c : {Case{100.0f, 2.0f, 3.0f, 16}, Case{1.0f, 2.0f, 3.0f, 10},
                         Case{1000.0f, 2.0f, 3.0f, 40}, Case{50.0f, 2.0f, 0.0f, 40},
                         Case{0.0f, 2.0f, 0.0f, 10}}) {
        niv::korval::ResultRow row;
        row.time = 10.0f;
        row.radius = c.radius;
        row.centre = 7.0f;
        const auto pts = niv::korval::build_footprint({row}, row, 10.0f, c.dtmax, c.u0);
        EXPECT_EQ(pts.size(), static_cast<std::size_t>(2 * c.per_half + 1)) << c.radius;
    }
}

TEST(CloudFootprint, EndStateIsInterpolatedBetweenEnclosingRows) {
    using niv::korval::ResultRow;
    std::vector<ResultRow> rows(3);
    for (int i = 0; i < 3; ++i) {
        rows[i].time = 2.0f * i;
        rows[i].radius = 10.0f * (i + 1);
        rows[i].conc = 100.0f - 10.0f * i;
    }
    ResultRow current;
    current.time = 5.0f;
    current.radius = 99.0f;
    EXPECT_FLOAT_EQ(niv::korval::end_state_row(rows, current, 3.0f).radius, 25.0f);
    EXPECT_FLOAT_EQ(niv::korval::end_state_row(rows, current, 3.0f).conc, 85.0f);
    EXPECT_FLOAT_EQ(niv::korval::end_state_row(rows, current, 4.0f).radius, 30.0f);
    // After the last row (the run stopped at TLAST between output times): the state itself.
    EXPECT_FLOAT_EQ(niv::korval::end_state_row(rows, current, 5.0f).radius, 99.0f);

    // The rear half of the footprint is built from the end state, the front half from the
    // last stored row; centre points: the last row, and earlier rows not before the end time.
    // Front: trunc(30/6) = 5, so 10 points; rear: trunc(99/6) = 16 points.
    const auto pts = niv::korval::build_footprint(rows, current, 5.0f, 2.0f, 3.0f);
    ASSERT_EQ(pts.size(), 27u);
    EXPECT_FLOAT_EQ(pts[0].x, rows[2].centre + 30.0f * 10.0f / 11.0f);
    EXPECT_FLOAT_EQ(pts[10].halfwidth, 30.0f);
    EXPECT_FLOAT_EQ(pts[11].x, current.centre - 99.0f / 17.0f);
    EXPECT_FLOAT_EQ(pts[26].x, current.centre - 99.0f * 16.0f / 17.0f);
}

TEST(CloudTimeLoop, ReportPagesHoldFiftyNineRowsThenTheLegend) {
    CloudRunner r(with(2.0f, 300.0f));
    ASSERT_EQ(r.go(), 0);
    const auto rep = r.lines("KVR");
    const std::size_t rows = r.result.rows.size();
    ASSERT_GT(rows, 118u);
    // Split into pages at the page ejects.
    std::vector<std::vector<std::string>> pages;
    for (const auto& l : rep) {
        if (l == "\f") pages.emplace_back();
        ASSERT_FALSE(pages.empty()) << "report does not start with a page eject";
        pages.back().push_back(l);
    }
    ASSERT_EQ(pages.size(), (rows + 58) / 59);
    std::size_t printed = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& pg = pages[p];
        SCOPED_TRACE(p);
        ASSERT_GT(pg.size(), 30u);
        EXPECT_EQ(pg[1].substr(119), "PAGE" + std::string(5, ' ') + std::to_string(p + 2));
        EXPECT_EQ(pg[1].substr(0, 8), " KVMAIN ");
        EXPECT_EQ(pg[4], "                                   <<<<   " + r.st.in.title + "   >>>>");
        EXPECT_EQ(pg[8].substr(0, 13), "       TIME  ");
        // Rows follow the 12 lines of eject, header and heading, up to the blank records.
        std::size_t i = 12;
        while (i < pg.size() && pg[i] != "   ") ++i;
        const std::size_t on_page = i - 12;
        printed += on_page;
        std::size_t blanks = 0;
        while (i < pg.size() && pg[i] == "   ") {
            ++i;
            ++blanks;
        }
        const std::size_t full = p + 1 < pages.size() ? 59 : rows - 59 * p;
        EXPECT_EQ(on_page, full);
        EXPECT_EQ(blanks, 60 - on_page);  // 70 - (12 + rows - 1) + 1
        EXPECT_EQ(pg.at(i + 2), "Interpretation:");
        EXPECT_EQ(pg.back(), "");
    }
    EXPECT_EQ(printed, rows);
    // One results row, checked column by column.
    const auto& row0 = pages[0][12];
    EXPECT_EQ(row0,
              "        0.0      5.00     0.00     5.00     0.00    100.00    1.00E+30  -40.00      "
              "0.00    1.885    0.00    0.00        0");
}

TEST(CloudTimeLoop, PrintLevelsDecideWhatTheReportShows) {
    struct Case {
        int prtcode;
        int rows_printed;
        bool control;
    };
    for (const Case c : {Case{0, 0, false}, Case{1, 20, false}, Case{2, 20, true}}) {
        SCOPED_TRACE(c.prtcode);
        CloudRunner r(with(2.0f, 30.0f, 60.0f, c.prtcode));
        ASSERT_EQ(r.go(), 0);
        EXPECT_EQ(r.result.rows.size(), 20u);  // rows are stored at every print level
        const auto rep = r.lines("KVR");
        EXPECT_EQ(count_rows(rep), c.rows_printed);
        // The end of the run closes the page with the legend, also when no row was printed.
        EXPECT_EQ(count_lines(rep, "Interpretation:"), 1);
        if (c.prtcode == 0) {
            ASSERT_GE(rep.size(), 5u);
            EXPECT_EQ(std::vector<std::string>(rep.begin(), rep.begin() + 4),
                      (std::vector<std::string>{"", "", "Interpretation:", ""}));
            EXPECT_EQ(rep[4].substr(0, 29), " TIME:       elapsed time (s)");
            EXPECT_EQ(rep[4].substr(74, 8), "RADIUS: ");
        }
        EXPECT_EQ(count_lines(rep, " CONTROL - START TIME LOOP"), c.control ? 1 : 0);
        EXPECT_EQ(count_lines(rep, " CALL INTEGRATION") > 0, c.control);
        EXPECT_EQ(count_lines(rep, " CALL THERMO") > 0, c.control);
        EXPECT_EQ(count_lines(rep, " DERIVATIVES") > 0, c.control);
        EXPECT_TRUE(std::filesystem::exists(r.file("KVO")));
    }
    // Without printing there are no end tests: a cloud that would end as buoyant runs on.
    CloudRunner quiet(with(10.0f, 600.0f, 60.0f, 0));
    quiet.go();
    EXPECT_NE(quiet.result.end, CloudEnd::Buoyant);
    EXPECT_GT(quiet.result.rows.back().time, 510.0f);
}

TEST(CloudTimeLoop, FixedStepModeSplitsEveryStepIntoNintstepIntegrations) {
    Analysis a = with(4.0f, 20.0f);  // DTMAX holds NINTSTEP = 4
    a.toler = 0.0f;
    CloudRunner r(a);
    r.st.in.dtstart = 1.0f;
    ASSERT_EQ(r.go(), 0);
    ASSERT_EQ(r.result.rows.size(), 21u);
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(r.result.rows[i].time, static_cast<float>(i));
    // The initial cloud, then 20 steps of 4 integrations of 4 stages and one state evaluation.
    EXPECT_EQ(cloudtest::gas(r.st).calls, 1 + 20 * (4 * 4 + 1));

    // The same cloud with error control agrees closely.
    CloudRunner adaptive(with(1.0f, 20.0f));
    adaptive.st.in.toler = 1.0e-4f;
    ASSERT_EQ(adaptive.go(), 0);
    EXPECT_NEAR(adaptive.result.final_state[0], r.result.final_state[0],
                2e-3f * r.result.final_state[0]);
}

TEST(CloudTimeLoop, TolerInTheDeadBandStopsInTheIntegrator) {
    Analysis a = with(2.0f, 30.0f);
    a.toler = 5.0e-7f;  // neither fixed steps nor error control: the step argument stays 0
    CloudRunner r(a);
    EXPECT_EQ(r.go(), 1);
    EXPECT_EQ(r.result.end, CloudEnd::Direction);
    EXPECT_EQ(count_lines(r.lines("KVR"), " ERROR IN SUBPROGRAM INTEGRATION"), 1);
    EXPECT_FALSE(std::filesystem::exists(r.file("KVO")));
}

// Released mass from the console lines "Cumulative mass of gas released is" / "TN mass":
// the cloud holds the initial cloud plus what was released up to the end of each step, also
// after the source has stopped.
TEST(CloudPhysics, ReleasedMassIsConservedAtEveryStep) {
    CloudRunner r(with(2.0f, 120.0f));
    ASSERT_EQ(r.go(), 0);
    std::istringstream con(r.console);
    std::string line;
    int steps = 0;
    float after = -1.0f;
    while (std::getline(con, line)) {
        if (line != "Cumulative mass of gas released is ") continue;
        ASSERT_TRUE(std::getline(con, line));
        float tn = 0, mass = 0;
        std::istringstream(line) >> tn >> mass;
        ++steps;
        const double expected = 10.0 * std::min(tn, 60.0f) + 10.0 * 2.0 * 1.0e-6;
        EXPECT_NEAR(mass, expected, 1e-6 * expected + 1e-6) << "at " << tn;
        if (tn > 60.0f) after = mass;
    }
    EXPECT_GT(steps, 60);
    EXPECT_GT(after, 0.0f);
}

TEST(CloudPhysics, SlumpingCloudFollowsTheClosedFormOfGravitySpreading) {
    // Still air, ground colder than the cloud: no heat, no entrainment, constant density.
    // After the release the volume V is fixed and L dL/dt = sqrt(K g' V / pi), so
    // L^2 grows linearly: L(t)^2 = L(t1)^2 + 2 sqrt(K g' V / pi) (t - t1).
    Analysis a = with(2.0f, 200.0f, 10.0f, 0);
    a.u0 = 0.0f;
    a.tempgas = 15.0f;
    a.tground = 10.0f;
    CloudRunner r(a);
    ASSERT_EQ(r.go(), 0);
    const auto& y = r.result.final_state;
    EXPECT_LT(y[1], 1e-6f);  // no air entrained
    const double v = y[2] * 0.0224 * (288.15 / 273.15);
    const double gp = (44.0 / 28.848 - 1.0) * 9.81;
    const double c = std::sqrt(1.32 * gp * v / M_PI);
    const niv::korval::ResultRow* start = nullptr;
    for (const auto& row : r.result.rows) {
        if (row.time < 20.0f) continue;
        if (start == nullptr) {
            start = &row;
            continue;
        }
        const double l2 = double(start->radius) * start->radius + 2.0 * c * (row.time - start->time);
        EXPECT_NEAR(row.radius, std::sqrt(l2), 2e-4 * row.radius) << "at " << row.time;
    }
    ASSERT_NE(start, nullptr);
}

TEST(CloudPhysics, ResultsConvergeAsTolerShrinks) {
    const auto radius_at_60 = [](float toler) {
        CloudRunner r(with(2.0f, 60.0f));
        r.st.in.toler = toler;
        EXPECT_EQ(r.go(), 0);
        return std::array<float, 2>{r.result.final_state[0], r.result.final_state[1]};
    };
    const auto ref = radius_at_60(1.0e-6f);
    double previous = 1e30;
    for (float toler : {1.0e-2f, 1.0e-3f, 1.0e-4f}) {
        const auto v = radius_at_60(toler);
        const double err = std::fabs(v[0] - ref[0]) / ref[0] + std::fabs(v[1] - ref[1]) / ref[1];
        EXPECT_LT(err, 10.0 * toler) << toler;
        EXPECT_LE(err, previous) << toler;
        previous = err;
    }
}

TEST(CloudTimeLoop, OutputFilesThatExistBeforeTheRunAreNeverTouched) {
    for (const char* ext : {"KVO", "RTL"}) {
        SCOPED_TRACE(ext);
        CloudRunner r(with(2.0f, 30.0f));
        {
            std::ofstream(r.file(ext)) << "kept\n";
        }
        EXPECT_EQ(r.go(), 1);
        EXPECT_EQ(cloudtest::read_lines(r.file(ext)), std::vector<std::string>{"kept"});
        const auto kve = r.lines("KVE");
        ASSERT_EQ(kve.size(), 3u);
        EXPECT_EQ(kve[0], std::string(" ERROR: TEST1   .") + ext +
                              " file cannot be opened; error number IOSTAT =  17");
        EXPECT_EQ(kve[1], " ERROR: Premature end of KORVAL run because of errors;");
        // A failed footprint file stops before the link file.
        EXPECT_EQ(std::filesystem::exists(r.file("RTL")), std::string(ext) == "RTL");
        EXPECT_TRUE(std::filesystem::exists(r.file("KVO")));
    }
}

TEST(CloudTimeLoop, ThermodynamicFailureDuringTheRunEndsItWithoutResults) {
    CloudRunner r(with(2.0f, 30.0f));
    cloudtest::gas(r.st).fail_after = 100;
    EXPECT_EQ(r.go(), 1);
    EXPECT_EQ(r.result.end, CloudEnd::Error);
    EXPECT_FALSE(std::filesystem::exists(r.file("KVO")));
    EXPECT_EQ(count_lines(r.lines("KVE"), "Premature end of KORVAL run"), 1);
}

TEST(CloudTimeLoop, HighLiquidFractionWarnsAfterEveryRow) {
    CloudRunner r(with(2.0f, 10.0f));
    cloudtest::gas(r.st).liquid = 0.9f;
    r.st.cloud.liquid = 0.9f;
    r.st.cloud.visible = 1;
    ASSERT_EQ(r.go(), 0);
    const auto rep = r.lines("KVR");
    const std::size_t rows = r.result.rows.size();
    EXPECT_EQ(count_lines(rep, " WARNING: liquid fraction is so high that model"),
              static_cast<int>(rows));
    EXPECT_EQ(count_lines(rep, " might be invalid."), static_cast<int>(rows));
    // WGL shows the fraction itself; the cloud is a visible fog.
    EXPECT_EQ(rep[12].substr(100), " 0.90    0.00        1");
    EXPECT_EQ(rep[13], " WARNING: liquid fraction is so high that model");
}

TEST(CloudTimeLoop, AdditionalOptionRowsGoToTheOptionsFile) {
    CloudRunner r(with(2.0f, 4.0f));
    r.st.in.icany = 1;
    ASSERT_EQ(r.run.open(r.st.mmo, "mmo", niv::OpenStatus::Unknown), 0);
    niv::korval::CloudOutputs out;
    out.factors = [](float, float, float, float) {
        niv::korval::RowFactors f;
        f.f1 = 2.5f;
        return f;
    };
    ASSERT_EQ(r.go(out), 0);
    r.st.mmo.close();
    const auto mmo = r.lines("mmo");
    ASSERT_EQ(mmo.size(), 7u + 2u + r.result.rows.size());
    EXPECT_EQ(mmo[0], "");
    EXPECT_EQ(mmo[1], "  VD: Dry depostion velocity");
    EXPECT_EQ(mmo[5], "  F3: Correction factor for a given percentile");
    EXPECT_EQ(mmo[7], "        TIME        CONC          VD          VW          F1          F2          F3");
    EXPECT_EQ(mmo[8], "         (S)     (%MOLE)       (M/S)       (M/S)");
    EXPECT_EQ(mmo[9], "    0.00E+00    1.00E+02    0.00E+00    0.00E+00      2.5000      1.0000      1.0000");
}

TEST(CloudLinkFile, HoldsTheTramosaInputLineByLine) {
    CloudRunner r(with(2.0f, 30.0f));
    r.st.in.zairtemp = 2.0f;
    ASSERT_EQ(r.go(), 0);
    const auto rtl = r.lines("RTL");
    ASSERT_EQ(rtl.size(), 98u);
    const std::string title = r.st.in.title;
    const std::vector<std::pair<int, std::string>> expect = {
        {0, "    TITLE  " + title},
        {1, ""},
        {2, "   ***************************************************"},
        {16, "   *                                                 *"},
        {17, "   ***************************************************"},
        {19, "   CONTROL                   * TRAMOSA Control Flags Datablock."},
        {21, "   *ICNT=    0               * flag controling contour generation (-)."},
        {23, "    IMTYPE=    3             * flag indicating post-KORVAL run (-)."},
        {25, "  MMESOPT * Additional Modeling Options"},
        {26, "    IMETP = 0                * Meteorological processor"},
        {28, "  AMBIENT * Ambient Atmosphere Datablock."},
        {30, "    ZAIRTEMP=  2.00          * height of temperature measurement (m)."},
        {31, "    AIRTEMP=   15.0          * ambient (air) temperature (C)."},
        {34, "    RHPERC=    50.0          * atmosphere relative humidity (%)."},
        {37, "  DISP                       * Pasquill/Gifford Dispersion Data."},
        {40, "    PQSTAB=    D             * Pasquill/Gifford stability class."},
        {41, "   *AVTIMC=   600.           * concentration averaging time (s)."},
        {42, "    MONIN=   1.00E+05        * Monin-Obukhov length (-)."},
        {43, "    CROSSW=    2,,           * type of <sigma-y> formula (-)."},
        {45, "                             * MODSX = 3 not available for post-KORVAL run."},
        {49, "    THERMOD=   1             * thermodynamic model flag (-)."},
        {51, "    TEMPGAS= -4.00E+01       * pollutant source temperature (degC)."},
        {57, "   CALC                      * Output times Datablock."},
        {59, "                             * Output times must all be LARGER than   30.00 s."},
        {60, "    TSTAR=        50.0       * s"},
        {64, "    TSTAR=       130.0       * s"},
        {66, " *CLOUD                      * Output control datablock."},
        {69, "   *CAMIN=    1.00E-06       * minimum conc. at which calculation stops (kg/m3)."},
        {73, "  TIMEDATA 0,0               * Data block; pool data"},
        {74, "                             * All 0 for post-KORVAL run. DO NOT CHANGE !"},
        {75, "    TSTPOOL=0.0              * start time"},
        {77, ""},
        {81, "   *  than \"suggestions\" preceded by an asterisk (*)  *"},
        {97, ""},
    };
    for (const auto& [i, text] : expect) EXPECT_EQ(rtl.at(i), text) << "line " << i + 1;
}

TEST(CloudLinkFile, UserSpeciesAndHeatGroup) {
    niv::korval::KorvalState st;
    niv::korval::KorvalInput& in = st.in;
    in.title = "x";
    in.cpgas = 70.0f;
    in.diffdt2 = 2.0e-10f;
    in.viscdt2 = 1.5e-10f;
    niv::korval::Species s;
    s.name = "PROPANE";
    s.fraction = 0.5f;
    s.group = 1;
    s.prop = {73.6f, 98.0f, 18774.0f, 369.8f, 42.0f * 760.0f, -6.76f, 1.3f, -1.8f, -2.3f};
    in.species = {s, s};
    st.pollutant.species = niv::korval::build_species(0.0f, 70.0f, in.species).species;
    cloudtest::TempDir dir;
    niv::File f;
    ASSERT_EQ(f.open(dir.path / "S.RTL", niv::OpenStatus::New), 0);
    niv::korval::write_rtl(f, st, 12.0f, 0.0f);
    f.close();
    const auto rtl = cloudtest::read_lines(dir.path / "S.RTL");
    ASSERT_EQ(rtl.size(), 98u + 2u + 2u * 4u);
    // 1000 CPGAS (DIFFDT2 VISCDT2)^(2/3) / VISCDT2 = 70000 * (3E-20)^(2/3) / 1.5E-10.
    const double heatgr = 70000.0 * std::pow(3.0e-20, 2.0 / 3.0) / 1.5e-10;
    float shown = 0;
    ASSERT_EQ(niv::read_line("(T13 G10.3)", rtl[55], shown), niv::ReadStatus::Ok);
    EXPECT_NEAR(shown, heatgr, 0.005 * heatgr);
    EXPECT_EQ(rtl[56], "");
    EXPECT_EQ(rtl[57], "                             * SPECIES keyword. Aerosol classes renumbered.");
    EXPECT_EQ(rtl[58], "");
    EXPECT_EQ(rtl[59], "    SPECIES = PROPANE     , 0.5000    ,  1");
    // Pc back in atmospheres.
    EXPECT_EQ(rtl[60], "             73.60    ,  98.00    ,  1.877E+04,  369.8    ,  42.00    ");
    EXPECT_EQ(rtl[61], "            -6.760    ,  1.300    , -1.800    , -2.300    ");
    EXPECT_EQ(rtl[62], "");
    EXPECT_EQ(rtl[63], "    SPECIES = PROPANE     , 0.5000    ,  1");
    EXPECT_EQ(rtl[67].substr(0, 8), "   CALC ");
}

}  // namespace

namespace {

TEST(CloudReportLayout, HeadingsAndLegendsOfBothOutputModes) {
    cloudtest::TempDir dir;
    niv::File f;
    ASSERT_EQ(f.open(dir.path / "H.KVR", niv::OpenStatus::New), 0);
    niv::korval::write_results_heading(f, 3);
    niv::korval::write_legend(f, 3);
    niv::korval::write_legend(f, 1);
    f.close();
    const auto l = cloudtest::read_lines(dir.path / "H.KVR");
    // UF6 heading: empty line, rule, titles, units, rule, empty line.
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[1], " " + std::string(176, '='));
    EXPECT_EQ(l[2].substr(0, 26), "      TIME  RADIUS  CENTER");
    EXPECT_EQ(l[2].size(), 2u + 5 * 8 + 5 * 9 + 8 + 11 + 5 * 8 + 11 + 2 * 10);
    EXPECT_EQ(l[3].substr(0, 18), "        s      m  ");
    EXPECT_EQ(l[4], l[1]);
    EXPECT_EQ(l[5], "");
    // UF6 legend: "Interpretation:" and twenty texts two per line (the last line holds one).
    EXPECT_EQ(l[8], "Interpretation:");
    EXPECT_EQ(l[10].substr(0, 29), " TIME:       elapsed time (s)");
    EXPECT_EQ(l[10].substr(74, 7), "RADIUS:");
    EXPECT_EQ(l[19].substr(74), "F:          fluorine concentration (mg/m^3)");
    EXPECT_EQ(l[20], "");  // the "/" before the first group without values ends a record
    // THERMOD 1 and 2: thirteen texts, the last alone on its line, then an empty line.
    EXPECT_EQ(l[23], "Interpretation:");
    EXPECT_EQ(l[31], " VISIB:      indicates whether cloud is visible as a fog (1) or not (0)");
    EXPECT_EQ(l[32], "");
    EXPECT_EQ(l.size(), 33u);
}

}  // namespace
