// The hydrogen-fluoride model. The vapour holds HF monomer, its associated forms (HF)2, (HF)6,
// (HF)8, the complex HF.H2O, water, air and an inert extra gas; a liquid phase, when present,
// is an aqueous HF solution whose partial pressures follow fitted laws. The state is found by
// solving the equilibrium (NAESOL) with the nonlinear equation solver: in the liquid mode for
// the monomer pressure, the temperature and the liquid HF fraction; in the vapour-only mode for
// the first two. All internals are 8-byte reals.
#include "hf.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

#include "niv/korval/newton_polish.hpp"
#include "niv/korval/nonlinear_solver.hpp"

namespace niv::korval {

namespace {

constexpr double kGas = 0.082057;     // l atm/mol/K
constexpr double kRgas = 8.3143;      // J/mol/K
constexpr double kMolarHf = 20.01;
constexpr double kMolarWater = 18.016;
constexpr double kMolarAir = 28.848;
constexpr double kCpAir = 29.12;
constexpr double kCpWaterVap = 33.69;
constexpr int kIterationBudget = 5000;  // solver iterations of one call of HFTHRM
// Association reactions: enthalpy (J/mol) and entropy (J/mol/K) of formation from monomer.
constexpr double kDh2 = kHfDh2, kS2 = kHfS2;
constexpr double kDh6 = kHfDh6, kS6 = kHfS6;
constexpr double kDh8 = kHfDh8, kS8 = kHfS8;
constexpr double kDhc = kHfDhc, kSc = kHfSc;

double limited_exp(double e) { return std::exp(std::clamp(e, -150.0, 150.0)); }

// The solver settings of every equilibrium solve (the iteration limit is set per solve).
SolverOptions equilibrium_options() {
    const double eps = std::numeric_limits<double>::epsilon();
    SolverOptions opt;
    opt.digits = -1;
    opt.ftol = std::cbrt(eps);
    opt.xtol = std::pow(eps, 2.0 / 3.0);
    opt.gtol = opt.xtol;
    return opt;
}

// The polish of every solution: difference steps no smaller than for 1.0e-3.
PolishOptions polish_options() {
    PolishOptions p;
    p.difference_floor = {1.0e-3};
    return p;
}

}  // namespace

double hf_k(double dh, double s, double tk) { return limited_exp((dh / tk - s) / kRgas); }

double hf_liquid_php(double x, double tk) {
    const double a = 16.9181 + x * (21.7958 + x * (-52.386 + x * (82.4252 + x * (-106.184 + 54.4291 * x))));
    const double b = -5902.78 + x * (-586.903 + x * (1340.82 + x * (6822.09 + x * (2113.93 - 6818.84 * x))));
    return limited_exp(a + b / tk) / 760.0;
}

double hf_liquid_pw(double x, double tk) {
    const double d = x - 0.4738;
    double a = 0.0, b = 0.0;
    if (d < 0.0) {
        const double eps = d * std::exp(100.0 * d);
        a = 21.36 + d * (4.263 + 7.907 * d) + 43.027 * eps;
        b = -5765.0 + d * (-3082.0 - 4819.0 * d) - 14588.0 * eps;
    } else {
        a = 21.36 + d * (47.29 + 4.269 * d);
        b = -5765.0 + d * (-17670.0 + 192.2 * d);
    }
    return std::fabs(1.0 - x) * limited_exp(a + b / tk) / 760.0;
}

double hf_liquid_cp(double t, double x) {
    return (0.001661 * t + 75.519) - (58.475 - 0.0636 * t) * x + (0.00783 * t + 35.686) * x * x;
}

namespace {

// Enthalpy released when the monomer associates, per HF unit in the vapour (J/mol, negative).
double association_enthalpy(const HfSolution& s) {
    return hf_association_enthalpy(s.z1, s.z2, s.z6, s.z8, s.zc);
}

// Heat needed to turn one mole of liquid of HF fraction xl back into vapour at t (J/mol).
double liquid_heat(double t, double xl, double ha) {
    return ((t - 25.0) * kCpAir + 30258.0 + 18831.0 * (1.0 - xl * xl) + ha) * xl +
           ((t - 25.0) * kCpWaterVap + 44017.0) * (1.0 - xl) - (t - 25.0) * hf_liquid_cp(t, xl);
}

}  // namespace

HfModel::HfModel(const MixtureInput& in, ThermoFailure& fail)
    : m_(ambient_mixture(in)), solver_(equilibrium_options()), polish_(polish_options()) {
    p_ = static_cast<double>(in.patm) / 760.0;
    const float xhf = in.xhf;
    // Water per mole of dry pollutant.
    m_.in.wpickup = in.waterpol < 1.0f ? in.waterpol / (1.0f - in.waterpol) : 0.0f;
    if (xhf < 1.0f) {
        m_.cp_extra = (in.cpgas - xhf * 29.12f) / (1.0f - xhf);
        m_.m_extra = (in.mmgas - xhf * 20.01f) / (1.0f - xhf);
    }
    solved_once_ = false;
    // The pollutant enthalpy from its release state, then the adiabatic mixing line.
    ThermoState s;
    s.tmp = in.tempgas;
    fail = hfthrm(1.0f, 0.0f, s, false);
    if (fail) return;
    fail = tabulate();
}

HfComposition HfModel::composition(float x, float hestar) const {
    HfComposition c;
    const double xx = std::min(x, 0.99f);
    const double w = m_.in.wpickup;
    const double xhf = m_.in.xhf;
    c.yhf = std::min(1.0, xx * xhf / (1.0 + w));
    c.yw = xx * w / (1.0 + w) + (1.0 - xx) * static_cast<double>(m_.xwa);
    c.yx = (1.0 - xhf) * xx / (1.0 + w);
    c.ya = std::max(0.0, 1.0 - c.yhf - c.yw - c.yx);
    c.hpol_known = m_.in.hpol > kEnthalpyUnknown;
    c.e = (1.0 - xx) * static_cast<double>(m_.hair) + xx * m_.in.hpol + static_cast<double>(hestar);
    c.tempgas = m_.in.tempgas;
    c.cpv = kCpAir * c.ya + kCpWaterVap * c.yw + m_.cp_extra * c.yx + kCpAir * c.yhf;
    return c;
}

bool HfModel::residuals(const HfComposition& c, bool liquid, const double* u, double* f,
                        HfSolution& s) const {
    return p_ == 1.0 ? residuals_at<true>(c, liquid, u, f, s) : residuals_at<false>(c, liquid, u, f, s);
}

template <bool unit_pressure>
bool HfModel::residuals_at(const HfComposition& c, bool liquid, const double* u, double* f,
                           HfSolution& s) const {
    // At 1 atm the constant lets the compiler drop the divisions by p (x / 1.0 is x exactly).
    const double p = unit_pressure ? 1.0 : p_;
    s.p1 = std::clamp(u[0], 1.0e-10, 1.0);
    s.t = std::clamp(u[1], -274.0, 200.0);
    s.xl = liquid ? std::min(u[2], 1.0) : 1.0;
    s.liquid = liquid;
    const double tk = s.t + 273.15;
    const double p1 = s.p1;
    const Association* k = laws_.association.find([tk](const Association& a) { return a.tk == tk; });
    if (!k) {
        Association& a = laws_.association.add();
        a.tk = tk;
        a.k2 = hf_k(kDh2, kS2, tk);
        a.k6 = hf_k(kDh6, kS6, tk);
        a.k8 = hf_k(kDh8, kS8, tk);
        a.kc = hf_k(kDhc, kSc, tk);
        k = &a;
    }
    const MonomerPowers* pw1 = laws_.powers.find([p1](const MonomerPowers& a) { return a.p1 == p1; });
    if (!pw1) {
        MonomerPowers& a = laws_.powers.add();
        a.p1 = p1;
        a.p1_6 = std::pow(p1, 6);
        a.p1_8 = std::pow(p1, 8);
        pw1 = &a;
    }
    s.z1 = p1 / p;
    s.z2 = k->k2 * p1 * p1 / p;
    s.z6 = k->k6 * pw1->p1_6 / p;
    s.z8 = k->k8 * pw1->p1_8 / p;
    const double cc = k->kc * p1 / p;  // complex per free water
    const double h = s.z1 + 2.0 * s.z2 + 6.0 * s.z6 + 8.0 * s.z8;
    const double cpv = c.cpv;
    const auto closure = [&] {
        return 1.0 - s.za - s.zx - s.zw - s.zc - s.z1 - s.z2 - s.z6 - s.z8;
    };
    if (liquid) {
        const double xl = s.xl;
        const SolutionPressures* sp = laws_.solution.find(
            [xl, tk](const SolutionPressures& a) { return a.xl == xl && a.tk == tk; });
        if (!sp) {
            SolutionPressures& a = laws_.solution.add();
            a.xl = xl;
            a.tk = tk;
            a.php = hf_liquid_php(xl, tk);
            a.pw = hf_liquid_pw(xl, tk);
            sp = &a;
        }
        const double php = std::min(sp->php, c.yhf * p);
        const double pw = std::min(sp->pw, c.yw * p);
        s.zw = std::clamp((pw / p) / (1.0 + cc), 0.0, 1.0);
        s.zc = cc * s.zw;
        if (c.hpol_known) {
            const double ha = association_enthalpy(s);
            const double r = cpv * (s.t - 25.0) + c.yhf * ha - c.e;
            s.l = r / liquid_heat(s.t, xl, ha);
            s.v = std::min(1.0, (c.ya + c.yx) / std::max(1.0e-10, (p - php - pw) / p + s.zc));
        } else {
            // Release state: vapour and liquid from the HF and water balances.
            const double num = c.yhf - (c.yhf + c.yw) * xl;
            if (num >= 0.0) {
                s.v = std::max(1.0e-9, num / ((s.zc + h) * (1.0 - xl) - (s.zc + s.zw) * xl));
                s.l = std::min(1.0, (c.yhf + c.yw) - (2.0 * s.zc + s.zw + h) * s.v);
            } else {
                s.v = 0.0;
                s.l = c.yhf + c.yw;
            }
        }
        s.za = std::min(1.0, c.ya / s.v);
        s.zx = std::min(1.0, c.yx / s.v);
        const double f3 = s.z1 + s.z2 + s.z6 + s.z8 + s.zc - php / p;
        if (c.hpol_known) {
            f[0] = (h + s.zc) * s.v + xl * s.l - c.yhf;
            f[1] = c.yw <= 0.0 ? 1.0 - xl : c.yw - (s.zw + s.zc) * s.v - (1.0 - xl) * s.l;
        } else {
            // The balances fix V and L, so the vapour fractions must close instead.
            f[0] = closure();
            f[1] = (s.t - c.tempgas) / 100.0;
        }
        f[2] = f3;
        if (u[2] > 1.0)
            for (int i = 0; i < 3; ++i) f[i] *= u[2];
    } else {
        if (c.yhf >= 0.5) {
            const double rw = c.yw / c.yhf;
            s.zw = h * rw / ((1.0 - rw) * cc + 1.0);
            s.zc = cc * s.zw;
            s.v = c.yhf / (s.zc + h);
        } else {
            s.v = (1.0 - c.yhf) / (1.0 - s.z1 - s.z2 - s.z6 - s.z8);
            s.zw = (c.yw / s.v) / (1.0 + cc);
            s.zc = cc * s.zw;
        }
        s.l = 0.0;
        s.za = std::min(1.0, c.ya / s.v);
        s.zx = std::min(1.0, c.yx / s.v);
        // One balance defines V; the residual is the other condition. With V from the HF
        // balance the vapour fractions must close; with V from the balance of the other
        // species the closure holds identically, so the HF balance is the residual.
        f[0] = c.yhf >= 0.5 ? closure() : c.yhf - (s.zc + h) * s.v;
        if (c.hpol_known) {
            const double r = cpv * (s.t - 25.0) + c.yhf * association_enthalpy(s) - c.e;
            f[1] = r / 1.0e6;
        } else {
            f[1] = (s.t - c.tempgas) / 100.0;
        }
    }
    const int n = liquid ? 3 : 2;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

bool HfModel::solve_mode(const HfComposition& c, bool liquid, const HfSolution& start,
                         int max_iter, HfSolution& out, int& termc, int& iterations) const {
    // The solver work of one call of HFTHRM is bounded (the most any analysis of the tests needs
    // is under 500 iterations): where no equilibrium is found within it, the starts, modes and
    // smaller steps tried in turn would otherwise multiply into minutes of futile iterations.
    if (iterations >= kIterationBudget) {
        termc = code_of(kIterationLimit);
        return false;
    }
    const int n = liquid ? 3 : 2;
    double x[3] = {start.p1, start.t, liquid ? start.xl : 1.0};
    solver_.options().max_iter = std::min(max_iter, kIterationBudget - iterations);
    // The residual function refers to its problem through one pointer, so that it fits in
    // the function object without a separate allocation. The last few points evaluated are
    // kept with their residuals and states: the solver's last accepted point and the polish's
    // last kept point are evaluated shortly before this function asks for their states.
    struct Evaluated {
        double u[3] = {};
        double f[3] = {};
        bool ok = false;
        bool used = false;
    };
    static constexpr std::size_t kRecent = 6;
    struct Problem {
        const HfModel* model;
        const HfComposition* c;
        bool liquid;
        std::array<Evaluated, kRecent> recent{};
        std::array<HfSolution, kRecent> states{};
        std::size_t next = 0;
        bool evaluate(const double* u, double* f) {
            const std::size_t k = next;
            next = k + 1 == kRecent ? 0 : k + 1;
            Evaluated& e = recent[k];
            e.ok = model->residuals(*c, liquid, u, f, states[k]);
            e.used = true;
            e.u[0] = u[0], e.u[1] = u[1], e.f[0] = f[0], e.f[1] = f[1];
            if (liquid) e.u[2] = u[2], e.f[2] = f[2];
            return e.ok;
        }
        // The residuals and state at u, from the recent points when u is one of them (the
        // same bits: a zero of the other sign is another point).
        bool state_at(const double* u, double* f, HfSolution& s) {
            const int n = liquid ? 3 : 2;
            for (std::size_t k = 0; k < kRecent; ++k) {
                const Evaluated& e = recent[k];
                bool same = e.used;
                for (int i = 0; i < n; ++i)
                    same = same && std::bit_cast<std::uint64_t>(e.u[i]) == std::bit_cast<std::uint64_t>(u[i]);
                if (!same) continue;
                for (int i = 0; i < n; ++i) f[i] = e.f[i];
                s = states[k];
                return e.ok;
            }
            return model->residuals(*c, liquid, u, f, s);
        }
    } problem{this, &c, liquid};
    const ResidualFn fcn = [pb = &problem](std::span<const double> xx, std::span<double> ff) {
        return pb->evaluate(xx.data(), ff.data());
    };
    const SolverResult r = solver_.solve(fcn, std::span<double>(x, static_cast<std::size_t>(n)));
    termc = code_of(r.termination);
    iterations += r.iterations;
    if (!converged(r.termination)) return false;

    // Polish to the root: Newton steps with a difference Jacobian, each kept while it lowers
    // the largest residual, so the result does not depend on the path of the iteration.
    const auto un = static_cast<std::size_t>(n);
    const std::span<double> xs(x, un);
    double f[3];
    const std::span<double> fs(f, un);
    if (!problem.state_at(x, f, out)) return false;
    const PolishResult p = newton_polish(fcn, xs, fs, polish_);
    if (p.kept > 0) {
        double fk[3];
        problem.state_at(x, fk, out);  // the state of the last kept point
    }
    // A point where the difference Jacobian cannot be formed is taken as it stands.
    if (p.end == PolishEnd::DifferenceFailed) return true;
    // A small step that is not at a root is a failure, not a solution.
    if (largest_residual(fs) > 1.0e-7) return false;
    // Results just outside their range are rounded in.
    if (out.xl < 0.0 && out.xl > -1.1e-7) out.xl = 0.0;
    if (out.l < 0.0 && out.l > -1.1e-6) out.l = 0.0;
    if (out.xl > 1.0 && out.xl <= std::nextafter(1.0, 2.0)) out.xl = 1.0;
    if (out.t < -274.0 || out.l < 0.0 || out.xl < 0.0) {
        termc = kUnphysicalRoot;
        return false;
    }
    return true;
}

NaesolResult HfModel::naesol(const HfComposition& c, bool& vapour_only, double t_start,
                             int& iterations) {
    HfSolution start = prev_;
    if (!solved_once_ && last_ != HfOutcome::PreviousStands) {
        start.xl = 0.5;
        start.t = t_start > -273.0 ? t_start : 0.0;
        start.p1 = 0.5;
    }
    const int max_iter = solved_once_ ? 500 : (vapour_only ? 1000 : 500);
    HfOutcome outcome = HfOutcome::Solved;
    if (!vapour_only) {
        HfSolution out;
        int termc = 0;
        bool ok = false, negative = false;
        // Before the first success the starting temperature is moved by +1, -2, +3, ...
        for (int k = 0; k <= 120; ++k) {
            HfSolution s0 = start;
            s0.t = start.t + (k % 2 == 1 ? k : -k);
            if (solve_mode(c, true, s0, max_iter, out, termc, iterations)) {
                ok = true;
                break;
            }
            if (termc == kUnphysicalRoot) {
                negative = true;
                break;
            }
            if (solved_once_) break;
        }
        if (ok) {
            prev_ = out;
            solved_once_ = true;
            last_ = HfOutcome::Solved;
            return {last_, 0};
        }
        if (!negative) {
            if (solved_once_ && (prev_.l > 1.0e-4 || last_ == HfOutcome::VapourOnly)) {
                last_ = HfOutcome::PreviousLiquidStands;
                return {last_, 0};
            }
            outcome = HfOutcome::VapourOnly;
        }
        vapour_only = true;
    }
    HfSolution out;
    int termc = 0;
    if (solve_mode(c, false, start, max_iter, out, termc, iterations)) {
        prev_ = out;
        solved_once_ = true;
        last_ = outcome;
        return {last_, 0};
    }
    if (solved_once_) {
        last_ = HfOutcome::PreviousStands;
        return {last_, 0};
    }
    last_ = HfOutcome::Failed;
    return {last_, termc};
}

bool HfModel::same_state(const HfSolution& a, const HfSolution& b) {
    return a.p1 == b.p1 && a.t == b.t && a.xl == b.xl && a.v == b.v && a.l == b.l && a.liquid == b.liquid;
}

bool HfModel::could_condense(const HfSolution& s) const {
    // A liquid can exist when some solution composition has both partial pressures at or below
    // those of the vapour (HF-bearing species, and water free or bound in the complex).
    const double tk = s.t + 273.15;
    const double php = (s.z1 + s.z2 + s.z6 + s.z8 + s.zc) * p_;
    const double pw = (s.zw + s.zc) * p_;
    for (int i = 0; i <= 200; ++i) {
        const double xl = i / 200.0;
        if (hf_liquid_php(xl, tk) <= php && hf_liquid_pw(xl, tk) <= pw) return true;
    }
    return false;
}

void HfModel::outputs(const HfComposition& c, const HfSolution& sol, float x, ThermoState& s) const {
    const double tk = sol.t + 273.15;
    const double v = sol.v, l = sol.l;
    const double mliq = (kMolarHf - kMolarWater) * sol.xl + kMolarWater;
    const double mass = (sol.z1 + 2.0 * sol.z2 + 6.0 * sol.z6 + 8.0 * sol.z8 + sol.zc) * v * kMolarHf +
                        (sol.zw + sol.zc) * v * kMolarWater + kMolarAir * sol.za * v +
                        static_cast<double>(m_.m_extra) * sol.zx * v + l * mliq;
    const double vol = v * kGas * tk / p_ + l * mliq / 1200.0;
    const double ta = static_cast<double>(m_.in.airtemp) + 273.15;
    const double rho_a = p_ * (kMolarAir - (kMolarAir - kMolarWater) * m_.xwa) / (kGas * ta);
    s.tmp = static_cast<float>(sol.t);
    s.rhoma = static_cast<float>((mass / vol) / rho_a);
    s.vma = static_cast<float>(tk / (273.15 * p_ * (1.0 + l / v)));
    s.conc = 100.0f * x / (1.0f + m_.in.wpickup);
    s.fog = l > 1.0e-5 ? 1 : 0;
    s.liquid = static_cast<float>(l);
    // Effective heat capacity; at 25 degC, where it is 0/0, the sensible heat capacity.
    const double cpv = c.cpv;
    s.cpstar = std::fabs(sol.t - 25.0) > 1.0e-2 ? static_cast<float>(c.e / (sol.t - 25.0))
                                                : static_cast<float>(cpv);
}

NaesolResult HfModel::solve_at(const HfComposition& c, bool vapour_only, bool rule_given,
                               double t_start) {
    if (!rule_given && solved_once_ && (prev_.l <= 1.0e-10 || prev_.p1 <= 1.0e-10)) vapour_only = true;
    const NaesolResult code = naesol(c, vapour_only, t_start, iterations_);
    if (code.outcome != HfOutcome::Solved && code.outcome != HfOutcome::VapourOnly) return code;
    if (!prev_.liquid && could_condense(prev_)) {
        // The vapour is supersaturated: look for the state with a liquid phase.
        HfSolution start = prev_;
        HfSolution out;
        int termc = 0;
        for (int i = 1; i < 20; ++i) {
            start.xl = i / 20.0;
            if (solve_mode(c, true, start, 500, out, termc, iterations_)) {
                prev_ = out;
                break;
            }
        }
    }
    return code;
}

ThermoFailure HfModel::hfthrm(float x, float hestar, ThermoState& s, bool use_table) {
    ThermoFailure fail;
    x = std::min(x, 1.0f);
    const bool first = m_.in.hpol <= kEnthalpyUnknown;
    const bool tempgas_given = m_.in.tempgas > -273.15f;
    if (first || !tempgas_given) solved_once_ = false;

    if (first && m_.in.hfliqfr > 0.0f) return release_enthalpy(s);
    const HfComposition c = composition(x, hestar);
    const float xl = std::min(x, 0.99f);  // the pollutant fraction the model works with

    if (xl < 1.0e-5f && c.hpol_known) {
        // Very dilute: no liquid, no (HF)n; only the complex with water forms.
        const double cpv = kCpAir * c.yhf + kCpWaterVap * c.yw + m_.cp_extra * c.yx + kCpAir * c.ya;
        HfSolution d;
        d.t = c.e / cpv + 25.0;
        const double k = hf_k(kDhc, kSc, d.t + 273.15);
        const double cx = c.yw * c.yhf / (1.0 / k + c.yw);
        const double n = 1.0 / (1.0 + cx);
        d.z1 = (c.yhf - cx) * n;
        d.zw = (c.yw - cx) * n;
        d.zc = cx * n;
        d.za = c.ya * n;
        d.zx = c.yx * n;
        d.v = d.z1 + d.zw + d.zc + d.za + d.zx;
        d.z1 /= d.v, d.zw /= d.v, d.zc /= d.v, d.za /= d.v, d.zx /= d.v;
        d.l = 0.0;
        d.xl = 1.0;
        outputs(c, d, xl, s);
        return fail;
    }

    if (have_prev_ && c.hpol_known &&
        std::fabs(x - prev_x_) < 1.0e-7f * std::max(std::fabs(x), 1.0e-5f) &&
        std::fabs(hestar - prev_h_) < 1.0e-7f * std::max(std::fabs(hestar), 1.0e-3f)) {
        s = prev_out_;
        return fail;
    }

    // Which phases to look for. Vapour only when the mixing line has no liquid here, or when the
    // last state had none (or no HF left in the vapour); a vapour-only state is then tested for
    // supersaturation, so the liquid mode is tried whenever a liquid could exist.
    bool vapour_only = false;
    double t_start = first ? static_cast<double>(m_.in.tempgas) : static_cast<double>(s.tmp);
    bool from_table = false;
    if (use_table && table_ready_ && hestar == 0.0f && xl >= 0.01f) {
        const float p = 100.0f * xl;
        const auto i = std::min(static_cast<std::size_t>(p), std::size_t{99});
        const float w = p - static_cast<float>(i);
        const Entry& a = table_[i];
        const Entry& b = table_[i + 1];
        t_start = a.t + w * (b.t - a.t);
        const float lf = a.lf + w * (b.lf - a.lf);
        if (solved_once_) {
            prev_.t = t_start;
            prev_.p1 = a.p1 + w * (b.p1 - a.p1);
            if (lf > 0.0f) prev_.xl = a.xl + w * (b.xl - a.xl);
        }
        vapour_only = lf <= 0.0f;
        from_table = true;
    }
    iterations_ = 0;
    const HfSolution before = prev_;
    const HfOutcome before_code = last_;
    NaesolResult code = solve_at(c, vapour_only, from_table, t_start);
    // Where no equilibrium exists (say, a nearly pure cloud over a hot ground taking up more
    // heat than any state up to 200 degC can hold) the previous state stands on every call; the
    // walk in sub-steps below, six more failing solves, is then made once from that state, not
    // on every later call: those calls would otherwise cost a hundred times a normal one.
    const bool rescue_tried = rescue_failed_ && same_state(before, rescue_failed_from_);
    if (code.previous_stands() && have_prev_ && c.hpol_known && !rescue_tried) {
        // No solution from the last state: follow the way from the last state to this one in
        // smaller and smaller steps, each starting from its neighbour.
        for (int n = 2; n <= 64 && code.previous_stands(); n *= 2) {
            prev_ = before;
            last_ = before_code;
            for (int k = 1; k <= n; ++k) {
                const float f = static_cast<float>(k) / static_cast<float>(n);
                const float xk = prev_x_ + (x - prev_x_) * f;
                const float hk = prev_h_ + (hestar - prev_h_) * f;
                code = solve_at(composition(xk, hk), false, false, prev_.t);
                if (code.previous_stands() ||
                    (code.outcome == HfOutcome::Failed && code.termc != kUnphysicalRoot))
                    break;
            }
        }
    }
    if (code.outcome == HfOutcome::Failed) {
        fail.number = 133;
        fail.code = code.termc;
        return fail;
    }
    if (code.previous_stands()) {
        // The previous state stands.
        rescue_failed_ = have_prev_ && c.hpol_known;
        rescue_failed_from_ = before;
        prev_ = before;
        if (have_prev_) s = prev_out_;
        return fail;
    }
    outputs(c, prev_, xl, s);

    if (first) {
        m_.in.hpol = state_enthalpy(c, prev_, xl);
        s.tmp = m_.in.tempgas;
        return fail;
    }
    if (!tempgas_given) m_.in.tempgas = s.tmp;
    prev_x_ = x;
    prev_h_ = hestar;
    prev_out_ = s;
    have_prev_ = true;
    return fail;
}

double HfModel::state_enthalpy(const HfComposition& c, const HfSolution& sol, float x) const {
    // The pollutant enthalpy from a state at the release temperature, per mole of pollutant
    // (the small air share of the mixture removed): vapour heat capacities, less the heat of
    // association, less the heat that would turn the liquid back into vapour.
    const double ha = association_enthalpy(sol);
    double e = c.cpv * (sol.t - 25.0) + c.yhf * ha;
    if (sol.l > 0.0) e -= sol.l * liquid_heat(sol.t, sol.xl, ha);
    return (e - (1.0 - static_cast<double>(x)) * m_.hair) / static_cast<double>(x);
}

ThermoFailure HfModel::release_enthalpy(ThermoState& s) {
    // A release of which the share HFLIQFR of the HF is liquid. Per mole of dry pollutant it
    // holds f.x moles of liquid HF and a gas part of 1 - f.x dry moles (HF (1 - f).x, extra gas
    // 1 - x) with the water w. The liquid HF has the enthalpy of the pure liquid at the release
    // temperature (sensible heat of the liquid less the heat of vaporisation to monomer); the
    // gas part that of a release of its composition without liquid HF, i.e. its equilibrium at
    // the release temperature (associated vapour, and a solution with any water that condenses
    // there). Only the liquid share is liquid: taking all the HF as liquid would put the heat of
    // vaporisation of the whole release into the cloud and make a release at its boiling point
    // come out much colder and mostly liquid.
    ThermoFailure fail;
    const double f = m_.in.hfliqfr;
    const double w = m_.in.wpickup, x = m_.in.xhf;
    const double tg = m_.in.tempgas;
    s.tmp = m_.in.tempgas;
    if (f >= 1.0) {
        // All the HF liquid; the extra gas and the water as vapour.
        m_.in.hpol = (((1.0 - x) * m_.cp_extra + x * (50.26 + 0.0686 * tg) + w * kCpWaterVap) *
                          (tg - 25.0) -
                      x * 30258.0) /
                     (1.0 + w);
        return fail;
    }
    const double h_liquid_hf = (50.26 + 0.0686 * tg) * (tg - 25.0) - 30258.0;
    const double gas_dry = 1.0 - f * x;
    const MixtureInput keep = m_.in;
    m_.in.xhf = static_cast<float>((1.0 - f) * x / gas_dry);
    m_.in.wpickup = static_cast<float>(w / gas_dry);
    m_.in.hfliqfr = 0.0f;
    fail = hfthrm(1.0f, 0.0f, s, false);
    const double h_gas = m_.in.hpol;
    m_.in = keep;
    s.tmp = m_.in.tempgas;
    if (fail) return fail;
    m_.in.hpol = (f * x * h_liquid_hf + (gas_dry + w) * h_gas) / (1.0 + w);
    // The mixing line is then solved from fresh starting values, as for an all-liquid release.
    prev_ = HfSolution{};
    solved_once_ = false;
    last_ = HfOutcome::Solved;
    return fail;
}

ThermoFailure HfModel::tabulate() {
    // The adiabatic mixing line (no heat from the ground) from 99 % pollutant down to 1 %,
    // followed with sub-steps so that every solution starts from its neighbour.
    ThermoState s;
    s.tmp = m_.in.tempgas;
    ThermoFailure fail = hfthrm(0.99f, 0.0f, s, false);
    if (fail) return fail;
    table_[99] = {static_cast<float>(prev_.t), static_cast<float>(prev_.l), static_cast<float>(prev_.xl),
                  prev_.p1};
    float x = 0.99f;
    float ds = 0.01f;
    for (int i = 98; i >= 1; --i) {
        const float target = static_cast<float>(i) / 100.0f;
        while (x > target) {
            const float xn = std::max(target, x - ds);
            const HfSolution keep = prev_;
            const bool keep_once = solved_once_;
            const HfOutcome keep_code = last_;
            have_prev_ = false;
            fail = hfthrm(xn, 0.0f, s, false);
            const bool failed = fail || last_ == HfOutcome::PreviousStands ||
                                last_ == HfOutcome::PreviousLiquidStands;
            if (failed) {
                prev_ = keep;
                solved_once_ = keep_once;
                last_ = keep_code;
                ds = ds / 2.0f;
                if (ds < 1.0e-5f) {
                    fail = {};
                    fail.number = 131;
                    fail.code = static_cast<int>(100.0f * xn);
                    return fail;
                }
                continue;
            }
            x = xn;
            if (iterations_ < 4)
                ds = std::min(0.01f, 2.0f * ds);
            else if (iterations_ > 12)
                ds = ds / 2.0f;
        }
        float lf = static_cast<float>(prev_.l);
        if (i < 80 && !prev_.liquid) lf = 0.0f;  // no liquid on this part of the line
        table_[static_cast<std::size_t>(i)] = {s.tmp, lf, static_cast<float>(prev_.xl), prev_.p1};
    }
    table_[0] = {m_.in.airtemp, 0.0f, 0.0f, 1.0e-10};
    table_[100] = table_[99];
    table_ready_ = true;
    have_prev_ = false;
    return {};
}

ThermoFailure HfModel::evaluate(float x, float hestar, ThermoState& s) {
    return hfthrm(x, hestar, s, true);
}

}  // namespace niv::korval
