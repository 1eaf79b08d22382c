// The Newton polish of an accepted root and its dense linear solve.
#include "niv/korval/newton_polish.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace niv::korval {
namespace {

using Vec = std::vector<double>;

TEST(DenseSolve, PivotsAndReportsSingularMatrices) {
    // The first pivot is zero: only row exchanges make the elimination possible.
    Vec a = {0.0, 2.0, 1.0,
             1.0, 1.0, 1.0,
             4.0, 0.0, -2.0};
    const Vec y = {1.5, -2.0, 0.25};
    Vec b = {a[0] * y[0] + a[1] * y[1] + a[2] * y[2], a[3] * y[0] + a[4] * y[1] + a[5] * y[2],
             a[6] * y[0] + a[7] * y[1] + a[8] * y[2]};
    ASSERT_TRUE(solve_dense(a, b));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], y[i], 1e-15) << i;

    Vec singular = {1.0, 2.0, 2.0, 4.0};  // second row twice the first
    Vec rhs = {1.0, 1.0};
    EXPECT_FALSE(solve_dense(singular, rhs));
    Vec not_finite = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 1.0};
    Vec rhs2 = {1.0, 1.0};
    EXPECT_FALSE(solve_dense(not_finite, rhs2));
}

TEST(DenseSolve, LargestResidualPassesOverNotANumber) {
    EXPECT_EQ(largest_residual(Vec{-3.0, 2.0}), 3.0);
    EXPECT_EQ(largest_residual(Vec{std::numeric_limits<double>::quiet_NaN(), -1.0}), 1.0);
    EXPECT_EQ(largest_residual(Vec{}), 0.0);
}

// Circle of radius 2 cut by the diagonal, scaled unevenly: root (sqrt 2, sqrt 2).
bool circle(std::span<const double> x, std::span<double> f) {
    f[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
    f[1] = 1.0e3 * (x[0] - x[1]);
    return true;
}

TEST(NewtonPolish, ReachesTheRootToRounding) {
    Vec x = {1.40, 1.43};  // where a solver with a loose tolerance might stop
    Vec f(2);
    circle(x, f);
    const PolishResult p = newton_polish(circle, x, f, {});
    EXPECT_GE(p.kept, 2);
    EXPECT_LT(p.kept, 20);
    EXPECT_NE(p.end, PolishEnd::StepLimit);
    EXPECT_NEAR(x[0], std::numbers::sqrt2, 4e-16);
    EXPECT_NEAR(x[1], std::numbers::sqrt2, 4e-16);
    // f is the residual at the returned x.
    Vec check(2);
    circle(x, check);
    EXPECT_EQ(f, check);
    EXPECT_LE(largest_residual(f), 1e-12);
}

TEST(NewtonPolish, StepThatRaisesTheLargestResidualIsNotKept) {
    // Newton on atan overshoots from |x| > 1.39: from 2 the step lands near -3.5, where |atan| is
    // larger. A kept step would move x; the polish must stop where it is.
    const auto fcn = [](std::span<const double> x, std::span<double> f) {
        f[0] = std::atan(x[0]);
        return true;
    };
    Vec x = {2.0};
    Vec f = {std::atan(2.0)};
    const PolishResult p = newton_polish(fcn, x, f, {});
    EXPECT_EQ(p.end, PolishEnd::NoDecrease);
    EXPECT_EQ(p.kept, 0);
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(f[0], std::atan(2.0));

    // From 1 the steps shrink the residual: they are kept down to the root.
    x = {1.0};
    f = {std::atan(1.0)};
    const PolishResult q = newton_polish(fcn, x, f, {});
    EXPECT_GT(q.kept, 2);
    EXPECT_LE(std::fabs(x[0]), 1e-15);
}

TEST(NewtonPolish, EndsOnEachStoppingRule) {
    struct Case {
        const char* name;
        ResidualFn fcn;
        Vec x0;
        int max_steps;
        PolishEnd end;
        int kept;
    };
    const auto linear = [](std::span<const double> x, std::span<double> f) {
        f[0] = 2.0 * x[0] - 1.0;  // one exact Newton step to 0.5
        return true;
    };
    const Case cases[] = {
        {"already exact", linear, {0.5}, 20, PolishEnd::ExactRoot, 0},
        {"exact after one step", linear, {3.0}, 20, PolishEnd::ExactRoot, 1},
        {"exact on the last allowed step", linear, {3.0}, 1, PolishEnd::ExactRoot, 1},
        {"step limit", circle, {1.0, 1.9}, 1, PolishEnd::StepLimit, 1},
        {"no steps allowed", circle, {1.0, 1.9}, 0, PolishEnd::StepLimit, 0},
        {"flat residual",
         [](std::span<const double>, std::span<double> f) { f[0] = 1.0; return true; },
         {0.0}, 20, PolishEnd::SingularJacobian, 0},
        {"residual fails beside the point",
         [](std::span<const double> x, std::span<double> f) {
             f[0] = x[0] - 1.0;
             return x[0] <= 0.0;
         },
         {0.0}, 20, PolishEnd::DifferenceFailed, 0},
        {"residual not finite beside the point",
         [](std::span<const double> x, std::span<double> f) {
             f[0] = x[0] > 0.0 ? std::numeric_limits<double>::infinity() : x[0] - 1.0;
             return true;
         },
         {0.0}, 20, PolishEnd::DifferenceFailed, 0},
        {"residual fails at the step",
         [](std::span<const double> x, std::span<double> f) {
             f[0] = x[0] - 1.0;
             return x[0] < 0.5;
         },
         {0.0}, 20, PolishEnd::NoDecrease, 0},
    };
    for (const Case& c : cases) {
        Vec x = c.x0;
        Vec f(x.size());
        c.fcn(x, f);
        const Vec f0 = f;
        PolishOptions opt;
        opt.max_steps = c.max_steps;
        const PolishResult p = newton_polish(c.fcn, x, f, opt);
        EXPECT_EQ(p.end, c.end) << c.name;
        EXPECT_EQ(p.kept, c.kept) << c.name;
        if (c.kept == 0) {
            EXPECT_EQ(x, c.x0) << c.name;
            EXPECT_EQ(f, f0) << c.name;
        }
    }
}

TEST(NewtonPolish, DifferenceStepFollowsTheFloorOfEachVariable) {
    // Record where the Jacobian columns are taken: the step of variable j is
    // sqrt(macheps) * max(|x_j|, floor_j).
    Vec steps;
    const Vec x0 = {0.0, 0.5, 30.0};
    const auto fcn = [&](std::span<const double> x, std::span<double> f) {
        for (std::size_t j = 0; j < 3; ++j)
            if (x[j] != x0[j]) steps.push_back(x[j] - x0[j]);
        f[0] = x[0] - 1.0;
        f[1] = x[1] - 1.0;
        f[2] = x[2] - 1.0;
        return true;
    };
    const double r = std::sqrt(std::numeric_limits<double>::epsilon());
    struct Case {
        Vec floor;
        Vec expected;
    };
    const Case cases[] = {
        {{}, {r * 1.0, r * 1.0, r * 30.0}},
        {{1.0e-3}, {r * 1.0e-3, r * 0.5, r * 30.0}},
        {{0.01, 1.0, 100.0}, {r * 0.01, r * 1.0, r * 100.0}},
    };
    for (const Case& c : cases) {
        Vec x = x0;
        Vec f(3);
        fcn(x, f);
        steps.clear();
        PolishOptions opt;
        opt.max_steps = 1;
        opt.difference_floor = c.floor;
        newton_polish(fcn, x, f, opt);
        ASSERT_GE(steps.size(), 3u);
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(steps[j], c.expected[j], 1e-3 * c.expected[j]) << j;
    }
}

}  // namespace
}  // namespace niv::korval
