// The multi-species model against an independent energy balance of the adiabatic mixing of a
// dry gas with humid air.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "niv/korval/thermo.hpp"

namespace niv::korval {
namespace {

TEST(Vapour, WaterSaturationPressureAtKnownPoints) {
    EXPECT_NEAR(psatw(20.0f), 17.54f, 0.05f);    // mm Hg over water
    EXPECT_NEAR(psatw(100.0f), 760.0f, 15.0f);   // boiling point (the fit is good to 2 %)
    EXPECT_NEAR(psatw(-10.0f), 1.95f, 0.06f);    // over ice
    EXPECT_EQ(psatw(400.0f), 1.0e12f);           // above the critical point: never condenses
    EXPECT_GT(psatw(-1000.0f), 0.0f);            // limited below, no division by zero
}

TEST(Vapour, OtherSpeciesSaturationRules) {
    Properties p{};
    p[kTc] = 400.0f;
    p[kPc] = 30000.0f;
    p[kA] = -7.0f;
    EXPECT_EQ(psats(200.0f, p), 1.0e12f);  // above Tc
    EXPECT_NEAR(psats(400.0f - 273.15f, p), 30000.0f, 1.0f);  // at Tc: Pc
    const float tr = 300.0f / 400.0f;
    EXPECT_NEAR(psats(300.0f - 273.15f, p), 30000.0f * std::exp(-7.0f * (1.0f - tr) / tr), 1.0f);
    p[kPc] = -1.0f;
    EXPECT_EQ(psats(0.0f, p), 1.0e-12f);  // never evaporates
    p[kTc] = -1.0f;
    EXPECT_EQ(psats(0.0f, p), 1.0e12f);   // always vapour
}

// Enthalpy (J per mole of mixture, vapour at 0 degC as reference) of the equilibrium mixture at
// temperature t, and its liquid-water amount: dry gas, dry air, water as vapour up to saturation
// and the rest as liquid (ice below 0 degC).
struct Mix {
    double x, cpgas, xwa, patm = 760.0;
    double y1 = 0.0;  // water fraction of the pollutant
    double water() const { return x * y1 + (1.0 - x) * xwa; }
    double liquid(double t) const {
        const double inert = 1.0 - water();
        const double r = psatw(static_cast<float>(t)) / patm;
        const double vw = r >= 1.0 ? water() : std::min(water(), r * inert / (1.0 - r));
        return water() - vw;
    }
    double enthalpy(double t) const {
        const double xda = (1.0 - x) * (1.0 - xwa);
        const double lw = liquid(t);
        const double vw = water() - lw;
        double h = (xda * 29.12 + x * (1.0 - y1) * cpgas + vw * 33.69) * t;
        if (t >= 0.0)
            h += lw * (75.7 * t - 44017.0);
        else
            h += lw * (37.9 * t - 44017.0 - 6010.0);
        return h;
    }
};

double bisect(const std::function<double(double)>& f, double lo, double hi) {
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (f(mid) > 0.0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

MixtureInput dry_gas(float tempgas, float airtemp, float rh) {
    MixtureInput in;
    in.thermod = 1;
    in.airtemp = airtemp;
    in.rh = rh;
    in.tground = 10.0f;
    in.tempgas = tempgas;
    in.cpgas = 37.0f;
    in.mmgas = 44.0f;
    in.species = build_species(0.0f, in.cpgas, {}).species;
    return in;
}

struct MixCase {
    float tempgas, airtemp, rh;
};

class AdiabaticMixing : public ::testing::TestWithParam<MixCase> {};

TEST_P(AdiabaticMixing, TemperatureDensityAndFogMatchAnIndependentBalance) {
    const MixCase c = GetParam();
    ThermoFailure fail;
    auto model = make_thermo(dry_gas(c.tempgas, c.airtemp, c.rh), fail);
    ASSERT_FALSE(fail) << fail.number;
    const Mixture& m = model->mixture();
    EXPECT_NEAR(m.in.hpol, 37.0 * c.tempgas, 1e-3);  // dry gas: cp * T, no latent heat

    bool fog_seen = false;
    ThermoState s;
    s.tmp = c.tempgas;
    for (float x : {1.0f, 0.9f, 0.7f, 0.5f, 0.3f, 0.15f, 0.05f, 0.01f, 0.0f}) {
        SCOPED_TRACE(x);
        ASSERT_FALSE(model->evaluate(x, 0.0f, s));
        Mix mix{x, 37.0, m.xwa};
        const double e = m.hair * (1.0 - x) + 37.0 * c.tempgas * x;
        const double t = bisect([&](double tt) { return mix.enthalpy(tt) - e; }, -273.0, 200.0);
        EXPECT_NEAR(s.tmp, t, 2e-3);
        const double lf = mix.liquid(t);
        EXPECT_NEAR(s.liquid, lf, 1e-5);
        EXPECT_EQ(s.fog, s.liquid >= 1.0e-6f ? 1 : 0);
        fog_seen = fog_seen || s.fog == 1;
        // Density ratio: molar masses and temperatures, the liquid occupying no volume.
        const double xda = (1.0 - x) * (1.0 - m.xwa);
        const double mm = xda * 28.848 + mix.water() * 18.016 + x * 44.0;
        const double ma = (1.0 - m.xwa) * 28.848 + m.xwa * 18.016;
        const double rhoma = (c.airtemp + 273.15) * mm / ((1.0 - lf) * (t + 273.15) * ma);
        EXPECT_NEAR(s.rhoma, rhoma, 2e-5 * rhoma);
        EXPECT_NEAR(s.vma, (1.0 - lf) * (t + 273.15) / 273.15, 1e-5);
        const double vw = mix.water() - lf;
        EXPECT_NEAR(s.conc, (1.0 - xda - vw) * 100.0, 2e-3);
    }
    // Pure pollutant: its release state; pure air: ambient state, no pollutant.
    EXPECT_NEAR(s.conc, 0.0f, 1e-4f);
    EXPECT_NEAR(s.tmp, c.airtemp, 1e-3);
    EXPECT_EQ(fog_seen, c.rh >= 0.7f && c.tempgas < -20.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdiabaticMixing,
                         ::testing::Values(MixCase{-60.0f, 20.0f, 0.9f},   // fog, stays above 0
                                           MixCase{-100.0f, 5.0f, 0.95f},  // fog with ice
                                           MixCase{-40.0f, 25.0f, 0.7f},   // fog
                                           MixCase{30.0f, 15.0f, 0.5f},    // warm gas, no fog
                                           MixCase{-10.0f, 20.0f, 0.0f})); // dry air

TEST(MultiSpecies, HeatFromTheGroundEvaporatesTheFog) {
    ThermoFailure fail;
    auto model = make_thermo(dry_gas(-60.0f, 20.0f, 0.9f), fail);
    ASSERT_FALSE(fail);
    ThermoState s;
    s.tmp = 0.0f;
    ASSERT_FALSE(model->evaluate(0.3f, 0.0f, s));
    EXPECT_EQ(s.fog, 1);
    const float cold = s.tmp;
    ASSERT_FALSE(model->evaluate(0.3f, 2000.0f, s));
    EXPECT_EQ(s.fog, 0);
    EXPECT_EQ(s.liquid, 0.0f);
    EXPECT_GT(s.tmp, cold);
    // All vapour: the added heat divided by the heat capacity of the mixture.
    ThermoState dry;
    dry.tmp = 0.0f;
    auto warm = make_thermo(dry_gas(-60.0f, 20.0f, 0.9f), fail);
    ASSERT_FALSE(warm->evaluate(0.3f, 1000.0f, dry));
    ASSERT_FALSE(warm->evaluate(0.3f, 2000.0f, s));
    EXPECT_NEAR(s.tmp - dry.tmp, 1000.0f / s.cpstar, 2e-3);
}

TEST(MultiSpecies, SpeciesListsAndTheirSum) {
    const SpeciesList alone = build_species(1.0f, 30.0f, {});
    ASSERT_EQ(alone.species.size(), 2u);
    EXPECT_FLOAT_EQ(alone.species[0].fraction, 0.9999f);  // water alone is limited
    EXPECT_EQ(alone.species[1].name, "IDEAL GAS   ");
    EXPECT_TRUE(alone.sum_ok);

    Species a;
    a.name = "AMMONIA     ";
    a.fraction = 0.6f;
    a.group = 2;
    std::vector<Species> user{a};
    SpeciesList l = build_species(0.4f, 0.0f, user);
    ASSERT_EQ(l.species.size(), 3u);
    EXPECT_EQ(l.species[2].name, "0.01% DRYAIR");
    EXPECT_FLOAT_EQ(l.species[1].fraction, 0.6f * 0.9999f);
    EXPECT_TRUE(l.sum_ok);
    user[0].fraction = 0.5f;  // 0.4 + 0.5: off by 0.1
    EXPECT_FALSE(build_species(0.4f, 0.0f, user).sum_ok);
}

// A compound that condenses (a Clausius-Clapeyron-like law through its critical point).
Species condensable(const char* name, float fraction, int group) {
    Species s;
    s.name = name;
    s.name.resize(12, ' ');
    s.fraction = fraction;
    s.group = group;
    s.prop = {40.0f, 80.0f, 25000.0f, 400.0f, 30000.0f, -7.0f, 0.0f, 0.0f, 0.0f};
    return s;
}

TEST(MultiSpecies, AerosolGroupsThatCannotBeHandledAreErrors) {
    MixtureInput in = dry_gas(-80.0f, 20.0f, 0.9f);
    in.mmgas = 50.0f;
    // Three compounds condensing together as one liquid: error 136.
    in.species = build_species(0.0f, 0.0f,
                               {condensable("A", 0.3f, 5), condensable("B", 0.3f, 5),
                                condensable("C", 0.4f, 5)})
                     .species;
    ThermoFailure fail;
    auto model = make_thermo(in, fail);
    EXPECT_EQ(fail.number, 136);
    EXPECT_EQ(fail.report.substr(0, 31), "   3-compound aerosol forms at ");

    // Compounds that never evaporate form a liquid at once; a second such group joins it.
    in.species = build_species(0.0f, 0.0f, {condensable("A", 0.5f, -1), condensable("B", 0.5f, 7)})
                     .species;
    in.tempgas = 20.0f;
    model = make_thermo(in, fail);
    ASSERT_FALSE(fail) << fail.report;
    ThermoState s;
    s.tmp = 20.0f;
    ASSERT_FALSE(model->evaluate(1.0f, 0.0f, s));
    EXPECT_GE(s.liquid, 0.4999f * 0.9999f);
    EXPECT_EQ(s.fog, 1);
}

TEST(MultiSpecies, TwoCompoundAerosolKeepsItsLiquidFractionInRange) {
    MixtureInput in = dry_gas(-10.0f, 20.0f, 0.5f);
    in.mmgas = 40.0f;
    in.species =
        build_species(0.2f, 0.0f, {condensable("SOLVENT", 0.8f, 1)}).species;  // with water
    ThermoFailure fail;
    auto model = make_thermo(in, fail);
    ASSERT_FALSE(fail) << fail.number << fail.report;
    ThermoState s;
    s.tmp = -10.0f;
    for (float x : {1.0f, 0.5f, 0.1f}) {
        ASSERT_FALSE(model->evaluate(x, 0.0f, s)) << x;
        EXPECT_GE(s.liquid, 0.0f);
        EXPECT_LE(s.liquid, 1.0f);
    }
    ASSERT_FALSE(model->evaluate(1.0f, 0.0f, s));
    EXPECT_EQ(s.fog, 1);  // at -10 degC the compound is far below its boiling point
}

}  // namespace
}  // namespace niv::korval

namespace niv::korval {
namespace {

TEST(MultiSpecies, FreezingPlateauEndsAtZeroDegrees) {
    // A wet gas (with liquid water) into frosty air: where the mixing line crosses 0 degC the
    // energy lies within the heat of fusion of the liquid water, at exactly 0 degC.
    MixtureInput in = dry_gas(5.0f, -10.0f, 0.5f);
    in.species = build_species(0.2f, in.cpgas, {}).species;
    ThermoFailure fail;
    auto model = make_thermo(in, fail);
    ASSERT_FALSE(fail);
    const Mixture& m = model->mixture();
    int plateau = 0;
    ThermoState s;
    s.tmp = 5.0f;
    for (int i = 100; i >= 1; --i) {
        const float x = static_cast<float>(i) / 100.0f;
        Mix mix{x, 37.0, m.xwa};
        mix.y1 = 0.2;
        const double e = m.hair * (1.0 - x) + m.in.hpol * x;
        ASSERT_FALSE(model->evaluate(x, 0.0f, s)) << x;
        if (e > mix.enthalpy(1e-9) || e < mix.enthalpy(-1e-9)) continue;
        ++plateau;
        EXPECT_NEAR(s.tmp, 0.0f, 1e-4f) << x;
        EXPECT_EQ(s.fog, 1);
    }
    EXPECT_GT(plateau, 0);
}

TEST(MultiSpecies, WaterPickedUpFromTheSurfaceJoinsThePollutant) {
    MixtureInput in = dry_gas(-20.0f, 15.0f, 0.5f);
    in.wpickup = 0.5f;  // moles of liquid water per mole of pollutant, at ground temperature
    ThermoFailure fail;
    auto model = make_thermo(in, fail);
    ASSERT_FALSE(fail);
    const Mixture& m = model->mixture();
    EXPECT_NEAR(m.in.hpol, ((10.0 * 75.7 - 44017.0) * 0.5 + 37.0 * -20.0) / 1.5, 1e-2);
    EXPECT_NEAR(m.in.wpickup, 0.5f, 1e-6f);  // water per mole of dry pollutant
    ThermoState s;
    s.tmp = -20.0f;
    ASSERT_FALSE(model->evaluate(1.0f, 0.0f, s));
    EXPECT_EQ(s.fog, 1);  // most of that water is still liquid (or ice) in the cold gas
}

}  // namespace
}  // namespace niv::korval
