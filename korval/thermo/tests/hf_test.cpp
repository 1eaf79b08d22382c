// The HF model against independent solutions of the same equations: the association
// equilibrium of the vapour solved by bisection in the test, and the liquid branch checked
// against the mass balances, the phase equilibrium and the energy balance coded here again.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "hf.hpp"
#include "niv/korval/thermo.hpp"

namespace niv::korval {
namespace {

constexpr double kR = 0.082057;

double k_of(double dh, double s, double tk) {
    return std::exp(std::clamp((dh / tk - s) / 8.3143, -150.0, 150.0));
}

double bisect(const std::function<double(double)>& f, double lo, double hi, int n = 200) {
    const bool rising = f(hi) > f(lo);
    for (int i = 0; i < n; ++i) {
        const double mid = 0.5 * (lo + hi);
        ((f(mid) > 0.0) == rising ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

// A vapour of HF (monomer and associated), water (free and in the complex HF.H2O) and air.
struct Vapour {
    double yhf, yw, ya;
    double t;  // degC
    double p1 = 0, v = 0, z1 = 0, z2 = 0, z6 = 0, z8 = 0, zc = 0, zw = 0, za = 0;

    // Monomer pressure from the HF, water and air balances and the closure of the fractions.
    void solve() {
        const double tk = t + 273.15;
        const double k2 = k_of(53458.697, 200.76387, tk), k6 = k_of(175448.07, 579.77837, tk),
                     k8 = k_of(209734.2, 694.02013, tk), kc = k_of(26220.0, 94.989, tk);
        const auto state = [&](double p) {
            z1 = p;
            z2 = k2 * p * p;
            z6 = k6 * std::pow(p, 6);
            z8 = k8 * std::pow(p, 8);
            const double h = z1 + 2 * z2 + 6 * z6 + 8 * z8;
            const double c = kc * p;
            // HF: V (h + c zw) = yhf; water: V zw (1 + c) = yw.
            zw = yw * h / (yhf * (1 + c) - yw * c);
            zc = c * zw;
            v = yhf / (h + zc);
            za = ya / v;
            return za + zw + zc + z1 + z2 + z6 + z8 - 1.0;
        };
        p1 = bisect(state, 1e-12, 1.0);
        state(p1);
    }
    double enthalpy() const {  // relative to monomer vapour at 25 degC
        const double cpv = 29.12 * ya + 33.69 * yw + 29.12 * yhf;
        return cpv * (t - 25.0) - v * (53458.0 * z2 + 175448.0 * z6 + 209734.0 * z8 + 26220.0 * zc);
    }
};

MixtureInput hf_release(float tempgas, float airtemp, float rh) {
    MixtureInput in;
    in.thermod = 2;
    in.airtemp = airtemp;
    in.rh = rh;
    in.tground = airtemp;
    in.tempgas = tempgas;
    in.cpgas = 29.12f;
    in.mmgas = 20.01f;
    in.xhf = 1.0f;
    return in;
}

struct VapourCase {
    float tempgas, airtemp, rh;
};

class HfVapour : public ::testing::TestWithParam<VapourCase> {};

TEST_P(HfVapour, AssociationEquilibriumMatchesBisection) {
    const VapourCase vc = GetParam();
    ThermoFailure fail;
    auto model = make_thermo(hf_release(vc.tempgas, vc.airtemp, vc.rh), fail);
    ASSERT_FALSE(fail) << fail.number << " " << fail.code;
    const Mixture& m = model->mixture();
    const double xwa = m.xwa;
    const double hair = ((1 - xwa) * 29.12 + xwa * 33.69) * (vc.airtemp - 25.0);

    // The pollutant enthalpy: the release state with 1 % air, the air share removed.
    Vapour rel{0.99, 0.01 * xwa, 0.01 * (1 - xwa), vc.tempgas};
    rel.solve();
    const double hpol = (rel.enthalpy() - 0.01 * hair) / 0.99;
    EXPECT_NEAR(m.in.hpol, hpol, 1e-6 * std::fabs(hpol) + 1e-6);

    ThermoState s;
    s.tmp = vc.tempgas;
    for (float x : {0.95f, 0.7f, 0.5f, 0.2f, 0.05f, 0.001f}) {
        for (float hestar : {0.0f, 300.0f}) {
            SCOPED_TRACE(::testing::Message() << "x=" << x << " hestar=" << hestar);
            ASSERT_FALSE(model->evaluate(x, hestar, s));
            ASSERT_EQ(s.fog, 0);
            ASSERT_EQ(s.liquid, 0.0f);
            const double e = (1.0 - x) * hair + x * hpol + hestar;
            Vapour v{x, (1.0 - x) * xwa, (1.0 - x) * (1 - xwa), 0.0};
            const double t = bisect(
                [&](double tt) {
                    v.t = tt;
                    v.solve();
                    return v.enthalpy() - e;
                },
                -50.0, 150.0, 60);
            v.t = t;
            v.solve();
            EXPECT_NEAR(s.tmp, t, 1e-3);
            const double mass = v.yhf * 20.01 + v.yw * 18.016 + v.ya * 28.848;
            const double ta = vc.airtemp + 273.15;
            const double rho_a = (28.848 - (28.848 - 18.016) * xwa) / (kR * ta);
            const double rhoma = mass / (v.v * kR * (t + 273.15)) / rho_a;
            EXPECT_NEAR(s.rhoma, rhoma, 1e-5 * rhoma);
            EXPECT_NEAR(s.vma, (t + 273.15) / 273.15, 1e-5);
            EXPECT_NEAR(s.conc, 100.0 * x, 1e-4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HfVapour,
                         ::testing::Values(VapourCase{40.0f, 25.0f, 0.0f},    // dry air
                                           VapourCase{60.0f, 30.0f, 0.0f},
                                           VapourCase{30.0f, 20.0f, 0.0f}));

// The liquid pressure laws, written out again from their definitions.
double php(double x, double tk) {
    const double a = 16.9181 + 21.7958 * x - 52.386 * x * x + 82.4252 * std::pow(x, 3) -
                     106.184 * std::pow(x, 4) + 54.4291 * std::pow(x, 5);
    const double b = -5902.78 - 586.903 * x + 1340.82 * x * x + 6822.09 * std::pow(x, 3) +
                     2113.93 * std::pow(x, 4) - 6818.84 * std::pow(x, 5);
    return std::exp(a + b / tk) / 760.0;
}
double pw(double x, double tk) {
    const double d = x - 0.4738;
    double a, b;
    if (d < 0) {
        const double eps = d * std::exp(100 * d);
        a = 21.36 + 4.263 * d + 7.907 * d * d + 43.027 * eps;
        b = -5765.0 - 3082.0 * d - 4819.0 * d * d - 14588.0 * eps;
    } else {
        a = 21.36 + 47.29 * d + 4.269 * d * d;
        b = -5765.0 - 17670.0 * d + 192.2 * d * d;
    }
    return (1.0 - x) * std::exp(a + b / tk) / 760.0;
}

TEST(HfLiquid, TwoPhaseStateSatisfiesBalancesAndPhaseEquilibrium) {
    // Liquid HF released at 15 degC into humid air: the cloud cools and holds an HF/water fog.
    MixtureInput in = hf_release(15.0f, 20.0f, 0.7f);
    in.hfliqfr = 1.0f;
    ThermoFailure fail;
    auto model = make_thermo(in, fail);
    ASSERT_FALSE(fail) << fail.number;
    const auto* hf = dynamic_cast<const HfModel*>(model.get());
    ASSERT_NE(hf, nullptr);
    const Mixture& m = model->mixture();
    // Liquid HF at the release temperature: sensible heat of the liquid and heat of vaporisation.
    EXPECT_NEAR(m.in.hpol, (50.26 + 0.0686 * 15.0) * (15.0 - 25.0) - 30258.0, 1e-6);

    ThermoState s;
    s.tmp = 15.0f;
    int two_phase = 0;
    for (float x : {0.9f, 0.5f, 0.2f, 0.05f}) {
        for (float hestar : {0.0f, 200.0f}) {
            SCOPED_TRACE(::testing::Message() << "x=" << x << " hestar=" << hestar);
            ASSERT_FALSE(model->evaluate(x, hestar, s));
            const HfSolution& q = hf->solution();
            if (!q.liquid || q.l <= 0.0) continue;
            ++two_phase;
            EXPECT_EQ(s.fog, q.l > 1e-5 ? 1 : 0);
            const HfComposition c = hf->composition(x, hestar);
            const double tk = q.t + 273.15;
            const double h = q.z1 + 2 * q.z2 + 6 * q.z6 + 8 * q.z8;
            EXPECT_NEAR(q.v * (h + q.zc) + q.xl * q.l, c.yhf, 1e-9);           // HF
            EXPECT_NEAR(q.v * (q.zw + q.zc) + (1 - q.xl) * q.l, c.yw, 1e-9);   // water
            EXPECT_NEAR(q.v * q.za, c.ya, 1e-9);                                // air
            EXPECT_NEAR(q.z1 + q.z2 + q.z6 + q.z8 + q.zc + q.zw + q.za, 1.0, 1e-9);
            EXPECT_NEAR(q.z1 + q.z2 + q.z6 + q.z8 + q.zc, php(q.xl, tk), 1e-9);
            EXPECT_NEAR(q.zw + q.zc, pw(q.xl, tk), 1e-9);
            // Energy: all as vapour at T, less the association heat, less the heat that would
            // turn the liquid back into vapour.
            const double cpl = (0.001661 * q.t + 75.519) - (58.475 - 0.0636 * q.t) * q.xl +
                               (0.00783 * q.t + 35.686) * q.xl * q.xl;
            const double assoc = 53458.0 * q.z2 + 175448.0 * q.z6 + 209734.0 * q.z8 + 26220.0 * q.zc;
            const double ha = -assoc / (h + q.zc);
            const double lam = ((q.t - 25) * 29.12 + 30258 + 18831 * (1 - q.xl * q.xl) + ha) * q.xl +
                               ((q.t - 25) * 33.69 + 44017) * (1 - q.xl) - (q.t - 25) * cpl;
            const double cpv = 29.12 * c.ya + 33.69 * c.yw + 29.12 * c.yhf;
            const double e = (1.0 - x) * m.hair + x * m.in.hpol + hestar;
            EXPECT_NEAR(cpv * (q.t - 25) + c.yhf * ha - q.l * lam, e, 1e-6);
            EXPECT_FLOAT_EQ(s.tmp, static_cast<float>(q.t));
        }
    }
    EXPECT_GE(two_phase, 6);  // the fog persists over most of the mixing line
}

TEST(HfLiquid, BelowStandardPressureThePartialPressuresMatchTheSolution) {
    // At 700 mm Hg the vapour fractions are partial pressures over the pressure: the two-phase
    // states must put p times the HF-bearing and the water-bearing fractions on the laws of
    // the solution (at 1 atm the model leaves the divisions by the pressure out).
    MixtureInput in = hf_release(15.0f, 20.0f, 0.7f);
    in.hfliqfr = 1.0f;
    in.patm = 700.0f;
    ThermoFailure fail;
    auto model = make_thermo(in, fail);
    ASSERT_FALSE(fail) << fail.number;
    const auto* hf = dynamic_cast<const HfModel*>(model.get());
    ASSERT_NE(hf, nullptr);
    const double p = 700.0 / 760.0;
    ThermoState s;
    s.tmp = 15.0f;
    int two_phase = 0;
    for (float x : {0.9f, 0.5f, 0.2f}) {
        SCOPED_TRACE(::testing::Message() << "x=" << x);
        ASSERT_FALSE(model->evaluate(x, 0.0f, s));
        const HfSolution& q = hf->solution();
        if (!q.liquid || q.l <= 0.0) continue;
        ++two_phase;
        const double tk = q.t + 273.15;
        EXPECT_NEAR((q.z1 + q.z2 + q.z6 + q.z8 + q.zc) * p, php(q.xl, tk), 1e-9);
        EXPECT_NEAR((q.zw + q.zc) * p, pw(q.xl, tk), 1e-9);
        EXPECT_NEAR(q.z1 + q.z2 + q.z6 + q.z8 + q.zc + q.zw + q.za, 1.0, 1e-9);
    }
    EXPECT_GE(two_phase, 2);
}

TEST(HfLiquid, ReleaseStateIsReproducedAtTheReleaseTemperature) {
    // HF gas warmer than its boiling point into humid air: the enthalpy fixed from TEMPGAS gives
    // back TEMPGAS for the same mixture.
    ThermoFailure fail;
    auto model = make_thermo(hf_release(40.0f, 20.0f, 0.5f), fail);
    ASSERT_FALSE(fail);
    ThermoState s;
    s.tmp = 30.0f;
    ASSERT_FALSE(model->evaluate(1.0f, 0.0f, s));
    EXPECT_NEAR(s.tmp, 40.0f, 1e-4f);
    EXPECT_FLOAT_EQ(s.conc, 99.0f);  // the model takes at most 99 % pollutant
    // Heat from the ground warms the cloud.
    ThermoState w = s;
    ASSERT_FALSE(model->evaluate(0.5f, 1000.0f, w));
    ASSERT_FALSE(model->evaluate(0.5f, 0.0f, s));
    EXPECT_GT(w.tmp, s.tmp);
}


// Two-phase state of HF, water and air at HESTAR = 0, solved here by nested bisection: for a
// temperature and a liquid HF fraction the monomer pressure follows from the HF pressure over
// the solution; the liquid HF fraction from the HF and water balances (air fixes the vapour
// amount); the temperature from the energy balance.
struct TwoPhase {
    double yhf, yw, ya;
    double t = 0, xl = 0, p1 = 0, v = 0, l = 0, z1 = 0, z2 = 0, z6 = 0, z8 = 0, zc = 0, zw = 0;

    // Vapour at t, xl; returns the HF units in the liquid and sets l, v.
    double at(double tt, double x) {
        t = tt;
        xl = x;
        const double tk = t + 273.15;
        const double k2 = k_of(53458.697, 200.76387, tk), k6 = k_of(175448.07, 579.77837, tk),
                     k8 = k_of(209734.2, 694.02013, tk), kc = k_of(26220.0, 94.989, tk);
        const double phf = std::min(php(x, tk), yhf), pwat = std::min(pw(x, tk), yw);
        const auto fill = [&](double p) {
            z1 = p;
            z2 = k2 * p * p;
            z6 = k6 * std::pow(p, 6);
            z8 = k8 * std::pow(p, 8);
            zw = pwat / (1.0 + kc * p);
            zc = kc * p * zw;
            return z1 + z2 + z6 + z8 + zc - phf;
        };
        p1 = bisect(fill, 1e-12, 1.0, 100);
        fill(p1);
        v = ya / (1.0 - z1 - z2 - z6 - z8 - zc - zw);
        const double hf_liq = yhf - v * (z1 + 2 * z2 + 6 * z6 + 8 * z8 + zc);
        l = hf_liq + yw - v * (zw + zc);
        return hf_liq;
    }
    void at_t(double tt) {
        bisect(
            [&](double x) {
                const double hf_liq = at(tt, x);
                return x * l - hf_liq;
            },
            0.3, 1.0, 100);
        at(tt, xl);
    }
    double enthalpy() const {
        const double h = z1 + 2 * z2 + 6 * z6 + 8 * z8;
        const double ha = -(53458.0 * z2 + 175448.0 * z6 + 209734.0 * z8 + 26220.0 * zc) / (h + zc);
        const double cpl = (0.001661 * t + 75.519) - (58.475 - 0.0636 * t) * xl +
                           (0.00783 * t + 35.686) * xl * xl;
        const double lam = ((t - 25) * 29.12 + 30258 + 18831 * (1 - xl * xl) + ha) * xl +
                           ((t - 25) * 33.69 + 44017) * (1 - xl) - (t - 25) * cpl;
        return (29.12 * ya + 33.69 * yw + 29.12 * yhf) * (t - 25) + yhf * ha - l * lam;
    }
};

TEST(HfLiquid, PartlyLiquidReleaseKeepsItsLiquidShare) {
    // HF at its boiling point with 30 % of it liquid, into humid air: the cloud at time 0 is the
    // release with 1 % air. The release enthalpy is that of 30 % liquid HF and 70 % associated
    // vapour; mixing with a little air evaporates some liquid and cools the cloud slightly.
    MixtureInput in = hf_release(19.5f, 15.0f, 0.6f);
    in.hfliqfr = 0.3f;
    ThermoFailure fail;
    auto model = make_thermo(in, fail);
    ASSERT_FALSE(fail) << fail.number << " " << fail.code;
    const Mixture& m = model->mixture();
    const double xwa = m.xwa;
    const double hair = ((1 - xwa) * 29.12 + xwa * 33.69) * (15.0 - 25.0);

    // The gas part (here all the vapour HF) at the release temperature with 1 % humid air, the
    // air share removed. At 19.5 degC the water of that air dissolves HF into a trace of liquid.
    TwoPhase gas{0.99, 0.01 * xwa, 0.01 * (1 - xwa)};
    gas.at_t(19.5);
    ASSERT_GT(gas.l, 0.0);
    ASSERT_LT(gas.l, 0.01);
    const double h_gas = (gas.enthalpy() - 0.01 * hair) / 0.99;
    const double h_liq = (50.26 + 0.0686 * 19.5) * (19.5 - 25.0) - 30258.0;
    const double hpol = 0.3 * h_liq + 0.7 * h_gas;
    EXPECT_NEAR(m.in.hpol, hpol, 1e-6 * std::fabs(hpol));

    // The first row: X = 1 taken as 0.99, HESTAR = 0.
    const double e = 0.99 * hpol + 0.01 * hair;
    TwoPhase q{0.99, 0.01 * xwa, 0.01 * (1 - xwa)};
    const double t = bisect(
        [&](double tt) {
            q.at_t(tt);
            return q.enthalpy() - e;
        },
        0.0, 19.3, 60);
    q.at_t(t);
    ASSERT_GT(q.l, 0.2);
    ASSERT_LT(q.l, 0.3 * 0.99);

    ThermoState s;
    s.tmp = 19.5f;
    ASSERT_FALSE(model->evaluate(1.0f, 0.0f, s));
    EXPECT_NEAR(s.tmp, t, 1e-3);
    EXPECT_NEAR(s.liquid, q.l, 1e-5);
    EXPECT_EQ(s.fog, 1);
    const double mliq = (20.01 - 18.016) * q.xl + 18.016;
    const double mass = (q.z1 + 2 * q.z2 + 6 * q.z6 + 8 * q.z8 + q.zc) * q.v * 20.01 +
                        (q.zw + q.zc) * q.v * 18.016 + 0.01 * (1 - xwa) * 28.848 + q.l * mliq;
    const double vol = q.v * kR * (t + 273.15) + q.l * mliq / 1200.0;
    const double rho_a = (28.848 - (28.848 - 18.016) * xwa) / (kR * (15.0 + 273.15));
    EXPECT_NEAR(s.rhoma, mass / vol / rho_a, 1e-4 * mass / vol / rho_a);

    // Heat from the ground evaporates the liquid and warms the cloud steadily, up and down
    // again: one branch of the equilibrium, no jumps between liquid and vapour states.
    for (float x : {1.0f, 0.8f}) {
        ThermoState prev;
        ASSERT_FALSE(model->evaluate(x, 0.0f, prev));
        std::vector<ThermoState> up{prev};
        for (int k = 1; k <= 24; ++k) {
            SCOPED_TRACE(::testing::Message() << "x=" << x << " hestar=" << 250 * k);
            ThermoState st = up.back();
            ASSERT_FALSE(model->evaluate(x, 250.0f * k, st));
            EXPECT_LE(st.liquid, up.back().liquid + 1e-6f);
            EXPECT_GE(st.tmp, up.back().tmp - 1e-4f);
            EXPECT_LT(st.liquid, up.back().liquid + 0.05f);
            up.push_back(st);
        }
        EXPECT_LT(up.back().liquid, 0.02f);  // 6 kJ/mol evaporates nearly all the liquid
        for (int k = 23; k >= 0; --k) {
            ThermoState st = up[static_cast<std::size_t>(k) + 1];
            ASSERT_FALSE(model->evaluate(x, 250.0f * k, st));
            EXPECT_NEAR(st.tmp, up[static_cast<std::size_t>(k)].tmp, 1e-3f) << k;
            EXPECT_NEAR(st.liquid, up[static_cast<std::size_t>(k)].liquid, 1e-5f) << k;
        }
    }
}

TEST(HfLiquid, NoEquilibriumKeepsThePreviousStateAtBoundedCost) {
    // A nearly pure cloud with a liquid share that takes up 20 kJ per mole (a ground 100 K
    // warmer than the release): no state up to 200 degC holds that heat, so every call keeps the
    // previous state. The walk in sub-steps from that state is made on the first such call only;
    // a later call from the same standing state costs one solve, not seven.
    MixtureInput in = hf_release(19.5f, 15.0f, 0.6f);
    in.hfliqfr = 0.3f;
    ThermoFailure fail;
    auto model = make_thermo(in, fail);
    ASSERT_FALSE(fail) << fail.number << " " << fail.code;
    auto* hf = dynamic_cast<HfModel*>(model.get());
    ASSERT_NE(hf, nullptr);
    ThermoState start;
    start.tmp = 19.5f;
    ASSERT_FALSE(model->evaluate(1.0f, 0.0f, start));
    ASSERT_GT(start.liquid, 0.2f);

    std::vector<int> work;
    for (const auto& [x, h] : {std::pair{0.999252f, 20692.5f}, {0.99856f, 20859.3f}, {0.998274f, 20736.0f}}) {
        SCOPED_TRACE(::testing::Message() << "x=" << x << " hestar=" << h);
        ThermoState s = start;
        ASSERT_FALSE(model->evaluate(x, h, s));
        EXPECT_EQ(s.tmp, start.tmp);
        EXPECT_EQ(s.liquid, start.liquid);
        EXPECT_EQ(s.rhoma, start.rhoma);
        work.push_back(hf->last_iterations());
    }
    ASSERT_GT(work[0], 0);
    EXPECT_LT(3 * work[1], work[0]);
    EXPECT_LT(3 * work[2], work[0]);

    // The state moves on as soon as an equilibrium exists again.
    ThermoState s = start;
    ASSERT_FALSE(model->evaluate(0.99f, 500.0f, s));
    EXPECT_NE(s.tmp, start.tmp);
}

}  // namespace
}  // namespace niv::korval
