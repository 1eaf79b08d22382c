// Solver for systems of nonlinear equations F(x) = 0, in double precision.
//
// The modular quasi-Newton method of Dennis and Schnabel ("Numerical Methods for Unconstrained
// Optimization and Nonlinear Equations", 1983, Appendix A): the merit function is
// f(x) = 1/2 ||D_F F(x)||^2 with D_F the residual scales, the model Jacobian is recomputed
// (analytic or finite differences) or updated by Broyden's formula (unfactored, or as a
// QR factorisation), and one of three global strategies picks the step:
//   line search           backtracking along the Newton direction (A6.3.1)
//   Powell dogleg         double-dogleg step in a trust region (A6.4.3 - A6.4.5)
//   Levenberg-Marquardt   locally constrained optimal ("hook") step in a trust region (A6.4.1)
//
// Usage, for the HF and UF6 equilibria and any other caller:
//
//   niv::korval::SolverOptions opt;
//   opt.typical_x = {...};                                  // optional, default 1
//   auto r = niv::korval::solve_nonlinear(
//       [&](std::span<const double> x, std::span<double> f) { ... }, x, opt);
//   if (!converged(r.termination)) ...                       // see termination_text()
//
// The residual callable is void(span<const double> x, span<double> f) or
// bool(span<const double> x, span<double> f); returning false, or leaving a value in f that
// is not finite, marks the point as unusable: the step is shortened (line search) or the trust
// region shrunk. At the starting point it ends the solve with termination code 2.
// An analytic Jacobian, when given, is void(span<const double> x, span<double> jac) and fills
// jac[i * n + j] = dF_i / dx_j (row-major).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace niv::korval {

// How the Jacobian is obtained at each iteration.
enum class SolverMethod : int {
    Newton = 1,           // analytic or finite-difference Jacobian at every iterate
    Broyden = 2,          // unfactored Broyden update (Schubert's row-wise update when banded)
    FactoredBroyden = 3,  // Broyden update of the QR factorisation (full Jacobian only)
};

// How the step is chosen (the SCHTYP code).
enum class SolverStrategy : int {
    LineSearch = 1,
    Dogleg = 2,
    LevenbergMarquardt = 3,
};

// Termination codes (TERMC); the number is the code the messages print.
enum class Termination : int {
    kRootFound = 0,          // scaled residual below FTOL
    kSmallStep = 1,          // scaled step below XTOL
    kNoDecrease = 2,         // no sufficient decrease possible (or unusable start point)
    kIterationLimit = 3,
    kMaxStepRepeated = 4,   // ten consecutive maximal steps; the text is kept as published
    kLocalMinimum = 5,       // scaled gradient below GTOL, residual not small
    kBadN = 6,
    kBadBand = 7,
    kFactoredNeedsFull = 8,
    kBadStrategy = 9,
    kBadTypicalX = 10,
    kBadTypicalF = 11,
    kBadDigits = 12,
    kBadFtol = 13,
    kBadXtol = 14,
    kBadGtol = 15,
    kBadMaxStep = 16,
    kBadMaxIter = 17,
    kBadTrace = 18,
};

using enum Termination;

// The code as the messages print it (TERMC).
constexpr int code_of(Termination t) { return static_cast<int>(t); }
// A solve that found the root: residual small, or the step small.
constexpr bool converged(Termination t) { return t == kRootFound || t == kSmallStep; }

// The 48-character text of a termination code ("" for a code outside 0..18).
std::string_view termination_text(int code);
inline std::string_view termination_text(Termination t) { return termination_text(code_of(t)); }

struct SolverOptions {
    SolverMethod method = SolverMethod::Newton;
    SolverStrategy strategy = SolverStrategy::LineSearch;
    // Semi-band width P of the Jacobian: J(i, j) = 0 when |i - j| > P. Empty means full (P = N).
    // With P < N the differences are grouped, the factorisation works on the band, and entries
    // of an analytic Jacobian outside the band are ignored.
    std::optional<int> band;
    // Typical magnitudes of the variables (TX) and of the residuals (TF); empty means all 1.
    std::vector<double> typical_x;
    std::vector<double> typical_f;
    int digits = -1;         // FDIGIT: reliable digits of F; -1 means machine precision
    double ftol = 0.0;       // FTOL: scaled residual tolerance; 0 means macheps^(1/3)
    double xtol = 0.0;       // XTOL: scaled step tolerance; 0 means macheps^(2/3)
    double gtol = 0.0;       // GTOL: scaled gradient tolerance; 0 means macheps^(2/3)
    double max_step = 1.0e3; // MAXSTP: largest scaled step
    int max_iter = 150;      // MAXITN
    int trace = 0;           // PRCODE: 0 silent, 1 progress, 2 also step and conditioning details
    // Receives every trace line (without line end) when trace > 0.
    std::function<void(std::string_view)> trace_sink;
};

struct SolverResult {
    Termination termination = kNoDecrease;
    int iterations = 0;
    int evaluations = 0;  // residual evaluations, finite-difference ones included
    double residual_norm = 0.0;  // 1/2 ||D_F F||^2 at the returned point
};

// Residual: returns false when F could not be evaluated at x.
using ResidualFn = std::function<bool(std::span<const double>, std::span<double>)>;
// Jacobian: jac[i * n + j] = dF_i / dx_j.
using JacobianFn = std::function<void(std::span<const double>, std::span<double>)>;

// The solver; its workspace is kept for later solves (one per size of 2 and 3 unknowns, one
// for the other sizes).
class NonlinearSolver {
public:
    explicit NonlinearSolver(SolverOptions options = {});
    ~NonlinearSolver();
    NonlinearSolver(NonlinearSolver&&) noexcept;
    NonlinearSolver& operator=(NonlinearSolver&&) noexcept;

    SolverOptions& options() { return opt_; }
    const SolverOptions& options() const { return opt_; }

    // x: starting point on entry, solution on exit. Without jac the Jacobian is approximated by
    // forward differences (grouped by the semi-band width).
    SolverResult solve(const ResidualFn& fcn, std::span<double> x, const JacobianFn& jac = {});

private:
    struct Cores;
    SolverOptions opt_;
    std::unique_ptr<Cores> cores_;
};

// Convenience wrapper: accepts residual callables returning void or bool.
template <class F>
SolverResult solve_nonlinear(F&& fcn, std::span<double> x, const SolverOptions& options,
                             const JacobianFn& jac = {}) {
    NonlinearSolver solver(options);
    if constexpr (std::is_same_v<std::invoke_result_t<F&, std::span<const double>, std::span<double>>,
                                 bool>) {
        return solver.solve(ResidualFn(std::forward<F>(fcn)), x, jac);
    } else {
        ResidualFn wrapped = [&fcn](std::span<const double> xx, std::span<double> ff) {
            fcn(xx, ff);
            return true;
        };
        return solver.solve(wrapped, x, jac);
    }
}

}  // namespace niv::korval
