// One-dimensional root finder RTMI and adaptive quadrature QA04A, in single precision.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace niv::korval {

// RTMI return codes.
enum RtmiStatus : int {
    kRtmiConverged = 0,
    kRtmiNoConvergence = 3,  // IEND bisection steps without meeting the accuracy
    kRtmiNoSignChange = 5,   // FCT(XLI) * FCT(XRI) > 0
};

struct RtmiResult {
    float x = 0.0f;  // root (or the best end point)
    float f = 0.0f;  // function value at x
    int ier = kRtmiConverged;
};

// Root of fct in [xli, xri] by Mueller's iteration combined with bisection.
// eps: relative accuracy of the root (TOL(x) = eps * max(1, |x|)); the function tolerance is
// 100 * eps. iend: bisection steps per pass and the largest number of passes.
// debug, when set, receives the progress lines " Start values for RTMI:", " XL,XR=", ...
template <class F>
RtmiResult rtmi(F&& fct, float xli, float xri, float eps, int iend,
                const std::function<void(const std::string&)>& debug = {}) {
    auto tol_at = [eps](float x) {
        const float a = std::fabs(x);
        return a > 1.0f ? eps * a : eps;
    };
    auto same_sign = [](float a, float b) { return std::signbit(a) == std::signbit(b); };
    auto show = [&debug](const char* label, float a, float b, const float* c = nullptr) {
        if (!debug) return;
        std::string s = label;
        char buf[40];
        std::snprintf(buf, sizeof buf, " %14.6E %14.6E", static_cast<double>(a), static_cast<double>(b));
        s += buf;
        if (c) {
            std::snprintf(buf, sizeof buf, " %14.6E", static_cast<double>(*c));
            s += buf;
        }
        debug(s);
    };
    RtmiResult r;
    float xl = xli, xr = xri;
    float fl = fct(xl);
    if (fl == 0.0f) return {xl, fl, kRtmiConverged};
    float fr = fct(xr);
    if (fr == 0.0f) return {xr, fr, kRtmiConverged};
    if (debug) debug(" Start values for RTMI:");
    show(" XL,XR=", xl, xr);
    show(" FL,FR=", fl, fr);
    if (same_sign(fl, fr)) return {xl, fl, kRtmiNoSignChange};
    const float tolf = 100.0f * eps;
    auto best_end = [&](int ier) {
        return std::fabs(fl) < std::fabs(fr) ? RtmiResult{xl, fl, ier} : RtmiResult{xr, fr, ier};
    };
    int pass = 0;
    while (true) {
        ++pass;
        bool mueller = false;
        float x = 0.0f, f = 0.0f, tol = 0.0f;
        for (int k = 1; k <= iend; ++k) {
            x = 0.5f * (xl + xr);
            f = fct(x);
            if (f == 0.0f) return {x, f, kRtmiConverged};
            show(" XL,XR,X=", xl, xr, &x);
            show(" FL,FR,F=", fl, fr, &f);
            if (!same_sign(f, fr)) {
                // Keep F and FR of one sign: exchange the ends.
                std::swap(xl, xr);
                std::swap(fl, fr);
            }
            tol = f - fl;
            if (2.0f * f * tol < fr * (fr - fl) && pass <= iend) {
                mueller = true;
                break;
            }
            xr = x;
            fr = f;
            if (std::fabs(xr - xl) <= tol_at(xr) && std::fabs(fr - fl) <= tolf) return best_end(kRtmiConverged);
        }
        if (!mueller) return best_end(kRtmiNoConvergence);
        // Mueller step: inverse parabolic interpolation through (XL,FL), (X,F), (XR,FR).
        const float a = fr - f;
        const float dx = (x - xl) * fl * (1.0f + f * (a - tol) / (a * (fr - fl))) / tol;
        const float xm = x, fm = f;
        x = xl - dx;
        f = fct(x);
        if (f == 0.0f) return {x, f, kRtmiConverged};
        if (std::fabs(dx) <= tol_at(x) && std::fabs(f) <= tolf) return {x, f, kRtmiConverged};
        if (!same_sign(f, fl)) {
            xr = x;
            fr = f;
        } else {
            xl = x;
            fl = f;
            xr = xm;
            fr = fm;
        }
    }
}

// QA04A return codes.
enum Qa04aStatus : int {
    kQa04aConverged = 0,
    kQa04aNotReached = 1,  // the accuracy is still missed at the deepest level
};

struct Qa04aResult {
    float value = 0.0f;
    int levels = 0;  // deepest level of subdivision reached (MAXIT on exit)
    int ier = kQa04aConverged;
};

// Integral of fct from a to b by adaptive three-point Gauss-Legendre quadrature.
// An interval whose estimate differs from the sum of its two halves' estimates by more than
// its tolerance is halved; the tolerance, eps for [a, b], is divided by 1.4 at each level.
// maxit (at most 30) bounds the depth. An integrand that is not finite ends the refinement
// of its interval with ier = 1.
template <class F>
Qa04aResult qa04a(F&& fct, float a, float b, float eps, int maxit) {
    constexpr int kMaxLevels = 30;
    if (maxit > kMaxLevels) maxit = kMaxLevels;
    if (maxit < 1) maxit = 1;
    auto gauss3 = [&fct](float lo, float hi) {
        const float h = hi - lo;
        return h * (5.0f / 18.0f * fct(lo + 0.112702f * h) + 8.0f / 18.0f * fct(lo + 0.5f * h) +
                    5.0f / 18.0f * fct(lo + 0.887298f * h));
    };
    Qa04aResult res;
    // Explicit stack of pending intervals: depth-first, at most maxit + 1 entries deep.
    struct Pending {
        float lo, hi, estimate, tol;
        int level;
    };
    Pending stack[kMaxLevels + 2];
    int top = 0;
    stack[top++] = {a, b, gauss3(a, b), eps, 1};
    float sum = 0.0f;
    while (top > 0) {
        const Pending p = stack[--top];
        const float mid = 0.5f * (p.lo + p.hi);
        const float left = gauss3(p.lo, mid);
        const float right = gauss3(mid, p.hi);
        const float diff = std::fabs(p.estimate - (left + right));
        res.levels = std::max(res.levels, p.level);
        if (!std::isfinite(diff)) {
            res.ier = kQa04aNotReached;
            sum += left + right;
            continue;
        }
        if (diff <= p.tol) {
            sum += left + right;
        } else if (p.level >= maxit) {
            res.ier = kQa04aNotReached;
            sum += left + right;
        } else {
            const float tol = p.tol / 1.4f;
            stack[top++] = {mid, p.hi, right, tol, p.level + 1};
            stack[top++] = {p.lo, mid, left, tol, p.level + 1};
        }
    }
    res.value = sum;
    return res;
}

}  // namespace niv::korval
