// Newton polish of an accepted root and the dense linear solve of its steps.
#include "niv/korval/newton_polish.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace niv::korval {

namespace {

bool all_finite(std::span<const double> f) {
    return std::all_of(f.begin(), f.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

double largest_residual(std::span<const double> f) {
    double m = 0.0;
    for (double v : f) m = std::max(m, std::fabs(v));
    return m;
}

bool solve_dense(std::span<double> a, std::span<double> b) {
    const std::size_t n = b.size();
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

PolishResult newton_polish(const ResidualFn& fcn, std::span<double> x, std::span<double> f,
                           const PolishOptions& options) {
    const std::size_t n = x.size();
    const double root_eps = std::sqrt(std::numeric_limits<double>::epsilon());
    const auto floor_of = [&](std::size_t j) {
        const auto& fl = options.difference_floor;
        if (fl.empty()) return 1.0;
        return fl.size() == 1 ? fl[0] : fl[j];
    };
    // Work space on the stack for the small systems of the equilibria (up to 8 unknowns):
    // the polish runs after every solve.
    constexpr std::size_t kSmall = 8;
    std::array<double, kSmall * kSmall + 3 * kSmall> small{};
    std::vector<double> large;
    double* work = small.data();
    if (n > kSmall) {
        large.assign(n * n + 3 * n, 0.0);
        work = large.data();
    }
    const std::span<double> jac(work, n * n), xs(work + n * n, n), fs(work + n * n + n, n),
        dx(work + n * n + 2 * n, n);
    PolishResult result;
    for (; result.kept < options.max_steps; ++result.kept) {
        if (!(largest_residual(f) > 0.0)) return result;  // every residual is zero

        // Forward-difference Jacobian, column by column: jac[i * n + j] = dF_i / dx_j.
        for (std::size_t j = 0; j < n; ++j) {
            std::copy(x.begin(), x.end(), xs.begin());
            xs[j] = x[j] + root_eps * std::max(std::fabs(x[j]), floor_of(j));
            const double h = xs[j] - x[j];  // the step as represented
            if (!fcn(xs, fs) || !all_finite(fs)) {
                result.end = PolishEnd::DifferenceFailed;
                return result;
            }
            for (std::size_t i = 0; i < n; ++i) jac[i * n + j] = (fs[i] - f[i]) / h;
        }
        for (std::size_t i = 0; i < n; ++i) dx[i] = -f[i];
        if (!solve_dense(jac, dx)) {
            result.end = PolishEnd::SingularJacobian;
            return result;
        }
        for (std::size_t j = 0; j < n; ++j) xs[j] = x[j] + dx[j];
        if (!fcn(xs, fs) || !all_finite(fs) || largest_residual(fs) >= largest_residual(f)) {
            result.end = PolishEnd::NoDecrease;
            return result;
        }
        std::copy(xs.begin(), xs.end(), x.begin());
        std::copy(fs.begin(), fs.end(), f.begin());
    }
    // The step limit is reached; the last kept point may itself be an exact root.
    result.end = largest_residual(f) > 0.0 ? PolishEnd::StepLimit : PolishEnd::ExactRoot;
    return result;
}

}  // namespace niv::korval
