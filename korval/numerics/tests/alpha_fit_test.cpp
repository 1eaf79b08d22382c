// The fit of the wind-speed exponent against a direct minimisation of the same integral.
#include "niv/korval/alpha_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace niv::korval::surface {
namespace {

double psim_d(double zeta) {
    if (zeta >= 0.0) return -6.9 * zeta;
    const double x = std::pow(1.0 - 22.0 * zeta, 0.25);
    return std::log((1.0 + x * x) / 2.0) + 2.0 * std::log((1.0 + x) / 2.0) - 2.0 * std::atan(x) + 2.0 * std::atan(1.0);
}

// S(alpha) = integral of w (f - (z/Z0)^alpha)^2 dz over [1e-7 Z0, 2 Z0], in double precision by
// Simpson's rule on a logarithmic grid (the integrand varies on the scale of z itself).
double least_squares(const AlphaFitInput& in, double alpha) {
    const double lo = 1.0e-7 * in.z0, hi = 2.0 * in.z0;
    const double norm = std::log(in.z0 / in.zr + 1.0) - psim_d(in.z0 / in.monin);
    auto g = [&](double t) {  // integrand in t = ln z, times dz/dt = z
        const double z = std::exp(t);
        const double f = (std::log((z + in.zr) / in.zr) - psim_d(z / in.monin)) / norm;
        const double w = 1.0 / (1.0 + 10.0 * z / in.z0);
        const double d = f - std::pow(z / in.z0, alpha);
        return w * d * d * z;
    };
    const int n = 4000;
    const double a = std::log(lo), b = std::log(hi), h = (b - a) / n;
    double s = g(a) + g(b);
    for (int i = 1; i < n; ++i) s += (i % 2 ? 4.0 : 2.0) * g(a + i * h);
    return s * h / 3.0;
}

double direct_minimum(const AlphaFitInput& in) {
    // Golden-section search on [0, 1].
    double a = 0.0, b = 1.0;
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - r * (b - a), d = a + r * (b - a);
    double fc = least_squares(in, c), fd = least_squares(in, d);
    while (b - a > 1e-6) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - r * (b - a);
            fc = least_squares(in, c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + r * (b - a);
            fd = least_squares(in, d);
        }
    }
    return 0.5 * (a + b);
}

TEST(AlphaFit, AgreesWithDirectMinimisation) {
    struct Case {
        const char* what;
        AlphaFitInput in;
    };
    const Case cases[] = {
        {"neutral, grass", {5.0f, 10.0f, 0.03f, 1.0e5f}},
        {"neutral, suburb", {5.0f, 10.0f, 0.5f, 1.0e5f}},
        {"unstable", {2.0f, 10.0f, 0.1f, -15.0f}},
        {"very unstable", {1.0f, 10.0f, 0.1f, -4.0f}},
        {"stable", {3.0f, 10.0f, 0.1f, 30.0f}},
        {"very stable, low reference height", {1.5f, 2.0f, 0.01f, 8.0f}},
    };
    for (const Case& c : cases) {
        const AlphaFitResult r = fit_wind_exponent(c.in);
        ASSERT_EQ(r.error, 0) << c.what;
        EXPECT_FALSE(r.premature_end);
        EXPECT_GT(r.curvature, 0.0f) << c.what;
        const double best = direct_minimum(c.in);
        EXPECT_NEAR(r.alpha, best, 0.01) << c.what;
        // FCTWEN vanishes at the fitted exponent (relative to its size at the ends of [0, 1]).
        int ier = 0;
        const float f0 = fctwen(c.in, 0.0f, ier);
        EXPECT_EQ(ier, 0);
        const float fa = fctwen(c.in, r.alpha, ier);
        EXPECT_LT(std::fabs(fa), 0.05f * std::fabs(f0)) << c.what;
        // The fit keeps the factors of each height between the evaluations; the same search over
        // FCTWEN and CHKMIN, which compute them at every point, gives the same bits.
        const AlphaFitResult fresh = fit_exponent([&](float a, int& e) { return fctwen(c.in, a, e); },
                                                  [&](float a, int& e) { return chkmin(c.in, a, e); });
        EXPECT_EQ(r.alpha, fresh.alpha) << c.what;
        EXPECT_EQ(r.curvature, fresh.curvature) << c.what;
    }
}

TEST(AlphaFit, ExponentGrowsWithStability) {
    float prev = 0.0f;
    for (float monin : {-5.0f, -50.0f, 1.0e5f, 50.0f, 10.0f}) {
        const AlphaFitResult r = fit_wind_exponent({4.0f, 10.0f, 0.1f, monin});
        ASSERT_EQ(r.error, 0) << monin;
        EXPECT_GT(r.alpha, prev) << monin;
        prev = r.alpha;
    }
}

TEST(AlphaFit, CalmWindKeepsTheProfileShape) {
    // U0 cancels from the target profile; U0 = 0 gives the same exponent instead of 0/0.
    const AlphaFitResult calm = fit_wind_exponent({0.0f, 10.0f, 0.1f, 40.0f});
    const AlphaFitResult windy = fit_wind_exponent({4.0f, 10.0f, 0.1f, 40.0f});
    ASSERT_EQ(calm.error, 0);
    EXPECT_NEAR(calm.alpha, windy.alpha, 1e-3f);
}

TEST(AlphaFit, NoRoughnessFailsInFctwen) {
    // ln((z + ZR)/ZR) is not defined: the quadrature inside FCTWEN misses its accuracy.
    const AlphaFitResult r = fit_wind_exponent({5.0f, 10.0f, 0.0f, 1.0e5f});
    EXPECT_EQ(r.error, 113);
    EXPECT_FALSE(r.premature_end);
}

TEST(AlphaFit, SearchOverTheFourIntervalsAndItsErrors) {
    auto positive = [](float, int& ier) {
        ier = 0;
        return 1.0f;
    };
    struct Case {
        const char* what;
        FitFunction derivative, curvature;
        int error;
        bool premature_end;
        float alpha;
    };
    const Case cases[] = {
        {"root in the third interval", [](float a, int& ier) { ier = 0; return 0.6f - a; }, positive, 0, false, 0.6f},
        {"root on a boundary", [](float a, int& ier) { ier = 0; return 0.5f - a; }, positive, 0, false, 0.5f},
        {"no sign change anywhere", [](float a, int& ier) { ier = 0; return 1.5f - a; }, positive, 122, true, 0.0f},
        {"sign change without convergence",
         [](float a, int& ier) { ier = 0; return a < 0.3f ? 1.0f : -1.0f; }, positive, 121, true, 0.0f},
        {"quadrature fails in FCTWEN", [](float a, int& ier) { ier = a > 0.4f ? 1 : 0; return 0.6f - a; }, positive,
         113, false, 0.0f},
        {"quadrature fails in CHKMIN", [](float a, int& ier) { ier = 0; return 0.6f - a; },
         [](float, int& ier) { ier = 1; return 1.0f; }, 111, false, 0.6f},
        {"no minimum", [](float a, int& ier) { ier = 0; return 0.6f - a; },
         [](float, int& ier) { ier = 0; return -0.5f; }, 112, false, 0.6f},
    };
    for (const Case& c : cases) {
        const AlphaFitResult r = fit_exponent(c.derivative, c.curvature);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.premature_end, c.premature_end) << c.what;
        if (c.error == 0 || c.error == 111 || c.error == 112) {
            EXPECT_NEAR(r.alpha, c.alpha, 0.01f) << c.what;
        }
    }
}

TEST(Psim, StableAndUnstableBranches) {
    EXPECT_FLOAT_EQ(psim(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(psim(0.5f), -3.45f);
    EXPECT_NEAR(psim(-1.0f), psim_d(-1.0), 1e-5);
    EXPECT_NEAR(psim(-0.01f), psim_d(-0.01), 1e-5);
    EXPECT_GT(psim(-1.0f), 0.0f);
}

}  // namespace
}  // namespace niv::korval::surface
