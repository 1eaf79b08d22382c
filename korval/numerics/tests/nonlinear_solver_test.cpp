// The nonlinear solver on standard test problems (More, Garbow and Hillstrom) and its input checks.
#include "niv/korval/nonlinear_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace niv::korval {
namespace {

using Vec = std::vector<double>;
using Fn = std::function<void(std::span<const double>, std::span<double>)>;

// One test system: a start point, a residual, the expected root with an absolute tolerance per
// component, and an optional band that is passed straight to SolverOptions::band.
struct Problem {
    const char* name;
    Vec start;
    Fn residual;
    // When empty, the test instead requires the largest absolute residual at the result to be
    // below 1e-5.
    Vec solution;      // empty: only the residual is checked
    double x_tol;      // allowed distance from the solution
    // std::nullopt asks for a full Jacobian; the tridiagonal Broyden problem also runs with 1, the
    // band that InputChecksInOrder accepts for a tridiagonal matrix.
    std::optional<int> band;
};

// Treats x as pairs (x[i], x[i+1]); each pair is zero only at (1, 1), since f[i+1] forces x[i] = 1
// and then f[i] forces x[i+1] = 1. At the start (-1.2, 1): f = (10 * (1 - 1.44), 2.2) = (-4.4,
// 2.2).
void extended_rosenbrock(std::span<const double> x, std::span<double> f) {
    for (size_t i = 0; i + 1 < x.size(); i += 2) {
        f[i] = 10.0 * (x[i + 1] - x[i] * x[i]);
        f[i + 1] = 1.0 - x[i];
    }
}

// The root is the origin. Rows 2 and 3 are squares whose derivatives vanish there, so the Jacobian
// is singular at the root; this is why the test accepts any converged code and a looser tolerance
// of 2e-2.
void powell_singular(std::span<const double> x, std::span<double> f) {
    f[0] = x[0] + 10.0 * x[1];
    f[1] = std::sqrt(5.0) * (x[2] - x[3]);
    f[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
    f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
}

// theta is the angle of (x0, x1) in turns, shifted by half a turn for x0 < 0. At the start (-1, 0,
// 0): x1 / x0 = -0, atan gives -0, theta = 0.5, so f = (10 * (0 - 5), 0, 0) = (-50, 0, 0). At the
// root (1, 0, 0) all three terms are 0.
void helical_valley(std::span<const double> x, std::span<double> f) {
    double theta = std::atan(x[1] / x[0]) / (2.0 * std::numbers::pi);
    if (x[0] < 0.0) theta += 0.5;
    f[0] = 10.0 * (x[2] - 10.0 * theta);
    f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
    f[2] = x[2];
}

// Neighbours past either end count as 0. The Jacobian row i is 3 - 4 x_i on the diagonal, -1 to
// the left and -2 to the right, which is what the analytic jac below writes. At x = -1: f_0 = -5 +
// 2 + 1 = -2, an interior f_i = -5 + 1 + 2 + 1 = -1, and f_last = -5 + 1 + 1 = -3.
void broyden_tridiagonal(std::span<const double> x, std::span<double> f) {
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i) {
        const double left = i > 0 ? x[i - 1] : 0.0;
        const double right = i + 1 < n ? x[i + 1] : 0.0;
        f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
    }
}

// The last two entries differ only in band, so the full and the banded Jacobian are tried on the
// same system and start. Both check only the residual, because no root is listed for them.
std::vector<Problem> problems() {
    return {
        {"extended Rosenbrock", {-1.2, 1.0, -1.2, 1.0, -1.2, 1.0}, extended_rosenbrock,
         {1, 1, 1, 1, 1, 1}, 1e-5, std::nullopt},
        {"Powell singular", {3.0, -1.0, 0.0, 1.0}, powell_singular, {0, 0, 0, 0}, 2e-2, std::nullopt},
        {"helical valley", {-1.0, 0.0, 0.0}, helical_valley, {1, 0, 0}, 1e-5, std::nullopt},
        {"Broyden tridiagonal, full", Vec(10, -1.0), broyden_tridiagonal, {}, 0.0, std::nullopt},
        {"Broyden tridiagonal, banded", Vec(10, -1.0), broyden_tridiagonal, {}, 0.0, 1},
    };
}

// The infinity norm of F at x; r is sized like x because every system here is square.
double max_abs_residual(const Fn& f, const Vec& x) {
    Vec r(x.size());
    f(x, r);
    double m = 0.0;
    for (double v : r) m = std::max(m, std::fabs(v));
    return m;
}

// Runs every problem against every method and strategy, except the factored method on a banded
// problem: 5 * 3 * 3 - 3 = 42 solves.
TEST(NonlinearSolver, StandardProblemsEveryMethodAndStrategy) {
    const SolverMethod methods[] = {SolverMethod::Newton, SolverMethod::Broyden, SolverMethod::FactoredBroyden};
    const SolverStrategy strategies[] = {SolverStrategy::LineSearch, SolverStrategy::Dogleg,
                                         SolverStrategy::LevenbergMarquardt};
    for (const Problem& p : problems()) {
        for (SolverMethod m : methods) {
            // InputChecksInOrder expects this combination to be rejected with code 8, so it is not
            // run here.
            if (m == SolverMethod::FactoredBroyden && p.band) continue;  // needs full matrices
            for (SolverStrategy s : strategies) {
                // The enums are printed as their integer values, so a failure message names the
                // exact combination.
                SCOPED_TRACE(std::string(p.name) + " method " + std::to_string(int(m)) + " strategy " +
                             std::to_string(int(s)));
                SolverOptions opt;
                opt.method = m;
                opt.strategy = s;
                opt.band = p.band;
                opt.max_iter = 500;
                // The solver writes its result into x, so the problem's start is copied first.
                Vec x = p.start;
                const SolverResult r = solve_nonlinear(p.residual, x, opt);
                // Powell's singular function has a singular Jacobian at the root: convergence is
                // linear and may end on the step test.
                if (p.solution.size() && std::string(p.name) == "Powell singular") {
                    // Only Powell's problem may end on any code that converged() accepts; every
                    // other problem must end with kRootFound.
                    EXPECT_TRUE(converged(r.termination)) << code_of(r.termination);
                } else {
                    EXPECT_EQ(r.termination, kRootFound) << termination_text(r.termination);
                }
                // No start point is already a root, so at least one iteration has to run.
                EXPECT_GT(r.iterations, 0);
                if (!p.solution.empty()) {
                    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], p.solution[i], p.x_tol) << i;
                } else {
                    // The Broyden systems have no listed root, so the result is judged by its
                    // residual.
                    EXPECT_LT(max_abs_residual(p.residual, x), 1e-5);
                }
            }
        }
    }
}

// Each case is solved twice with identical options: k = 0 with a full Jacobian, k = 1 with band =
// n. The two runs are then compared bit for bit.
TEST(NonlinearSolver, FixedSizesTakeTheSameStepsAsTheGeneralCode) {
    // Systems of two and three unknowns with a full Jacobian run in code of fixed size; a band
    // as wide as the system gives the same model through the general code. Both must take the
    // same path to the last bit: iterations, evaluations, result, trace.
    auto badly_scaled = [](std::span<const double> x, std::span<double> r) {
        r[0] = x[0] * x[1] - 1.0;
        r[1] = x[0] / 1.0e4 - 1.0e4 * x[1];
    };
    // At the start (0, 5) the Jacobian is diag(0, 1), which is singular. SingularStart expects
    // such a run to stop at u0 = 0.
    auto singular_part = [](std::span<const double> u, std::span<double> f) {
        f[0] = u[0] * u[0] - 4.0;
        f[1] = u[1] - 1.0;
    };
    // An empty typical_x or typical_f leaves that scale unset; typical_f defaults to empty, so
    // most cases leave it out.
    struct Case {
        const char* name;
        Vec start;
        Fn residual;
        Vec typical_x;
        Vec typical_f = {};
    };
    // Rosenbrock and Broyden are used here with 2 and 3 unknowns, the sizes that the comment above
    // assigns to the fixed-size code.
    const Case cases[] = {
        {"Rosenbrock", {-1.2, 1.0}, extended_rosenbrock, {}},
        {"helical valley", {-1.0, 0.0, 0.0}, helical_valley, {}},
        {"Broyden tridiagonal", {-1.0, -1.0, -1.0}, broyden_tridiagonal, {}},
        {"badly scaled", {2.0e4, 0.5e-4}, badly_scaled, {1.0e4, 1.0e-4}},
        {"badly scaled, residual scales", {2.0e4, 0.5e-4}, badly_scaled, {1.0e4, 1.0e-4}, {1.0, 0.01}},
        {"helical valley, scales", {-1.0, 0.0, 0.0}, helical_valley, {2.0, 0.5, 1.0}, {10.0, 1.0, 0.1}},
        {"singular start", {0.0, 5.0}, singular_part, {}},
    };
    const SolverMethod methods[] = {SolverMethod::Newton, SolverMethod::Broyden, SolverMethod::FactoredBroyden};
    const SolverStrategy strategies[] = {SolverStrategy::LineSearch, SolverStrategy::Dogleg,
                                         SolverStrategy::LevenbergMarquardt};
    for (const Case& c : cases) {
        for (SolverMethod m : methods) {
            for (SolverStrategy s : strategies) {
                SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(int(m)) + " strategy " +
                             std::to_string(int(s)));
                std::vector<std::string> lines[2];
                Vec x[2] = {c.start, c.start};
                SolverResult r[2];
                for (int k = 0; k < 2; ++k) {
                    SolverOptions opt;
                    opt.method = m;
                    opt.strategy = s;
                    opt.typical_x = c.typical_x;
                    opt.typical_f = c.typical_f;
                    opt.max_iter = 200;
                    opt.trace = 2;
                    // Lines containing "TIME" are dropped because timings differ between runs;
                    // every other trace line must match.
                    opt.trace_sink = [&lines, k](std::string_view l) {
                        if (l.find("TIME") == std::string_view::npos) lines[k].emplace_back(l);
                    };
                    // A band as wide as the system covers the whole matrix, which sends the same
                    // model through the general code.
                    if (k == 1) opt.band = static_cast<int>(c.start.size());
                    r[k] = solve_nonlinear(c.residual, x[k], opt);
                }
                EXPECT_EQ(r[0].termination, r[1].termination);
                EXPECT_EQ(r[0].iterations, r[1].iterations);
                EXPECT_EQ(r[0].evaluations, r[1].evaluations);
                // memcmp compares bit patterns, so a difference in the last bit, or between -0 and
                // +0, fails where == would pass.
                EXPECT_EQ(std::memcmp(&r[0].residual_norm, &r[1].residual_norm, sizeof(double)), 0);
                ASSERT_EQ(x[0].size(), x[1].size());
                EXPECT_EQ(std::memcmp(x[0].data(), x[1].data(), x[0].size() * sizeof(double)), 0);
                EXPECT_EQ(lines[0], lines[1]);
                EXPECT_GT(r[0].iterations, 0);
            }
        }
    }
}

TEST(NonlinearSolver, BandedFiniteDifferencesUseFewerEvaluations) {
    // Same iterates, but the tridiagonal Jacobian costs 3 evaluations instead of N.
    SolverOptions full, banded;
    banded.band = 1;
    // Both runs use 40 unknowns from -1. The last check needs the banded run to use fewer than a
    // fifth of the full run's evaluations.
    Vec x1(40, -1.0), x2(40, -1.0);
    const SolverResult rf = solve_nonlinear(broyden_tridiagonal, x1, full);
    const SolverResult rb = solve_nonlinear(broyden_tridiagonal, x2, banded);
    ASSERT_EQ(rf.termination, kRootFound);
    ASSERT_EQ(rb.termination, kRootFound);
    EXPECT_EQ(rf.iterations, rb.iterations);
    // The two iterates must agree to 1e-9, not bit for bit.
    for (size_t i = 0; i < x1.size(); ++i) EXPECT_NEAR(x1[i], x2[i], 1e-9);
    EXPECT_LT(rb.evaluations * 5, rf.evaluations);

    // An analytic tridiagonal Jacobian on the band, and one solver object reused for
    // problems of two sizes.
    JacobianFn jac = [](std::span<const double> x, std::span<double> j) {
        const size_t n = x.size();
        std::fill(j.begin(), j.end(), 99.0);  // outside the band: ignored
        for (size_t i = 0; i < n; ++i) {
            j[i * n + i] = 3.0 - 4.0 * x[i];
            if (i > 0) j[i * n + i - 1] = -1.0;
            if (i + 1 < n) j[i * n + i + 1] = -2.0;
        }
    };
    // A single solver object, built from the banded options, is reused: first n = 40, then a
    // smaller n = 7.
    NonlinearSolver solver(banded);
    // A ResidualFn returns whether the point is usable; this one accepts every point.
    ResidualFn f = [](std::span<const double> x, std::span<double> r) {
        broyden_tridiagonal(x, r);
        return true;
    };
    for (size_t n : {40u, 7u}) {
        Vec x(n, -1.0);
        const SolverResult r = solver.solve(f, x, jac);
        EXPECT_EQ(r.termination, kRootFound) << n;
        EXPECT_LT(max_abs_residual(broyden_tridiagonal, x), 1e-5) << n;
        if (n == 40) {
            // With the analytic Jacobian, the n = 40 result must agree with the finite-difference
            // result x1 to 1e-6.
            for (size_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], x1[i], 1e-6);
        }
    }
}

TEST(NonlinearSolver, AnalyticJacobianAndScaling) {
    // A badly scaled system solved with typical magnitudes: x1 ~ 1e4, x2 ~ 1e-4.
    auto f = [](std::span<const double> x, std::span<double> r) {
        r[0] = x[0] * x[1] - 1.0;
        r[1] = x[0] / 1.0e4 - 1.0e4 * x[1];
    };
    // Row-major 2x2: the partial derivatives of r0 are (x1, x0) and those of r1 are (1e-4, -1e4).
    JacobianFn jac = [](std::span<const double> x, std::span<double> j) {
        j[0] = x[1];
        j[1] = x[0];
        j[2] = 1.0e-4;
        j[3] = -1.0e4;
    };
    for (auto s : {SolverStrategy::LineSearch, SolverStrategy::Dogleg, SolverStrategy::LevenbergMarquardt}) {
        SolverOptions opt;
        opt.strategy = s;
        // The tolerances below, 1e-2 and 1e-10, are both 1e-6 relative to the root components 1e4
        // and 1e-4.
        opt.typical_x = {1.0e4, 1.0e-4};
        Vec x = {2.0e4, 0.5e-4};
        const SolverResult r = solve_nonlinear(f, x, opt, jac);
        EXPECT_EQ(r.termination, kRootFound) << int(s);
        EXPECT_NEAR(x[0], 1.0e4, 1e-2);
        EXPECT_NEAR(x[1], 1.0e-4, 1e-10);
    }
}

TEST(NonlinearSolver, NonFiniteTrialPointsAreShortened) {
    // ln x from x = 10: the full Newton step lands at a negative x.
    auto f = [](std::span<const double> x, std::span<double> r) { r[0] = std::log(x[0]); };
    for (auto s : {SolverStrategy::LineSearch, SolverStrategy::Dogleg, SolverStrategy::LevenbergMarquardt}) {
        SolverOptions opt;
        opt.strategy = s;
        Vec x = {10.0};
        const SolverResult r = solve_nonlinear(f, x, opt);
        EXPECT_EQ(r.termination, kRootFound) << int(s);
        EXPECT_NEAR(x[0], 1.0, 1e-5);
    }
    // A residual routine may also refuse a point by returning false.
    auto g = [](std::span<const double> x, std::span<double> r) {
        if (x[0] <= 0.0) return false;
        r[0] = x[0] * x[0] - 4.0 + std::sqrt(x[0]) - std::sqrt(2.0);
        return true;
    };
    Vec x = {0.1};
    const SolverResult r = solve_nonlinear(g, x, SolverOptions{});
    EXPECT_EQ(r.termination, kRootFound);
    EXPECT_NEAR(x[0], 2.0, 1e-6);
}

// log(-1) is NaN, so F is unusable at the start itself. The test expects kNoDecrease with no
// iteration and x left unchanged.
TEST(NonlinearSolver, UnusableStartPointEndsWithCode2) {
    auto f = [](std::span<const double> x, std::span<double> r) { r[0] = std::log(x[0]); };
    Vec x = {-1.0};
    const SolverResult r = solve_nonlinear(f, x, SolverOptions{});
    EXPECT_EQ(r.termination, kNoDecrease);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(x[0], -1.0);
}

TEST(NonlinearSolver, SingularStart) {
    // Zero Jacobian and zero gradient at the start, no root: a stationary point of ||F||.
    auto f1 = [](std::span<const double> x, std::span<double> r) { r[0] = x[0] * x[0] + 1.0; };
    JacobianFn j1 = [](std::span<const double> x, std::span<double> j) { j[0] = 2.0 * x[0]; };
    Vec x = {0.0};
    SolverResult r = solve_nonlinear(f1, x, SolverOptions{}, j1);
    EXPECT_EQ(r.termination, kLocalMinimum);
    EXPECT_EQ(r.iterations, 0);

    // Singular Jacobian diag(0, 1): the perturbed model solves the regular part and stops at
    // the stationary point x1 = 0, where F1 = -4 cannot be reduced.
    auto f2 = [](std::span<const double> u, std::span<double> f) {
        f[0] = u[0] * u[0] - 4.0;
        f[1] = u[1] - 1.0;
    };
    JacobianFn j2 = [](std::span<const double> u, std::span<double> j) {
        j[0] = 2.0 * u[0];
        j[1] = 0.0;
        j[2] = 0.0;
        j[3] = 1.0;
    };
    for (auto s : {SolverStrategy::LineSearch, SolverStrategy::Dogleg, SolverStrategy::LevenbergMarquardt}) {
        SolverOptions opt;
        opt.strategy = s;
        // Level 2 trace lines are collected so that the "Singular Jacobian" line can be found.
        opt.trace = 2;
        std::vector<std::string> lines;
        opt.trace_sink = [&](std::string_view l) { lines.emplace_back(l); };
        Vec y = {0.0, 5.0};
        r = solve_nonlinear(f2, y, opt, j2);
        EXPECT_EQ(r.termination, kLocalMinimum) << int(s);
        EXPECT_EQ(y[0], 0.0);
        EXPECT_NEAR(y[1], 1.0, 1e-6);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Singular Jacobian"), lines.end());
    }
}

TEST(NonlinearSolver, IterationLimitAndMaxStepCodes) {
    SolverOptions opt;
    // Two iterations are not enough from (-1.2, 1), so the run ends on the limit.
    opt.max_iter = 2;
    Vec x = {-1.2, 1.0};
    EXPECT_EQ(solve_nonlinear(extended_rosenbrock, x, opt).termination, kIterationLimit);

    // F = exp(-x): no root, every step is a maximal one towards +infinity.
    auto f = [](std::span<const double> y, std::span<double> r) { r[0] = std::exp(-y[0]); };
    SolverOptions o2;
    o2.max_step = 1.0;
    o2.ftol = 1e-300;
    Vec y = {0.0};
    const SolverResult r = solve_nonlinear(f, y, o2);
    EXPECT_EQ(r.termination, kMaxStepRepeated);
    EXPECT_EQ(r.iterations, 10);
    EXPECT_NEAR(y[0], 10.0, 1e-9);
}

// The checks run in a fixed order with codes 6 to 18. The second case shows that N < 1 is reported
// before a bad FTOL. digits 1, 0 and -2 are rejected and 2 is accepted; band 0 and N + 1 are
// rejected and N is accepted.
TEST(NonlinearSolver, InputChecksInOrder) {
    struct Case {
        const char* what;
        size_t n;
        std::function<void(SolverOptions&)> set;
        int code;
    };
    const Case cases[] = {
        {"N < 1", 0, [](SolverOptions&) {}, 6},
        {"N < 1 before FTOL", 0, [](SolverOptions& o) { o.ftol = -1; }, 6},
        {"P = 0", 3, [](SolverOptions& o) { o.band = 0; }, 7},
        {"P > N", 3, [](SolverOptions& o) { o.band = 4; }, 7},
        {"factored banded", 3, [](SolverOptions& o) { o.band = 1; o.method = SolverMethod::FactoredBroyden; }, 8},
        {"SCHTYP 4", 3, [](SolverOptions& o) { o.strategy = static_cast<SolverStrategy>(4); }, 9},
        {"method 0", 3, [](SolverOptions& o) { o.method = static_cast<SolverMethod>(0); }, 9},
        {"TX 0", 3, [](SolverOptions& o) { o.typical_x = {1, 0, 1}; }, 10},
        {"TF < 0", 3, [](SolverOptions& o) { o.typical_f = {1, 1, -2}; }, 11},
        {"FDIGIT 1", 3, [](SolverOptions& o) { o.digits = 1; }, 12},
        {"FDIGIT 0", 3, [](SolverOptions& o) { o.digits = 0; }, 12},
        {"FDIGIT -2", 3, [](SolverOptions& o) { o.digits = -2; }, 12},
        {"FTOL < 0", 3, [](SolverOptions& o) { o.ftol = -1e-8; }, 13},
        {"XTOL < 0", 3, [](SolverOptions& o) { o.xtol = -1e-8; }, 14},
        {"GTOL < 0", 3, [](SolverOptions& o) { o.gtol = -1e-8; }, 15},
        {"MAXSTP 0", 3, [](SolverOptions& o) { o.max_step = 0; }, 16},
        {"MAXITN 0", 3, [](SolverOptions& o) { o.max_iter = 0; }, 17},
        {"PRCODE < 0", 3, [](SolverOptions& o) { o.trace = -1; }, 18},
        {"FDIGIT 2 accepted", 3, [](SolverOptions& o) { o.digits = 2; }, 0},
        {"P = N accepted", 3, [](SolverOptions& o) { o.band = 3; }, 0},
    };
    // The root is all ones; for n = 0 the loop writes nothing.
    auto f = [](std::span<const double> x, std::span<double> r) {
        for (size_t i = 0; i < x.size(); ++i) r[i] = x[i] - 1.0;
    };
    for (const Case& c : cases) {
        SolverOptions opt;
        c.set(opt);
        std::vector<std::string> lines;
        opt.trace_sink = [&](std::string_view l) { lines.emplace_back(l); };
        // A trace level of 0 is raised to 1 so that the TERMINATE line reaches the sink.
        if (opt.trace == 0) opt.trace = 1;
        Vec x(c.n, 0.0);
        const SolverResult r = solve_nonlinear(f, x, opt);
        EXPECT_EQ(code_of(r.termination), c.code) << c.what;
        // Passing cases and the bad trace level (-1, kept as set) are excluded. Every other
        // rejection must write exactly one line and evaluate nothing.
        if (c.code >= 6 && c.code != code_of(kBadTrace)) {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_EQ(lines[0], "TERMINATE: " + std::string(termination_text(c.code)));
            EXPECT_EQ(r.evaluations, 0);
        }
    }
}

TEST(NonlinearSolver, TerminationTextsFitTheirField) {
    EXPECT_EQ(termination_text(0), "Root found - scaled function norm < FTOL");
    EXPECT_EQ(termination_text(5), "Convergence to local minimizer that's not a root");
    EXPECT_EQ(termination_text(18), "PRCODE must be >= 0");
    EXPECT_EQ(termination_text(19), "");
    // Code 19 lies outside 0 to 18 and gives an empty text; every text in range is at most 48
    // characters.
    for (int c = 0; c <= 18; ++c) EXPECT_LE(termination_text(c).size(), 48u) << c;
}

TEST(NonlinearSolver, TraceReportsMethodProgressAndEnd) {
    SolverOptions opt;
    opt.method = SolverMethod::Broyden;
    opt.band = 1;
    opt.trace = 2;
    std::vector<std::string> lines;
    opt.trace_sink = [&](std::string_view l) { lines.emplace_back(l); };
    Vec x(6, -1.0);
    // A banded Broyden run of 6 unknowns with the default strategy; the first lines name the
    // method and the Jacobian kind, in that order.
    const SolverResult r = solve_nonlinear(broyden_tridiagonal, x, opt);
    ASSERT_EQ(r.termination, kRootFound);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Unfactored quasi-Newton linear search method");
    EXPECT_EQ(lines[1], "Banded Jacobian approximation by unfactored Broyden update");
    EXPECT_EQ(lines[2], "Initial conditions");
    EXPECT_EQ(lines[3].rfind("    solution vector:", 0), 0u);
    EXPECT_EQ(lines.back(), "Root found - scaled function norm < FTOL");
    auto has = [&](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("Progress at end of iteration 1"));
    EXPECT_TRUE(has("    function evaluations: "));
    EXPECT_TRUE(has("    new point located:  lambda ="));
    EXPECT_TRUE(has("Well-conditioned Jacobian"));
    EXPECT_TRUE(has(" sec  TIME = "));
}

TEST(NonlinearSolver, TraceShowsRestartsAndIllConditioning) {
    std::vector<std::string> lines;
    auto has = [&](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    SolverOptions opt;
    opt.trace = 2;
    opt.trace_sink = [&](std::string_view l) { lines.emplace_back(l); };
    // The factored secant model loses its way in the helical valley; the Jacobian is rebuilt
    // by differences and the solve goes on to the root.
    opt.method = SolverMethod::FactoredBroyden;
    opt.strategy = SolverStrategy::LevenbergMarquardt;
    Vec x = {-1.0, 0.0, 0.0};
    // With a level 2 trace, the rebuild of the factored model shows up as a line starting with
    // "RESTART".
    SolverResult r = solve_nonlinear(helical_valley, x, opt);
    EXPECT_EQ(r.termination, kRootFound);
    EXPECT_EQ(lines[0], "Factored quasi-Newton Levenberg-Marquardt method");
    EXPECT_EQ(lines[1], "Full Jacobian approximation by factored Broyden update");
    EXPECT_TRUE(has("RESTART"));
    // A nearly singular linear system: condition about 4e10, the step comes from the
    // perturbed normal equations and stays finite.
    lines.clear();
    opt.method = SolverMethod::Newton;
    opt.strategy = SolverStrategy::Dogleg;
    auto f = [](std::span<const double> v, std::span<double> res) {
        res[0] = v[0] + v[1] - 2.0;
        // The unique root is (1, 1), because the determinant is 1e-10, which is not 0. From (3,
        // 0): r = (1, 1 - 1e-10).
        res[1] = v[0] + (1.0 + 1e-10) * v[1] - 2.0 - 1e-10;
    };
    JacobianFn jac = [](std::span<const double>, std::span<double> j) {
        j[0] = 1.0;
        j[1] = 1.0;
        j[2] = 1.0;
        j[3] = 1.0 + 1e-10;
    };
    Vec y = {3.0, 0.0};
    r = solve_nonlinear(f, y, opt, jac);
    // The Newton method with the dogleg strategy is named "Powell"; the second line says
    // "Analytical Jacobian" because jac is given.
    EXPECT_EQ(lines[0], "Analytical/finite difference Powell method");
    EXPECT_EQ(lines[1], "Analytical Jacobian");
    EXPECT_TRUE(has("Ill-conditioned Jacobian ("));
    EXPECT_TRUE(std::isfinite(y[0]) && std::isfinite(y[1]));
    // Only the sum is checked: a move t * (1, -1) leaves r0 unchanged and changes r1 by only
    // -1e-10 * t, so the result can lie anywhere near the line v0 + v1 = 2.
    EXPECT_NEAR(y[0] + y[1], 2.0, 1e-5);
}

}  // namespace
}  // namespace niv::korval
