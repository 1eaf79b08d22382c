// Contours: traced points lie on their level, cross-wind and horizontal contours are closed by
// mirroring, vertical ones along the wind stay above ground, and the level rules of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fixture.hpp"
#include "niv/lobard/concentration.hpp"
#include "niv/lobard/model_data.hpp"
#include "niv/lobard/products.hpp"

using namespace lobtest;
using niv::lobard::Params;

namespace {

struct Section {
    float level = 0.0f;
    std::vector<std::pair<float, float>> points;
};

// The contour sections of a contour file: level and coordinate pairs.
std::vector<Section> sections(const std::vector<std::string>& lines) {
    std::vector<Section> out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& l = lines[k];
        if (l.rfind(" coordinates for contour at ", 0) == 0) {
            out.push_back({std::stof(l.substr(28, 12)), {}});
            k += 4;  // plane line, empty line, heads, empty line
            continue;
        }
        if (!out.empty() && l.size() == 25) out.back().points.emplace_back(std::stof(l.substr(1, 12)), std::stof(l.substr(13, 12)));
    }
    return out;
}

// The cloud's parameters at (x, 90 s) straight from the model-data file.
Params params_at(const Folder& f, float x) {
    niv::Run run(niv::lobard::catalogue(), f.path());
    run.set_name("CASE");
    niv::File file;
    EXPECT_EQ(run.open(file, "RTM", niv::OpenStatus::Old, niv::Form::Unformatted, 20), 0);
    niv::lobard::ModelData d;
    EXPECT_TRUE(d.read_header(run, file) && d.read_body(run, file));
    Params p;
    EXPECT_TRUE(d.lbdat(run, x, 90.0f, p));
    return p;
}

}  // namespace

TEST(Contours, TracerOfOneCrossSection) {
    // Core half-width 10, edge scale 5, SZ 2, ALPHA 0: level c = CA/e reaches z = SZ on the
    // axis and y = b + SY at the ground.
    float ycon = 0.0f;
    float zcon = 0.0f;
    const float e = std::exp(1.0f);
    niv::lobard::cntour(3.0f, 2.0f, 5.0f, 10.0f, 3.0f / e, 0.0f, 0.0f, 0.0f, ycon, zcon);
    EXPECT_NEAR(zcon, 2.0f, 1e-5f);
    EXPECT_NEAR(ycon, 15.0f, 1e-5f);
    niv::lobard::cntour(3.0f, 2.0f, 5.0f, 10.0f, 3.0f / e, 12.5f, 1.0f, 0.0f, ycon, zcon);
    EXPECT_NEAR(zcon, 2.0f * (1.0f - 0.25f), 1e-5f);
    EXPECT_NEAR(ycon, 10.0f + 5.0f * std::sqrt(0.5f), 1e-5f);
    // A level above the axis value: nowhere.
    niv::lobard::cntour(3.0f, 2.0f, 5.0f, 10.0f, 3.5f, 0.0f, 0.0f, 0.0f, ycon, zcon);
    EXPECT_EQ(ycon + zcon, 0.0f);
    // Above the contour's top the width is 0, never the root of a negative number.
    niv::lobard::cntour(3.0f, 2.0f, 5.0f, 10.0f, 2.0f, 0.0f, 50.0f, 0.3f, ycon, zcon);
    EXPECT_EQ(ycon, 0.0f);
}

TEST(Contours, CrossWindPlaneClosedAndOnItsLevels) {
    Folder f;
    auto cloud = small_cloud();
    cloud.alpha = 0.3f;
    prepare(f, {key("CONTOUR"), text("OUTC", "cx.dat"), key("TIMEC", {R(90)}), key("XC", {R(265)}),
                key("RANGEC", {R(0.5f), R(3), I(3)})},
            cloud);
    ASSERT_EQ(run_in(f).status, 0);
    const auto lines = f.lines("cx.dat");
    EXPECT_EQ(lines[5], " cmin =  0.50000     cmax =   2.5200     number =  3");  // 0.9 x CA(265) = 2.52
    EXPECT_EQ(lines[8], " in YZ plane at X =   265.00    ");
    EXPECT_EQ(lines[10], " Y           Z");
    const Params q = params_at(f, 265.0f);
    const auto secs = sections(lines);
    ASSERT_EQ(secs.size(), 3u);
    EXPECT_FLOAT_EQ(secs[1].level, 1.51f);
    for (const Section& s : secs) {
        ASSERT_FALSE(s.points.empty());
        ASSERT_EQ(s.points.size() % 2, 0u);
        const std::size_t n = s.points.size();
        for (std::size_t k = 0; k < n; ++k) {
            const auto [y, z] = s.points[k];
            // Each pair lies on the level (5 significant digits printed), mirrored about y = 0.
            EXPECT_NEAR(niv::lobard::conc(y, z, q.ca, q.sz, q.sy, q.b, 0.3f), s.level, 2e-3f * s.level) << y << " " << z;
            EXPECT_FLOAT_EQ(s.points[n - 1 - k].first, -y);
            EXPECT_FLOAT_EQ(s.points[n - 1 - k].second, z);
        }
        EXPECT_EQ(s.points[n / 2 - 1].first, 0.0f);  // the half ends on the axis
        EXPECT_GE(s.points.front().first, s.points[1].first);
    }
}

TEST(Contours, PlanesAlongTheWindAndHorizontal) {
    Folder f;
    prepare(f, {key("CONTOUR"), text("OUTC", "cy.dat"), key("TIMEC", {R(90)}), key("YC", {R(20)}),
                key("RANGEC", {R(2), R(2), I(4)}),
                key("CONTOUR"), text("OUTC", "cz.dat"), key("TIMEC", {R(90)}), key("ZC", {R(1)}),
                key("RANGEC", {R(1.5f), R(0), I(1)}),
                key("CONTOUR"), text("OUTC", "cdef.dat"), key("TIMEC", {R(90)})});
    ASSERT_EQ(run_in(f).status, 0);

    // Along the wind at y = 20 (cmin = cmax: one contour): heights only, never negative.
    const auto ly = f.lines("cy.dat");
    EXPECT_EQ(ly[5], " cmin =   2.0000     cmax =   2.0000     number =  1");
    EXPECT_EQ(ly[8], " in XZ plane at Y =   20.000    ");
    const auto sy = sections(ly);
    ASSERT_EQ(sy.size(), 1u);
    ASSERT_GT(sy[0].points.size(), 20u);
    for (const auto& [x, z] : sy[0].points) {
        EXPECT_GT(z, 0.0f);
        const Params q = params_at(f, x);
        EXPECT_NEAR(niv::lobard::conc(20.0f, z, q.ca, q.sz, q.sy, q.b, 0.0f), 2.0f, 4e-3f) << x;
    }

    // Horizontal at z = 1, cmin > cmax swapped, then cmin = 0 replaced by the smallest positive
    // scanned value; NC = 1: one contour at cmin, closed by mirroring in y.
    const auto lz = f.lines("cz.dat");
    EXPECT_EQ(lz[5].substr(20), " cmax =   1.5000     number =  1");
    EXPECT_EQ(lz[8], " in XY plane at Z =   1.0000    ");
    EXPECT_EQ(lz[10], " X           Y");
    const auto sz = sections(lz);
    ASSERT_EQ(sz.size(), 1u);
    EXPECT_FLOAT_EQ(sz[0].level, std::stof(lz[5].substr(8, 12)));
    const auto& p = sz[0].points;
    ASSERT_EQ(p.size() % 2, 0u);
    for (std::size_t k = 0; k < p.size() / 2; ++k) {
        EXPECT_EQ(p[p.size() - 1 - k].first, p[k].first);
        EXPECT_EQ(p[p.size() - 1 - k].second, -p[k].second);
    }

    // No plane given: along the wind at y = 0, six contours between the smallest positive
    // scanned value and 0.9 of the largest (4 %).
    const auto ld = f.lines("cdef.dat");
    EXPECT_EQ(ld[5].substr(20), " cmax =   3.6000     number =  6");
    EXPECT_EQ(sections(ld).size(), 6u);
}

TEST(Contours, UnusualPlanesAndLevels) {
    auto cloud = small_cloud();
    cloud.length = {150.0f, 0.0f};
    Folder f;
    prepare(f, {key("CONTOUR"), text("OUTC", "above.dat"), key("TIMEC", {R(90)}), key("ZC", {R(500)}),
                key("CONTOUR"), text("OUTC", "beyond.dat"), key("TIMEC", {R(5000)}), key("XC", {R(9000)}),
                key("RANGEC", {R(1), R(2), I(2)})},
            cloud);
    ASSERT_EQ(run_in(f).status, 0);
    // A plane above the cloud: header with zero counts, no sections, a note in the report.
    ASSERT_EQ(f.lines("above.dat").size(), 6u);
    EXPECT_EQ(f.lines("above.dat").back(), " cmin =  0.00000E+00 cmax =  0.00000E+00 number =  0");
    EXPECT_NE(f.read("CASE.LBR").find(" no contours written to above.dat\n"), std::string::npos);
    // A time after the last stored one and a plane beyond the window: the last time and the
    // last position (CA 4/3 % there); cmax is cut to 0.9 of the scanned largest value.
    const auto lb = f.lines("beyond.dat");
    ASSERT_GT(lb.size(), 9u);
    EXPECT_EQ(lb[4], " Output time:            240.00 seconds");
    EXPECT_EQ(lb[5], " cmin =   1.0000     cmax =   1.2000     number =  2");
    EXPECT_EQ(lb[8], " in YZ plane at X =   680.00    ");
    const auto sb = sections(lb);
    ASSERT_EQ(sb.size(), 2u);
    EXPECT_FALSE(sb[1].points.empty());
}

TEST(Contours, LevelsThatWouldGiveNoFiniteContourAreARangeError) {
    // The axis concentration (4 %) over a level of 1e-38 overflows: the contour heights would be
    // infinite. A level of 1e-30 still gives finite coordinates.
    struct Case {
        float cmin, cmax;
        bool refused;
    };
    for (const Case& c : {Case{1.0e-38f, 1.0e-37f, true}, Case{1.0e-30f, 1.0e-29f, false}}) {
        Folder f;
        prepare(f, {key("CONTOUR"), text("OUTC", "tiny.dat"), key("YC", {R(0)}),
                    key("RANGEC", {R(c.cmin), R(c.cmax), I(2)})});
        const int status = run_in(f).status;
        EXPECT_EQ(status, c.refused ? 1 : 0) << c.cmin;
        EXPECT_EQ(f.exists("tiny.dat"), !c.refused);
        if (c.refused) {
            EXPECT_EQ(f.lines("CASE.LBR").back(), " ERROR: requested contour-level range invalid");
        } else {
            const std::string text = f.read("tiny.dat");
            EXPECT_EQ(text.find("Inf"), std::string::npos);
            EXPECT_EQ(text.find("NaN"), std::string::npos);
            EXPECT_EQ(text.find("*"), std::string::npos) << text;
        }
    }
}

TEST(Contours, MoreLevelsThanTheFileHolds) {
    Folder f;
    prepare(f, {key("CONTOUR"), text("OUTC", "many.dat"), key("RANGEC", {R(0), R(4), I(100)})});
    EXPECT_EQ(run_in(f).status, 1);
    EXPECT_FALSE(f.exists("many.dat"));
    EXPECT_EQ(f.lines("CASE.LBR").back(), " ERROR: at most 99 contour levels");
}
