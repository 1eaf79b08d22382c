// The right-hand side of the cloud equations, regime by regime, with the ideal-gas mixture.
#include <gtest/gtest.h>

#include <cmath>

#include "cloud_fixture.hpp"

namespace {

using cloudtest::Analysis;
using cloudtest::CloudRunner;
using niv::korval::CloudModel;
using State = CloudModel::State;

// A still atmosphere (U0 = 0: no friction velocity, no temperature gradient) over ground colder
// than the cloud, so that no heat flows and nothing is entrained: the cloud only slumps.
Analysis still_air() {
    Analysis a;
    a.u0 = 0.0f;
    a.tempgas = 15.0f;  // the air temperature
    a.tground = 10.0f;
    return a;
}

TEST(CloudDerivatives, SlumpingCloudInStillAirFollowsGravitySpreading) {
    CloudRunner r(still_air());
    CloudModel model(r.st, *r.st.thermo, &r.run);
    int n = 6;
    State dy{};
    const State y{10.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f};
    model.deriv(y, 10.0f, n, dy);
    ASSERT_EQ(n, 6);
    // Pure pollutant at the air temperature: density ratio 44/28.848.
    const double rhoma = 44.0 / 28.848;
    const double h = 1000.0 * 0.0224 * (288.15 / 273.15) / (M_PI * 100.0);
    EXPECT_NEAR(dy[0], std::sqrt(1.32 * (rhoma - 1.0) * 9.81 * h), 1e-5);
    EXPECT_LT(dy[1], 1e-20);                        // no entrainment
    EXPECT_NEAR(dy[2], 10.0 / 44.0 * 1000.0, 1e-3);  // release rate in mol/s
    EXPECT_EQ(dy[3], 0.0f);                         // no heat
    EXPECT_EQ(dy[4], 0.0f);                         // UB = 0
    EXPECT_EQ(dy[5], 0.0f);                         // no wind to follow
    EXPECT_EQ(model.ri(), 1.0e30f);                 // U1 = 0
    const auto& o = model.options();
    EXPECT_EQ(o[0], "QN=0  ");
    EXPECT_EQ(o[1], "      ");
    EXPECT_EQ(o[2], "DL/DT ");
    EXPECT_EQ(o[3], "ALPHA ");
    EXPECT_EQ(o[4], "P     ");
    EXPECT_EQ(o[6], "      ");
}

TEST(CloudDerivatives, MovingCloudOverWarmGroundTakesForcedConvection) {
    Analysis a;
    a.tempgas = 15.0f;
    a.tground = 30.0f;
    CloudRunner r(a);
    CloudModel model(r.st, *r.st.thermo, &r.run);
    int n = 6;
    State dy{};
    model.deriv({10.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 2.0f}, 10.0f, n, dy);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(model.options()[0], "      ");
    EXPECT_EQ(model.options()[1], "Q=QF  ");
    EXPECT_GT(dy[1], 0.0f);   // shear entrainment
    EXPECT_GT(dy[3], 0.0f);   // heat from the ground
    EXPECT_EQ(dy[4], 2.0f);   // the centre moves with UB
    EXPECT_LT(dy[5], 0.0f);   // faster than the mean wind over its depth: it slows down
    EXPECT_LT(model.ri(), 1.0e30f);
}

TEST(CloudDerivatives, BelowMinimumDepthOnlyTheReleaseGoesOn) {
    CloudRunner r;
    CloudModel model(r.st, *r.st.thermo, &r.run);
    const State thin{1000.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};  // a depth of ~1E-8 m
    int n = 6;
    State dy;
    dy.fill(7.0f);
    model.deriv(thin, 10.0f, n, dy);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(dy, (State{0.0f, 0.0f, dy[2], 0.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(dy[2], 227.2727f, 1e-3f);
    EXPECT_EQ(r.console, "Cloud in amongst roughness - halt spreading\n");

    // After the release (60 s) the run is asked to stop.
    r.console.clear();
    model.deriv(thin, 100.0f, n, dy);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.console,
              "Cloud in amongst roughness - halt spreading\nCloud below minimum depth \n"
              "and source has stopped \n");
}

TEST(CloudDerivatives, CloudLighterThanTheAirAtItsTopStopsTheRun) {
    Analysis a;
    a.mmgas = 20.0f;
    CloudRunner r(a);
    CloudModel model(r.st, *r.st.thermo, &r.run);
    int n = 6;
    State dy;
    dy.fill(7.0f);
    model.deriv({10.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f}, 1.0f, n, dy);
    EXPECT_EQ(n, 0);
    for (float v : dy) EXPECT_EQ(v, 7.0f);  // left as it was
}

TEST(CloudDerivatives, ThermodynamicFailureIsReportedAndEndsTheRun) {
    CloudRunner r;
    ASSERT_EQ(r.run.open(r.run.report(), "KVR", niv::OpenStatus::New), 0);
    cloudtest::gas(r.st).fail_after = 0;
    CloudModel model(r.st, *r.st.thermo, &r.run);
    int n = 6;
    State dy{};
    model.deriv({10.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f}, 1.0f, n, dy);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(model.failed());
    EXPECT_TRUE(r.run.aborted());
    r.run.close_files();
    const auto rep = r.lines("KVR");
    EXPECT_EQ(cloudtest::count_lines(rep, " No convergence (test)"), 1);
    EXPECT_EQ(cloudtest::count_lines(rep, "no convergence of iterative thermodynamic"), 1);
    EXPECT_EQ(cloudtest::count_lines(r.lines("KVE"), "Premature end of KORVAL run"), 1);
}

TEST(CloudDerivatives, LongPrintLevelWritesTheDiagnostics) {
    Analysis a = still_air();
    a.prtcode = 2;
    CloudRunner r(a);
    ASSERT_EQ(r.run.open(r.run.report(), "KVR", niv::OpenStatus::New), 0);
    CloudModel model(r.st, *r.st.thermo, &r.run);
    int n = 6;
    State dy{};
    model.deriv({10.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f}, 1.0f, n, dy);
    r.run.close_files();
    const auto rep = r.lines("KVR");
    ASSERT_EQ(rep.size(), 14u);
    EXPECT_EQ(rep[0], "");
    EXPECT_EQ(rep[1], " DERIVATIVES");
    EXPECT_EQ(rep[2].substr(0, 19), " L= 10.00000000    ");
    EXPECT_EQ(rep[8], "  MAX/MIN OPTIONS IN EFFECT");
    EXPECT_EQ(rep[9], std::string(" QN=0  ") + "      " + "DL/DT " + "ALPHA " + "P     " + "      " +
                          "      ");
    EXPECT_EQ(rep[13].substr(0, 11), " D(UB)/DT =");
}

}  // namespace
