// Least-squares fit of the wind-speed power law to the Monin-Obukhov profile.
#include "niv/korval/alpha_fit.hpp"

#include <cmath>

#include "niv/korval/scalar_solvers.hpp"

namespace niv::korval::surface {

namespace {

constexpr float kKappa = 0.41f;       // von Karman constant of the cloud model
constexpr float kLowerFactor = 1.0E-7f;
constexpr float kAccuracy = 0.001f;   // QA04A requested accuracy
constexpr int kLevels = 30;           // QA04A depth
constexpr float kRootAccuracy = 0.01f;
constexpr int kRootSteps = 20;

// Wind speed of the logarithmic profile at height z relative to U0.
struct Profile {
    const AlphaFitInput& in;
    float ustar_over_kappa = 0.0f;
    float neutral_norm = 0.0f;  // ln(Z0/ZR + 1) - psim(Z0/L), used in calm air

    explicit Profile(const AlphaFitInput& i) : in(i) {
        neutral_norm = std::log(in.z0 / in.zr + 1.0f) - psim(in.z0 / in.monin);
        const float ustar = kKappa * in.u0 / neutral_norm;
        ustar_over_kappa = ustar / kKappa;
    }
    float operator()(float z) const {
        const float shape = std::log((z + in.zr) / in.zr) - psim(z / in.monin);
        // With U0 = 0 the ratio keeps its limit (the profile's shape) instead of 0/0.
        if (in.u0 == 0.0f) return shape / neutral_norm;
        return ustar_over_kappa * shape / in.u0;
    }
};

}  // namespace

float psim(float zeta) {
    if (zeta >= 0.0f) return -6.9f * zeta;
    const float x = std::pow(1.0f - 22.0f * zeta, 0.25f);
    return std::log((1.0f + x * x) / 2.0f) + 2.0f * std::log((1.0f + x) / 2.0f) - 2.0f * std::atan(x) +
           2.0f * std::atan(1.0f);
}

float fctwen(const AlphaFitInput& in, float alpha, int& ier) {
    const Profile f(in);
    auto integrand = [&](float z) {
        const float zn = z / in.z0;
        const float p = std::pow(zn, alpha);
        const float w = 1.0f / (1.0f + 10.0f * z / in.z0);
        return (f(z) - p) * w * p * std::log(zn);
    };
    const Qa04aResult r = qa04a(integrand, kLowerFactor * in.z0, 2.0f * in.z0, kAccuracy, kLevels);
    ier = r.ier;
    return r.value;
}

float chkmin(const AlphaFitInput& in, float alpha, int& ier) {
    const Profile f(in);
    auto integrand = [&](float z) {
        const float zn = z / in.z0;
        const float p = std::pow(zn, alpha);
        const float w = 1.0f / (1.0f + 10.0f * z / in.z0);
        const float l = std::log(zn);
        return (f(z) - 2.0f * p) * w * p * l * l;
    };
    const Qa04aResult r = qa04a(integrand, kLowerFactor * in.z0, 2.0f * in.z0, kAccuracy, kLevels);
    ier = r.ier;
    return -r.value;
}

AlphaFitResult fit_wind_exponent(const AlphaFitInput& in) {
    return fit_exponent([&in](float alpha, int& ier) { return fctwen(in, alpha, ier); },
                        [&in](float alpha, int& ier) { return chkmin(in, alpha, ier); });
}

AlphaFitResult fit_exponent(const FitFunction& derivative, const FitFunction& curvature) {
    AlphaFitResult res;
    bool quadrature_failed = false;
    auto fct = [&](float alpha) {
        // After a quadrature failure the search is abandoned: report 0 so RTMI ends quickly.
        if (quadrature_failed) return 0.0f;
        int ier = 0;
        const float v = derivative(alpha, ier);
        if (ier != 0) quadrature_failed = true;
        return v;
    };
    constexpr float bounds[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    int no_sign_change = 0;
    RtmiResult root;
    for (int i = 0; i < 4; ++i) {
        root = rtmi(fct, bounds[i], bounds[i + 1], kRootAccuracy, kRootSteps);
        if (quadrature_failed) {
            res.error = 113;
            return res;
        }
        if (root.ier == kRtmiNoSignChange) {
            ++no_sign_change;
            continue;
        }
        break;
    }
    if (no_sign_change == 4) {
        res.error = 122;
        res.premature_end = true;
        return res;
    }
    if (root.ier == kRtmiNoConvergence) {
        res.error = 121;
        res.premature_end = true;
        return res;
    }
    res.alpha = root.x;
    int ier = 0;
    res.curvature = curvature(res.alpha, ier);
    if (ier != 0) {
        res.error = 111;
    } else if (res.curvature < 0.0f) {
        res.error = 112;
    }
    return res;
}

}  // namespace niv::korval::surface
