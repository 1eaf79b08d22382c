// Deposition velocities at start-up.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "niv/korval/deposition.hpp"

namespace niv::korval {
namespace {

using namespace niv::korval::testing;

// Tests vdcomp and the deposition file. vdcomp returns a deposition velocity, a settling velocity,
// a wet-scavenging coefficient, console lines and a failure flag. This first test checks the gas
// case against an aerodynamic resistance, a 1/ustar resistance and a constant 0.02 added in
// series, for neutral, stable and unstable layers. The last test runs the whole program with IDEP
// set.
TEST(Deposition, GasThroughThreeResistancesInSeries) {
    DepositionData d{1.0f, 0.15f, 0.0f, 0.0f, 0.0f, 0};
    // Neutral (|L| >= 9990): no stability term; Sc = 1; rough surface (exponent -0.7).
    DepositionResult r = vdcomp(d, 0.1f, 288.0f, 0.4f, 1.0e5f, 1.2f);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.vs, 0.0f);
    // With zref 1 m, z0 0.1 m and the product 0.4*0.4 = 0.16, ra = ln(10)/0.16 ≈ 14.39 and rb =
    // 2.5, so vd = 1/16.91 ≈ 0.0591.
    const double ra = std::log(10.0) / (0.4 * 0.4), rb = 1.0 / 0.4;
    EXPECT_NEAR(r.vd, 1.0 / (ra + rb + 0.02), 1e-6);
    EXPECT_EQ(r.rlambda, 0.0f);  // no rain

    // Stable and unstable layers at 10 m with |L| = 50 m.
    d.zref = 10.0f;
    r = vdcomp(d, 0.1f, 288.0f, 0.4f, 50.0f, 1.2f);
    // At zeta = 10/50 = 0.2 the stable case adds 1 to ln(100): ra = 5.605/0.16 ≈ 35.0.
    EXPECT_NEAR(r.vd, 1.0 / ((std::log(100.0) + 1.0) / 0.16 + rb + 0.02), 1e-6);
    r = vdcomp(d, 0.1f, 288.0f, 0.4f, -50.0f, 1.2f);
    // Unstable: psi = 2 ln((1 + sqrt(4.2))/2) ≈ 0.844, which is subtracted from ln(100).
    const double psi = 2.0 * std::log((1.0 + std::sqrt(1.0 + 16.0 * 0.2)) / 2.0);
    EXPECT_NEAR(r.vd, 1.0 / ((std::log(100.0) - psi) / 0.16 + rb + 0.02), 1e-6);
}

TEST(Deposition, ParticlesSettleUnlessLighterThanAir) {
    DepositionData d{1.0f, 0.0f, 10.0f, 1000.0f, 0.0f, 0};
    DepositionResult r = vdcomp(d, 0.05f, 288.0f, 0.3f, 1.0e5f, 1.2f);
    const double cc = 1.0 + (0.13 / 10.0) * (1.257 + 0.4 * std::exp(-85.0));
    // Stokes settling with a slip correction, worked in cgs units and scaled by 0.01 to m/s; it
    // comes to about 0.0031 m/s.
    const double vs = 0.01 * ((1000.0 - 1.2) * 0.001 * 981.0 * 100.0 * 1.0e-8 * cc / (1.81e-4 * 18.0));
    EXPECT_NEAR(r.vs, vs, 1e-6 * vs);  // about 3 mm/s for 10 micrometres
    EXPECT_GT(r.vd, r.vs);
    EXPECT_TRUE(r.console.empty());

    // A particle density of 0.5, below the 1.2 air density passed in, makes vs zero and gives a
    // three-line warning instead of a failure.
    d.rhop = 0.5f;
    r = vdcomp(d, 0.05f, 288.0f, 0.3f, 1.0e5f, 1.2f);
    EXPECT_EQ(r.vs, 0.0f);
    ASSERT_EQ(r.console.size(), 3u);
    EXPECT_EQ(r.console[0], "Warning in VDCOMP: RHOP < RHOAIR, set VS = 0");
    EXPECT_EQ(r.console[1].substr(0, 9), "RHOP   = ");
}

TEST(Deposition, WetScavengingLaws) {
    DepositionData d{1.0f, 0.15f, 0.0f, 0.0f, 4.0f, 0};
    // Default form 0: rlambda = 4e-4 * precip^0.75, which is about 1.13e-3 for precip 4.
    EXPECT_NEAR(vdcomp(d, 0.1f, 288.0f, 0.4f, 1.0e5f, 1.2f).rlambda, 4.0e-4 * std::pow(4.0, 0.75), 1e-9);
    d.iform = 1;
    // Form 1 is linear: 6e-5 per unit of precipitation, so 2.4e-4 for 4.
    EXPECT_NEAR(vdcomp(d, 0.1f, 288.0f, 0.4f, 1.0e5f, 1.2f).rlambda, 2.4e-4, 1e-10);
    d.precip = -1.0f;
    // With form 1, a negative precipitation gives the fixed 0.001.
    EXPECT_EQ(vdcomp(d, 0.1f, 288.0f, 0.4f, 1.0e5f, 1.2f).rlambda, 0.001f);
    // Form 2 sets failed and gives one console line naming the form.
    d.iform = 2;
    const DepositionResult r = vdcomp(d, 0.1f, 288.0f, 0.4f, 1.0e5f, 1.2f);
    EXPECT_TRUE(r.failed);
    ASSERT_EQ(r.console.size(), 1u);
    EXPECT_EQ(r.console[0], "Error in VDCOMP: IFORM =    2 not understood");
}

class DepositionInput : public KorvalRun {};

TEST_F(DepositionInput, DepositionFileIsReadAndEchoed) {
    auto recs = base_input();
    put(recs, key("IDEP", integer(1)));
    // IDEP 1 with no CASE1.dep present ends the run with status 1.
    EXPECT_EQ(run(recs), 1);
    EXPECT_NE(console_.find("Error opening DEP file"), std::string::npos);

    // Six values, one per line, in the order they are echoed (ZREF first, IFORM last). Precip 2
    // with form 1 gives rlambda 1.2e-4.
    write("CASE1.dep", "1.0\n0.15\n0.0\n0.0\n2.0\n1\n");
    // The report is opened as new, so the previous run's report and mmo are removed before the
    // second run.
    std::filesystem::remove(dir_ / "CASE1.KVR");
    std::filesystem::remove(dir_ / "CASE1.mmo");
    EXPECT_EQ(run(recs), 1);
    EXPECT_NE(console_.find("the time loop is not part of this build yet"), std::string::npos) << console_;
    const auto mmo = lines_of(read("CASE1.mmo"));
    // There are 5 option-flag lines and 8 lines of deposition input (a blank line, a heading and
    // six values); the 4 result lines end with RLAMBDA.
    ASSERT_EQ(mmo.size(), 5u + 8u + 4u);
    EXPECT_EQ(mmo[5], "");
    EXPECT_EQ(mmo[6], " Input to Deposition Initialization Routine:");
    EXPECT_EQ(mmo[7], "  ZREF     =        1.000");
    EXPECT_EQ(mmo[12], "  IFORM    =            1");
    EXPECT_EQ(mmo[14], " Results from Deposition Initialization Routine:");
    EXPECT_EQ(mmo[15].substr(0, 13), "  VD       = ");
    EXPECT_EQ(mmo[16], "  RLAMBDA  =     1.20E-04");

    // The file ends after three values, so reading it fails.
    write("CASE1.dep", "1.0\n0.15\n0.0\n");
    std::filesystem::remove(dir_ / "CASE1.KVR");
    EXPECT_EQ(run(recs), 1);
    EXPECT_NE(console_.find("Error reading DEP file"), std::string::npos);
}

}  // namespace
}  // namespace niv::korval
