// The Runge-Kutta pass and the step-doubling integrator, on equations with known solutions.
#include <gtest/gtest.h>

#include <cmath>

#include "cloud_fixture.hpp"

namespace {

using niv::korval::CloudModel;
using niv::korval::DerivFn;
using niv::korval::IntegrationStatus;
using State = CloudModel::State;

// dy/dt = -k y for every component.
DerivFn decay(float k) {
    return [k](const State& y, float, int&, State& dy) {
        for (int i = 0; i < 6; ++i) dy[i] = -k * y[i];
    };
}

TEST(CloudRungeKutta, FourthOrderPassFollowsTheExponential) {
    int n = 6;
    const State y = niv::korval::rkstep(decay(1.0f), n, 0.0f, 0.1f, 1.0f, {1, 2, 3, 4, 5, 6});
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(y[i], (i + 1) * std::exp(-1.0), 2e-6 * (i + 1));
    // A remaining interval below 1.0E-6 s takes no step.
    const State same = niv::korval::rkstep(decay(1.0f), n, 0.0f, 0.1f, 5.0e-7f, {1, 1, 1, 1, 1, 1});
    EXPECT_EQ(same[0], 1.0f);
}

TEST(CloudIntegration, StepDoublingRefinesUntilTwoPassesAgree) {
    int n = 6, m = 0;
    float h = 1.0f, b = 1.0f;
    State y{1, 1, 1, 1, 1, 1};
    const auto st = niv::korval::integration(decay(1.0f), n, 0.0f, h, b, y, 1.0e-3f, m, nullptr);
    ASSERT_EQ(st, IntegrationStatus::Ok);
    // One step against two differs by 1.9E-2 (rejected), two against four by 7.5E-4
    // (accepted): the result is the four-step pass, 0.36789420 by hand.
    EXPECT_EQ(m, 4);
    EXPECT_EQ(b, 1.0f);
    EXPECT_EQ(h, 1.0f);  // min(4 * 0.25, B - A)
    EXPECT_NEAR(y[0], 0.36789420, 1e-6);
}

TEST(CloudIntegration, TooManyHalvingsShortenTheInterval) {
    int n = 6, m = 0;
    float h = 1.0f, b = 1.0f;
    State y{1, 1, 1, 1, 1, 1};
    const auto st = niv::korval::integration(decay(50.0f), n, 0.0f, h, b, y, 1.0e-4f, m, nullptr);
    ASSERT_EQ(st, IntegrationStatus::Ok);
    EXPECT_LT(b, 1.0f);
    EXPECT_LE(m, 8);
    EXPECT_NEAR(y[0], std::exp(-50.0 * b), 2e-4);
}

TEST(CloudIntegration, WithoutErrorControlOnePassWithTheGivenStep) {
    int n = 6, m = 7;
    float h = 0.25f, b = 1.0f;
    int calls = 0;
    const DerivFn f = [&calls](const State& y, float, int&, State& dy) {
        ++calls;
        for (int i = 0; i < 6; ++i) dy[i] = -y[i];
    };
    State y{1, 1, 1, 1, 1, 1};
    ASSERT_EQ(niv::korval::integration(f, n, 0.0f, h, b, y, 0.0f, m, nullptr), IntegrationStatus::Ok);
    EXPECT_EQ(calls, 16);  // four steps of four stages
    EXPECT_EQ(h, 0.25f);
    EXPECT_EQ(m, 7);  // untouched
}

TEST(CloudIntegration, AStopInsideTheIntervalIsNarrowedDown) {
    // The derivative routine refuses times after 0.3 s: the end is cut to a quarter (0.25 s).
    const DerivFn late_stop = [](const State& y, float t, int& n, State& dy) {
        if (t > 0.3f) n = 0;
        for (int i = 0; i < 6; ++i) dy[i] = -y[i];
    };
    int n = 6, m = 0;
    float h = 0.1f, b = 1.0f;
    State y{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(niv::korval::integration(late_stop, n, 0.0f, h, b, y, 0.0f, m, nullptr),
              IntegrationStatus::Ok);
    EXPECT_EQ(n, 6);
    EXPECT_FLOAT_EQ(b, 0.25f);
    EXPECT_NEAR(y[0], std::exp(-0.25), 1e-5);

    // A routine that refuses every time: the interval shrinks below 0.05 s and the caller
    // sees N = 0 with the state unchanged.
    const DerivFn always = [](const State&, float, int& count, State& dy) {
        count = 0;
        dy.fill(99.0f);
    };
    n = 6;
    h = 0.1f;
    b = 1.0f;
    y = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(niv::korval::integration(always, n, 0.0f, h, b, y, 0.01f, m, nullptr),
              IntegrationStatus::Stopped);
    EXPECT_EQ(n, 0);
    EXPECT_LT(b, 0.05f);
    EXPECT_EQ(y, (State{1, 2, 3, 4, 5, 6}));
}

// A step below half the spacing of 4-byte reals at t would leave the time where it is for ever
// (3.3E-6 s at t = 64, where the spacing is 7.6E-6): the integrator gives up at once, with and
// without error control, and leaves the state as it was.
TEST(CloudIntegration, AStepThatCannotMoveTheTimeOnEndsTheIntegration) {
    for (const float toler : {0.0f, 0.01f}) {
        SCOPED_TRACE(toler);
        int n = 6, m = 0, calls = 0;
        float h = 3.3e-6f, b = 64.001f;
        const DerivFn f = [&calls](const State&, float, int&, State& dy) {
            ++calls;
            dy.fill(1.0f);
        };
        State y{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(niv::korval::integration(f, n, 64.0f, h, b, y, toler, m, nullptr),
                  IntegrationStatus::NoProgress);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(y, (State{1, 2, 3, 4, 5, 6}));
    }
}

TEST(CloudIntegration, StepArgumentOfTheWrongSignIsReported) {
    cloudtest::TempDir dir;
    niv::File report;
    ASSERT_EQ(report.open(dir.path / "R.KVR", niv::OpenStatus::New), 0);
    struct Case {
        float a, b, h;
    };
    for (const Case c : {Case{0.0f, 1.0f, 0.0f}, Case{2.0f, 1.0f, 0.5f}}) {
        int n = 6, m = 0;
        float h = c.h, b = c.b;
        State y{};
        EXPECT_EQ(niv::korval::integration(decay(1.0f), n, c.a, h, b, y, 0.0f, m, &report),
                  IntegrationStatus::DirectionError);
    }
    report.close();
    const auto lines = cloudtest::read_lines(dir.path / "R.KVR");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], " ERROR IN SUBPROGRAM INTEGRATION");
    EXPECT_EQ(lines[1], " A=      0.000 B=      1.000");
    EXPECT_EQ(lines[2], " H0=      0.000");
    EXPECT_EQ(lines[4], " A=      2.000 B=      1.000");
    EXPECT_EQ(lines[5], " H0=      0.500");
}

}  // namespace

namespace {

TEST(CloudStepControl, StepsGrowAndEndOnMultiplesOfDtmax) {
    struct Case {
        float t, dt, dtmx;
        int m;
        float expected;
    };
    const float below4 = std::nextafter(4.0f, 0.0f);  // T within rounding below 4
    for (const Case c : {
             Case{0.0f, 0.1f, 2.0f, 0, 0.1f},       // first pass: DTSTART
             Case{0.1f, 0.1f, 2.0f, 2, 0.2f},       // doubled
             Case{3.1f, 1.6f, 2.0f, 1, 0.9f},       // doubled to DTMAX, shortened to end at 4
             Case{4.0f, 0.9f, 2.0f, 1, 2.0f},       // on a multiple: the full DTMAX
             Case{5.0f, 0.5f, 2.0f, 2, 1.0f},       // doubled, not yet DTMAX: kept
             Case{below4, 2.0f, 2.0f, 1, 2.0f},     // shortened step would be of rounding size
         }) {
        EXPECT_FLOAT_EQ(niv::korval::control_step(c.t, c.dt, c.dtmx, c.m), c.expected)
            << "T = " << c.t;
    }
}

}  // namespace
