// Tests of the UF6 box: conservation of atoms and energy across the chemistry and the
// equilibrium, the hydrolysis stoichiometry against an independent balance, the sublimation
// point, the case choice, the set-up from a pure liquid release and from the FRC file, the
// dialogue, the report row and the state file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "detail.hpp"
#include "niv/korval/uf6.hpp"

namespace fs = std::filesystem;
using namespace niv::korval::uf6;

namespace {

constexpr double kMw = 352.02;

struct TempDir {
    fs::path dir;
    TempDir() {
        static std::atomic<int> n{0};
        dir = fs::temp_directory_path() /
              ("niv_uf6_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir);
    }
    ~TempDir() { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
};

// Atoms in the box, counted from the species amounts.
struct Atoms {
    double u, f, h, o;
};
Atoms atoms(const Box& b) {
    return {b.n_uf6 + b.n_uo2f2, 6 * b.n_uf6 + 2 * b.n_uo2f2 + b.n_hf, b.n_hf + 2 * b.n_w,
            b.n_w + 2 * b.n_uo2f2};
}

// The enthalpy of a box without aqueous phase, written out from its state (J, vapour at 25 degC).
double box_enthalpy(const Box& b) {
    const double t = b.t - 273.15;
    const double hf_units = b.n_m + 2 * b.n_d + 6 * b.n_h + 8 * b.n_o + b.n_c;
    const double ha = hf_units > 0 ? -(53458 * b.n_d + 175448 * b.n_h + 209734 * b.n_o + 26220 * b.n_c) / hf_units : 0.0;
    return ((t - 25) * 29.12 + ha) * b.n_hf + b.n_w * 33.69 * (t - 25) + b.n_air * 29.12 * (t - 25) +
           b.n_uf6 * ((1 - b.fv) * h_solid(b.t, b.mw_uf6) + b.fv * h_vapour(b.t, b.mw_uf6)) +
           b.n_uo2f2 * 106.0 * (t - 25);
}

ChemStep humid_step(double air_rate) {
    ChemStep s;
    s.air_rate = air_rate;  // g/s
    s.dt = 1.0;
    s.xwa = 0.012;
    s.t_air = 288.15;
    s.rh = 0.7;
    s.rho_air = 1.22;
    s.l = 12.0;
    s.h = 2.0;
    return s;
}

Box liquid_release(double kg, double t_release) {
    Box b;
    std::vector<std::string> w;
    EXPECT_FALSE(box_init(b, 0, kMw, kg, t_release, nullptr, w));
    return b;
}

}  // namespace

TEST(Uf6Properties, SublimationPointAndPhaseEnthalpies) {
    EXPECT_NEAR(uf6_saturation(329.71 - 273.15), 1.0, 2e-4);
    EXPECT_LT(uf6_saturation(20.0), 0.2);
    // Heat of sublimation at the sublimation point, about 49 kJ/mol.
    const double dh = h_vapour(kSublimation, kMw) - h_solid(kSublimation, kMw);
    EXPECT_NEAR(dh, 49.0e3, 1.0e3);
    EXPECT_GT(h_liquid(kSublimation, kMw), h_solid(kSublimation, kMw));
    // Moist air: no enthalpy at the reference temperature, about cp*dT at 10 K above it.
    EXPECT_NEAR(moist_air_enthalpy(kTref, 0.5), 0.0, 1e-9);
    EXPECT_NEAR(moist_air_enthalpy(kTref + 10, 0.0), 10040.0, 1e-6);
    EXPECT_GT(moist_air_enthalpy(kTref + 10, 1.0), 10040.0);
}

TEST(Uf6Box, PureUf6BoxSettlesAtTheSublimationPoint) {
    // A box of UF6 alone, partly solid: only the saturation closure holds the temperature.
    Box b = liquid_release(1000.0, 353.15);
    const double fv0 = b.fv;
    EXPECT_GT(fv0, 0.0);
    EXPECT_LT(fv0, 1.0);
    std::vector<std::string> w;
    int termc = -1;
    ASSERT_FALSE(uf6thrm(b, w, &termc));
    EXPECT_LE(termc, 1);
    EXPECT_NEAR(b.t, kSublimation, 0.01);
    EXPECT_NEAR(b.fv, fv0, 1e-4);  // nothing added: the flash stands
    EXPECT_TRUE(w.empty());
}

TEST(Uf6Box, FlashOfThePureLiquidRelease) {
    // The flash formula at the sublimation point itself gives a positive vapour fraction (the
    // liquid enthalpy fit lies above the solid one there); the formula holds.
    Box b = liquid_release(500.0, kSublimation);
    const double hs = h_solid(kSublimation, kMw), hv = h_vapour(kSublimation, kMw);
    EXPECT_NEAR(b.fv, (h_liquid(kSublimation, kMw) - hs) / (hv - hs), 1e-12);
    EXPECT_DOUBLE_EQ(b.t, kSublimation);
    EXPECT_NEAR(b.n_uf6, 500.0e3 / kMw, 1e-9);
    // Too cold a liquid would give a negative fraction: kept at 0, enthalpy of the solid.
    b = liquid_release(500.0, 150.0);
    EXPECT_EQ(b.fv, 0.0);
    EXPECT_NEAR(b.h_total, hs * b.n_uf6, 1e-6 * std::fabs(hs * b.n_uf6));
    // A very hot one: all vapour.
    b = liquid_release(500.0, 600.0);
    EXPECT_EQ(b.fv, 1.0);
}

TEST(Uf6Chemistry, HydrolysisStoichiometryAndAtoms) {
    Box b = liquid_release(1000.0, 353.15);
    b.n_w = 40.0;   // some water already in the box
    b.n_air = 500.0;
    update_mixture(b);
    const Box before = b;
    const ChemStep s = humid_step(30000.0);
    double r3 = 0.0;
    ASSERT_FALSE(uf6chem(b, s, &r3));
    // Independent balance: the air and its water come in; every mole of UF6 reacted takes two
    // of water and gives one of UO2F2 and four of HF.
    const double n_in = s.air_rate * s.dt / ((1 - s.xwa) * 28.966 + s.xwa * 18.016);
    const double reacted = before.n_uf6 - b.n_uf6;
    EXPECT_GT(reacted, 0.0);
    EXPECT_GT(r3, 0.0);
    EXPECT_NEAR(b.n_uo2f2 - before.n_uo2f2, reacted, 1e-9);
    EXPECT_NEAR(b.n_hf - before.n_hf, 4 * reacted, 1e-9);
    EXPECT_NEAR(b.n_w - before.n_w, n_in * s.xwa - 2 * reacted, 1e-9);
    EXPECT_NEAR(b.n_air - before.n_air, n_in * (1 - s.xwa), 1e-9);
    // Only vapour reacts: the condensed UF6 is untouched.
    EXPECT_NEAR((1 - b.fv) * b.n_uf6, (1 - before.fv) * before.n_uf6, 1e-9);
    EXPECT_NEAR(b.q_react, reacted * 2 * 25199 * 1.055 / 0.454, 1e-6);
    EXPECT_NEAR(b.h_entrained, moist_air_enthalpy(288.15, 0.7) * s.air_rate / 1000.0, 1e-9);
    const Atoms a0 = atoms(before), a1 = atoms(b);
    EXPECT_NEAR(a1.u, a0.u, 1e-9);
    EXPECT_NEAR(a1.f, a0.f, 1e-9);
    EXPECT_NEAR(a1.h, a0.h + 2 * n_in * s.xwa, 1e-9);
    EXPECT_NEAR(a1.o, a0.o + n_in * s.xwa, 1e-9);
}

TEST(Uf6Chemistry, WaterLimitsTheReactionAndNoVapourMeansNoReaction) {
    // Little water, much UF6 vapour and fast mixing: the reaction uses the water up.
    Box b = liquid_release(100.0, 600.0);
    update_mixture(b);
    ChemStep s = humid_step(5000.0);
    s.h = 0.01;
    const double uf6 = b.n_uf6;
    ASSERT_FALSE(uf6chem(b, s));
    EXPECT_GE(b.n_w, -1e-12);
    EXPECT_NEAR(uf6 - b.n_uf6, (s.air_rate / ((1 - s.xwa) * 28.966 + s.xwa * 18.016) * s.xwa - b.n_w) / 2, 1e-9);
    // No UF6 vapour: air and water come in, nothing reacts.
    Box c = liquid_release(100.0, 150.0);  // all solid
    c.n_w = 10.0;
    update_mixture(c);
    const Box c0 = c;
    ASSERT_FALSE(uf6chem(c, humid_step(3000.0)));
    EXPECT_EQ(c.n_uf6, c0.n_uf6);
    EXPECT_EQ(c.n_hf, 0.0);
    EXPECT_EQ(c.n_uo2f2, 0.0);
    EXPECT_GT(c.n_w, c0.n_w);
    EXPECT_EQ(c.q_react, 0.0);
}

// The hydrolysis of a step done as written: passes of 10, 20, 40, ... sub-steps one after
// another from the start amounts until two in a row agree within 0.1 % (at most ten); a first
// rate below 1e-13 mol/s takes one pass of one sub-step.
struct Hydrolysis {
    double uf6g, w, hf, uo2f2, r3;
    int passes;  // 0 for the single sub-step
    bool agreed;
};
Hydrolysis hydrolysis_in_turn(Box b, const ChemStep& s) {
    update_mixture(b);
    const double n_in = s.air_rate * s.dt / ((1.0 - s.xwa) * kMolarAir + s.xwa * kMolarWater);
    const double water_in = n_in * s.xwa;
    const double area = 2.0 * M_PI * s.l * s.h + M_PI * s.l * s.l;
    const double we = (s.air_rate / 1000.0) / s.rho_air / area;
    const auto rate_of = [&](double uf6g, double w) {
        const double den = 2.0 * uf6g + w;
        return den > 0.0 ? 3.6 * we / (s.h / 2.0) * w * uf6g / den : 0.0;
    };
    Hydrolysis h{};
    const auto pass = [&](int n) {
        h.uf6g = b.fv * b.n_uf6, h.w = b.n_w, h.hf = b.n_hf, h.uo2f2 = b.n_uo2f2;
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            h.w += water_in / n;
            double rate = rate_of(h.uf6g, h.w);
            double react = rate * s.dt / n;
            const double limit = std::min(h.uf6g, h.w / 2.0);
            if (react > limit) {
                rate = react > 0.0 ? rate * limit / react : 0.0;
                react = limit;
            }
            h.uf6g -= react;
            h.w -= 2.0 * react;
            h.hf = std::max(h.hf + 4.0 * react, 0.0);
            h.uo2f2 = std::max(h.uo2f2 + react, 0.0);
            sum += rate;
        }
        return sum / n;
    };
    if (rate_of(b.fv * b.n_uf6, b.n_w) < 1.0e-13) {
        h.r3 = pass(1);
        h.agreed = true;
        return h;
    }
    double prev = 0.0;
    for (int p = 1, n = 10; p <= 10; ++p, n *= 2) {
        h.r3 = pass(n);
        h.passes = p;
        if (p > 1 && std::fabs(h.r3 - prev) <= 0.001 * (h.r3 + prev) / 2.0) {
            h.agreed = true;
            return h;
        }
        prev = h.r3;
    }
    return h;
}

TEST(Uf6Chemistry, PassesGiveTheAmountsOfPassesRunInTurn) {
    // Steps that take one sub-step, two to nine passes, and one that never agrees (no air
    // density: an infinite entrainment velocity makes every rate NaN): the amounts and the mean
    // rate are those of the passes run one after another, to the last bit, whatever number of
    // passes the step is expected to take.
    struct Row {
        double air_rate, dt, h, water, rho_air;
    };
    const Row rows[] = {{1.0e-9, 1.0, 2.0, 0.0, 1.22},   {300.0, 1.0, 2.0, 40.0, 1.22},
                        {3000.0, 1.0, 2.0, 40.0, 1.22},  {30000.0, 1.0, 2.0, 40.0, 1.22},
                        {30000.0, 20.0, 0.5, 400.0, 1.22}, {300.0, 100.0, 0.1, 40.0, 1.22},
                        {3000.0, 100.0, 2.0, 40.0, 1.22}, {300.0, 10.0, 0.02, 1.0e-3, 1.22},
                        {3000.0, 1.0, 2.0, 40.0, 0.0}};
    std::set<int> seen;
    for (const Row& r : rows) {
        Box b = liquid_release(100.0, 600.0);
        b.n_w = r.water;
        b.n_air = 500.0;
        ChemStep s = humid_step(r.air_rate);
        s.dt = r.dt;
        s.h = r.h;
        s.rho_air = r.rho_air;
        const Hydrolysis want = hydrolysis_in_turn(b, s);
        seen.insert(want.agreed ? want.passes : -1);
        const double uf6_cond = (1.0 - b.fv) * b.n_uf6;
        // The number of passes expected only orders the work: none, too few, right, too many.
        for (const int hint : {-1, 0, 1, 2, 5, 8, 9, 10, 11}) {
            SCOPED_TRACE(testing::Message() << "air " << r.air_rate << " dt " << r.dt << ", passes "
                                            << want.passes << ", expected " << hint);
            Box c = b;
            double r3 = -1.0;
            int passes = hint;
            const Stop stop = hint < 0 ? uf6chem(c, s, &r3) : uf6chem(c, s, &r3, &passes);
            if (!want.agreed) {
                ASSERT_TRUE(stop);
                EXPECT_EQ(stop.lines.front(), "Error in UF6CHEM: MAXIT exceeded");
                continue;
            }
            ASSERT_FALSE(stop);
            EXPECT_EQ(r3, want.r3);
            EXPECT_EQ(c.n_w, want.w);
            EXPECT_EQ(c.n_hf, want.hf);
            EXPECT_EQ(c.n_uo2f2, want.uo2f2);
            EXPECT_EQ(c.n_uf6, uf6_cond + want.uf6g);
            if (hint >= 0 && want.passes > 0) {
                EXPECT_EQ(passes, want.passes);
            }
        }
    }
    EXPECT_EQ(seen, (std::set<int>{-1, 0, 2, 3, 6, 7, 8, 9}));
}

TEST(Uf6Box, StepsConserveAtomsAndEnergy) {
    // Steps of chemistry and equilibrium with growing entrainment, through the condensed cases
    // into the all-vapour case.
    Box b = liquid_release(1000.0, 353.15);
    std::vector<std::string> w;
    const Atoms a0 = atoms(b);
    double water_in = 0.0;
    bool condensed = false, vapour = false;
    for (int k = 0; k < 60; ++k) {
        const ChemStep s = humid_step(1445.0 * (1 + k));
        const double h_before = box_enthalpy(b);
        ASSERT_FALSE(uf6chem(b, s));
        b.q_added = 2000.0;  // heat from the ground in the step
        const double heat = b.q_react + b.q_added + b.h_entrained;
        water_in += s.air_rate * s.dt / ((1 - s.xwa) * 28.966 + s.xwa * 18.016) * s.xwa;
        (choose_case(b) == Case::Vapour ? vapour : condensed) = true;
        ASSERT_FALSE(uf6thrm(b, w)) << "step " << k;
        ASSERT_TRUE(w.empty());
        // Energy: the box enthalpy at the new state is the old one plus the step's heat.
        const double h_after = box_enthalpy(b);
        EXPECT_NEAR(h_after, h_before + heat, 1e-7 * std::fabs(h_after)) << "step " << k;
        EXPECT_NEAR(b.h_total, h_after, 1e-7 * std::fabs(h_after));
        // HF in the vapour species adds up to the HF in the box.
        EXPECT_NEAR(b.n_m + 2 * b.n_d + 6 * b.n_h + 8 * b.n_o + b.n_c, b.n_hf, 1e-8 * (1 + b.n_hf));
        EXPECT_NEAR(b.n_liq, 0.0, 1e-8);
    }
    EXPECT_TRUE(condensed);
    EXPECT_TRUE(vapour);
    EXPECT_EQ(b.fv, 1.0);
    const Atoms a = atoms(b);
    EXPECT_NEAR(a.u, a0.u, 1e-9 * a0.u);
    EXPECT_NEAR(a.f, a0.f, 1e-9 * a0.f);
    EXPECT_NEAR(a.h, a0.h + 2 * water_in, 1e-9 * a.h);
    EXPECT_NEAR(a.o, a0.o + water_in, 1e-9 * a.o);
    EXPECT_GT(b.n_uo2f2, 0.0);
}

TEST(Uf6Box, CaseChoiceAtTheLimits) {
    struct Row {
        double liquid_fraction, fv;
        Case expected;
    };
    const Row rows[] = {{0.0, 0.5, Case::Condensed},
                        {0.01, 0.5, Case::Condensed},  // exactly 0.01: no liquid
                        {0.0100001, 0.5, Case::LiquidCondensed},
                        {0.0, 0.9999, Case::Vapour},  // exactly 0.9999: all vapour
                        {0.02, 0.9999, Case::LiquidVapour},
                        {0.0, 0.99989, Case::Condensed}};
    for (const Row& r : rows) {
        Box b;
        b.n_air = 100.0;
        b.n_tot = 100.0;
        b.n_liq = r.liquid_fraction * 100.0;
        b.fv = r.fv;
        EXPECT_EQ(choose_case(b), r.expected) << r.liquid_fraction << " " << r.fv;
    }
    EXPECT_EQ(case_size(Case::LiquidCondensed), 4);
    EXPECT_EQ(case_size(Case::Vapour), 2);
}

TEST(Uf6Box, TemperatureGuardAndSolverFailure) {
    Box b = liquid_release(100.0, 400.0);
    b.n_air = 50.0;
    update_mixture(b);
    for (double t : {250.0, 200.0, -273.15, -300.0}) {
        double x[2] = {0.0, t}, f[2], g[2];
        const double x200[2] = {0.0, 200.0};
        bool clipped = false;
        ASSERT_TRUE(uf6vec(b, Case::Vapour, x, f, nullptr, &clipped));
        EXPECT_TRUE(clipped) << t;
        uf6vec(b, Case::Vapour, x200, g);
        EXPECT_EQ(f[1], g[1]);
    }
    // An empty box cannot be balanced: the solver's failure stops the run.
    Box empty;
    std::vector<std::string> w;
    int termc = -1;
    const Stop s = uf6thrm(empty, w, &termc);
    ASSERT_TRUE(s);
    EXPECT_GT(termc, 1);
    EXPECT_EQ(s.lines[0].substr(0, 50), "Error in UF6THRM: nonlinear solver failed, TERMC =");
    EXPECT_EQ(s.lines.back(), "Abort execution.");
    // A state that fits no case.
    Box bad = b;
    bad.fv = std::nan("");
    const Stop u = uf6thrm(bad, w);
    ASSERT_EQ(u.lines.size(), 6u);
    EXPECT_EQ(u.lines[0], "Error in UF6THRM: Undefined case catetory.");
    EXPECT_EQ(u.lines[1].substr(0, 12), "MUF6/MTOT = ");
    EXPECT_EQ(u.lines[4].substr(0, 12), "L         = ");
}

TEST(Uf6FrcFile, MixtureSetUpAndMessages) {
    TempDir d;
    // 20 % air, 5 % HF, 30 % gaseous of 50 % UF6, 15 % UO2F2, 10 % water.
    const fs::path ok = d.write("T.frc", "0.2\n0.05\n0.3\n0.5\n\n0.15\n0.1\n");
    const FrcRead r = read_frc_file(ok, "T.frc");
    ASSERT_FALSE(r.stop) << r.stop.text();
    Box b;
    std::vector<std::string> w;
    ASSERT_FALSE(box_init(b, 1, kMw, 1000.0, 300.0, &r.f, w));
    EXPECT_NEAR(b.n_air, 1.0e6 * 0.2 / 28.966, 1e-6);
    EXPECT_NEAR(b.n_hf, 1.0e6 * 0.05 / 20.008, 1e-6);
    EXPECT_NEAR(b.n_uo2f2, 1.0e6 * 0.15 / (kMw - 44), 1e-6);
    EXPECT_NEAR(b.t, 300.0, 1e-9);  // held at the release temperature
    EXPECT_NEAR(b.mass_kg(), 1000.0, 1e-6);
    EXPECT_NEAR(b.n_m + 2 * b.n_d + 6 * b.n_h + 8 * b.n_o + b.n_c, b.n_hf, 1e-8 * b.n_hf);
    EXPECT_NEAR(b.h_total, box_enthalpy(b), 1e-9 * std::fabs(b.h_total));
    // Only the HF association is solved at the release state: the vapour share of the UF6 is
    // the file's. The first step with nothing entrained finds the phase equilibrium at the
    // same enthalpy.
    EXPECT_EQ(b.fv, 0.3 / 0.5);
    const Box b0 = b;
    ASSERT_FALSE(uf6thrm(b, w));
    EXPECT_NEAR(box_enthalpy(b), b0.h_total, 1e-9 * std::fabs(b0.h_total));

    struct Case {
        const char* text;
        const char* first;
    };
    const Case cases[] = {
        {"0.2\n0.05\n0.3\n", "Error reading FRC file T.frc, record 4"},
        {"0.2\nx\n", "Error reading FRC file T.frc, record 2"},
        {"0.2\n0.05\n0.3\n0.5\n1.15\n0.1\n", "Error in FRC file T.frc, record 5: mass fraction outside [0, 1]"},
        {"-0.1\n0.05\n0.3\n0.5\n0.15\n0.1\n", "Error in FRC file T.frc, record 1: mass fraction outside [0, 1]"},
        {"0.2\n0.05\n0.6\n0.5\n0.15\n0.1\n", "Error in FRC file T.frc, record 3: gaseous UF6 exceeds total UF6"},
    };
    for (const Case& c : cases) {
        const FrcRead e = read_frc_file(d.write("T.frc", c.text), "T.frc");
        ASSERT_EQ(e.stop.lines.size(), 2u) << c.text;
        EXPECT_EQ(e.stop.lines[0], c.first);
        EXPECT_EQ(e.stop.lines[1], "Abort execution.");
    }
    EXPECT_EQ(read_frc_file(d.dir / "none.frc", "none.frc").stop.text(),
              "Error opening FRC file\nAbort execution.\n");

    // The input phase's entry: the FRC file read, then the box.
    const fs::path mixed = d.write("M.frc", "0.2\n0.05\n0.3\n0.5\n0.15\n0.1\n");
    const InitialBox ib = initial_box(1, kMw, 1000.0, 300.0, mixed, "M.frc");
    ASSERT_FALSE(ib.stop);
    EXPECT_EQ(ib.box.n_air, b0.n_air);
    EXPECT_NEAR(ib.box.mw_mix, 1000.0e3 / ib.box.n_tot, 1e-9);
    EXPECT_EQ(initial_box(1, kMw, 1000.0, 300.0, d.dir / "none.frc", "none.frc").stop.lines[0],
              "Error opening FRC file");
    EXPECT_EQ(initial_box(0, kMw, 1000.0, 353.15, d.dir / "none.frc", "none.frc").box.n_uf6,
              1000.0e3 / kMw);  // a pure liquid release needs no FRC file

    // Fractions that do not add up to one.
    Fractions f{0.2, 0.05, 0.3, 0.5, 0.15, 0.2};
    const Stop s = box_init(b, 1, kMw, 1000.0, 300.0, &f, w);
    EXPECT_EQ(s.text(),
              "Error in UF6BOX_INIT: Mass fractions do not add up to one.\n"
              "tcair   =    2.00000E-01\ntchf    =    5.00000E-02\ntcuf6t  =    5.00000E-01\n"
              "tcuo2f2 =    1.50000E-01\ntch2o   =    2.00000E-01\nAbort execution.\n");
    // No UF6 at all: all vapour by definition.
    f = {0.5, 0.1, 0.0, 0.0, 0.3, 0.1};
    ASSERT_FALSE(box_init(b, 1, kMw, 10.0, 290.0, &f, w));
    EXPECT_EQ(b.fv, 1.0);
}

TEST(Uf6Dialogue, ReleaseCaseAnswers) {
    EXPECT_EQ(release_question(),
              "Do you have (0) a pure liquid UF release, or (1) a release of any combination\n"
              "of UF6, UO2F2, H2O, HF, and air, but NO liquid UF6?\n"
              "If 1 is entered, \"FILNAM\".FRC is also required.\nEnter 0 or 1:  \n");
    EXPECT_EQ(release_case("0").icase, 0);
    EXPECT_EQ(release_case("  1 ").icase, 1);
    for (const char* bad : {"2", "", "x", "-1", "1.5"}) {
        const CaseAnswer a = release_case(bad);
        EXPECT_EQ(a.stop.text(), "Error in INIT: ICASE must be either 0 or 1\nExecution aborts.\n") << bad;
    }
}

TEST(Uf6Report, RowAndUraniumFluorine) {
    Box b;
    b.mw_uf6 = kMw;
    b.mw_uo2f2 = kMw - 44;
    b.n_uf6 = 1000.0;
    b.fv = 0.5;
    b.n_uo2f2 = 100.0;
    b.n_hf = 400.0;
    b.n_w = 50.0;
    b.n_air = 5000.0;
    b.t = 300.0;
    update_mixture(b);
    const float l = 20.0f, h = 2.0f;
    const UraniumFluorine uf = uranium_fluorine(b, l, h);
    const double v = static_cast<double>(3.1415925f * l * l * h);
    // Uranium: 238.02 g per mole of UF6 and of UO2F2; fluorine: 19 g per F atom.
    const double u = (kMw - 114) * (100.0 * (kMw - 44) / 1000) / (kMw - 44) +
                     (kMw - 114) * (1000.0 * kMw / 1000) / 352.0249938964844;
    const double f = 38 * (100.0 * (kMw - 44) / 1000) / (kMw - 44) +
                     114 * (1000.0 * kMw / 1000) / 352.0249938964844 + 19 * (400.0 * 20.008 / 1000) / 20;
    EXPECT_NEAR(uf.u, u / v * 1e6, 1e-6 * uf.u);
    EXPECT_NEAR(uf.f, f / v * 1e6, 1e-6 * uf.f);
    EXPECT_NEAR(uf.u, (1100.0 * 238.02 / 1000) / v * 1e6, 1e-3 * uf.u);

    Uf6Row r{10.0f, l, 30.0f, 50.0f, h, 0.5f, 26.85f, 12.5f, 1.8f, 0.0f, 1.2f};
    const std::string line = report_row(r, b);
    EXPECT_EQ(line.substr(0, 42), "     10.00   20.00   30.00   50.00    2.00");
    EXPECT_EQ(line.size(), 2u + 5 * 8 + 5 * 9 + 8 + 11 + 5 * 8 + 11 + 2 * 10 + 1);
    // Five mass fractions (%), FVUF6 = the UF6 share of the vapour (half of the 1000 moles of
    // UF6 over the gas moles), Richardson number, then temperature to velocity, mixture mass,
    // uranium and fluorine.
    EXPECT_NEAR(vapour_uf6_percent(b), 500.0 / b.n_gas * 100.0, 1e-12);
    EXPECT_EQ(line.substr(42),
              "  6.6E+01  5.7E+00  1.5E+00  1.7E-01  2.7E+01   8.403   5.00E-01   26.85   12.50"
              "    1.80    0.00    1.20   5.37E+02   1.0E+05   5.0E+04\n");
    const auto c = mass_concentrations(b, 2.0f, 1.2f);
    EXPECT_NEAR(c[0], 2.4 * b.y_uf6, 1e-6);
    EXPECT_NEAR(c[2], 2.4 * b.y_hf, 1e-6);
}

TEST(Uf6StateFile, FourGroupsWrittenThroughATemporaryFile) {
    TempDir d;
    Box b = liquid_release(1000.0, 353.15);
    b.n_air = 123.456;
    b.n_m = 1.5;
    update_mixture(b);
    const fs::path lnk = d.dir / "T.lnk";
    std::ofstream(lnk) << "old state\n";  // opened UNKNOWN: an old file is replaced
    ASSERT_FALSE(write_lnk(lnk, b));
    EXPECT_FALSE(fs::exists(d.dir / "T.lnk.tmp"));
    std::ifstream in(lnk);
    std::string line;
    std::vector<std::size_t> counts;
    std::vector<double> g1;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        double v;
        std::size_t n = 0;
        while (ls >> v) {
            if (counts.empty()) g1.push_back(v);
            ++n;
        }
        counts.push_back(n);
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{12, 20, 1, 1}));
    EXPECT_EQ(g1[11], kMw);  // member 12: the UF6 molar mass
    EXPECT_EQ(g1[0], b.n_uf6);
    Box back;
    ASSERT_TRUE(read_lnk(lnk, back));
    EXPECT_EQ(back.n_air, b.n_air);
    EXPECT_EQ(back.n_m, b.n_m);
    EXPECT_EQ(back.h_total, b.h_total);
    EXPECT_EQ(back.mw_mix, b.mw_mix);
    // A folder that cannot take the file.
    EXPECT_EQ(write_lnk(d.dir / "missing" / "T.lnk", b).text(), "Error opening LNK file\n");
}

TEST(Uf6Model, EvaluateReturnsTheBoxAndAdvanceBooksTheHeat) {
    niv::korval::MixtureInput in;
    in.thermod = 3;
    in.airtemp = 15.0f;
    in.rh = 0.7f;
    in.cpgas = 129.0f;
    const Box start = liquid_release(1000.0, 353.15);
    Uf6Model m(in, start);
    niv::korval::ThermoState s;
    EXPECT_FALSE(m.evaluate(1.0f, 0.0f, s));
    EXPECT_NEAR(s.tmp, kSublimation - 273.15, 1e-4);
    EXPECT_NEAR(s.vma, start.fv * kSublimation / 273.15, 1e-6);
    EXPECT_NEAR(s.conc, 100.0f, 1e-4);
    EXPECT_NEAR(s.cpstar, 129.0f, 1e-3);
    EXPECT_EQ(s.fog, 0);

    const double h0 = box_enthalpy(m.box());
    const double xwa = m.mixture().xwa;
    const double mmoist = (1 - xwa) * 28.966 + xwa * 18.016;
    // The entrained air reaches the box as a mass rate of dry-air molar mass, D(NAW)/DT 0.001
    // 28.966 kg/s, and enters as moles of moist air.
    EXPECT_DOUBLE_EQ(entrained_air(1000.0f), 1000.0 * 0.001 * 28.966);
    StepInput a{2.0, 1.0, 10.0, 10.0, 1.0};
    ASSERT_FALSE(m.advance(a));
    const Box b1 = m.box();
    // The first step books HESTAR x total moles; the second the change of the averaged HESTAR
    // times the moles of the box before the step's air came in.
    StepInput c{4.0, 1.0, 30.0, 11.0, 1.2};
    const double h1 = box_enthalpy(b1);
    ASSERT_FALSE(m.advance(c));
    const Box& b2 = m.box();
    const double air_g = (2000.0 + 4000.0) / 2;  // averaged rate over 1 s
    const double n_in = air_g / mmoist;
    EXPECT_NEAR(b2.air_in, air_g, 1e-9 * air_g);
    EXPECT_NEAR(b2.n_air - b1.n_air, n_in * (1 - xwa), 1e-9 * b2.n_air);
    const double reacted = b1.n_uf6 - b2.n_uf6;
    const double heat = reacted * 2 * 25199 * 1.055 / 0.454 +
                        moist_air_enthalpy(288.15, 0.7f) * air_g / 1000 + (20.0 - 10.0) * b1.n_tot;
    EXPECT_NEAR(box_enthalpy(b2), h1 + heat, 1e-7 * std::fabs(h1));
    EXPECT_GT(h1, h0);
    EXPECT_TRUE(m.take_warnings().empty());
    EXPECT_FALSE(m.evaluate(1.0f, 0.0f, s));
    EXPECT_NEAR(s.tmp, b2.t - 273.15, 1e-4);
}
