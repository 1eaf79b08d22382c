// Products over time: dosage, envelope, time histories and maxima, on clouds whose fields are
// known in closed form.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "niv/layout.hpp"

using namespace lobtest;
using Lines = std::vector<std::string>;

namespace {

std::string g(float v) {
    std::string s = niv::format("(G12.5)", v);
    s.pop_back();
    return s;
}

std::string row(std::initializer_list<float> v) {
    std::string s;
    for (const float x : v) s += g(x);
    return " " + s;
}

Lines top(const std::string& out) {
    std::string field = out;
    field.resize(40, ' ');
    return {" LOBARD                TRAMOSA-T Post-processor Program", "", " Input  file:          CASE    .RTM",
            " Output file:          " + field};
}

Lines cat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A cloud that stands still with a uniform concentration of 3 % (0.0375 kg/m3) over
// 0..400 m, stored from 0 to 240 s.
niv::rtmgen::Cloud steady() {
    auto c = small_cloud();
    c.speed = 0.0f;
    c.shape = niv::rtmgen::Shape::Flat;
    c.length = {1000.0f, 0.0f};
    c.ca = {3.0f, 0.0f};
    c.sz = {2.0f, 0.0f};
    c.sy = {8.0f, 0.0f};
    c.b = {15.0f, 0.0f};
    c.fixed_x0 = true;
    c.x0 = 0.0f;
    c.positions = 41;
    return c;
}

}  // namespace

TEST(TimeProducts, DosageOfASteadyFieldAndItsWarnings) {
    for (const bool averaged : {false, true}) {
        Folder f;
        auto cloud = steady();
        cloud.fixed_x0 = false;  // the window [t, 200 + t] moves by 1 m/s
        cloud.speed = 1.0f;
        cloud.xc0 = 100.0f;
        cloud.positions = 21;
        cloud.length = {10000.0f, 0.0f};
        std::vector<niv::KeywordRecord> recs = {key("DOSAGE"), text("OUTD", "dose.dat"), key("TIMED", {R(200)}),
                                                rows("XYZD", {{150, 0, 0}, {300, 0, 0}, {440, 0, 0}, {300, 30, 0}})};
        if (averaged) recs.insert(recs.begin(), key("AVTIMC", {R(0.01f)}));
        prepare(f, recs, cloud);
        ASSERT_EQ(run_in(f).status, 0);
        // 0.0375 kg/m3 wherever the window holds x. 150 m is left at 150 s: 150 s of exposure,
        // with the warning, since the cloud covered it at the first stored time already. 300 m
        // is reached at 100 s, a node of the 4 s trapezoid grid, which counts half a step more:
        // 102 s. 440 m is the last time's last position: 0.
        const float off = 0.0375f * std::exp(-(15.0f / 8.0f) * (15.0f / 8.0f));  // y = 30: 15 m beyond the core
        Lines head = cat(top("dose.dat"), {" Dosage time:            200.00 seconds"});
        if (averaged)
            head = cat(head, {"", " Averaging time:           0.01 seconds", " Consider whether appropriate to calculate dosage"});
        const Lines want = cat(head, {"", " X           Y           Z           kg.s/m3 dosage", "",
                                      " Warning: Unreliable dosage at following point.",
                                      "          X-coordinate too far upwind compared to x-range of",
                                      "          first output time.",
                                      row({150, 0, 0, 0.0375f * 150}), row({300, 0, 0, 0.0375f * 102}),
                                      row({440, 0, 0, 0}), row({300, 30, 0, off * 102})});
        const Lines got = f.lines("dose.dat");
        ASSERT_EQ(got.size(), want.size());
        // Averaged fields change the values, not the layout: compare all but the value lines.
        const std::size_t compared = averaged ? want.size() - 4 : want.size();
        for (std::size_t k = 0; k < compared; ++k) EXPECT_EQ(got[k], want[k]) << k;
    }
    // A dosage time before the first stored time: clamped to it, every dosage 0.
    Folder f;
    prepare(f, {key("DOSAGE"), text("OUTD", "early.dat"), key("TIMED", {R(-60)}), rows("XYZD", {{300, 0, 0}})},
            steady());
    ASSERT_EQ(run_in(f).status, 0);
    EXPECT_EQ(f.lines("early.dat")[4], " Dosage time:              0.00 seconds");
    EXPECT_EQ(f.lines("early.dat").back(), row({300, 0, 0, 0}));
}

TEST(TimeProducts, EnvelopeFollowsThePeak) {
    auto cloud = small_cloud();
    cloud.ca = {4.0f, -0.01f};  // the peak falls by 0.6 % per minute
    Folder f;
    prepare(f, {key("ENVCURVE"), text("OUTE", "env.dat"), key("TMINE", {R(90)}), key("TMAXE", {R(90)}),
                key("GRAPHDX"), text("OUTDX", "unused.dat")},
            cloud);
    // The GRAPHDX block without range keeps its defaults; only the envelope is checked here.
    ASSERT_EQ(run_in(f).status, 0);
    // 90 s lies between the stored times 60 and 120: both are written, with the peak position
    // 100 + 2 t and its value.
    EXPECT_EQ(f.lines("env.dat"), cat(top("env.dat"), {" tmin =   60.000     tmax =   120.00    ", "",
                                                       " time        x           %vol.(dry) gas fraction (maximum)", "",
                                                       row({60, 220, 3.4f}), row({120, 340, 2.8f})}));
    Folder all;
    prepare(all, {key("ENVCURVE"), text("OUTE", "env.dat")}, cloud);  // 0 .. 3600 s: every stored time
    ASSERT_EQ(run_in(all).status, 0);
    const Lines l = all.lines("env.dat");
    ASSERT_EQ(l.size(), 8u + 5u);
    EXPECT_EQ(l[4], " tmin =  0.00000E+00 tmax =   240.00    ");
    EXPECT_EQ(l[12], row({240, 580, 1.6f}));
}

TEST(TimeProducts, HistoriesLineByLine) {
    Folder f;
    prepare(f, {key("GRAPHDT"), text("OUTDT", "hist.dat"), key("TRANGEDT", {R(-100), R(240), R(20)}),
                key("XVALDT", {R(250)}),
                key("GRAPHDT"), text("OUTDT", "ground.dat"), key("TRANGEDT", {R(40), R(100), R(20)}),
                key("XVALDT", {R(250)}), key("TYPEDT", {I(8)}),
                key("CONCXYZT"), text("OUTXYZT", "points.dat"), key("TRXYZT", {R(60), R(9000), R(35)}),
                rows("XYZT", {{300, 0, 0}, {300, 20, 1}})});
    ASSERT_EQ(run_in(f).status, 0);
    // At 250 m the window [2t, 200 + 2t] holds from 25 s to 125 s; the triangle peaks there at 75 s.
    const Lines hist = {"", " time        %vol. CA", "", row({40, 0}), row({60, 1.6f}), row({80, 3.2f}),
                        row({100, 0}), row({120, 0})};
    EXPECT_EQ(f.lines("hist.dat"), cat(cat(top("hist.dat"), {" Output x:               250.00    ",
                                                              " tmin =  0.00000E+00 tmax =   240.00     dt =   20.000    "}),
                                       hist));
    // Type 8 at the point (0, 0): the ground-level axis concentration, as type 1.
    const Lines ground = f.lines("ground.dat");
    ASSERT_EQ(ground.size(), 13u);
    EXPECT_EQ(ground[7], " time        %vol. CA");
    EXPECT_EQ(Lines(ground.begin() + 9, ground.end()), Lines(hist.begin() + 3, hist.begin() + 7));

    // At 20 m off the axis, 1 m up, at 95 s: CA 3.2 %, SZ 2.95, SY 12.75, b 24.5 — inside the core.
    const float c2 = 3.2f * std::exp(-1.0f / 2.95f);
    EXPECT_EQ(f.lines("points.dat"),
              cat(top("points.dat"),
                  {" tmin =   60.000     tmax =   240.00     dt =   35.000    ", "",
                   " x    =   300.00     y    =  0.00000E+00 z  =  0.00000E+00", "", " time        %vol. CA", "",
                   row({60, 0}), row({95, 3.2f}), row({130, 0}), "",
                   " x    =   300.00     y    =   20.000     z  =   1.0000    ", "", " time        %vol. CA", "",
                   row({60, 0}), row({95, c2}), row({130, 0})}));
}

TEST(TimeProducts, MaximaOverAllTimes) {
    auto cloud = small_cloud();
    cloud.ca = {4.0f, -0.01f};
    Folder f;
    prepare(f, {key("GRAPHMX"), text("OUTMX", "max.dat"), key("XRANGEMX", {R(0), R(800), R(20)}),
                key("GRAPHMX"), text("OUTMX", "far.dat"), key("XRANGEMX", {R(2000), R(3000), R(100)}),
                key("TYPEMX", {I(3)})},
            cloud);
    ASSERT_EQ(run_in(f).status, 0);
    const Lines l = f.lines("max.dat");
    ASSERT_EQ(Lines(l.begin() + 4, l.begin() + 9),
              (Lines{" xmin =  0.00000E+00 xmax =   800.00     dx =   20.000    ", " maximum values over all times", "",
                     " X           %vol. CA", ""}));
    // Closed form: the largest stored value over the stored times that cover x.
    Lines want;
    for (int k = 0; k <= 40; ++k) {
        const float x = 20.0f * static_cast<float>(k);
        float best = -99999.0f;
        for (int i = 0; i < 5; ++i) {
            const float t = 60.0f * static_cast<float>(i);
            if (x < 2.0f * t || x > 200.0f + 2.0f * t) continue;
            best = std::max(best, niv::rtmgen::field(cloud, t, x)[0]);
        }
        if (best > 0.0f) want.push_back(row({x, best}));
    }
    EXPECT_EQ(Lines(l.begin() + 9, l.end()), want);
    // A range that no stored time covers is moved onto the last position: SY there.
    const Lines far = f.lines("far.dat");
    EXPECT_EQ(far[4], " xmin =   680.00     xmax =   680.00     dx =   100.00    ");
    EXPECT_EQ(far.back(), row({680, 8.0f + 0.05f * 240.0f}));
}

TEST(TimeProducts, RangeAndTypeErrors) {
    struct Case {
        std::vector<niv::KeywordRecord> recs;
        Lines errors;
    };
    const Case cases[] = {
        {{key("GRAPHDT"), text("OUTDT", "bad.dat"), key("TRANGEDT", {R(0), R(100), R(0)})},
         {" ERROR: requested time-range invalid"}},
        {{key("GRAPHDT"), text("OUTDT", "bad.dat"), key("TYPEDT", {I(9)})}, {" ERROR: requested quantity type invalid"}},
        {{key("CONCXYZT"), text("OUTXYZT", "bad.dat"), key("TRXYZT", {R(0), R(240), R(1.0e-5f)})},
         {" ERROR: requested time-range invalid"}},  // 2.4 x 10^7 times
        {{key("GRAPHMX"), text("OUTMX", "bad.dat"), key("XRANGEMX", {R(100), R(50), R(10)}), key("TYPEMX", {I(8)})},
         {" ERROR: requested x-range invalid", " ERROR: requested quantity type invalid"}},
    };
    for (const Case& c : cases) {
        Folder f;
        prepare(f, c.recs);
        EXPECT_EQ(run_in(f).status, 1);
        EXPECT_FALSE(f.exists("bad.dat"));  // opened before the tests, empty, removed
        const Lines r = f.lines("CASE.LBR");
        ASSERT_GE(r.size(), c.errors.size());
        EXPECT_EQ(Lines(r.end() - static_cast<std::ptrdiff_t>(c.errors.size()), r.end()), c.errors);
        EXPECT_EQ(f.lines("CASE.LBE")[0], " ERROR: Premature end of program run because of errors;");
    }
}
