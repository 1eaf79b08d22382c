// Newton polish of an accepted root and the dense linear solve of its steps.
#include "niv/korval/newton_polish.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace niv::korval {

double largest_residual(std::span<const double> f) {
    double m = 0.0;
    for (double v : f) m = std::max(m, std::fabs(v));
    return m;
}

namespace {

// Gaussian elimination with partial pivoting on n unknowns; N > 0 fixes n = N at compile time
// (the loops and indices of the small systems then cost no bookkeeping), N = 0 takes n.
template <std::size_t N>
bool solve_dense_n(double* a, double* b, std::size_t n_any) {
    const std::size_t n = N > 0 ? N : n_any;
    const auto at = [&](std::size_t i, std::size_t j) -> double& { return a[i * n + j]; };
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t piv = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(at(i, k)) > std::fabs(at(piv, k))) piv = i;
        if (at(piv, k) == 0.0 || !std::isfinite(at(piv, k))) return false;
        if (piv != k) {
            for (std::size_t j = 0; j < n; ++j) std::swap(at(k, j), at(piv, j));
            std::swap(b[k], b[piv]);
        }
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = at(i, k) / at(k, k);
            for (std::size_t j = k; j < n; ++j) at(i, j) -= f * at(k, j);
            b[i] -= f * b[k];
        }
    }
    for (std::size_t k = n; k-- > 0;) {
        double s = b[k];
        for (std::size_t j = k + 1; j < n; ++j) s -= at(k, j) * b[j];
        b[k] = s / at(k, k);
    }
    return true;
}

template <std::size_t N>
bool finite_n(const double* f, std::size_t n_any) {
    const std::size_t n = N > 0 ? N : n_any;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

template <std::size_t N>
double largest_n(const double* f, std::size_t n_any) {
    const std::size_t n = N > 0 ? N : n_any;
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(f[i]));
    return m;
}

// The polish on n unknowns (N as for solve_dense_n). work holds n * n + 4 n values.
template <std::size_t N>
PolishResult polish_n(const ResidualFn& fcn, std::span<double> xv, std::span<double> fv,
                      const PolishOptions& options, double* work) {
    const std::size_t n = N > 0 ? N : xv.size();
    double* const x = xv.data();
    double* const f = fv.data();
    const double root_eps = std::sqrt(std::numeric_limits<double>::epsilon());
    double* const jac = work;
    double* const xs = work + n * n;
    double* const fs = xs + n;
    double* const dx = fs + n;
    double* const floor = dx + n;
    const auto& fl = options.difference_floor;
    for (std::size_t j = 0; j < n; ++j) floor[j] = fl.empty() ? 1.0 : fl.size() == 1 ? fl[0] : fl[j];
    const std::span<const double> xs_in(xs, n);
    const std::span<double> fs_out(fs, n);
    PolishResult result;
    for (; result.kept < options.max_steps; ++result.kept) {
        if (!(largest_n<N>(f, n) > 0.0)) return result;  // every residual is zero

        // Forward-difference Jacobian, column by column: jac[i * n + j] = dF_i / dx_j.
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t i = 0; i < n; ++i) xs[i] = x[i];
            xs[j] = x[j] + root_eps * std::max(std::fabs(x[j]), floor[j]);
            const double h = xs[j] - x[j];  // the step as represented
            if (!fcn(xs_in, fs_out) || !finite_n<N>(fs, n)) {
                result.end = PolishEnd::DifferenceFailed;
                return result;
            }
            for (std::size_t i = 0; i < n; ++i) jac[i * n + j] = (fs[i] - f[i]) / h;
        }
        for (std::size_t i = 0; i < n; ++i) dx[i] = -f[i];
        if (!solve_dense_n<N>(jac, dx, n)) {
            result.end = PolishEnd::SingularJacobian;
            return result;
        }
        for (std::size_t j = 0; j < n; ++j) xs[j] = x[j] + dx[j];
        if (!fcn(xs_in, fs_out) || !finite_n<N>(fs, n) || largest_n<N>(fs, n) >= largest_n<N>(f, n)) {
            result.end = PolishEnd::NoDecrease;
            return result;
        }
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = xs[i];
            f[i] = fs[i];
        }
    }
    // The step limit is reached; the last kept point may itself be an exact root.
    result.end = largest_n<N>(f, n) > 0.0 ? PolishEnd::StepLimit : PolishEnd::ExactRoot;
    return result;
}

}  // namespace

bool solve_dense(std::span<double> a, std::span<double> b) {
    return solve_dense_n<0>(a.data(), b.data(), b.size());
}

PolishResult newton_polish(const ResidualFn& fcn, std::span<double> x, std::span<double> f,
                           const PolishOptions& options) {
    // Work space on the stack for the small systems of the equilibria (up to 8 unknowns):
    // the polish runs after every solve. Two and three unknowns (the HF equilibria) have
    // code of their own size.
    const std::size_t n = x.size();
    constexpr std::size_t kSmall = 8;
    std::array<double, kSmall * kSmall + 4 * kSmall> small;  // every entry is written before use
    if (n == 2) return polish_n<2>(fcn, x, f, options, small.data());
    if (n == 3) return polish_n<3>(fcn, x, f, options, small.data());
    if (n <= kSmall) return polish_n<0>(fcn, x, f, options, small.data());
    std::vector<double> large(n * n + 4 * n, 0.0);
    return polish_n<0>(fcn, x, f, options, large.data());
}

}  // namespace niv::korval
