// RTMI and QA04A on functions with known roots and integrals, and their error paths.
#include "niv/korval/scalar_solvers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace niv::korval {
namespace {

// Each case's ends bracket a sign change; the third case gives them as (hi, lo). The returned f
// must equal f(x) exactly, so it is the value at the returned x. The steep cubic has a triple
// root, so it is flat near 0.3.
TEST(Rtmi, KnownRoots) {
    struct Case {
        const char* what;
        float (*f)(float);
        float lo, hi, root;
    };
    const Case cases[] = {
        {"x^2 - 2", [](float x) { return x * x - 2.0f; }, 0.0f, 2.0f, std::sqrt(2.0f)},
        {"cos x", [](float x) { return std::cos(x); }, 0.0f, 3.0f, 1.5707964f},
        {"exp(x) - 10, ends swapped", [](float x) { return std::exp(x) - 10.0f; }, 5.0f, 0.0f, std::log(10.0f)},
        {"steep cubic", [](float x) { return 1000.0f * (x - 0.3f) * (x - 0.3f) * (x - 0.3f); }, 0.0f, 1.0f, 0.3f},
    };
    for (const Case& c : cases) {
        const RtmiResult r = rtmi(c.f, c.lo, c.hi, 1.0e-6f, 50);
        EXPECT_EQ(r.ier, kRtmiConverged) << c.what;
        EXPECT_NEAR(r.x, c.root, 2e-3f) << c.what;
        EXPECT_EQ(r.f, c.f(r.x)) << c.what;
    }
    // With the accuracy of the wind-profile fit.
    const RtmiResult r = rtmi([](float x) { return x * x - 2.0f; }, 0.0f, 2.0f, 0.01f, 20);
    EXPECT_EQ(r.ier, kRtmiConverged);
    EXPECT_NEAR(r.x, std::sqrt(2.0f), 0.02f);
}

// The left end is evaluated first: a zero there costs 1 call, and a zero at the right end costs 2.
// In both cases the end point itself is returned.
TEST(Rtmi, RootAtAnEndPointIsReturnedAtOnce) {
    int calls = 0;
    auto f = [&calls](float x) {
        ++calls;
        return x - 1.0f;
    };
    RtmiResult r = rtmi(f, 1.0f, 3.0f, 1e-6f, 20);
    EXPECT_EQ(r.ier, kRtmiConverged);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(calls, 1);
    calls = 0;
    r = rtmi(f, -2.0f, 1.0f, 1e-6f, 20);
    EXPECT_EQ(r.ier, kRtmiConverged);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(calls, 2);
}

// x^2 + 1 is positive at both ends, so only the two end values are computed.
TEST(Rtmi, NoSignChangeReturnsCode5WithoutIterating) {
    int calls = 0;
    auto f = [&calls](float x) {
        ++calls;
        return x * x + 1.0f;
    };
    const RtmiResult r = rtmi(f, -1.0f, 1.0f, 1e-6f, 20);
    EXPECT_EQ(r.ier, kRtmiNoSignChange);
    EXPECT_EQ(calls, 2);
}

TEST(Rtmi, NoConvergenceReturnsCode3AndTheBetterEnd) {
    // A jump without a zero: the bracket shrinks onto 0.3 but |FR - FL| stays 2.
    auto step = [](float x) { return x < 0.3f ? -1.0f : 1.0f; };
    RtmiResult r = rtmi(step, 0.0f, 1.0f, 1e-3f, 30);
    EXPECT_EQ(r.ier, kRtmiNoConvergence);
    EXPECT_NEAR(r.x, 0.3f, 1e-3f);
    EXPECT_EQ(std::fabs(r.f), 1.0f);
    // Too few steps for the accuracy asked.
    r = rtmi([](float x) { return std::atan(x - 0.7f) + 0.01f * x; }, -10.0f, 10.0f, 1e-7f, 1);
    EXPECT_EQ(r.ier, kRtmiNoConvergence);
}

TEST(Rtmi, DebugLines) {
    std::vector<std::string> lines;
    // The optional sink receives the start lines, then two lines per iteration.
    rtmi([](float x) { return x - 0.25f; }, 0.0f, 1.0f, 1e-5f, 10,
         [&](const std::string& l) { lines.push_back(l); });
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], " Start values for RTMI:");
    EXPECT_EQ(lines[1].rfind(" XL,XR=", 0), 0u);
    EXPECT_EQ(lines[2].rfind(" FL,FR=", 0), 0u);
    EXPECT_EQ(lines[3].rfind(" XL,XR,X=", 0), 0u);
    EXPECT_EQ(lines[4].rfind(" FL,FR,F=", 0), 0u);
}

// The value must lie within 10 * eps and the depth between 1 and 30. For ln x: [x ln x - x] from
// 1e-7 to 1 = -1 + 1e-7 * 16.118 + 1e-7 = -1 + 1.7118e-6. Reversed limits give the negative of the
// integral: -2.
TEST(Qa04a, KnownIntegrals) {
    struct Case {
        const char* what;
        float (*f)(float);
        float a, b, eps, exact;
    };
    const Case cases[] = {
        {"x^2", [](float x) { return x * x; }, 0.0f, 1.0f, 1e-5f, 1.0f / 3.0f},
        {"sin", [](float x) { return std::sin(x); }, 0.0f, 3.14159265f, 1e-5f, 2.0f},
        {"sqrt (singular slope)", [](float x) { return std::sqrt(x); }, 0.0f, 1.0f, 1e-4f, 2.0f / 3.0f},
        {"ln x from 1e-7", [](float x) { return std::log(x); }, 1e-7f, 1.0f, 1e-4f, -1.0f + 1.7118e-6f},
        {"reversed limits", [](float x) { return x; }, 2.0f, 0.0f, 1e-5f, -2.0f},
    };
    for (const Case& c : cases) {
        const Qa04aResult r = qa04a(c.f, c.a, c.b, c.eps, 30);
        EXPECT_EQ(r.ier, kQa04aConverged) << c.what;
        EXPECT_NEAR(r.value, c.exact, 10.0f * c.eps) << c.what;
        EXPECT_GE(r.levels, 1) << c.what;
        EXPECT_LE(r.levels, 30) << c.what;
    }
    // A polynomial of degree 5 is exact on the first test: one level.
    const Qa04aResult p = qa04a([](float x) { return x * x * x * x * x; }, 0.0f, 1.0f, 1e-5f, 30);
    EXPECT_EQ(p.levels, 1);
    EXPECT_NEAR(p.value, 1.0f / 6.0f, 1e-6f);
}

// Exact value: 2 - 2 * sqrt(1e-8) = 2 - 2e-4. Three levels fall short, so the run stops at level 3
// without reaching eps.
TEST(Qa04a, AccuracyMissedAtTheDeepestLevel) {
    auto f = [](float x) { return 1.0f / std::sqrt(x); };
    const Qa04aResult r = qa04a(f, 1e-8f, 1.0f, 1e-6f, 3);
    EXPECT_EQ(r.ier, kQa04aNotReached);
    EXPECT_EQ(r.levels, 3);
    EXPECT_TRUE(std::isfinite(r.value));
    EXPECT_GT(r.value, 0.5f);  // the partial sum, short of the exact 2 - 2e-4
    // The depth is limited to 30 levels whatever is asked.
    const Qa04aResult d = qa04a(f, 1e-30f, 1.0f, 1e-3f, 99);
    EXPECT_EQ(d.levels, 30);
}

TEST(Qa04a, NonFiniteIntegrandIsAFailure) {
    // The integrand is NaN on the left half, so the requested accuracy is never reached.
    auto f = [](float x) { return x < 0.5f ? std::numeric_limits<float>::quiet_NaN() : 1.0f; };
    const Qa04aResult r = qa04a(f, 0.0f, 1.0f, 1e-3f, 30);
    EXPECT_EQ(r.ier, kQa04aNotReached);
}

}  // namespace
}  // namespace niv::korval
