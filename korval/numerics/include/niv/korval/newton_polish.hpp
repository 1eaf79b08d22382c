// Newton polish of a root accepted by the nonlinear solver, and the small dense linear solve it
// uses.
//
// The solver stops once its scaled residual or step is below tolerance, so where it stops
// depends on the path it took. A few plain Newton steps with a forward-difference Jacobian
// from that point reach the root to rounding, so that the result is the root itself. A step is
// kept only while it lowers the largest residual; the first step that does not ends the polish
// at the last kept point.
//
//   double f[3];
//   residual(x, f);                                  // f must hold F(x) on entry
//   const auto p = niv::korval::newton_polish(residual, x, f, {});
//   // x, f: the last kept point and its residuals; p.kept steps were kept
//
// The HF equilibrium and the UF6 box polish their accepted solutions this way.
#pragma once

#include <span>
#include <vector>

#include "niv/korval/nonlinear_solver.hpp"

namespace niv::korval {

// Largest magnitude of the residuals; an entry that is not a number is passed over.
double largest_residual(std::span<const double> f);

// Solves A y = b by Gaussian elimination with partial pivoting. a holds the n x n matrix row by
// row (a[i * n + j]) and is overwritten; b (size n) receives the solution. Returns false, with
// a and b partly reduced, when a pivot is zero or not finite.
bool solve_dense(std::span<double> a, std::span<double> b);

struct PolishOptions {
    int max_steps = 20;
    // Difference step of variable j: sqrt(macheps) * max(|x_j|, floor_j), the floor keeping the
    // step away from zero for a variable near zero. One value per variable, or one value for
    // all; empty means 1.
    std::vector<double> difference_floor;
};

// Why the polish ended.
enum class PolishEnd {
    ExactRoot,         // every residual is zero
    NoDecrease,        // the Newton step would not lower the largest residual (or F failed there)
    StepLimit,         // max_steps steps were kept
    SingularJacobian,  // a zero or non-finite pivot in the difference Jacobian
    DifferenceFailed,  // F could not be evaluated at a difference point
};

struct PolishResult {
    PolishEnd end = PolishEnd::ExactRoot;
    int kept = 0;  // Newton steps kept
};

// Polishes x (size n) with f = F(x) given on entry. On return x and f are the last kept point and
// its residuals; when no step was kept they are unchanged. fcn returning false, or leaving a
// residual that is not finite, marks a point as unusable.
PolishResult newton_polish(const ResidualFn& fcn, std::span<double> x, std::span<double> f,
                           const PolishOptions& options);

}  // namespace niv::korval
