// Nonlinear solver on the Broyden tridiagonal system (N = 100), banded and full finite-difference
// Jacobians, each method; and the fit of the wind-speed exponent.
#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "niv/korval/alpha_fit.hpp"
#include "niv/korval/nonlinear_solver.hpp"

namespace {

using namespace niv::korval;

// Residual of the Broyden tridiagonal system: f[i] = (3 - 2x[i])x[i] - x[i-1] - 2x[i+1] + 1, with
// neighbours outside the vector taken as 0, so each residual depends on at most three unknowns.
void broyden_tridiagonal(std::span<const double> x, std::span<double> f) {
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i) {
        const double left = i > 0 ? x[i - 1] : 0.0;
        const double right = i + 1 < n ? x[i + 1] : 0.0;
        f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
    }
}

// range(0): method 1..3; range(1): semi-band width (0 = full).
void BM_BroydenTridiagonal(benchmark::State& state) {
    SolverOptions opt;
    opt.method = static_cast<SolverMethod>(state.range(0));
    // A width of 0 leaves the option's default band, giving the full Jacobian.
    if (state.range(1) > 0) opt.band = static_cast<int>(state.range(1));
    NonlinearSolver solver(opt);
    ResidualFn f = [](std::span<const double> x, std::span<double> r) {
        broyden_tridiagonal(x, r);
        return true;
    };
    std::vector<double> x(100);
    SolverResult r;
    for (auto _ : state) {
        // Every timed solve restarts from x = -1; without the reset, later iterations would begin
        // at the previous root and time almost no work.
        std::fill(x.begin(), x.end(), -1.0);
        r = solver.solve(f, x);
        benchmark::DoNotOptimize(x.data());
    }
    // Only the last solve's outcome and counts are reported; all solves start alike, so they
    // should match.
    if (r.termination != kRootFound) state.SkipWithError("not converged");
    state.counters["iterations"] = r.iterations;
    state.counters["evaluations"] = r.evaluations;
}
BENCHMARK(BM_BroydenTridiagonal)
    ->ArgNames({"method", "band"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({3, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_AlphaFit(benchmark::State& state) {
    const niv::korval::surface::AlphaFitInput in{5.0f, 10.0f, 0.1f, 30.0f};
    float alpha = 0.0f;
    for (auto _ : state) {
        alpha = niv::korval::surface::fit_wind_exponent(in).alpha;
        benchmark::DoNotOptimize(alpha);
    }
    // The fitted exponent is shown as a counter so its value can be checked.
    state.counters["alpha"] = alpha;
}
BENCHMARK(BM_AlphaFit)->Unit(benchmark::kMicrosecond);

}  // namespace
