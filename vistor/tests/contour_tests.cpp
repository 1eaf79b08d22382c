// Gaussian cross-sections and contour points.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "niv/vistor/contour.hpp"

namespace {

using namespace niv::vistor;

TEST(VistorFunctions, ErrorFunctionApproximationAndConstants) {
    for (const double x : {-3.0, -1.0, -0.2, 0.0, 0.3, 0.75, 1.5, 4.0}) {
        EXPECT_NEAR(erfa(x), std::erf(x), 3.0e-5) << x;
        EXPECT_DOUBLE_EQ(erfa(-x), -erfa(x)) << x;
    }
    EXPECT_DOUBLE_EQ(gaussf(0.0), 1.0);
    EXPECT_DOUBLE_EQ(gaussf(2.0), std::exp(-2.0));
    EXPECT_DOUBLE_EQ(gaussf(1.0e3), std::exp(-100.0));  // capped exponent
    EXPECT_NEAR(ratio_floor(), 1.28538, 1.0e-5);
}

TEST(VistorFunctions, AveragingTimeFactors) {
    struct Case {
        double avtimc, factor;
    };
    const double top = std::pow(32.0, 0.1);
    for (const Case c : {Case{0.0, 1.0}, Case{10.0, 1.0}, Case{18.75, 1.0}, Case{600.0, top},
                         Case{3600.0, top}, Case{150.0, std::pow(8.0, 0.1)}}) {
        const Factors f = averaging_factors(c.avtimc);
        EXPECT_DOUBLE_EQ(f.fy, c.factor) << c.avtimc;
        EXPECT_DOUBLE_EQ(f.fz, c.factor) << c.avtimc;
        EXPECT_DOUBLE_EQ(f.fyz, c.factor * c.factor) << c.avtimc;
    }
}

TEST(VistorFunctions, InclinationIsReducedIntoOneTurn) {
    struct Case {
        double in, out;
    };
    for (const Case c : {Case{0.0, 0.0}, Case{-10.0, 350.0}, Case{370.0, 10.0}, Case{720.0, 0.0},
                         Case{360.0, 0.0}, Case{-370.0, 350.0}, Case{90.0, 90.1},
                         Case{270.0, 270.1}, Case{-90.0, 270.1}, Case{450.0, 90.1}}) {
        EXPECT_NEAR(reduce_phi(c.in), c.out, 1.0e-9) << c.in;
        // the cosine handed on belongs to the reduced (and nudged) inclination
        double cos_pr = 0.0;
        const double phi = reduce_phi(c.in, cos_pr);
        EXPECT_EQ(cos_pr, std::cos(phi * kPi / 180.0)) << c.in;
    }
}

// The upper and lower roots of the Newton search lie on the contour level, or the lower branch
// is the ground when the ground concentration reaches the level.
TEST(VistorContour, RootsLieOnTheLevel) {
    for (const double h : {0.0, 0.5, 3.0, 20.0}) {
        for (const double sz : {0.7, 4.0, 15.0}) {
            Section sec{10.0, sz, h, 2.0};
            const double cmax = sec.concz(max_height(sec));
            for (const double frac : {0.9, 0.3, 1.0e-2, 1.0e-4}) {
                const double level = frac * cmax;
                const double cg = sec.concz(0.0);
                const Roots r = vertical_roots(sec, level, cg);
                ASSERT_TRUE(r.converged) << h << " " << sz << " " << frac;
                EXPECT_NEAR(sec.concz(h + r.ua) / level, 1.0, 1.0e-6);
                EXPECT_GE(r.ua, r.ub);
                if (cg < level && h > 1.0e-6)
                    EXPECT_NEAR(sec.concz(h + r.ub) / level, 1.0, 1.0e-6) << h << " " << sz;
                else
                    EXPECT_EQ(r.ub, -h);
            }
        }
    }
}

TEST(VistorContour, MaximumOfTheVerticalDistribution) {
    // Centre on the ground, or low in a wide Gaussian: the maximum is at the ground.
    EXPECT_EQ(max_height(Section{1.0, 2.0, 0.0, 1.0}), 0.0);
    EXPECT_EQ(max_height(Section{1.0, 10.0, 1.0, 1.0}), 0.0);
    // Centre high above the ground: the maximum is at the centre.
    EXPECT_NEAR(max_height(Section{1.0, 1.0, 10.0, 1.0}), 10.0, 1.0e-6);
    // In between, the derivative of the reflected distribution vanishes there.
    const Section sec{1.0, 2.0, 3.0, 1.0};
    const double s = max_height(sec);
    EXPECT_GT(s, 0.0);
    EXPECT_LT(s, 3.0);
    const double d = 1.0e-4;
    EXPECT_NEAR(sec.concz(s + d) - sec.concz(s - d), 0.0, 1.0e-8);
}

// Evaluates the fitted cross-section at the contour points of a record: they lie on the level.
int horizontal_points = 0;

void expect_points_on_level(const Outcome& o, const Step& s, double level, double zc, bool grounded) {
    ASSERT_TRUE(o.section);
    const Section& sec = *o.section;
    const double c = std::abs(std::cos(o.pr));
    ASSERT_TRUE(o.vertical) << "x = " << s.x;
    const auto& v = *o.vertical;
    // Upper point: back to the offset u along the cross-section plane.
    double zu = s.z;
    if (grounded) zu = sec.h * std::cos(o.pr);
    const double ua = (v[1] - zu) / c;
    EXPECT_NEAR(sec.concz(sec.h + ua) / level, 1.0, 1.0e-6) << "x = " << s.x;
    if (v[3] > 0.0) {
        const double ub = (v[3] - zu) / c;
        EXPECT_NEAR(sec.concz(sec.h + ub) / level, 1.0, 1.0e-6) << "x = " << s.x;
    }
    const double cc = sec.concz(zc / std::max(c, 0.001));
    if (cc < level) {
        // The plane lies outside the contour here: at most the closing record.
        if (o.horizontal) {
            EXPECT_EQ((*o.horizontal)[1], 0.0);
        }
        return;
    }
    ASSERT_TRUE(o.horizontal) << "x = " << s.x;
    const auto& hz = *o.horizontal;
    EXPECT_NEAR(cc * std::exp(-hz[1] * hz[1] / (2.0 * sec.sy * sec.sy)) / level, 1.0, 1.0e-9)
        << "x = " << s.x;
    ++horizontal_points;
}

TEST(VistorContour, PlumeRecordsOnBothSidesOfTheTransition) {
    Start st;
    st.xtrans = 100.0;
    st.ratio = 1.6;
    st.shape = 2.5;
    for (const double phi : {0.0, 15.0, 350.0}) {
        for (const double level : {0.05, 0.5}) {
            for (const double zc : {0.0, 2.0}) {
                Contours cont(level, zc, 0.0, st);
                for (const double x : {20.0, 60.0, 100.0, 180.0, 400.0}) {
                    Step s;
                    s.x = x;
                    s.z = 3.0;
                    s.phi = phi;
                    s.area = 3.0 + 0.2 * x;
                    s.c = 1.5;
                    const Outcome o = cont.calc(s, false);
                    ASSERT_TRUE(o.row);
                    EXPECT_FALSE(o.warning);
                    expect_points_on_level(o, s, level, zc, false);
                }
            }
        }
    }
    EXPECT_GT(horizontal_points, 30);
    // The shape factor: sigma-y/sigma-z is 1 at x = 0 and the far-field ratio at the transition.
    Contours cont(0.1, 0.0, 0.0, st);
    Step s;
    s.z = 3.0;
    s.area = 20.0;
    s.c = 1.0;
    s.x = 0.0;
    auto o = cont.calc(s, false);
    EXPECT_NEAR(o.section->sy / o.section->sz, 1.0, 1.0e-4);
    s.x = 100.0;
    o = cont.calc(s, false);
    EXPECT_NEAR(o.section->sy / o.section->sz, 2.5, 1.0e-6);
    // The fitted cross-section keeps the area: 2 pi RATIO SY SZ = AREA.
    EXPECT_NEAR(2.0 * kPi * st.ratio * o.section->sy * o.section->sz, 20.0, 1.0e-9);
}

TEST(VistorContour, GroundedPlumeRecords) {
    Start st;
    st.ratio = 1.5;
    Contours cont(0.02, 0.5, 0.0, st);
    for (const double x : {50.0, 80.0, 120.0}) {
        Step s;
        s.x = x;
        s.z = 1.0;
        s.phi = 0.0;
        s.area = 40.0 + x;
        s.c = 0.4;
        const Outcome o = cont.calc(s, true);
        ASSERT_TRUE(o.section);
        EXPECT_FALSE(o.warning);
        EXPECT_GE(o.section->h, 0.0);
        expect_points_on_level(o, s, 0.02, 0.5, true);
    }
}

// A run's grounded fits reuse the passes of the record before (same height of the centre), and
// its contour calculation what the cross-section's shape of the record before gives: the
// cross-sections are those of each record fitted on its own, bit for bit, whether sigma-z is
// held at its bound (large areas) or not, and when the height changes and comes back; so are
// the report rows and the contour points (those that do not close a contour).
TEST(VistorContour, GroundedFitsInARunAreThoseOfOneRecord) {
    Start st;
    st.ratio = 1.5;
    Contours cont(0.02, 0.5, 60.0, st);
    const Factors f = averaging_factors(60.0);
    int n = 0;
    for (const double z : {1.0, 1.0, 2.5, 1.0}) {
        for (const double area : {100.0, 100.5, 140.0, 3.0, 2.0, 100.5, 60.0, 0.5, 400.0}) {
            Step s;
            s.x = 10.0 * ++n;
            s.z = z;
            s.phi = 350.0;
            s.area = area;
            s.c = 0.4;
            const Outcome o = cont.calc(s, true);
            const std::optional<Section> one = fit_grounded(s, st, f);
            ASSERT_TRUE(o.section && one) << z << " " << area;
            EXPECT_EQ(o.section->h, one->h) << z << " " << area;
            EXPECT_EQ(o.section->sz, one->sz) << z << " " << area;
            EXPECT_EQ(o.section->sy, one->sy) << z << " " << area;
            EXPECT_EQ(o.section->c0, one->c0) << z << " " << area;
            Contours fresh(0.02, 0.5, 60.0, st);
            const Outcome f1 = fresh.calc(s, true);
            ASSERT_TRUE(o.row && f1.row);
            const auto row = [](const ReportRow& r) {
                return std::array{r.x, r.height, r.sy, r.sz, r.c_centre, r.x_ground, r.c_ground};
            };
            EXPECT_EQ(row(*o.row), row(*f1.row)) << z << " " << area;
            if (o.vertical && f1.vertical) {
                EXPECT_EQ(*o.vertical, *f1.vertical) << z << " " << area;
            }
            if (o.horizontal && f1.horizontal && (*f1.horizontal)[1] > 0.0) {
                EXPECT_EQ(*o.horizontal, *f1.horizontal) << z << " " << area;
            }
        }
    }
}

// A decaying far-field plume: the contour vanishes between two records and is closed once,
// at a distance between them; it comes back with rows but without a second closing record.
TEST(VistorContour, ContoursCloseBetweenRecordsOnce) {
    Contours cont(0.01, 0.0, 0.0, Start{});
    const auto far = [](double x, double c) {
        Step s;
        s.far_field = true;
        s.phi = 120.0;  // left by an earlier plume record: a far-field record has no inclination
        s.x = x;
        s.z = 2.0;
        s.sy = 10.0;
        s.sz = 4.0;
        s.c = c;
        return s;
    };
    auto o = cont.calc(far(100.0, 0.05), false);
    ASSERT_TRUE(o.vertical && o.horizontal);
    EXPECT_DOUBLE_EQ((*o.vertical)[0], 100.0);  // no inclination: points above the record
    EXPECT_GT((*o.vertical)[1], 2.0);
    EXPECT_DOUBLE_EQ(o.row->x_ground, 100.0);
    o = cont.calc(far(200.0, 0.002), false);
    ASSERT_TRUE(o.vertical && o.horizontal);
    const auto v = *o.vertical;
    EXPECT_GT(v[0], 100.0);
    EXPECT_LT(v[0], 200.0);
    EXPECT_EQ(v[0], v[2]);
    EXPECT_EQ(v[1], v[3]);
    EXPECT_GT((*o.horizontal)[0], 100.0);
    EXPECT_LT((*o.horizontal)[0], 200.0);
    EXPECT_EQ((*o.horizontal)[1], 0.0);
    o = cont.calc(far(300.0, 0.001), false);
    EXPECT_FALSE(o.vertical || o.horizontal);
    o = cont.calc(far(400.0, 0.05), false);
    ASSERT_TRUE(o.vertical && o.horizontal);  // rows again
    EXPECT_NE((*o.vertical)[1], (*o.vertical)[3]);
    o = cont.calc(far(500.0, 0.001), false);
    EXPECT_FALSE(o.vertical || o.horizontal);  // no second closing record
}

TEST(VistorContour, LevelAboveTheFirstRecordGivesNothing) {
    Contours cont(50.0, 0.0, 0.0, Start{});
    Step s;
    s.far_field = true;
    s.x = 100.0;
    s.z = 2.0;
    s.sy = 10.0;
    s.sz = 4.0;
    s.c = 0.05;
    for (int k = 0; k < 3; ++k) {
        const Outcome o = cont.calc(s, false);
        EXPECT_TRUE(o.row);
        EXPECT_FALSE(o.vertical || o.horizontal || o.warning);
        s.x += 100.0;
    }
}

// Cross-sections of zero or infinite size, a zero concentration after the contour and
// a level that is not positive: a warning or nothing, never a non-finite number.
TEST(VistorContour, DegenerateRecordsGiveNoNumbers) {
    Contours cont(0.01, 0.0, 0.0, Start{});
    Step s;
    s.x = 10.0;
    s.z = 1.0;
    s.area = 0.0;  // D = 0
    s.c = 1.0;
    Outcome o = cont.calc(s, false);
    EXPECT_EQ(o.warning, 0);
    EXPECT_FALSE(o.row || o.vertical || o.horizontal);
    s.area = INFINITY;  // grounded with u * rho = 0
    o = cont.calc(s, true);
    EXPECT_EQ(o.warning, 0);
    EXPECT_FALSE(o.row);
    s.area = 1.0;
    s.z = 1.0e-200;  // grounded: sigma-z held below the centre's height, its square zero
    o = cont.calc(s, true);
    EXPECT_EQ(o.warning, 0);
    EXPECT_FALSE(o.row);
    Step f;
    f.far_field = true;
    f.x = 100.0;
    f.z = 2.0;
    f.sy = 10.0;
    f.sz = 0.0;
    f.c = 0.1;
    o = cont.calc(f, false);
    EXPECT_EQ(o.warning, 0);
    EXPECT_FALSE(o.row);
    // Sigmas whose squares come out as zero or infinite: sigma-z 5E-203 made the exponent at
    // the centre 0/0 and the centre's concentration NaN.
    const std::pair<double, double> sigmas[] = {{10.0, 5.0e-203}, {10.0, 1.0e160}, {1.0e-200, 3.0}, {1.0e160, 3.0}};
    for (const auto& [sy, sz] : sigmas) {
        Step g = f;
        g.sy = sy;
        g.sz = sz;
        o = cont.calc(g, false);
        EXPECT_EQ(o.warning, 0) << sy << ' ' << sz;
        EXPECT_FALSE(o.row) << sy << ' ' << sz;
    }
    // An axis concentration whose value in ppm overflows.
    Step huge = f;
    huge.sz = 3.0;
    huge.c = 1.0e305;
    o = cont.calc(huge, false);
    EXPECT_EQ(o.warning, 0);
    EXPECT_FALSE(o.row);

    // A record without concentration closes the open contours at the last distance.
    f.sz = 3.0;
    ASSERT_TRUE(cont.calc(f, false).vertical);
    f.x = 200.0;
    f.c = 0.0;
    o = cont.calc(f, false);
    ASSERT_TRUE(o.vertical && o.horizontal);
    EXPECT_EQ((*o.vertical)[0], 100.0);
    EXPECT_EQ((*o.horizontal)[0], 100.0);

    // A horizontal half-width whose square overflows: a very wide section, a level far below
    // the plane's concentration (CMINC/Cc zero).
    for (const auto& [sy, level] : {std::pair{5.0e153, 1.0e-40}, {3.0, 1.0e-320}}) {
        Contours wide(level, 0.0, 0.0, Start{});
        Step g = f;
        g.sy = sy;
        g.c = 1.0e10;
        o = wide.calc(g, false);
        ASSERT_TRUE(o.horizontal) << sy;
        EXPECT_TRUE(std::isfinite((*o.horizontal)[1])) << sy;
        EXPECT_GT((*o.horizontal)[1], sy) << sy;
    }

    Contours none(0.0, 0.0, 0.0, Start{});
    f.c = 0.1;
    o = none.calc(f, false);
    EXPECT_TRUE(o.row);
    EXPECT_FALSE(o.vertical || o.horizontal || o.warning);
}

// Over a grid of cross-sections and levels every number written is finite, and a converged
// vertical point lies on the level.
TEST(VistorContour, GridOfCrossSectionsGivesFiniteOutput) {
    int warnings = 0, points = 0;
    for (const double h : {0.0, 1.0e-7, 0.3, 2.0, 10.0, 60.0}) {
        for (const double sz : {0.2, 2.0, 10.0, 40.0}) {
            for (const double frac : {1.0, 0.999, 0.5, 1.0e-3, 1.0e-8}) {
                for (const bool grounded : {false, true}) {
                    Step s;
                    s.x = 50.0;
                    s.z = h;
                    s.phi = 30.0;
                    s.area = 2.0 * kPi * 1.481 * sz * sz;
                    s.c = 1.0;
                    Contours probe(1.0, 1.0, 0.0, Start{});
                    const Outcome p = probe.calc(s, grounded);
                    if (!p.section) {
                        ++warnings;
                        continue;
                    }
                    const double cmax = p.section->concz(max_height(*p.section));
                    Contours cont(frac * cmax, 1.0, 0.0, Start{});
                    const Outcome o = cont.calc(s, grounded);
                    ASSERT_TRUE(o.row);
                    for (const double v : {o.row->x, o.row->height, o.row->sy, o.row->sz,
                                           o.row->c_centre, o.row->x_ground, o.row->c_ground})
                        EXPECT_TRUE(std::isfinite(v));
                    if (o.vertical) {
                        ++points;
                        for (const double v : *o.vertical) EXPECT_TRUE(std::isfinite(v));
                        EXPECT_GE((*o.vertical)[3], 0.0);
                    } else {
                        ++warnings;
                        EXPECT_TRUE(o.warning);
                    }
                    if (o.horizontal) {
                        for (const double v : *o.horizontal) EXPECT_TRUE(std::isfinite(v));
                    }
                }
            }
        }
    }
    EXPECT_GT(points, 150) << warnings;
}

}  // namespace
