// Modular quasi-Newton solver for nonlinear equations after Dennis and Schnabel, Appendix A.
// Step names in the comments refer to the algorithms of that book (A3.2.1 QR decomposition,
// A3.3.1 condition estimate, A5.5.2 perturbed Cholesky, A6.3.1 line search, A6.4.x trust
// regions, A6.5.1 model, A7.2.3 stopping, A8.3.1/A8.3.2 Broyden updates).
#include "niv/korval/nonlinear_solver.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace niv::korval {

namespace {

constexpr std::array<std::string_view, 19> kTerminationTexts = {
    "Root found - scaled function norm < FTOL",
    "Scaled distance between last two steps < XTOL",
    "Failure to decrease function norm sufficiently",
    "Iteration limit exceeded",
    "MAXSTP used 10 times consecutively",
    "Convergence to local minimizer that's not a root",
    "Number of equations N must be >= 1",
    "Semi-band width P must be >= 0 and <= N",
    "Factored QN update must use full linear algebra",
    "SCHTYP must be 1, 2 or 3",
    "TX(I) must be >= 0D0, I = 1(1)N",
    "TF(I) must be >= 0D0, I = 1(1)N",
    "FDIGIT must be > 1 or -1",
    "FTOL must be >= 0D0",
    "XTOL must be >= 0D0",
    "GTOL must be >= 0D0",
    "MAXSTP must be > 0D0",
    "MAXITN must be > 0",
    "PRCODE must be >= 0",
};

// Sufficient-decrease constant of the line search and the trust-region acceptance test.
constexpr double kAlpha = 1.0e-4;
// Maximal steps in a row that end the iteration (termination code 4).
constexpr int kMaxConsecutiveMaxSteps = 10;

double machine_epsilon() {
    volatile double eps = 1.0;
    volatile double one_plus = 2.0;
    while (one_plus > 1.0) {
        eps = eps / 2.0;
        one_plus = 1.0 + eps;
    }
    return eps * 2.0;
}

bool all_finite(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), [](double a) { return std::isfinite(a); });
}

double now_seconds() {
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) /
           1000.0;
}

std::string fmt_double(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%15.7E", v);
    return buf;
}

const char* method_name(SolverMethod m, SolverStrategy s) {
    static constexpr const char* names[3][3] = {
        {"Analytical/finite difference linear search method",
         "Analytical/finite difference Powell method",
         "Analytical/finite difference Levenberg-Marquardt method"},
        {"Unfactored quasi-Newton linear search method", "Unfactored quasi-Newton Powell method",
         "Unfactored quasi-Newton Levenberg-Marquardt method"},
        {"Factored quasi-Newton linear search method", "Factored quasi-Newton Powell method",
         "Factored quasi-Newton Levenberg-Marquardt method"},
    };
    return names[static_cast<int>(m) - 1][static_cast<int>(s) - 1];
}

// Condition number estimate of an upper-triangular matrix in the 1-norm (A3.3.1).
// x, p and pm are work vectors of size n (contents not used).
template <class Matrix, class Vector>
double condition_estimate(const Matrix& r, int n, Vector& x, Vector& p, Vector& pm) {
    auto R = [&](int i, int j) { return r[static_cast<size_t>(i) * n + j]; };
    double rnorm = 0.0;
    for (int j = 0; j < n; ++j) {
        double col = 0.0;
        for (int i = 0; i <= j; ++i) col += std::fabs(R(i, j));
        rnorm = std::max(rnorm, col);
    }
    // Solve R^T x = e with e_j = +-1 chosen to make x large.
    std::fill(x.begin(), x.end(), 0.0);
    std::fill(p.begin(), p.end(), 0.0);
    std::fill(pm.begin(), pm.end(), 0.0);
    x[0] = 1.0 / R(0, 0);
    for (int i = 1; i < n; ++i) p[i] = R(0, i) * x[0];
    for (int j = 1; j < n; ++j) {
        const double xp = (1.0 - p[j]) / R(j, j);
        const double xm = (-1.0 - p[j]) / R(j, j);
        double temp = std::fabs(xp);
        double tempm = std::fabs(xm);
        for (int i = j + 1; i < n; ++i) {
            pm[i] = p[i] + R(j, i) * xm;
            tempm += std::fabs(pm[i] / R(i, i));
            p[i] = p[i] + R(j, i) * xp;
            temp += std::fabs(p[i] / R(i, i));
        }
        if (temp >= tempm) {
            x[j] = xp;
        } else {
            x[j] = xm;
            for (int i = j + 1; i < n; ++i) p[i] = pm[i];
        }
    }
    double xnorm = 0.0;
    for (double v : x) xnorm += std::fabs(v);
    // Solve R y = x; ||R^-1||_1 is about ||y||_1 / ||x||_1.
    for (int i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int j = i + 1; j < n; ++j) s -= R(i, j) * x[j];
        x[i] = s / R(i, i);
    }
    double ynorm = 0.0;
    for (double v : x) ynorm += std::fabs(v);
    return rnorm * ynorm / xnorm;
}

}  // namespace

std::string_view termination_text(int code) {
    if (code < 0 || code >= static_cast<int>(kTerminationTexts.size())) return {};
    return kTerminationTexts[static_cast<size_t>(code)];
}

// The solver's state and workspace for N unknowns; N = 0 sizes them at run time. The fixed
// sizes (the equilibria of two and three unknowns, full Jacobian, unit scales) run the same
// operations in the same order with the loops, the workspace and the scales known to the
// compiler, without the bookkeeping of general sizes.
template <int N, bool kUnitScales>
class SolverCore {
public:
    using Vec = std::conditional_t<(N > 0), std::array<double, N>, std::vector<double>>;
    using Mat = std::conditional_t<(N > 0), std::array<double, N * N>, std::vector<double>>;

    SolverResult solve(const SolverOptions& options, const ResidualFn& fcn, std::span<double> x,
                       const JacobianFn& jac);

private:
    struct Step;  // outcome of one global step

    int size() const { return N > 0 ? N : n_; }
    // The scales of the variables and residuals (1 without typical magnitudes: the products
    // and quotients with them are then exact and the compiler leaves them out).
    double sx(int i) const {
        if constexpr (kUnitScales) return 1.0;
        return sx_[static_cast<std::size_t>(i)];
    }
    double sf(int i) const {
        if constexpr (kUnitScales) return 1.0;
        return sf_[static_cast<std::size_t>(i)];
    }
    int band() const { return N > 0 ? N : band_; }
    std::optional<Termination> check_input(int n) const;
    bool evaluate(const ResidualFn& fcn, std::span<const double> x, std::span<double> f);
    double merit(std::span<const double> f) const;
    bool jacobian(const ResidualFn& fcn, const JacobianFn& jac, std::span<const double> x,
                  std::span<const double> fx);
    void factor_jacobian();
    void apply_qt(std::span<const double> f, Vec& out) const;
    void model_step(bool want_hessian);
    void gradient_from_factors();
    void broyden_unfactored(std::span<const double> xc, std::span<const double> xp,
                            std::span<const double> fc, std::span<const double> fp);
    void broyden_factored(std::span<const double> xc, std::span<const double> xp,
                          std::span<const double> fc, std::span<const double> fp);
    bool line_search(const ResidualFn& fcn, Step& st);
    bool dogleg(const ResidualFn& fcn, Step& st);
    bool hook(const ResidualFn& fcn, Step& st, bool first_iteration);
    void trust_region_update(const ResidualFn& fcn, Step& st, std::span<const double> step,
                             bool newton_taken, bool hook_step);
    bool cholesky(Mat& h, Mat& l, double max_offdiag);
    void trace(const std::string& line) const;
    void trace_state(const char* title, std::span<const double> x, std::span<const double> f,
                     double fnorm) const;

    const SolverOptions* opt_ = nullptr;  // the options of the current solve
    // Problem size and derived settings of the current solve.
    int n_ = 0;
    int band_ = 0;
    double eta_ = 0.0;       // relative noise of F
    double macheps_ = machine_epsilon();
    double macheps_quarter_ = std::pow(macheps_, 0.25);  // of the Cholesky perturbation, once
    double ftol_ = 0.0, xtol_ = 0.0, gtol_ = 0.0;
    int evaluations_ = 0;
    // Workspace, sized once per solve.
    Vec sx_{}, sf_{};           // scales: reciprocals of the typical magnitudes
    Vec xc_{}, fc_{}, xp_{}, fp_{}; // current and trial point with residuals
    Vec xprev_{}, fprev_{};     // trust region: last accepted trial when doubling
    Vec g_{}, sn_{}, s_{}, w1_{}, w2_{}, w3_{}, ftmp_{};
    Mat jac_{};               // Jacobian (methods 1 and 2)
    Mat r_{}, z_{};             // QR factors of D_F J: R upper triangular, Z = Q^T
    Mat qv_{};                // Householder reflections of the QR (row k: vector k)
    Vec qc_{};
    bool explicit_q_ = false;               // Z formed (factored secant method)
    Mat h_{}, l_{}, hw_{}, hs_{};   // model Hessian, its Cholesky factor, scratch
    double fcnorm_ = 0.0;
    bool hessian_from_qr_ = true;  // model Hessian = R^T R (else the perturbed one in h_)
    // Trust-region state kept between iterations.
    double delta_ = -1.0;
    double mu_ = 0.0, phi_ = 0.0, phiprime_ = 0.0, phiprime_init_ = 0.0, delta_prev_ = 0.0;
    // Dogleg state of the current iteration.
    double cauchy_len_ = 0.0, dog_eta_ = 0.0;
    Vec ssd_{}, dog_v_{};
    Vec ce_x_{}, ce_p_{}, ce_pm_{};  // condition estimate
    double start_time_ = 0.0;
};

// Sets every entry to zero, with n entries when the size is chosen at run time.
template <class C>
void zero(C& c, std::size_t n) {
    if constexpr (std::is_same_v<C, std::vector<double>>) {
        c.assign(n, 0.0);
    } else {
        c.fill(0.0);
    }
}

template <int N, bool kUnitScales>
struct SolverCore<N, kUnitScales>::Step {
    int retcode = 0;        // 0 point found, 1 no satisfactory point, 2/3 trust region internal
    bool maxtaken = false;  // the step had (nearly) the largest admissible length
    double fpnorm = 0.0;    // merit function at the new point
    double fprev = 0.0;     // trust region: merit at the last accepted trial while doubling
};

template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::trace(const std::string& line) const {
    if (opt_->trace > 0 && opt_->trace_sink) opt_->trace_sink(line);
}

template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::trace_state(const char* title, std::span<const double> x,
                                  std::span<const double> f, double fnorm) const {
    if (opt_->trace <= 0 || !opt_->trace_sink) return;
    trace(title);
    std::string line = "    solution vector:";
    for (double v : x) (line += ' ') += fmt_double(v);
    trace(line);
    line = "    function vector:";
    for (double v : f) (line += ' ') += fmt_double(v);
    trace(line);
    trace(std::string("    squared residual norm: ") += fmt_double(2.0 * fnorm));
}

// Input check in the published order; the first failing test gives the code.
template <int N, bool kUnitScales>
std::optional<Termination> SolverCore<N, kUnitScales>::check_input(int n) const {
    if (n < 1) return kBadN;
    const int p = opt_->band.value_or(n);
    if (p < 1 || p > n) return kBadBand;
    if (opt_->method == SolverMethod::FactoredBroyden && p != n) return kFactoredNeedsFull;
    const int s = static_cast<int>(opt_->strategy);
    const int m = static_cast<int>(opt_->method);
    if (s < 1 || s > 3 || m < 1 || m > 3) return kBadStrategy;
    if (!opt_->typical_x.empty()) {
        if (static_cast<int>(opt_->typical_x.size()) != n) return kBadTypicalX;
        for (double t : opt_->typical_x)
            if (!(t > 0.0)) return kBadTypicalX;
    }
    if (!opt_->typical_f.empty()) {
        if (static_cast<int>(opt_->typical_f.size()) != n) return kBadTypicalF;
        for (double t : opt_->typical_f)
            if (!(t > 0.0)) return kBadTypicalF;
    }
    if (opt_->digits < -1 || opt_->digits == 0 || opt_->digits == 1) return kBadDigits;
    if (!(opt_->ftol >= 0.0)) return kBadFtol;
    if (!(opt_->xtol >= 0.0)) return kBadXtol;
    if (!(opt_->gtol >= 0.0)) return kBadGtol;
    if (!(opt_->max_step > 0.0)) return kBadMaxStep;
    if (opt_->max_iter <= 0) return kBadMaxIter;
    if (opt_->trace < 0) return kBadTrace;
    return std::nullopt;
}

template <int N, bool kUnitScales>
bool SolverCore<N, kUnitScales>::evaluate(const ResidualFn& fcn, std::span<const double> x,
                               std::span<double> f) {
    ++evaluations_;
    const bool ok = fcn(x, f);
    if (!ok) return false;
    for (int i = 0; i < size(); ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

template <int N, bool kUnitScales>
double SolverCore<N, kUnitScales>::merit(std::span<const double> f) const {
    double s = 0.0;
    for (int i = 0; i < size(); ++i) {
        const double v = sf(i) * f[i];
        s += v * v;
    }
    return 0.5 * s;
}

// Jacobian at x: analytic, or forward differences column by column. With a semi-band width P
// the columns j, j + 2P + 1, ... touch disjoint rows and share one evaluation.
template <int N, bool kUnitScales>
bool SolverCore<N, kUnitScales>::jacobian(const ResidualFn& fcn, const JacobianFn& jac,
                               std::span<const double> x, std::span<const double> fx) {
    const int n = size();
    if (jac) {
        jac(x, jac_);
        return all_finite(jac_);
    }
    std::fill(jac_.begin(), jac_.end(), 0.0);
    const double sqrt_eta = std::sqrt(eta_);
    const int stride = std::min(2 * band() + 1, n);
    Vec& xt = w3_;
    Vec& h = w2_;
    std::copy(x.begin(), x.end(), xt.begin());
    for (int k = 0; k < stride; ++k) {
        for (int sign = 1; sign >= -1; sign -= 2) {
            for (int j = k; j < n; j += stride) {
                const double typ = 1.0 / sx(j);
                double step = sqrt_eta * std::max(std::fabs(x[j]), typ);
                if (x[j] < 0.0) step = -step;
                step *= sign;
                xt[j] = x[j] + step;
                h[j] = xt[j] - x[j];  // the step actually represented
            }
            const bool ok = evaluate(fcn, xt, ftmp_);
            for (int j = k; j < n; j += stride) xt[j] = x[j];
            if (ok) {
                for (int j = k; j < n; j += stride) {
                    const int lo = std::max(0, j - band());
                    const int hi = std::min(n - 1, j + band());
                    for (int i = lo; i <= hi; ++i)
                        jac_[static_cast<size_t>(i) * n + j] = (ftmp_[i] - fx[i]) / h[j];
                }
                break;
            }
            if (sign == -1) return false;  // neither side of x can be evaluated
        }
    }
    return true;
}

// Householder QR of D_F J (A3.2.1): R into r_. The reflections are kept (qv_, qc_) and
// applied to vectors by apply_qt; the factored secant method also needs Q^T itself (z_).
// A Jacobian of semi-band width P has P sub-diagonals and R has at most 2P super-diagonals,
// so each reflection touches P + 1 rows and 2P + 1 columns.
template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::factor_jacobian() {
    const int n = size();
    const int lower = band() < n ? band() : n - 1;
    const int upper = std::min(n - 1, 2 * lower);
    explicit_q_ = opt_->method == SolverMethod::FactoredBroyden;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Entries outside the declared band are not part of the model.
            const bool in_band = j - i <= lower && i - j <= lower;
            r_[static_cast<size_t>(i) * n + j] = in_band ? sf(i) * jac_[static_cast<size_t>(i) * n + j] : 0.0;
            if (explicit_q_) z_[static_cast<size_t>(i) * n + j] = (i == j) ? 1.0 : 0.0;
        }
    Vec& tau = w2_;
    for (int k = 0; k < n - 1; ++k) {
        const int iend = std::min(n - 1, k + lower);
        const int jend = std::min(n - 1, k + upper);
        qc_[k] = 0.0;
        double scale = 0.0;
        for (int i = k; i <= iend; ++i) scale = std::max(scale, std::fabs(r_[static_cast<size_t>(i) * n + k]));
        if (scale == 0.0) continue;  // zero column below the diagonal: R(k, k) = 0, singular
        double* v = &qv_[static_cast<size_t>(k) * n];  // reflection k, entries k..iend
        double norm2 = 0.0;
        for (int i = k; i <= iend; ++i) {
            v[i] = r_[static_cast<size_t>(i) * n + k] / scale;
            norm2 += v[i] * v[i];
        }
        const double sigma = std::copysign(std::sqrt(norm2), v[k]);
        v[k] += sigma;
        const double c = sigma * v[k];  // v^T v / 2
        qc_[k] = c;
        // Apply I - v v^T / c to columns j0..j1 of a, row by row (the matrices are row-major).
        auto reflect = [&](Mat& a, int j0, int j1) {
            std::fill(tau.begin() + j0, tau.begin() + j1 + 1, 0.0);
            for (int i = k; i <= iend; ++i) {
                const double* row = &a[static_cast<size_t>(i) * n];
                for (int j = j0; j <= j1; ++j) tau[j] += v[i] * row[j];
            }
            for (int j = j0; j <= j1; ++j) tau[j] /= c;
            for (int i = k; i <= iend; ++i) {
                double* row = &a[static_cast<size_t>(i) * n];
                for (int j = j0; j <= j1; ++j) row[j] -= tau[j] * v[i];
            }
        };
        reflect(r_, k, jend);
        if (explicit_q_) reflect(z_, 0, n - 1);
        for (int i = k + 1; i <= iend; ++i) r_[static_cast<size_t>(i) * n + k] = 0.0;
    }
}

// out = Q^T D_F f.
template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::apply_qt(std::span<const double> f, Vec& out) const {
    const int n = size();
    if (explicit_q_) {
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += z_[static_cast<size_t>(i) * n + j] * sf(j) * f[j];
            out[i] = s;
        }
        return;
    }
    const int lower = band() < n ? band() : n - 1;
    for (int i = 0; i < n; ++i) out[i] = sf(i) * f[i];
    for (int k = 0; k < n - 1; ++k) {
        if (qc_[k] == 0.0) continue;
        const int iend = std::min(n - 1, k + lower);
        const double* v = &qv_[static_cast<size_t>(k) * n];
        double t = 0.0;
        for (int i = k; i <= iend; ++i) t += v[i] * out[i];
        t /= qc_[k];
        for (int i = k; i <= iend; ++i) out[i] -= t * v[i];
    }
}

// g = J^T D_F^2 F = R^T Q^T D_F F at the current point.
template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::gradient_from_factors() {
    const int n = size();
    Vec& qf = w1_;
    apply_qt(fc_, qf);
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int i = 0; i <= j; ++i) s += r_[static_cast<size_t>(i) * n + j] * qf[i];
        g_[j] = s;
    }
}

// Perturbed Cholesky decomposition L L^T = H + D, D >= 0 diagonal (A5.5.2).
// Returns true when the factorisation had to be modified.
template <int N, bool kUnitScales>
bool SolverCore<N, kUnitScales>::cholesky(Mat& h, Mat& l, double max_offdiag) {
    const int n = size();
    auto H = [&](int i, int j) -> double& { return h[static_cast<size_t>(i) * n + j]; };
    auto L = [&](int i, int j) -> double& { return l[static_cast<size_t>(i) * n + j]; };
    const double minl = macheps_quarter_ * max_offdiag;
    if (max_offdiag == 0.0) {
        for (int i = 0; i < n; ++i) max_offdiag = std::max(max_offdiag, std::fabs(H(i, i)));
        max_offdiag = std::sqrt(max_offdiag);
        if (max_offdiag == 0.0) max_offdiag = 1.0;  // a zero matrix: perturb by sqrt(macheps)
    }
    const double minl2 = std::sqrt(macheps_) * max_offdiag;
    double maxadd = 0.0;
    std::fill(l.begin(), l.end(), 0.0);
    for (int j = 0; j < n; ++j) {
        double d = H(j, j);
        for (int i = 0; i < j; ++i) d -= L(j, i) * L(j, i);
        double minljj = 0.0;
        for (int i = j + 1; i < n; ++i) {
            double s = H(j, i);
            for (int k = 0; k < j; ++k) s -= L(i, k) * L(j, k);
            L(i, j) = s;
            minljj = std::max(std::fabs(s), minljj);
        }
        minljj = std::max(minljj / max_offdiag, minl);
        if (d > minljj * minljj) {
            L(j, j) = std::sqrt(d);
        } else {
            if (minljj < minl2) minljj = minl2;
            maxadd = std::max(maxadd, minljj * minljj - d);
            L(j, j) = minljj;
        }
        for (int i = j + 1; i < n; ++i) L(i, j) /= L(j, j);
    }
    return maxadd > 0.0;
}

// Model of the iteration (A6.5.1): Newton step sn_, Cholesky factor l_ of the model Hessian,
// the Hessian itself in h_ when a trust-region strategy needs it.
template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::model_step(bool want_hessian) {
    const int n = size();
    auto R = [&](int i, int j) { return r_[static_cast<size_t>(i) * n + j]; };
    bool singular = false;
    for (int k = 0; k < n; ++k)
        if (R(k, k) == 0.0) singular = true;
    double est = 0.0;
    if (!singular) {
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j) hw_[static_cast<size_t>(i) * n + j] = R(i, j) / sx(j);
        est = condition_estimate(hw_, n, ce_x_, ce_p_, ce_pm_);
        if (!std::isfinite(est)) singular = true;
    }
    const bool ill = singular || est > 1.0 / std::sqrt(macheps_);
    if (opt_->trace >= 2) {
        if (singular) {
            trace("Singular Jacobian");
        } else if (ill) {
            trace((std::string("Ill-conditioned Jacobian (") += fmt_double(est)) += " )");
        } else {
            trace("Well-conditioned Jacobian");
        }
    }
    if (!ill) {
        // Newton step from the factors: R sN = -Q^T D_F F.
        apply_qt(fc_, sn_);
        for (int i = 0; i < n; ++i) sn_[i] = -sn_[i];
        for (int i = n - 1; i >= 0; --i) {
            double s = sn_[i];
            for (int j = i + 1; j < n; ++j) s -= R(i, j) * sn_[j];
            sn_[i] = s / R(i, i);
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) l_[static_cast<size_t>(i) * n + j] = (j <= i) ? R(j, i) : 0.0;
        hessian_from_qr_ = true;
        if (want_hessian) {
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    double s = 0.0;
                    for (int k = 0; k <= std::min(i, j); ++k)
                        s += l_[static_cast<size_t>(i) * n + k] * l_[static_cast<size_t>(j) * n + k];
                    h_[static_cast<size_t>(i) * n + j] = s;
                }
        }
        return;
    }
    // Singular or ill-conditioned: perturbed normal equations
    // (R^T R + sqrt(n macheps) ||Dx^-1 H Dx^-1||_1 Dx^2) sN = -g.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k <= std::min(i, j); ++k) s += R(k, i) * R(k, j);
            h_[static_cast<size_t>(i) * n + j] = s;
        }
    double hnorm = 0.0;
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += std::fabs(h_[static_cast<size_t>(i) * n + j]) / (sx(i) * sx(j));
        hnorm = std::max(hnorm, s);
    }
    if (hnorm == 0.0) hnorm = 1.0;
    const double add = std::sqrt(static_cast<double>(n) * macheps_) * hnorm;
    for (int i = 0; i < n; ++i) h_[static_cast<size_t>(i) * n + i] += add * sx(i) * sx(i);
    if (cholesky(h_, l_, 0.0) && opt_->trace >= 2) trace("    Cholesky factorization modified");
    hessian_from_qr_ = false;
    // Solve L L^T sN = -g.
    for (int i = 0; i < n; ++i) {
        double s = -g_[i];
        for (int k = 0; k < i; ++k) s -= l_[static_cast<size_t>(i) * n + k] * sn_[k];
        sn_[i] = s / l_[static_cast<size_t>(i) * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = sn_[i];
        for (int k = i + 1; k < n; ++k) s -= l_[static_cast<size_t>(k) * n + i] * sn_[k];
        sn_[i] = s / l_[static_cast<size_t>(i) * n + i];
    }
}

// Broyden's update of the Jacobian, scaled: J += (y - J s)(Dx^2 s)^T / ||Dx s||^2 (A8.3.1).
// With a semi-band width below N each row keeps its band (Schubert's update): the row's
// correction uses only the step components inside its band. Rows whose change is within
// the noise of F are left as they are.
template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::broyden_unfactored(std::span<const double> xc, std::span<const double> xp,
                                         std::span<const double> fc, std::span<const double> fp) {
    const int n = size();
    Vec& s = w1_;
    for (int j = 0; j < n; ++j) s[j] = xp[j] - xc[j];
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - band());
        const int hi = std::min(n - 1, i + band());
        double js = 0.0, denom = 0.0;
        for (int j = lo; j <= hi; ++j) {
            js += jac_[static_cast<size_t>(i) * n + j] * s[j];
            denom += sx(j) * s[j] * sx(j) * s[j];
        }
        const double t = fp[i] - fc[i] - js;
        if (std::fabs(t) < eta_ * (std::fabs(fp[i]) + std::fabs(fc[i])) || denom == 0.0) continue;
        const double c = t / denom;
        for (int j = lo; j <= hi; ++j) jac_[static_cast<size_t>(i) * n + j] += c * sx(j) * sx(j) * s[j];
    }
}

// Broyden's update of the factorisation D_F J = Z^T R (A8.3.2): R + u v^T with
// u = Z D_F (F+ - Fc) - R s and v = Dx^2 s / ||Dx s||^2, refactored by Jacobi rotations.
template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::broyden_factored(std::span<const double> xc, std::span<const double> xp,
                                       std::span<const double> fc, std::span<const double> fp) {
    const int n = size();
    auto R = [&](int i, int j) -> double& { return r_[static_cast<size_t>(i) * n + j]; };
    auto Z = [&](int i, int j) -> double& { return z_[static_cast<size_t>(i) * n + j]; };
    Vec& s = w1_;
    Vec& u = w2_;
    Vec& w = w3_;
    double denom = 0.0;
    for (int j = 0; j < n; ++j) {
        s[j] = xp[j] - xc[j];
        denom += sx(j) * s[j] * sx(j) * s[j];
    }
    if (denom == 0.0) return;
    // w = D_F (F+ - Fc) - Z^T R s; components within the noise of F are dropped.
    for (int i = 0; i < n; ++i) {
        double t = 0.0;
        for (int j = i; j < n; ++j) t += R(i, j) * s[j];
        u[i] = t;  // R s
    }
    bool skip = true;
    for (int i = 0; i < n; ++i) {
        double zt = 0.0;
        for (int k = 0; k < n; ++k) zt += Z(k, i) * u[k];
        w[i] = sf(i) * (fp[i] - fc[i]) - zt;
        if (std::fabs(w[i]) > eta_ * sf(i) * (std::fabs(fp[i]) + std::fabs(fc[i]))) {
            skip = false;
        } else {
            w[i] = 0.0;
        }
    }
    if (skip) return;
    for (int i = 0; i < n; ++i) {
        double t = 0.0;
        for (int j = 0; j < n; ++j) t += Z(i, j) * w[j];
        u[i] = t;  // u = Z w
    }
    for (int j = 0; j < n; ++j) s[j] = sx(j) * sx(j) * s[j] / denom;  // v

    // QR update (A3.4.1): rotate u to a multiple of e_1, making R upper Hessenberg.
    auto rotate = [&](int i, double a, double b) {
        // Rotation of rows i and i+1 of R and Z that zeroes b against a.
        double c, sn;
        if (a == 0.0) {
            c = 0.0;
            sn = std::copysign(1.0, b);
        } else {
            const double den = std::hypot(a, b);
            c = a / den;
            sn = b / den;
        }
        for (int j = 0; j < n; ++j) {
            const double y = R(i, j), x = R(i + 1, j);
            R(i, j) = c * y - sn * x;
            R(i + 1, j) = sn * y + c * x;
            const double zy = Z(i, j), zx = Z(i + 1, j);
            Z(i, j) = c * zy - sn * zx;
            Z(i + 1, j) = sn * zy + c * zx;
        }
    };
    int k = n - 1;
    while (k > 0 && u[k] == 0.0) --k;
    for (int i = k - 1; i >= 0; --i) {
        // Zero u[i+1] against u[i]; the same rotation acts on rows i, i+1 of R and Z.
        const double a = u[i], b = u[i + 1];
        if (a == 0.0) {
            u[i] = std::fabs(b);
        } else {
            u[i] = std::hypot(a, b);
        }
        rotate(i, a, -b);
    }
    for (int j = 0; j < n; ++j) R(0, j) += u[0] * s[j];
    for (int i = 0; i < k; ++i) rotate(i, R(i, i), -R(i + 1, i));
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) R(i, j) = 0.0;
}

// Backtracking line search along the Newton direction (A6.3.1).
template <int N, bool kUnitScales>
bool SolverCore<N, kUnitScales>::line_search(const ResidualFn& fcn, Step& st) {
    const int n = size();
    st.maxtaken = false;
    st.retcode = 2;
    double newtlen = 0.0;
    for (int i = 0; i < n; ++i) newtlen += sx(i) * sn_[i] * sx(i) * sn_[i];
    newtlen = std::sqrt(newtlen);
    Vec& p = s_;
    for (int i = 0; i < n; ++i) p[i] = sn_[i];
    if (newtlen > opt_->max_step) {
        for (int i = 0; i < n; ++i) p[i] *= opt_->max_step / newtlen;
        newtlen = opt_->max_step;
    }
    double initslope = 0.0;
    for (int i = 0; i < n; ++i) initslope += g_[i] * p[i];
    double rellength = 0.0;
    for (int i = 0; i < n; ++i)
        rellength = std::max(rellength, std::fabs(p[i]) / std::max(std::fabs(xc_[i]), 1.0 / sx(i)));
    const double minlambda = xtol_ / rellength;
    double lambda = 1.0, prevlambda = 0.0, fpprev = 0.0;
    bool model_start = true;  // next reduction from the quadratic model
    char buf[96];
    while (st.retcode == 2) {
        for (int i = 0; i < n; ++i) xp_[i] = xc_[i] + lambda * p[i];
        const bool ok = evaluate(fcn, xp_, fp_);
        st.fpnorm = ok ? merit(fp_) : std::numeric_limits<double>::infinity();
        if (ok && st.fpnorm <= fcnorm_ + kAlpha * lambda * initslope) {
            st.retcode = 0;
            if (lambda == 1.0 && newtlen > 0.99 * opt_->max_step) st.maxtaken = true;
            if (opt_->trace >= 2) {
                std::snprintf(buf, sizeof buf, "    new point located:  lambda = %15.7E", lambda);
                trace(buf);
            }
        } else if (lambda < minlambda) {
            st.retcode = 1;
            for (int i = 0; i < n; ++i) {
                xp_[i] = xc_[i];
                fp_[i] = fc_[i];
            }
            st.fpnorm = fcnorm_;
            if (opt_->trace >= 2) {
                std::snprintf(buf, sizeof buf, "    new point too near: lambda = %15.7E", lambda);
                trace(buf);
            }
        } else {
            double lambdatemp;
            if (!ok) {
                // Residual not usable at the trial point: shorten strongly, start the model anew.
                lambdatemp = 0.1 * lambda;
                model_start = true;
            } else if (model_start) {
                lambdatemp = -initslope / (2.0 * (st.fpnorm - fcnorm_ - initslope));
                model_start = false;
            } else {
                const double d1 = st.fpnorm - fcnorm_ - lambda * initslope;
                const double d2 = fpprev - fcnorm_ - prevlambda * initslope;
                const double dl = lambda - prevlambda;
                const double a = (d1 / (lambda * lambda) - d2 / (prevlambda * prevlambda)) / dl;
                const double b = (-prevlambda * d1 / (lambda * lambda) + lambda * d2 / (prevlambda * prevlambda)) / dl;
                if (a == 0.0) {
                    lambdatemp = -initslope / (2.0 * b);
                } else {
                    const double disc = b * b - 3.0 * a * initslope;
                    lambdatemp = (-b + std::sqrt(std::max(disc, 0.0))) / (3.0 * a);
                }
                if (!(lambdatemp <= 0.5 * lambda)) lambdatemp = 0.5 * lambda;
            }
            prevlambda = lambda;
            fpprev = st.fpnorm;
            lambda = std::max(lambdatemp, 0.1 * lambda);
            if (!std::isfinite(lambda)) lambda = 0.5 * prevlambda;
            if (opt_->trace >= 2) {
                std::snprintf(buf, sizeof buf, "    backtrack:          lambda = %15.7E", lambda);
                trace(buf);
            }
        }
    }
    return st.retcode == 0;
}

// Trust-region acceptance and radius update (A6.4.5). hook_step selects the model used for the
// predicted reduction (the Hessian h_ for the hook step, the factor l_ for the dogleg).
template <int N, bool kUnitScales>
void SolverCore<N, kUnitScales>::trust_region_update(const ResidualFn& fcn, Step& st,
                                          std::span<const double> step, bool newton_taken,
                                          bool hook_step) {
    const int n = size();
    st.maxtaken = false;
    double steplen = 0.0;
    for (int i = 0; i < n; ++i) steplen += sx(i) * step[i] * sx(i) * step[i];
    steplen = std::sqrt(steplen);
    for (int i = 0; i < n; ++i) xp_[i] = xc_[i] + step[i];
    const bool ok = evaluate(fcn, xp_, fp_);
    st.fpnorm = ok ? merit(fp_) : std::numeric_limits<double>::infinity();
    const double deltaf = st.fpnorm - fcnorm_;
    double initslope = 0.0;
    for (int i = 0; i < n; ++i) initslope += g_[i] * step[i];
    if (st.retcode != 3) st.fprev = 0.0;
    if (st.retcode == 3 && (!ok || st.fpnorm >= st.fprev || deltaf > kAlpha * initslope)) {
        // Doubling went too far: take the previous point and halve the radius.
        st.retcode = 0;
        std::copy(xprev_.begin(), xprev_.end(), xp_.begin());
        std::copy(fprev_.begin(), fprev_.end(), fp_.begin());
        st.fpnorm = st.fprev;
        delta_ /= 2.0;
    } else if (!ok || deltaf >= kAlpha * initslope) {
        // Not enough decrease: shrink the region (or give up when the step is negligible).
        double rellength = 0.0;
        for (int i = 0; i < n; ++i)
            rellength = std::max(rellength, std::fabs(step[i]) / std::max(std::fabs(xp_[i]), 1.0 / sx(i)));
        if (rellength < xtol_) {
            st.retcode = 1;
            std::copy(xc_.begin(), xc_.end(), xp_.begin());
            std::copy(fc_.begin(), fc_.end(), fp_.begin());
            st.fpnorm = fcnorm_;
        } else {
            st.retcode = 2;
            const double deltatemp = ok ? -initslope * steplen / (2.0 * (deltaf - initslope)) : 0.0;
            if (deltatemp < 0.1 * delta_) {
                delta_ = 0.1 * delta_;
            } else if (deltatemp > 0.5 * delta_) {
                delta_ = 0.5 * delta_;
            } else {
                delta_ = deltatemp;
            }
        }
    } else {
        // Sufficient decrease: compare with the model's prediction.
        double deltafpred = initslope;
        if (hook_step) {
            double q = 0.0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) q += step[i] * h_[static_cast<size_t>(i) * n + j] * step[j];
            deltafpred += 0.5 * q;
        } else {
            double q = 0.0;
            for (int i = 0; i < n; ++i) {
                double t = 0.0;
                for (int j = i; j < n; ++j) t += l_[static_cast<size_t>(j) * n + i] * step[j];
                q += t * t;
            }
            deltafpred += 0.5 * q;
        }
        if (st.retcode != 2 &&
            (std::fabs(deltafpred - deltaf) <= 0.1 * std::fabs(deltaf) || deltaf <= initslope) &&
            !newton_taken && delta_ <= 0.99 * opt_->max_step) {
            // The model is good: try a doubled radius before accepting.
            st.retcode = 3;
            std::copy(xp_.begin(), xp_.end(), xprev_.begin());
            std::copy(fp_.begin(), fp_.end(), fprev_.begin());
            st.fprev = st.fpnorm;
            delta_ = std::min(2.0 * delta_, opt_->max_step);
        } else {
            st.retcode = 0;
            if (steplen > 0.99 * opt_->max_step) st.maxtaken = true;
            if (deltaf >= 0.1 * deltafpred) {
                delta_ /= 2.0;
            } else if (deltaf <= 0.75 * deltafpred) {
                delta_ = std::min(2.0 * delta_, opt_->max_step);
            }
        }
    }
}

// Double-dogleg steps in the trust region until a point is accepted (A6.4.3, A6.4.4).
template <int N, bool kUnitScales>
bool SolverCore<N, kUnitScales>::dogleg(const ResidualFn& fcn, Step& st) {
    const int n = size();
    st.retcode = 4;
    bool firstdog = true;
    double newtlen = 0.0;
    for (int i = 0; i < n; ++i) newtlen += sx(i) * sn_[i] * sx(i) * sn_[i];
    newtlen = std::sqrt(newtlen);
    Vec& s = s_;
    do {
        bool newttaken;
        if (newtlen <= delta_ || newtlen == 0.0) {
            newttaken = true;
            std::copy(sn_.begin(), sn_.end(), s.begin());
            delta_ = newtlen > 0.0 ? newtlen : delta_;
        } else {
            newttaken = false;
            if (firstdog) {
                firstdog = false;
                double alpha = 0.0, beta = 0.0, gsn = 0.0;
                for (int i = 0; i < n; ++i) {
                    alpha += (g_[i] / sx(i)) * (g_[i] / sx(i));
                    gsn += g_[i] * sn_[i];
                }
                for (int i = 0; i < n; ++i) {
                    double t = 0.0;
                    for (int j = i; j < n; ++j)
                        t += l_[static_cast<size_t>(j) * n + i] * g_[j] / (sx(j) * sx(j));
                    beta += t * t;
                }
                if (beta > 0.0 && std::fabs(gsn) > 0.0) {
                    for (int i = 0; i < n; ++i) ssd_[i] = -(alpha / beta) * g_[i] / sx(i);
                    cauchy_len_ = alpha * std::sqrt(alpha) / beta;
                    dog_eta_ = 0.2 + 0.8 * alpha * alpha / (beta * std::fabs(gsn));
                    for (int i = 0; i < n; ++i) dog_v_[i] = dog_eta_ * sx(i) * sn_[i] - ssd_[i];
                    if (delta_ < 0.0) delta_ = std::min(cauchy_len_, opt_->max_step);
                } else {
                    // No curvature along the gradient: the dogleg degenerates to the Newton
                    // direction cut to the trust region.
                    cauchy_len_ = 0.0;
                    dog_eta_ = 1.0;
                    if (delta_ < 0.0) delta_ = std::min(newtlen, opt_->max_step);
                }
            }
            if (dog_eta_ * newtlen <= delta_ || cauchy_len_ == 0.0) {
                for (int i = 0; i < n; ++i) s[i] = (delta_ / newtlen) * sn_[i];
            } else if (cauchy_len_ >= delta_) {
                for (int i = 0; i < n; ++i) s[i] = (delta_ / cauchy_len_) * ssd_[i] / sx(i);
            } else {
                double temp = 0.0, tempv = 0.0;
                for (int i = 0; i < n; ++i) {
                    temp += dog_v_[i] * ssd_[i];
                    tempv += dog_v_[i] * dog_v_[i];
                }
                const double lambda =
                    (-temp + std::sqrt(temp * temp - tempv * (cauchy_len_ * cauchy_len_ - delta_ * delta_))) / tempv;
                for (int i = 0; i < n; ++i) s[i] = (ssd_[i] + lambda * dog_v_[i]) / sx(i);
            }
        }
        trust_region_update(fcn, st, s, newttaken, false);
    } while (st.retcode >= 2);
    return st.retcode == 0;
}

// Locally constrained optimal ("hook") steps, the Levenberg-Marquardt strategy (A6.4.1, A6.4.2).
template <int N, bool kUnitScales>
bool SolverCore<N, kUnitScales>::hook(const ResidualFn& fcn, Step& st, bool first_iteration) {
    const int n = size();
    st.retcode = 4;
    bool firsthook = true;
    double newtlen = 0.0;
    for (int i = 0; i < n; ++i) newtlen += sx(i) * sn_[i] * sx(i) * sn_[i];
    newtlen = std::sqrt(newtlen);
    auto lower_solve = [&](std::span<const double> l, Vec& b) {
        for (int i = 0; i < n; ++i) {
            double s = b[i];
            for (int k = 0; k < i; ++k) s -= l[static_cast<size_t>(i) * n + k] * b[k];
            b[i] = s / l[static_cast<size_t>(i) * n + i];
        }
    };
    double gnorm_scaled = 0.0;
    for (int i = 0; i < n; ++i) gnorm_scaled += (g_[i] / sx(i)) * (g_[i] / sx(i));
    gnorm_scaled = std::sqrt(gnorm_scaled);
    if (first_iteration || delta_ < 0.0) {
        mu_ = 0.0;
        if (delta_ < 0.0) {
            double alpha = gnorm_scaled * gnorm_scaled, beta = 0.0;
            for (int i = 0; i < n; ++i) {
                double t = 0.0;
                for (int j = i; j < n; ++j)
                    t += l_[static_cast<size_t>(j) * n + i] * g_[j] / (sx(j) * sx(j));
                beta += t * t;
            }
            delta_ = beta > 0.0 ? std::min(alpha * std::sqrt(alpha) / beta, opt_->max_step)
                                : std::min(newtlen > 0.0 ? newtlen : 1.0, opt_->max_step);
        }
    }
    Vec& s = s_;
    Mat& lmu = hw_;     // Cholesky factor of H + mu Dx^2
    Mat& hshift = hs_;  // H + mu Dx^2
    do {
        bool newttaken;
        const double hi = 1.5, lo = 0.75;
        if (newtlen <= hi * delta_) {
            newttaken = true;
            std::copy(sn_.begin(), sn_.end(), s.begin());
            mu_ = 0.0;
            delta_ = std::min(delta_, newtlen);
        } else {
            newttaken = false;
            if (mu_ > 0.0)
                mu_ -= ((phi_ + delta_prev_) / delta_) * (((delta_prev_ - delta_) + phi_) / phiprime_);
            phi_ = newtlen - delta_;
            if (firsthook) {
                firsthook = false;
                for (int i = 0; i < n; ++i) w1_[i] = sx(i) * sx(i) * sn_[i];
                lower_solve(l_, w1_);
                double t = 0.0;
                for (int i = 0; i < n; ++i) t += w1_[i] * w1_[i];
                phiprime_init_ = -t / newtlen;
            }
            double mulow = -phi_ / phiprime_init_;
            double muup = gnorm_scaled / delta_;
            bool done = false;
            int guard = 0;
            while (!done) {
                if (mu_ < mulow || mu_ > muup) mu_ = std::max(std::sqrt(mulow * muup), 1.0e-3 * muup);
                hshift = h_;
                for (int i = 0; i < n; ++i) hshift[static_cast<size_t>(i) * n + i] += mu_ * sx(i) * sx(i);
                cholesky(hshift, lmu, 0.0);
                // s = -(L L^T)^-1 g
                for (int i = 0; i < n; ++i) s[i] = -g_[i];
                lower_solve(lmu, s);
                for (int i = n - 1; i >= 0; --i) {
                    double t = s[i];
                    for (int k = i + 1; k < n; ++k) t -= lmu[static_cast<size_t>(k) * n + i] * s[k];
                    s[i] = t / lmu[static_cast<size_t>(i) * n + i];
                }
                double steplen = 0.0;
                for (int i = 0; i < n; ++i) steplen += sx(i) * s[i] * sx(i) * s[i];
                steplen = std::sqrt(steplen);
                phi_ = steplen - delta_;
                for (int i = 0; i < n; ++i) w1_[i] = sx(i) * sx(i) * s[i];
                lower_solve(lmu, w1_);
                double t = 0.0;
                for (int i = 0; i < n; ++i) t += w1_[i] * w1_[i];
                phiprime_ = -t / steplen;
                if ((steplen >= lo * delta_ && steplen <= hi * delta_) || muup - mulow <= 0.0 ||
                    ++guard > 100) {
                    done = true;
                } else {
                    mulow = std::max(mulow, mu_ - phi_ / phiprime_);
                    if (phi_ < 0.0) muup = mu_;
                    mu_ -= (steplen / delta_) * (phi_ / phiprime_);
                }
            }
        }
        delta_prev_ = delta_;
        trust_region_update(fcn, st, s, newttaken, true);
    } while (st.retcode >= 2);
    return st.retcode == 0;
}

template <int N, bool kUnitScales>
SolverResult SolverCore<N, kUnitScales>::solve(const SolverOptions& options, const ResidualFn& fcn,
                                  std::span<double> x, const JacobianFn& jac) {
    opt_ = &options;
    SolverResult result;
    const int n = static_cast<int>(x.size());
    start_time_ = opt_->trace > 0 ? now_seconds() : 0.0;  // the clock only for the trace
    evaluations_ = 0;
    if (const std::optional<Termination> code = check_input(n)) {
        result.termination = *code;
        trace(std::string("TERMINATE: ") += termination_text(*code));
        return result;
    }
    n_ = n;
    band_ = opt_->band.value_or(n);
    const size_t nn = static_cast<size_t>(n) * n;
    eta_ = opt_->digits == -1 ? macheps_ : std::max(macheps_, std::pow(10.0, -opt_->digits));
    ftol_ = opt_->ftol == 0.0 ? std::cbrt(macheps_) : opt_->ftol;
    xtol_ = opt_->xtol == 0.0 ? std::pow(macheps_, 2.0 / 3.0) : opt_->xtol;
    gtol_ = opt_->gtol == 0.0 ? std::pow(macheps_, 2.0 / 3.0) : opt_->gtol;

    // Workspace, once per solve.
    for (auto* v : {&sx_, &sf_, &xc_, &fc_, &xp_, &fp_, &xprev_, &fprev_, &g_, &sn_, &s_, &w1_, &w2_,
                    &w3_, &ftmp_, &ssd_, &dog_v_, &ce_x_, &ce_p_, &ce_pm_, &qc_})
        zero(*v, static_cast<size_t>(n));
    for (auto* m : {&jac_, &r_, &z_, &h_, &l_, &hw_, &hs_, &qv_}) zero(*m, nn);
    for (int i = 0; i < n; ++i) {
        sx_[i] = opt_->typical_x.empty() ? 1.0 : 1.0 / opt_->typical_x[i];
        sf_[i] = opt_->typical_f.empty() ? 1.0 : 1.0 / opt_->typical_f[i];
    }
    delta_ = -1.0;
    mu_ = phi_ = phiprime_ = phiprime_init_ = delta_prev_ = 0.0;

    const bool secant = opt_->method != SolverMethod::Newton;
    const bool trust = opt_->strategy != SolverStrategy::LineSearch;
    if (opt_->trace > 0) {
        trace(method_name(opt_->method, opt_->strategy));
        const bool banded = band() < n;
        std::string jd = banded ? "Banded Jacobian approximation by " : "Full Jacobian approximation by ";
        if (opt_->method == SolverMethod::Newton) {
            jd += "finite differences";
            if (jac) jd = "Analytical Jacobian";
        } else {
            jd += opt_->method == SolverMethod::Broyden ? "unfactored Broyden update" : "factored Broyden update";
        }
        trace(jd);
    }

    auto finish = [&](Termination code, int itn) {
        result.termination = code;
        result.iterations = itn;
        result.evaluations = evaluations_;
        result.residual_norm = fcnorm_;
        std::copy(xc_.begin(), xc_.end(), x.begin());
        if (opt_->trace > 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " sec  TIME = %10.3f", now_seconds() - start_time_);
            trace(buf);
            trace(std::string(termination_text(code)));
        }
        return result;
    };

    std::copy(x.begin(), x.end(), xc_.begin());
    if (!evaluate(fcn, xc_, fc_)) {
        fcnorm_ = std::numeric_limits<double>::infinity();
        return finish(kNoDecrease, 0);
    }
    fcnorm_ = merit(fc_);
    trace_state("Initial conditions", xc_, fc_, fcnorm_);
    auto scaled_residual = [&](std::span<const double> f) {
        double m = 0.0;
        for (int i = 0; i < n; ++i) m = std::max(m, sf(i) * std::fabs(f[i]));
        return m;
    };
    auto scaled_gradient = [&](std::span<const double> xv, double fnorm) {
        double m = 0.0;
        for (int i = 0; i < n; ++i)
            m = std::max(m, std::fabs(g_[i]) * std::max(std::fabs(xv[i]), 1.0 / sx(i)) /
                                std::max(fnorm, 0.5 * n));
        return m;
    };
    if (scaled_residual(fc_) <= 0.01 * ftol_) return finish(kRootFound, 0);
    if (!jacobian(fcn, jac, xc_, fc_)) return finish(kNoDecrease, 0);
    factor_jacobian();
    gradient_from_factors();
    // A start at a stationary point of the merit function that is not a root.
    if (scaled_gradient(xc_, fcnorm_) <= 1.0e-3 * gtol_) return finish(kLocalMinimum, 0);

    int itn = 0;
    int consecmax = 0;
    bool restart = false;
    Step st;
    while (true) {
        ++itn;
        if (itn > 1) gradient_from_factors();
        model_step(trust && opt_->strategy == SolverStrategy::LevenbergMarquardt);
        switch (opt_->strategy) {
        case SolverStrategy::LineSearch: line_search(fcn, st); break;
        case SolverStrategy::Dogleg: dogleg(fcn, st); break;
        case SolverStrategy::LevenbergMarquardt: hook(fcn, st, itn == 1); break;
        }
        if (st.retcode == 1 && secant && !restart) {
            // The secant model failed to give a decrease: rebuild the Jacobian at xc and retry.
            trace("RESTART");
            if (!jacobian(fcn, jac, xc_, fc_)) return finish(kNoDecrease, itn);
            factor_jacobian();
            restart = true;
            if (itn >= opt_->max_iter) return finish(kIterationLimit, itn);
            continue;
        }
        // Stopping tests (A7.2.3) at the new point.
        std::optional<Termination> code;
        if (st.retcode == 1) {
            code = kNoDecrease;
        } else {
            if (opt_->method == SolverMethod::Newton) {
                if (!jacobian(fcn, jac, xp_, fp_)) {
                    code = kNoDecrease;
                } else {
                    factor_jacobian();
                }
            } else if (opt_->method == SolverMethod::Broyden) {
                broyden_unfactored(xc_, xp_, fc_, fp_);
                factor_jacobian();
            } else {
                broyden_factored(xc_, xp_, fc_, fp_);
            }
            if (!code) {
                double relstep = 0.0;
                for (int i = 0; i < n; ++i)
                    relstep = std::max(relstep, std::fabs(xp_[i] - xc_[i]) / std::max(std::fabs(xp_[i]), 1.0 / sx(i)));
                if (scaled_residual(fp_) <= ftol_) {
                    code = kRootFound;
                } else if (relstep <= xtol_) {
                    code = kSmallStep;
                } else if (itn >= opt_->max_iter) {
                    code = kIterationLimit;
                } else if (st.maxtaken) {
                    if (++consecmax == kMaxConsecutiveMaxSteps) code = kMaxStepRepeated;
                } else {
                    consecmax = 0;
                    if (opt_->method == SolverMethod::Newton) {
                        // Gradient at the new point from the fresh Jacobian.
                        std::copy(fp_.begin(), fp_.end(), fc_.begin());
                        gradient_from_factors();
                        if (scaled_gradient(xp_, st.fpnorm) <= gtol_) code = kLocalMinimum;
                    }
                }
            }
        }
        if (st.retcode != 1) {
            std::copy(xp_.begin(), xp_.end(), xc_.begin());
            std::copy(fp_.begin(), fp_.end(), fc_.begin());
            fcnorm_ = st.fpnorm;
        }
        restart = false;
        if (opt_->trace > 0) {
            trace_state((std::string("Progress at end of iteration ") += std::to_string(itn)).c_str(), xc_, fc_, fcnorm_);
            trace(std::string("    function evaluations: ") += std::to_string(evaluations_));
        }
        if (code) return finish(*code, itn);
    }
}


NonlinearSolver::NonlinearSolver(SolverOptions options) : opt_(std::move(options)) {}
NonlinearSolver::~NonlinearSolver() = default;
NonlinearSolver::NonlinearSolver(NonlinearSolver&&) noexcept = default;
NonlinearSolver& NonlinearSolver::operator=(NonlinearSolver&&) noexcept = default;

// The workspaces of the sizes solved so far, made on first use.
struct NonlinearSolver::Cores {
    SolverCore<2, true> two;
    SolverCore<3, true> three;
    SolverCore<2, false> two_scaled;  // with typical magnitudes (the UF6 box)
    SolverCore<3, false> three_scaled;
    SolverCore<0, false> any;
};

SolverResult NonlinearSolver::solve(const ResidualFn& fcn, std::span<double> x, const JacobianFn& jac) {
    if (!cores_) cores_ = std::make_unique<Cores>();
    const std::size_t n = x.size();
    // The fixed sizes take full Jacobians, with unit scales where no typical magnitudes are
    // given; a band, also one given as wide as the system, goes the general way (as does every
    // input the checks reject).
    if (!opt_.band && opt_.typical_x.empty() && opt_.typical_f.empty()) {
        if (n == 2) return cores_->two.solve(opt_, fcn, x, jac);
        if (n == 3) return cores_->three.solve(opt_, fcn, x, jac);
    } else if (!opt_.band) {
        if (n == 2) return cores_->two_scaled.solve(opt_, fcn, x, jac);
        if (n == 3) return cores_->three_scaled.solve(opt_, fcn, x, jac);
    }
    return cores_->any.solve(opt_, fcn, x, jac);
}

}  // namespace niv::korval
