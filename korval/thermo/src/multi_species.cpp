// The multi-species model: a pollutant of several compounds with water, mixed with moist air.
// Compounds condense in groups; each group forms one liquid (an ideal solution). At most one
// 2-compound aerosol, or any number of 1-compound aerosols, can be handled.
#include <algorithm>
#include <cmath>

#include "multi_species.hpp"
#include "niv/layout.hpp"

namespace niv::korval {

// Report lines for a species list whose fractions do not add up to 1 (see sum_ok in
// build_species).
const char* const kSpeciesSumLines[3] = {
    "Sum of pollutant fractions as supplied by user not 1.",
    "Please correct species mole fraction input data.",
    "Error in routine \"INITTH\".",
};

namespace {

// Properties of dry air and water used by every pass: heat capacities of air, liquid water, water
// vapour and ice, the latent heats of vaporisation and fusion, and the molar masses.
constexpr float kCpAir = 29.12f;
constexpr float kCpWaterLiq = 75.7f;
constexpr float kCpWaterVap = 33.69f;
constexpr float kCpIce = 37.9f;
constexpr float kLatentWater = 44017.0f;
constexpr float kFusionWater = 6010.0f;
constexpr float kMolarAir = 28.848f;
constexpr float kMolarWater = 18.016f;

// Water always gets group 1, so it shares a liquid with any user compound also placed in group 1.
Species water_species(float fraction) {
    Species w;
    w.name = "WATER       ";
    w.fraction = fraction;
    w.group = 1;
    w.prop[kCpVap] = kCpWaterVap;
    w.prop[kCpLiq] = kCpWaterLiq;
    w.prop[kLatent] = kLatentWater;
    return w;
}

}  // namespace

// Without user compounds the list is water plus a non-condensing gas; with them, every fraction is
// scaled by 0.9999 and a 1e-4 trace of dry air is added. A list summing to 1 still sums to 1:
// water 0.2 and one compound 0.8 become 0.19998 + 0.79992 + 0.0001.
SpeciesList build_species(float waterpol, float cpgas, const std::vector<Species>& user) {
    SpeciesList out;
    if (user.empty()) {
        // Water and one ideal gas that never condenses.
        const float w = std::min(waterpol, 0.9999f);
        out.waterpol = w;
        out.species.push_back(water_species(w));
        Species gas;
        gas.name = "IDEAL GAS   ";
        gas.fraction = 1.0f - w;
        gas.group = 0;
        gas.prop[kCpVap] = cpgas;
        out.species.push_back(gas);
    } else {
        // The user's compounds with water, and a trace of dry air that always stays vapour, so
        // that a vapour phase exists even when every compound condenses.
        out.waterpol = waterpol;
        out.species.push_back(water_species(waterpol));
        for (const Species& s : user) out.species.push_back(s);
        for (Species& s : out.species) s.fraction *= 0.9999f;
        Species air;
        air.name = "0.01% DRYAIR";
        air.fraction = 1.0e-4f;
        air.group = 0;
        air.prop[kCpVap] = kCpAir;
        out.species.push_back(air);
    }
    float sum = 0.0f;
    for (const Species& s : out.species) sum += s.fraction;
    // A sum more than 0.001 away from 1 only clears sum_ok; the list is still returned.
    out.sum_ok = std::fabs(sum - 1.0f) <= 0.001f;
    // Water was pushed first, so it starts at index 0; sort_by_group moves this index with it, and
    // the returned group lists are not kept here.
    out.water = 0;
    sort_by_group(out.species, out.water);
    return out;
}

// Group -1 becomes 100 and group 0 becomes 101, so both sort after ordinary groups. After a stable
// sort, groups are renumbered 1, 2, ... in order, and each group's member indices are returned.
// Example: groups (water 1, 3, 0, 1) sort to indices 0, 3, 1, 2, giving groups [[0,1],[2],[3]]
// with numbers 1, 1, 2, 3.
std::vector<std::vector<int>> sort_by_group(std::vector<Species>& sp, int& water) {
    for (Species& s : sp) {
        if (s.group == -1) {
            s.group = 100;
            s.prop[kPc] = -1.0f;
        } else if (s.group == 0) {
            s.group = 101;
            s.prop[kTc] = -1.0f;
        }
    }
    // Stable, so water stays ahead of compounds of its own group.
    std::vector<int> order(sp.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = static_cast<int>(j);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return sp[static_cast<std::size_t>(a)].group < sp[static_cast<std::size_t>(b)].group;
    });
    std::vector<Species> sorted;
    int new_water = water;
    for (int j : order) {
        // Tracks where the water entry lands in the sorted list.
        if (j == water) new_water = static_cast<int>(sorted.size());
        sorted.push_back(sp[static_cast<std::size_t>(j)]);
    }
    sp = std::move(sorted);
    water = new_water;
    std::vector<std::vector<int>> groups;
    int last = 0;
    for (std::size_t j = 0; j < sp.size(); ++j) {
        // The empty check makes the first species open a group, whatever its number.
        if (groups.empty() || sp[j].group != last) {
            last = sp[j].group;
            groups.emplace_back();
        }
        groups.back().push_back(static_cast<int>(j));
        sp[j].group = static_cast<int>(groups.size());
    }
    return groups;
}

// Adds wpickup moles of water per mole and renormalises, so fractions summing to 1 still do: water
// 0.2 and other 0.8 with wpickup 0.25 become 0.36 and 0.64.
void take_up_water(std::vector<Species>& species, int water, float wpickup) {
    for (std::size_t j = 0; j < species.size(); ++j) {
        Species& sp = species[j];
        if (static_cast<int>(j) == water)
            sp.fraction = (wpickup + sp.fraction) / (1.0f + wpickup);
        else
            sp.fraction = sp.fraction / (1.0f + wpickup);
    }
}

// The constructor needs the species sorted before the thrmno calls, because pass reads group
// ranges from first_.
MultiSpeciesModel::MultiSpeciesModel(const MixtureInput& in, ThermoFailure& fail)
    : m_(ambient_mixture(in)) {
    m_.species = in.species;
    water_ = in.water;
    if (m_.species.empty()) {
        SpeciesList list = build_species(in.waterpol, in.cpgas, {});
        m_.species = std::move(list.species);
        water_ = list.water;
    }
    m_.groups = sort_by_group(m_.species, water_);
    int at = 0;
    for (std::size_t g = 0; g < m_.groups.size(); ++g) {
        // first_[g] is where group g starts in the sorted list; first_[ng] ends the last group.
        // Group sizes 2, 1, 1 give 0, 2, 3, 4.
        first_[g] = at;
        at += static_cast<int>(m_.groups[g].size());
    }
    first_[m_.groups.size()] = at;
    ns_ = m_.species.size();
    ng_ = m_.groups.size();

    // The pollutant enthalpy from the release temperature (or the reverse), for pure pollutant.
    ThermoState s;
    s.tmp = in.tempgas;
    // Pure pollutant, no added heat: sets hpol from the release temperature when hpol is unknown,
    // else finds the temperature from hpol.
    fail = thrmno(1.0f, 0.0f, s);
    if (fail) return;
    if (m_.in.wpickup > 0.0f) {
        // Water taken up from the surface as liquid at ground temperature.
        const float wp = m_.in.wpickup;
        take_up_water(m_.species, water_, wp);
        // Mole-weighted mean of the pollutant enthalpy and that of liquid water at ground
        // temperature, counted as cp*T minus the latent heat.
        m_.in.hpol = (static_cast<double>((m_.in.tground * kCpWaterLiq - kLatentWater) * wp) +
                      m_.in.hpol) /
                     static_cast<double>(1.0f + wp);
        // Repeated because the species fractions and hpol have changed.
        fail = thrmno(1.0f, 0.0f, s);
        if (fail) return;
    }
    // From here on: moles of water per mole of dry pollutant.
    const float y1 = m_.species[static_cast<std::size_t>(water_)].fraction;
    // Example: a water fraction of 0.36 gives 0.36 / 0.64 = 0.5625.
    m_.in.wpickup = y1 / (1.0f - y1);
}

float MultiSpeciesModel::psat(int j, float t) const {
    return j == water_ ? psatw(t) : psats(t, m_.species[static_cast<std::size_t>(j)].prop);
}

bool MultiSpeciesModel::pass(float t, const float* z, float xda, float e, Pass& p,
                             ThermoFailure& fail) const {
    const auto& sp = m_.species;
    const std::size_t ns = ns_;
    const std::size_t ng = ng_;
    const float patm = m_.in.patm;

    // a. Distance of each group from saturation: negative when supersaturated. The pressures
    // are those of the last pass when it was at the same temperature.
    if (!(t == psat_t_)) {
        for (std::size_t j = 0; j < ns; ++j) psat_last_[j] = psat(static_cast<int>(j), t);
        psat_t_ = t;
    }
    const float* const psat_of = psat_last_;
    // These fixed arrays hold at most 16 groups; z, psat_last_ and the Pass arrays are indexed by
    // species.
    float dg[16];
    for (std::size_t g = 0; g < ng; ++g) {
        float sum = 0.0f;
        for (int j = first_[g]; j < first_[g + 1]; ++j) sum += z[j] / psat_of[j];
        // dg is 1 - patm * sum(z/psat). One compound with z = 0.05 gives 0.5 when psat/patm = 0.1,
        // and -1.5 (supersaturated) when it is 0.02.
        dg[g] = 1.0f - patm * sum;
    }
    // b. Groups in order of increasing distance (insertion sort keeps ties in order).
    int order[16];
    for (std::size_t g = 0; g < ng; ++g) {
        std::size_t i = g;
        while (i > 0 && dg[order[i - 1]] > dg[g]) {
            order[i] = order[i - 1];
            --i;
        }
        order[i] = static_cast<int>(g);
    }
    // c. Liquid fraction: groups condense in that order while the liquid already formed
    // exceeds their distance from saturation.
    float lf = 0.0f, s1 = 1.0f, s2 = 0.0f;
    bool two = false;
    std::size_t ncond = 0;
    for (std::size_t n = 0; n < ng; ++n) {
        const int g = order[n];
        // lf starts at 0, so the first group condenses only if it is supersaturated; each later
        // group condenses if its distance is below the liquid already formed.
        if (lf <= dg[g]) break;
        const int size = first_[g + 1] - first_[g];
        if (size >= 3) {
            fail.report = format("(I4 \"-compound aerosol forms at \" \"temperature \" 1P G11.4)",
                                 size, t);
            fail.number = 136;
            return false;
        }
        // A 2-compound group may only be the first to condense, and no single compound may follow
        // it.
        if ((size == 2 && n > 0) || (size == 1 && two)) {
            fail.report = format(
                "(\" 2-compound aerosol forms in addition \" \"to other aerosol at temperature\" 1P G11.4)",
                t);
            fail.number = 136;
            return false;
        }
        if (size == 2) {
            // Ideal binary solution in equilibrium with its vapour: a quadratic in LF.
            two = true;
            const int j = first_[g], k = first_[g] + 1;
            const float a = patm / psat_of[j] - 1.0f;
            const float b = patm / psat_of[k] - 1.0f;
            const float c1 = (a + 1.0f) * z[j] - 1.0f;
            const float c2 = (b + 1.0f) * z[k] - 1.0f;
            const float q = c2 * a + c1 * b;
            const float r = c1 + c2 + 1.0f;
            const float disc = q * q + 4.0f * a * b * r;
            if (disc < 0.0f) {
                fail.number = 137;
                return false;
            }
            // A negative discriminant is reported as error 137; otherwise the root is clamped to
            // [0, 1].
            lf = std::clamp(2.0f * r / (std::sqrt(disc) - q), 0.0f, 1.0f);
        } else {
            const int j = first_[g];
            s1 = s1 - z[j];
            s2 = s2 + psat_of[j] / patm;
            // Condensed compounds have vapour mole fraction psat/patm, so the vapour V = 1 - lf
            // satisfies V = s1 + V*s2. Example: z = 0.5 and psat/patm = 0.2 give V = 0.625 and lf
            // = 0.375.
            lf = std::max(0.0f, 1.0f - s1 / (1.0f - s2));
        }
        ++ncond;
    }
    // d. Phase split.
    for (std::size_t j = 0; j < ns; ++j) {
        p.v[j] = z[j];
        p.l[j] = 0.0f;
    }
    for (std::size_t n = 0; n < ncond; ++n) {
        for (int j = first_[order[n]]; j < first_[order[n] + 1]; ++j) {
            const float rj = psat_of[j] / patm;
            // Raoult's law. The binary case gives v = z / (1 + lf/((1 - lf) * rj)); a single
            // compound keeps its saturation fraction of the vapour.
            p.v[j] = two ? z[j] / ((lf / (1.0f - lf)) / rj + 1.0f) : (1.0f - lf) * rj;
            p.l[j] = std::max(0.0f, z[j] - p.v[j]);
        }
    }
    // e. Heat capacity and energy including the latent heat of the liquid.
    const float lw = p.l[water_], vw = p.v[water_];
    // Water is liquid above 0 degC and ice below; pass uses the same sign test for its latent
    // heat.
    float cp = xda * kCpAir;
    float ep = e;
    if (t >= 0.0f) {
        cp = cp + (lw * kCpWaterLiq + vw * kCpWaterVap);
    } else {
        cp = cp + (lw * kCpIce + vw * kCpWaterVap);
    }
    for (std::size_t j = 0; j < ns; ++j) {
        if (static_cast<int>(j) == water_) continue;
        cp = cp + (p.l[j] * sp[j].prop[kCpLiq] + p.v[j] * sp[j].prop[kCpVap]);
        ep = ep + p.l[j] * sp[j].prop[kLatent];
    }
    // With e fixed, the energy balance is t = eprime/cp, so the latent heat of the liquid raises
    // the temperature.
    if (t >= 0.0f)
        ep = ep + lw * kLatentWater;
    else
        ep = ep + lw * (kFusionWater + kLatentWater);
    p.lf = lf;
    p.cp = cp;
    p.eprime = ep;
    return true;
}

// Builds the mole fractions, then either sets hpol from the release temperature or iterates the
// temperature until it reproduces eprime/cp.
ThermoFailure MultiSpeciesModel::thrmno(float x, float hestar, ThermoState& s) {
    const auto& sp = m_.species;
    const std::size_t ns = ns_;
    const float xwa = m_.xwa;
    const float xda = (1.0f - x) * (1.0f - xwa);
    const float y1 = sp[static_cast<std::size_t>(water_)].fraction;
    // Example: x = 0.5, y1 = 0.36 and xwa = 0.01 give xw = 0.185 and xda = 0.495.
    const float xw = x * y1 + (1.0f - x) * xwa;
    float z[16];
    for (std::size_t j = 0; j < ns; ++j)
        z[j] = static_cast<int>(j) == water_ ? xw : x * sp[j].fraction;

    const bool tempgas_given = m_.in.tempgas > -273.15f;
    const bool first = m_.in.hpol <= kEnthalpyUnknown;
    float e = static_cast<float>(static_cast<double>(hestar + m_.hair * (1.0f - x)) +
                                 m_.in.hpol * static_cast<double>(x));
    // Without a release temperature the energy is the pollutant enthalpy alone, whatever x and
    // hestar are.
    if (!tempgas_given) e = static_cast<float>(m_.in.hpol);

    Pass p;
    float tlo = -273.0f, thi = 200.0f;
    float t = s.tmp;
    float tprev = 0.0f, dprev = 0.0f;
    ThermoFailure fail;
    if (first) {
        // The pollutant enthalpy from its release temperature: one pass at TEMPGAS, no heat.
        t = m_.in.tempgas;
        if (!pass(t, z, xda, 0.0f, p, fail)) return fail;
        cpstar_ = p.cp;
        // With e = 0, eprime is only the latent heat of the liquid, so hpol = cp*T - latent; the
        // later iterations return that T.
        m_.in.hpol = static_cast<double>(p.cp * m_.in.tempgas - p.eprime);
        s.tmp = m_.in.tempgas;
    } else {
        // d = eprime/cp - t shrinks the bracket [tlo, thi] around the root. The loop stops when
        // |d| <= 1e-4 or the bracket is 1e-5 wide.
        for (int k = 1;; ++k) {
            if (!pass(t, z, xda, e, p, fail)) return fail;
            cpstar_ = p.cp;
            float tn = p.eprime / p.cp;
            const float d = tn - t;
            if (d < 0.0f)
                thi = t;
            else
                tlo = t;
            if (std::fabs(d) <= 1.0e-4f || thi - tlo <= 1.0e-5f) break;
            if (k < 100) {
                // A secant step from the previous point, taken from the third pass on, unless the
                // residuals are nearly equal.
                if (k > 2 && std::fabs(d - dprev) > 1.0e-6f) tn = t - (t - tprev) * d / (d - dprev);
                tn = std::clamp(tn, tlo, thi);
                // A step longer than half the bracket is replaced by bisection.
                if (std::fabs(tn - t) / (thi - tlo) > 0.5f) tn = (tlo + thi) / 2.0f;
                tprev = t;
                dprev = d;
                t = tn;
                continue;
            }
            if (k == 100 && tlo <= 0.0f && 0.0f <= thi) {
                // On the freezing plateau: try once more just above 0 degC.
                tprev = t;
                dprev = d;
                t = 1.0e-8f;
                continue;
            }
            if (k == 101) {
                const float lw = p.l[water_];
                // The temperature that results if the liquid water is counted as ice, with its
                // heat of fusion released.
                const float tfrozen =
                    (kFusionWater * lw + p.eprime) / ((kCpIce - kCpWaterLiq) * lw + p.cp);
                // A frozen estimate at or above about 0 while t is at or below about 0 means the
                // mixture lies on the freezing plateau, so 0 degC is taken.
                if (tfrozen > -1.0e-4f && t <= 1.0e-4f) {
                    t = 0.0f;
                    break;
                }
            }
            fail.report = format("(\" No convergence for poll. mole fr. =\" 1P G11.4)", x);
            fail.number = tempgas_given ? 139 : 138;
            return fail;
        }
        // When the bracket has closed, its midpoint is used instead of the last trial.
        s.tmp = thi - tlo <= 1.0e-5f ? (tlo + thi) / 2.0f : t;
    }

    // Outputs. The liquid occupies no volume.
    const float tk = s.tmp + 273.15f;
    const float ta = m_.in.airtemp + 273.15f;
    const float lf = p.lf;
    // The density ratio to ambient air uses molar masses, the temperature ratio and the vapour
    // share 1 - lf.
    s.rhoma = ta * (xda * kMolarAir + xw * kMolarWater + (1.0f - xda - xw) * m_.in.mmgas) /
              ((1.0f - lf) * tk * ((1.0f - xwa) * kMolarAir + xwa * kMolarWater));
    s.vma = (1.0f - lf) * tk / 273.15f;
    // Counts everything except dry air and water vapour, liquid water included, as a percentage.
    s.conc = (1.0f - xda - p.v[water_]) * 100.0f;
    s.fog = lf >= 1.0e-6f ? 1 : 0;
    s.liquid = lf;
    s.cpstar = cpstar_;
    // Records the first computed temperature as the release temperature, so later calls take the
    // tempgas branch.
    if (!tempgas_given) m_.in.tempgas = s.tmp;
    return fail;
}

ThermoFailure MultiSpeciesModel::evaluate(float x, float hestar, ThermoState& s) {
    return thrmno(x, hestar, s);
}

}  // namespace niv::korval
