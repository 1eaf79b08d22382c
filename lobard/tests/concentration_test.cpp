// Concentration at a point of a cross-section, the gamma function, time integrals and the
// time averaging of the stored fields.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "fixture.hpp"
#include "niv/lobard/concentration.hpp"

using namespace lobtest;
using namespace niv::lobard;

TEST(Concentration, PointValues) {
    struct Case {
        float y, z, ca, sz, sy, b, alpha, want;
    };
    const float e1 = std::exp(-1.0f);
    const Case cases[] = {
        {0, 0, 1.0e-6f, 2, 5, 10, 0.2f, 0.0f},                 // at the threshold: nothing
        {0, 0, 2.0e-6f, 2, 5, 10, 0.2f, 2.0e-6f},              // just above: the axis value
        {10, 2, 3.0f, 2, 5, 10, 0.5f, 3.0f * e1},              // |y| = b: core value at z = SZ
        {-10, 4, 3.0f, 2, 5, 10, 0.0f, 3.0f * std::exp(-2.0f)},
        {15, 0, 3.0f, 2, 5, 10, 0.0f, 3.0f * e1},              // one edge scale outside the core
        {200, 0, 3.0f, 2, 5, 10, 0.0f, 0.0f},                  // exponent below -50: exactly 0
        {0, -3, 3.0f, 2, 5, 10, 0.3f, 3.0f},                   // below ground: the ground value
        {0, 5, 3.0f, 0, 5, 10, 0.3f, 3.0f},                    // no vertical scale: no fall-off
        {0, 5, 3.0f, -1, 5, 10, 0.3f, 3.0f},
        {11, 0, 3.0f, 2, 0, 10, 0.0f, 0.0f},                   // no edge scale: nothing outside the core
        {9, 0, 3.0f, 2, 0, 10, 0.0f, 3.0f},
    };
    for (const Case& c : cases) {
        const float got = conc(c.y, c.z, c.ca, c.sz, c.sy, c.b, c.alpha);
        EXPECT_FLOAT_EQ(got, c.want) << c.y << " " << c.z << " " << c.ca;
        EXPECT_TRUE(std::isfinite(got));
    }
    EXPECT_EQ(conc(200, 0, 3.0f, 2, 5, 10, 0.0f), 0.0f);
}

TEST(Concentration, GammaAndEffectiveSize) {
    float g = 0.0f;
    float lg = 0.0f;
    int status = 9;
    for (const float x : {1.0f, 2.0f, 1.000001f}) {
        gam(x, g, lg, status);
        EXPECT_EQ(g, 1.0f);
        EXPECT_EQ(lg, 0.0f);
        EXPECT_EQ(status, 0);
    }
    gam(0.5f, g, lg, status);
    EXPECT_FLOAT_EQ(g, std::sqrt(std::acos(-1.0f)));
    gam(5.0f, g, lg, status);
    EXPECT_NEAR(g, 24.0f, 24.0f * 1e-6f);
    gam(0.0f, g, lg, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(g, 1.0e38f);
    gam(100.0f, g, lg, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(g, 1.0e38f);

    const Shape s0 = Shape::of(0.0f);
    EXPECT_EQ(s0.hf, 1.0f);
    EXPECT_FLOAT_EQ(s0.wf, 0.886227f);
    const Params q{1.0f, 3.0f, 4.0f, 5.0f, 0.1f};
    EXPECT_EQ(s0.heff(q), 3.0f);
    EXPECT_FLOAT_EQ(s0.beff(q), 5.0f + 0.886227f * 4.0f);
    // ALPHA = 1: P = 1/2, HF = Gamma(3/2) = sqrt(pi)/2.
    EXPECT_FLOAT_EQ(Shape::of(1.0f).hf, std::sqrt(std::acos(-1.0f)) / 2.0f);
}

namespace {

// A still cloud of constant concentration: 3 % (0.0375 kg/m3) on the axis from t = 0 to 240 s.
struct Still {
    Folder folder;
    niv::Run run{catalogue(), folder.path()};
    ModelData data;
    std::string console;
    Still() {
        auto c = small_cloud();
        c.speed = 0.0f;
        c.shape = niv::rtmgen::Shape::Flat;
        c.length = {1000.0f, 0.0f};
        c.ca = {3.0f, 0.0f};
        c.sz = {2.0f, 0.0f};
        c.sy = {8.0f, 0.0f};
        c.b = {15.0f, 0.0f};
        std::vector<float> t, x0, dx;
        std::vector<std::vector<Params>> v;
        for (int i = 0; i < c.times; ++i) {
            const float ti = niv::rtmgen::stored_time(c, i);
            t.push_back(ti);
            x0.push_back(0.0f);
            dx.push_back(10.0f);
            std::vector<Params> col;
            for (int j = 0; j < 21; ++j) {
                const auto r = niv::rtmgen::field(c, ti, 10.0f * static_cast<float>(j));
                col.push_back({r[0], r[1], r[2], r[3], r[4]});
            }
            v.push_back(col);
        }
        data.assign(0.0f, t, x0, dx, v);
        run.set_name("T");
        run.console().capture(&console);
    }
};

}  // namespace

TEST(Concentration, TimeIntegrals) {
    Still s;
    // A steady field: the integral is concentration times duration, in both units.
    const Integral a = cint(s.run, s.data, 50.0f, 0.0f, 0.0f, 20.0f, 220.0f);
    EXPECT_NEAR(a.vol, 3.0f * 200.0f, 1e-3f);
    EXPECT_NEAR(a.mass, 0.0375f * 200.0f, 1e-5f);
    // Exchanged limits give the negative.
    const Integral b = cint(s.run, s.data, 50.0f, 0.0f, 0.0f, 220.0f, 20.0f);
    EXPECT_EQ(b.vol, -a.vol);
    EXPECT_EQ(b.mass, -a.mass);
    // Wholly outside the stored times: 0.
    const Integral c = cint(s.run, s.data, 50.0f, 0.0f, 0.0f, 300.0f, 900.0f);
    EXPECT_EQ(c.vol, 0.0f);
    // Off the axis and above ground the point's own concentration is integrated.
    const Integral d = cint(s.run, s.data, 50.0f, 23.0f, 2.0f, 0.0f, 100.0f);
    EXPECT_NEAR(d.vol, 100.0f * conc(23.0f, 2.0f, 3.0f, 2.0f, 8.0f, 15.0f, 0.0f), 1e-3f);
    // A very short interval uses the two end values.
    const Integral e = cint(s.run, s.data, 50.0f, 0.0f, 0.0f, 100.0f, 100.00002f);
    EXPECT_NEAR(e.vol, 3.0f * (100.00002f - 100.0f), 1e-9f);
    EXPECT_FALSE(s.run.aborted());
}

TEST(Concentration, AveragingUsesTheUnaveragedFields) {
    Still s;
    average(s.run, s.data, 60.0f);
    EXPECT_EQ(s.console, "\n Time averaged data now being calculated.\n\n");
    // Inside the stored times the steady value is kept; at the first and last stored times half
    // of the window lies outside and counts as 0 (51 of the 101 trapezoid weights).
    EXPECT_NEAR(s.data.at(3, 5).ca, 3.0f, 1e-5f);
    EXPECT_NEAR(s.data.at(1, 5).ca, 3.0f * 0.51f, 1e-5f);
    EXPECT_NEAR(s.data.at(5, 5).cakg, 0.0375f * 0.51f, 1e-6f);
    EXPECT_EQ(s.data.at(3, 5).sz, 2.0f);  // SZ, SY and b stay as stored

    // Had the first average been written back before the second was computed, time 2 would
    // see the halved value of time 1 on its upwind half.
    EXPECT_NEAR(s.data.at(2, 5).ca, 3.0f, 1e-5f);
}

namespace {

// A store of random fields for comparing the averaging with the time integral of single
// points: positions that drift and spread from time to time (some samples fall outside the
// stored positions), cores of negative half-width (the Gaussian edges), concentrations around
// the 1e-6 cut-off.
struct RandomStore {
    ModelData data;
    RandomStore(unsigned seed, int times, int positions, float x0_first, float dx_first, float dx_growth) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<float> t, x0, dx;
        std::vector<std::vector<Params>> v;
        float ti = 10.0f;
        for (int i = 0; i < times; ++i) {
            ti += 5.0f + 30.0f * unit(gen);
            t.push_back(ti);
            x0.push_back(x0_first + 40.0f * static_cast<float>(i) * unit(gen));
            dx.push_back(dx_first * (1.0f + dx_growth * unit(gen)));
            std::vector<Params> col;
            const int n = positions == 1 ? 1 : positions - static_cast<int>(10.0f * unit(gen));
            for (int j = 0; j < n; ++j) {
                const float u = unit(gen);
                const float ca = u < 0.1f ? 1.0e-6f * unit(gen) : 10.0f * unit(gen);
                col.push_back({ca, 1.0f + unit(gen), 0.5f + 10.0f * unit(gen), 30.0f * unit(gen) - 10.0f,
                               u < 0.2f ? 0.0f : 0.01f * ca});
            }
            v.push_back(col);
        }
        data.assign(0.2f, t, x0, dx, v);
    }
};

}  // namespace

// The averaging of all stored positions together gives, bit for bit, what the time integral
// of each stored position on its own gives: the same look-ups and the same operations.
TEST(Concentration, AveragingEqualsTheIntegralOfEachPosition) {
    struct Case {
        unsigned seed;
        int times, positions;
        float x0, dx, dx_growth, av;
    };
    const Case cases[] = {
        {1, 12, 60, 0.0f, 5.0f, 0.2f, 45.0f},       // windows over two or three stored times
        {2, 8, 40, -300.0f, 12.5f, 0.2f, 500.0f},   // windows over all stored times and beyond
        {3, 1, 30, 100.0f, 4.0f, 0.2f, 45.0f},      // a single stored time
        {4, 6, 1, 50.0f, 4.0f, 0.2f, 60.0f},        // a single position per time
        {5, 10, 50, 3.0e7f, 0.75f, 0.2f, 45.0f},    // positions that round onto each other
        {6, 10, 50, 20.0f, 3.0f, 0.2f, 1.0e-5f},    // a window too short to divide
        {7, 12, 60, 0.0f, 5.0f, 0.0f, 45.0f},       // the same spacing at every time
        {8, 10, 50, 0.0f, 0.1f, 0.0f, 45.0f},       // the same, places that round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        RandomStore s(c.seed, c.times, c.positions, c.x0, c.dx, c.dx_growth);
        const ModelData stored = s.data;
        std::string console;
        Folder folder;
        niv::Run run{catalogue(), folder.path()};
        run.set_name("T");
        run.console().capture(&console);
        average(run, s.data, c.av);
        for (int i = 1; i <= stored.ntim(); ++i) {
            const float t = stored.t(i);
            for (int k = 1; k <= stored.nk(i); ++k) {
                const Integral r = cint(run, stored, stored.position(i, k), 0.0f, 0.0f, t - c.av / 2.0f, t + c.av / 2.0f);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(s.data.at(i, k).ca), std::bit_cast<std::uint32_t>(r.vol / c.av))
                    << "time " << i << " position " << k;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(s.data.at(i, k).cakg), std::bit_cast<std::uint32_t>(r.mass / c.av))
                    << "time " << i << " position " << k;
            }
        }
        EXPECT_FALSE(run.aborted());
    }
}
