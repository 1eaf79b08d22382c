// The UF6 box: set-up (UF6BOX_INIT), hydrolysis (UF6CHEM), phase and energy equilibrium
// (UF6THRM with the residuals UF6VEC) and the outputs to the cloud model.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>

#include "detail.hpp"
#include "niv/korval/hf_laws.hpp"
#include "niv/korval/newton_polish.hpp"
#include "niv/korval/nonlinear_solver.hpp"
#include "niv/layout.hpp"

namespace niv::korval::uf6 {

namespace {

constexpr double kPatm = 1.0;      // the box is at 1 atm
constexpr double kFloor = 1.0e-20; // amounts that enter logarithms or divisions
constexpr double kAllVapour = 0.9999;
constexpr double kCpAir = 29.12, kCpHf = 29.12, kCpWater = 33.69;
// Heat of the hydrolysis per mole of UF6 reacted, J: 2 x 25199 BTU/lbmol.
constexpr double kHeatOfReaction = 2.0 * 25199.0 * 1.055 / 0.454;

bool liquid_case(Case c) { return c == Case::LiquidCondensed || c == Case::LiquidVapour; }
bool fv_solved(Case c) { return c == Case::LiquidCondensed || c == Case::Condensed; }

}  // namespace

double Box::mass_kg() const {
    return (n_air * kMolarAir + n_w * kMolarWater + n_hf * kMolarHf + n_uf6 * mw_uf6 +
            n_uo2f2 * mw_uo2f2) /
           1000.0;
}

void update_mixture(Box& b) {
    b.n_tot = b.n_uf6 + b.n_uo2f2 + b.n_hf + b.n_w + b.n_air;
    b.n_cond = (1.0 - b.fv) * b.n_uf6 + b.n_uo2f2;
    b.n_gas = b.n_tot - b.n_cond;
    b.m_air = b.n_air * kMolarAir / 1000.0;
    b.m_water = b.n_w * kMolarWater / 1000.0;
    b.m_hf = b.n_hf * kMolarHf / 1000.0;
    b.m_uf6 = b.n_uf6 * b.mw_uf6 / 1000.0;
    b.m_uo2f2 = b.n_uo2f2 * b.mw_uo2f2 / 1000.0;
    const double m = b.m_air + b.m_water + b.m_hf + b.m_uf6 + b.m_uo2f2;
    if (m > 0.0) {
        b.y_air = b.m_air / m;
        b.y_water = b.m_water / m;
        b.y_hf = b.m_hf / m;
        b.y_uf6 = b.m_uf6 / m;
        b.y_uo2f2 = b.m_uo2f2 / m;
    }
    b.mw_mix = b.n_tot > 0.0 ? m * 1000.0 / b.n_tot : 0.0;
    // Gas density: the condensed UF6 and the UO2F2 take no volume.
    b.rho_gas = b.mw_mix / (kGasConstant * b.t * std::max(b.n_gas, kFloor) / (kPressure * b.n_tot));
}

// ---------------------------------------------------------------------------------------------

Case choose_case(const Box& b) {
    const double lf = b.n_tot > 0.0 ? b.n_liq / b.n_tot : 0.0;
    const bool liquid = lf > 0.01;
    // While the box is set up from an FRC file, FV stays as the file gives it: only the HF
    // association is solved there.
    const bool vapour = b.fv >= kAllVapour || b.initialising;
    if (liquid) return vapour ? Case::LiquidVapour : Case::LiquidCondensed;
    return vapour ? Case::Vapour : Case::Condensed;
}

int case_size(Case c) {
    switch (c) {
    case Case::LiquidCondensed: return 4;
    case Case::LiquidVapour:
    case Case::Condensed: return 3;
    case Case::Vapour: return 2;
    }
    return 0;
}

namespace {

// The temperature laws of the HF association (four equilibrium constants, one exponential
// each) and of UF6 (enthalpies, saturation pressure), and the powers of the monomer pressure,
// kept with the argument they were computed for. The solver's difference Jacobian, line search
// and polish evaluate many points that share the temperature or the monomer pressure of one of
// the last few points (a difference column moves one unknown and the next column moves it
// back); those take the values from here instead of computing them again (the same calls on
// the same arguments, so the same values). The last four temperatures and the last four
// monomer pressures are kept, matched by their bits.
struct LawCache {
    static constexpr int kKept = 4;

    // The laws at one temperature: the four association constants, and the UF6 enthalpies of
    // the solid and the vapour (for the molar mass mw of the box) and the saturation pressure
    // over the condensed UF6.
    struct TempLaws {
        std::uint64_t tk = 0, tc = 0;  // bits of the temperature in K and in degC
        double k2 = 0.0, k6 = 0.0, k8 = 0.0, kc = 0.0;
        double h_solid = 0.0, h_vapour = 0.0, saturation = 0.0;
    };
    // The powers of one monomer pressure.
    struct Powers {
        std::uint64_t p1 = 0;  // bits of the monomer pressure
        double pow6 = 0.0, pow8 = 0.0;
    };

    // t in K, t_c the same temperature in degC as the residuals have it (both are compared:
    // two t_c can give the same t). mw is the box's, the same for the whole solve.
    const TempLaws& at_tk(double t, double t_c, double mw) {
        const auto bt = std::bit_cast<std::uint64_t>(t);
        const auto bc = std::bit_cast<std::uint64_t>(t_c);
        for (int i = 0; i < tn_; ++i) {
            const TempLaws& e = temps_[i];
            if (e.tk == bt && e.tc == bc) return e;
        }
        TempLaws& e = temps_[tnext_];
        tnext_ = (tnext_ + 1) % kKept;
        if (tn_ < kKept) ++tn_;
        e.tk = bt;
        e.tc = bc;
        e.k2 = hf_k(kHfDh2, kHfS2, t);
        e.k6 = hf_k(kHfDh6, kHfS6, t);
        e.k8 = hf_k(kHfDh8, kHfS8, t);
        e.kc = hf_k(kHfDhc, kHfSc, t);
        e.h_solid = uf6::h_solid(t, mw);
        e.h_vapour = uf6::h_vapour(t, mw);
        e.saturation = uf6_saturation(t_c);
        return e;
    }
    const Powers& at_p1(double p) {
        const auto bp = std::bit_cast<std::uint64_t>(p);
        for (int i = 0; i < pn_; ++i)
            if (powers_[i].p1 == bp) return powers_[i];
        Powers& e = powers_[pnext_];
        pnext_ = (pnext_ + 1) % kKept;
        if (pn_ < kKept) ++pn_;
        e.p1 = bp;
        e.pow6 = std::pow(p, 6);
        e.pow8 = std::pow(p, 8);
        return e;
    }

private:
    TempLaws temps_[kKept];
    Powers powers_[kKept];
    int tn_ = 0, tnext_ = 0;  // entries in use, the next to replace
    int pn_ = 0, pnext_ = 0;
};

bool uf6vec_with(const Box& b, Case c, std::span<const double> x, std::span<double> f, Box* state,
                 bool* clipped, LawCache& laws);

}  // namespace

bool uf6vec(const Box& b, Case c, std::span<const double> x, std::span<double> f, Box* state,
            bool* clipped) {
    LawCache laws;
    return uf6vec_with(b, c, x, f, state, clipped, laws);
}

namespace {

bool uf6vec_with(const Box& b, Case c, std::span<const double> x, std::span<double> f, Box* state,
                 bool* clipped, LawCache& laws) {
    const double p = kPatm;
    const double p1 = std::clamp(x[0], 0.0, 1.0);
    double t = x[1];
    // Temperature guard: a trial temperature outside the range of the property fits.
    if (!(t < 200.0 && t > -273.15)) {
        t = 200.0;
        if (clipped != nullptr) *clipped = true;
    }
    std::size_t k = 2;
    double xl = 1.0;
    double fv = b.fv;
    if (liquid_case(c)) xl = std::clamp(x[k++], kFloor, 1.0);
    if (fv_solved(c)) fv = std::clamp(x[k++], kFloor, 1.0);
    const double tk = t + 273.15;

    const double ntot = b.n_tot;
    const double ncond = (1.0 - fv) * b.n_uf6 + b.n_uo2f2;
    const double ngas = std::max(ntot - ncond, kFloor);
    const double nhf = std::max(b.n_hf, 0.0);
    const double nw = std::max(b.n_w, 0.0);

    // HF association in the vapour, and the complex HF.H2O per free water.
    const LawCache::TempLaws& at_t = laws.at_tk(tk, t, b.mw_uf6);
    const LawCache::Powers& at_p = laws.at_p1(p1);
    const double z1 = p1 / p;
    const double z2 = at_t.k2 * p1 * p1 / p;
    const double z6 = at_t.k6 * at_p.pow6 / p;
    const double z8 = at_t.k8 * at_p.pow8 / p;
    const double cc = at_t.kc * p1 / p;
    // The aqueous solution: partial pressures over it, limited to the amounts present. Over a
    // solution the water vapour follows the solution's water pressure; without one all the box
    // water is in the vapour.
    double php = 0.0;
    double zw = (nw / ngas) / (1.0 + cc);
    if (liquid_case(c)) {
        php = std::min(hf_liquid_php(xl, tk), nhf * p / ngas);
        const double pw = std::min(hf_liquid_pw(xl, tk), nw * p / ngas);
        zw = std::clamp((pw / p) / (1.0 + cc), 0.0, 1.0);
    }
    const double zc = cc * zw;
    const double za = b.n_air / ngas;
    const double hcount = z1 + 2.0 * z2 + 6.0 * z6 + 8.0 * z8;
    const double liq = (nhf + nw) - (2.0 * zc + zw + hcount) * ngas;

    // UF6 vapour: saturated over the condensed UF6, or all of it in the gas.
    const double zuf6 = fv <= kAllVapour ? at_t.saturation : b.n_uf6 / ngas;

    // Box enthalpy at t, relative to vapour at 25 degC.
    const double ha = hf_association_enthalpy(z1, z2, z6, z8, zc);
    const double cpl = hf_liquid_cp(t, xl);
    const double dt = t - 25.0;
    const double h = (dt * kCpHf + ha) * (nhf - xl * liq) -
                     xl * liq * (30258.0 + 18831.0 * (1.0 - xl * xl)) +
                     (nw - (1.0 - xl) * liq) * kCpWater * dt - (1.0 - xl) * liq * 44017.0 +
                     cpl * liq * dt + b.n_air * kCpAir * dt +
                     b.n_uf6 * ((1.0 - fv) * at_t.h_solid + fv * at_t.h_vapour) +
                     b.n_uo2f2 * kCpUo2f2 * dt;
    const double unbalanced = h - b.h_total - b.q_react - b.q_added - b.h_entrained;
    const double mass = b.mass_kg();
    double energy = liquid_case(c) ? unbalanced / 1.0e7 : unbalanced / (mass * 100.0);
    if (b.initialising) energy = (tk - b.t_release) / 100.0;

    const double sum = z1 + z2 + z6 + z8 + zc + za + zw + zuf6;
    const double hf_balance = ((hcount + zc) * ngas - nhf) / (mass / 10.0);
    switch (c) {
    case Case::LiquidCondensed:
        f[0] = 1.0 - sum;
        f[1] = (ngas + liq + ncond - ntot) / 1000.0;
        f[2] = z1 + z2 + z6 + z8 + zc - php / p;
        f[3] = energy;
        break;
    case Case::LiquidVapour:
        f[0] = 1.0 - sum;
        f[1] = z1 + z2 + z6 + z8 + zc - php / p;
        f[2] = energy;
        break;
    case Case::Condensed:
        f[0] = (sum - 1.0) / 10.0;
        f[1] = hf_balance;
        f[2] = energy;
        break;
    case Case::Vapour:
        f[0] = hf_balance;
        f[1] = energy;
        break;
    }
    if (state != nullptr) {
        Box& s = *state;
        s = b;
        s.p1 = p1;
        s.t = tk;
        s.xl = xl;
        s.fv = fv;
        s.n_gas = ngas;
        s.n_cond = ncond;
        s.n_m = z1 * ngas;
        s.n_d = z2 * ngas;
        s.n_h = z6 * ngas;
        s.n_o = z8 * ngas;
        s.n_c = zc * ngas;
        s.n_wv = zw * ngas;
        s.n_liq = liq;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(case_size(c)); ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

}  // namespace

namespace {

// One solve of a case from the box's current values; polished by at most 20 Newton steps with a
// difference Jacobian, each kept while it lowers the largest residual. Returns the solver's
// termination (a root or a small step accepted) and the solved box in out. The solve is made
// by `kept` when given (its workspace reused), otherwise by a solver of its own.
Termination solve_case(const Box& b, Case c, Box& out, bool& clipped, NonlinearSolver* kept) {
    const int n = case_size(c);
    double x[4] = {b.p1, b.t - 273.15, 0.0, 0.0};
    int k = 2;
    if (liquid_case(c)) x[k++] = b.xl;
    if (fv_solved(c)) x[k++] = b.fv;
    const auto un = static_cast<std::size_t>(n);
    const double eps = std::numeric_limits<double>::epsilon();
    SolverOptions opt;
    opt.method = SolverMethod::Newton;
    opt.strategy = SolverStrategy::LineSearch;
    opt.typical_x.assign(un, 1.0);
    opt.typical_x[0] = 0.01;  // monomer pressure, atm
    opt.typical_x[1] = 10.0;  // temperature, degC
    opt.typical_f.assign(un, 1.0);
    opt.digits = -1;
    opt.ftol = std::pow(eps, 0.3333);
    opt.xtol = std::pow(eps, 0.6666);
    opt.gtol = opt.xtol;
    opt.max_step = 1000.0;
    opt.max_iter = 1000;
    LawCache laws;  // one per solve: its points share temperatures and monomer pressures
    const auto fcn = [&](std::span<const double> xx, std::span<double> ff) {
        return uf6vec_with(b, c, xx, ff, nullptr, &clipped, laws);
    };
    NonlinearSolver own;
    NonlinearSolver& solver = kept != nullptr ? *kept : own;
    solver.options() = std::move(opt);
    const SolverResult r = solver.solve(ResidualFn(fcn), std::span<double>(x, un));
    if (!converged(r.termination)) return r.termination;

    double f[4];
    if (!uf6vec_with(b, c, std::span<const double>(x, un), std::span<double>(f, un), &out, &clipped,
                     laws))
        return kNoDecrease;
    // The polish's own evaluations leave the clipping flag alone.
    const auto plain = [&](std::span<const double> xx, std::span<double> ff) {
        return uf6vec_with(b, c, xx, ff, nullptr, nullptr, laws);
    };
    PolishOptions polish;
    polish.difference_floor.assign(un, 1.0);
    polish.difference_floor[0] = 0.01;  // monomer pressure, atm
    const PolishResult p =
        newton_polish(plain, std::span<double>(x, un), std::span<double>(f, un), polish);
    if (p.kept > 0) {
        double fk[4];
        uf6vec_with(b, c, std::span<const double>(x, un), std::span<double>(fk, un), &out, nullptr,
                    laws);
    }
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(x[j])) return kNoDecrease;
    return r.termination;
}

}  // namespace

Stop uf6thrm(Box& b, std::vector<std::string>& warnings, int* termc_out, NonlinearSolver* solver) {
    update_mixture(b);
    const double lf = b.n_tot > 0.0 ? b.n_liq / b.n_tot : 0.0;
    if (!std::isfinite(lf) || !std::isfinite(b.fv)) {
        Stop s;
        s.lines = {"Error in UF6THRM: Undefined case catetory.",
                   options::console_line(format("(A 1P E14.6)", "MUF6/MTOT = ", b.y_uf6)),
                   options::console_line(format("(A 1P E14.6)", "YUF6      = ", b.n_tot > 0 ? b.n_uf6 / b.n_tot : 0.0)),
                   options::console_line(format("(A 1P E14.6)", "FV        = ", b.fv)),
                   options::console_line(format("(A 1P E14.6)", "L         = ", b.n_liq)), "Abort execution."};
        return s;
    }
    Case c = choose_case(b);
    bool clipped = false;
    Box solved;
    Termination termc = solve_case(b, c, solved, clipped, solver);
    bool ok = converged(termc);
    // All the condensed UF6 evaporated: no solution with FV <= 1, or one that is all vapour.
    if (fv_solved(c) && (!ok || solved.fv >= kAllVapour)) {
        Box vapour = b;
        vapour.fv = 1.0;
        update_mixture(vapour);
        c = c == Case::LiquidCondensed ? Case::LiquidVapour : Case::Vapour;
        termc = solve_case(vapour, c, solved, clipped, solver);
        ok = converged(termc);
    }
    if (termc_out != nullptr) *termc_out = code_of(termc);
    if (clipped) {
        warnings.push_back("Warning in UF6VEC: the mixture temperature is too");
        warnings.push_back(options::console_line(format("(A F5.1 A)", "high and is clipped at ", 200.0, " C")));
        warnings.push_back("Check the reasonableness of the case, and increase");
        warnings.push_back("the value of TMAX specified in UF6VEC and re-compile");
        warnings.push_back("the code if necessary.");
    }
    if (!ok) {
        Stop s;
        s.lines = {options::console_line(format("(A I4)", "Error in UF6THRM: nonlinear solver failed, TERMC =", code_of(termc))),
                   "Abort execution."};
        return s;
    }
    b = solved;
    if (b.n_liq < 0.0) b.n_liq = 0.0;
    // The step's heat is now part of the carried enthalpy.
    b.h_total += b.q_react + b.q_added + b.h_entrained;
    b.q_react = b.q_added = b.h_entrained = 0.0;
    update_mixture(b);
    return {};
}

// ---------------------------------------------------------------------------------------------

Stop box_init(Box& b, int icase, double mw_uf6, double release_kg, double t_release,
              const Fractions* frc, std::vector<std::string>& warnings) {
    b = Box{};
    b.mw_uf6 = mw_uf6;
    b.mw_uo2f2 = mw_uf6 - 44.0;
    const double grams = release_kg * 1000.0;
    if (icase == 0) {
        // Pure liquid UF6 flashes adiabatically to the sublimation point; the condensed part is
        // solid. The fraction is kept in [0, 1] and the enthalpy follows the kept fraction.
        b.n_uf6 = grams / mw_uf6;
        const double hs = h_solid(kSublimation, mw_uf6);
        const double hv = h_vapour(kSublimation, mw_uf6);
        b.fv = std::clamp((h_liquid(t_release, mw_uf6) - hs) / (hv - hs), 0.0, 1.0);
        b.t = kSublimation;
        b.h_total = ((1.0 - b.fv) * hs + b.fv * hv) * b.n_uf6;
        update_mixture(b);
        return {};
    }
    if (frc == nullptr) return Failure::console({"Error opening FRC file", "Abort execution."});
    const Fractions& x = *frc;
    const double sum = x.air + x.hf + x.uf6_total + x.uo2f2 + x.water;
    if (!(std::fabs(sum - 1.0) <= 1.0e-6)) {
        Stop s;
        s.lines.push_back("Error in UF6BOX_INIT: Mass fractions do not add up to one.");
        for (std::string& l : fraction_lines(x)) s.lines.push_back(std::move(l));
        s.lines.push_back("Abort execution.");
        return s;
    }
    b.n_hf = grams * x.hf / kMolarHf;
    b.n_w = grams * x.water / kMolarWater;
    b.n_air = grams * x.air / kMolarAir;
    b.n_uf6 = grams * x.uf6_total / mw_uf6;
    b.n_uo2f2 = grams * x.uo2f2 / b.mw_uo2f2;
    b.fv = x.uf6_total > 0.0 ? x.uf6_gas / x.uf6_total : 1.0;
    b.t = t_release;
    b.p1 = b.n_hf > 0.0 ? 0.01 : 0.0;
    // The HF association at the release temperature.
    b.initialising = true;
    b.t_release = t_release;
    if (Stop s = uf6thrm(b, warnings)) return s;
    b.initialising = false;
    const double dt = b.t - kTref;
    b.h_total = (kCpHf * b.n_hf + kCpWater * b.n_w + kCpAir * b.n_air + kCpUo2f2 * b.n_uo2f2) * dt +
                b.n_hf * hf_association_enthalpy(b.n_m, b.n_d, b.n_h, b.n_o, b.n_c) +
                ((1.0 - b.fv) * h_solid(b.t, mw_uf6) + b.fv * h_vapour(b.t, mw_uf6)) * b.n_uf6;
    update_mixture(b);
    return {};
}

// ---------------------------------------------------------------------------------------------

namespace {

struct Amounts {
    double uf6g = 0, w = 0, hf = 0, uo2f2 = 0;
};

// Rate of the hydrolysis (mol/s), limited by the mixing of the entrained water into the cloud.
double mixing_rate(double we, double h, const Amounts& a) {
    const double den = 2.0 * a.uf6g + a.w;
    if (!(den > 0.0) || !(h > 0.0)) return 0.0;
    return 3.6 * we / (h / 2.0) * a.w * a.uf6g / den;
}

// One pass of the hydrolysis over n sub-steps from the start amounts of the step: each
// sub-step brings 1/n of the water, then lets 1/n of the step's reaction at the current rate
// happen, at most what UF6 and water allow. The mean rate of the pass is sum / n.
struct Pass {
    Amounts a;
    double sum = 0.0;
    double water = 0.0;  // water_in / n
    double n = 1.0;
    int left = 0;        // sub-steps still to run
    int number = 0;      // 1 for the first pass of 10 sub-steps, doubling with each
};

// What every sub-step of the step shares: the mixing factor 3.6 we / (h / 2) (used only
// where the cloud has a height) and the step length.
struct SubStep {
    double factor;
    bool mixes;
    double dt;

    void operator()(Pass& q) const {
        Amounts& a = q.a;
        a.w += q.water;
        const double den = 2.0 * a.uf6g + a.w;
        double rate = mixes && den > 0.0 ? factor * a.w * a.uf6g / den : 0.0;
        double react = rate * dt / q.n;
        const double limit = std::min(a.uf6g, a.w / 2.0);
        if (react > limit) {
            rate = react > 0.0 ? rate * limit / react : 0.0;
            react = limit;
        }
        a.uf6g -= react;
        a.w -= 2.0 * react;
        a.hf = std::max(a.hf + 4.0 * react, 0.0);
        a.uo2f2 = std::max(a.uo2f2 + react, 0.0);
        q.sum += rate;
    }
};

// Runs m sub-steps of K passes side by side. A sub-step waits for the two divisions of the one
// before it, so a pass alone leaves the processor idle most of the time; the passes are
// independent of one another, and running several in one loop overlaps their waits. Each
// pass does exactly the operations it does alone.
template <int K>
void run_side_by_side(Pass* passes, int m, const SubStep& step) {
    Pass q[K];
    for (int j = 0; j < K; ++j) q[j] = passes[j];
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < K; ++j) step(q[j]);
    }
    for (int j = 0; j < K; ++j) {
        q[j].left -= m;
        passes[j] = q[j];
    }
}

void run_side_by_side(Pass* passes, int count, int m, const SubStep& step) {
    if (count == 2) {
        run_side_by_side<2>(passes, m, step);
    } else {
        run_side_by_side<1>(passes, m, step);
    }
}

}  // namespace

Stop uf6chem(Box& b, const ChemStep& s, double* r3_out, int* passes_io) {
    update_mixture(b);
    // The entrained moist air of the step: dry air and water in the ambient proportion.
    const double air_mass = s.air_rate * s.dt;  // g
    const double mmoist = (1.0 - s.xwa) * kMolarAir + s.xwa * kMolarWater;
    const double n_in = air_mass / mmoist;
    const double water_in = n_in * s.xwa;
    b.n_air += n_in * (1.0 - s.xwa);
    b.air_in = air_mass;
    b.h_entrained = moist_air_enthalpy(s.t_air, s.rh) * air_mass / 1000.0;
    b.q_react = 0.0;
    if (r3_out != nullptr) *r3_out = 0.0;

    const double uf6_cond = (1.0 - b.fv) * b.n_uf6;
    const Amounts start{b.fv * b.n_uf6, b.n_w, b.n_hf, b.n_uo2f2};
    if (!(start.uf6g > 0.0)) {
        b.n_w += water_in;  // nothing reacts
        update_mixture(b);
        return {};
    }
    // Entrainment velocity: the volume of air entrained per unit time over the cloud surface.
    const double area = 2.0 * M_PI * s.l * s.h + M_PI * s.l * s.l;
    const double we = area > 0.0 ? (s.air_rate / 1000.0) / s.rho_air / area : 0.0;
    const SubStep step{3.6 * we / (s.h / 2.0), s.h > 0.0, s.dt};
    const auto begin_pass = [&](Pass& q, int number, int n) {
        q.a = start;
        q.sum = 0.0;
        q.n = n;
        q.water = water_in / n;
        q.left = n;
        q.number = number;
    };

    const double first = mixing_rate(we, s.h, start);
    Amounts end;
    double r3 = 0.0;
    if (first < 1.0e-13) {
        Pass one;
        begin_pass(one, 1, 1);
        run_side_by_side(&one, 1, 1, step);
        end = one.a;
        r3 = one.sum / one.n;
    } else {
        // Passes of 10, 20, 40, ... sub-steps until two in a row agree, at most ten, compared in
        // their order. Two are run at a time: one lane runs the pass the step is expected to
        // end with (the second when nothing is expected), the other the passes before it in
        // turn, which together are shorter; a lane that ends a pass takes the next pass not yet
        // begun. (A third lane gained nothing more here: the divisions of three passes keep the
        // divider busy.) Each pass does exactly the operations it does alone.
        constexpr int kMaxPasses = 10;
        const int expected = std::clamp(passes_io != nullptr ? *passes_io : 0, 2, kMaxPasses);
        struct Done {
            Amounts a;
            double r3 = 0.0;
            bool ready = false;
        };
        Done done[kMaxPasses + 1];
        bool begun[kMaxPasses + 1] = {};
        const auto begin_number = [&](Pass& q, int number) {
            begin_pass(q, number, 10 << (number - 1));
            begun[number] = true;
        };
        Pass lanes[2];
        int count = 0;
        begin_number(lanes[count++], 1);
        begin_number(lanes[count++], expected);
        int check = 1;  // the next pass to compare
        double prev = 0.0;
        bool agreed = false;
        while (!agreed && check <= kMaxPasses && count > 0) {
            int m = lanes[0].left;
            for (int j = 1; j < count; ++j) m = std::min(m, lanes[j].left);
            run_side_by_side(lanes, count, m, step);
            for (int j = 0; j < count;) {
                Pass& q = lanes[j];
                if (q.left > 0) {
                    ++j;
                    continue;
                }
                done[q.number] = {q.a, q.sum / q.n, true};
                int next = 1;
                while (next <= kMaxPasses && begun[next]) ++next;
                if (next <= kMaxPasses) {
                    begin_number(q, next);
                    ++j;
                } else {
                    lanes[j] = lanes[count - 1];
                    --count;
                }
            }
            for (; check <= kMaxPasses && done[check].ready; ++check) {
                r3 = done[check].r3;
                if (check > 1 && std::fabs(r3 - prev) <= 0.001 * (r3 + prev) / 2.0) {
                    agreed = true;
                    end = done[check].a;
                    if (passes_io != nullptr) *passes_io = check;
                    break;
                }
                prev = r3;
            }
        }
        if (!agreed) {
            Stop st;
            st.lines = {"Error in UF6CHEM: MAXIT exceeded",
                        options::console_line(format("(A I2 A 1P E13.5)", "After ", 10, " iterations, R3 = ", r3)),
                        "You can either relax MAXIT or change the definition",
                        "of when R3 becomes sufficiently small.",
                        "(Both options require re-compiling the code.)", "Abort execution."};
            return st;
        }
    }
    const double reacted = start.uf6g - end.uf6g;
    b.n_w = end.w;
    b.n_hf = end.hf;
    b.n_uo2f2 = end.uo2f2;
    b.n_uf6 = uf6_cond + end.uf6g;  // the condensed UF6 stays as it is
    b.fv = b.n_uf6 > kFloor ? end.uf6g / b.n_uf6 : 1.0;
    b.q_react = reacted * kHeatOfReaction;
    if (r3_out != nullptr) *r3_out = r3;
    update_mixture(b);
    return {};
}

Outputs outputs(const Box& b, double rho_air, double cpgas) {
    Outputs o;
    const double ngas = std::max(b.n_gas, kFloor);
    o.rhoma = b.mw_mix / (kGasConstant * b.t * ngas / (kPressure * b.n_tot)) / rho_air;
    o.vma = (b.n_gas / b.n_tot) * b.t / 273.15;
    o.conc = (b.n_uf6 + b.n_uo2f2) * 100.0 / b.n_tot;
    o.liquid = b.n_liq / b.n_tot;
    o.fog = o.liquid > 1.0e-5 ? 1 : 0;
    o.cpstar = ((b.n_air + b.n_hf) * kCpAir + b.n_w * kCpWater + b.n_uo2f2 * kCpUo2f2 +
                b.n_uf6 * cpgas) /
               b.n_tot;
    return o;
}

}  // namespace niv::korval::uf6
