// Least-squares fit of the wind-speed power law to the Monin-Obukhov profile.
#include "niv/korval/alpha_fit.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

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

namespace {

// The factors of the integrands that depend on the height alone: z / Z0, the profile's wind
// speed, the weight 1 / (1 + 10 z / Z0) and ln(z / Z0).
struct HeightFactors {
    float zn, f, w, l;
};

// The factors computed at every point.
struct FreshFactors {
    const AlphaFitInput& in;
    Profile profile;

    HeightFactors at(float z) const {
        const float zn = z / in.z0;
        return {zn, profile(z), 1.0f / (1.0f + 10.0f * z / in.z0), std::log(zn)};
    }
};

// The factors kept by the bits of the height. The root search evaluates the integrals at up to
// some twenty exponents, and the quadrature of each meets mostly the points of the others (the
// same intervals halved the same way: about 1 000 evaluations at some 200 points), so only the
// power of z / Z0 is new for another exponent.
class KeptFactors {
public:
    explicit KeptFactors(const AlphaFitInput& in) : fresh_{in, Profile(in)} {}

    HeightFactors at(float z) {
        const std::uint32_t key = std::bit_cast<std::uint32_t>(z);
        for (std::uint32_t i = (key * 2654435761u) >> (32 - kBits);; i = (i + 1) & (kSize - 1)) {
            Slot& s = slots_[i];
            if (s.used && s.key == key) return s.factors;
            if (!s.used) {
                const HeightFactors f = fresh_.at(z);
                if (count_ < kSize / 2) {  // beyond that, computed without keeping
                    s = Slot{key, true, f};
                    ++count_;
                }
                return f;
            }
        }
    }

private:
    static constexpr int kBits = 9;
    static constexpr std::uint32_t kSize = 1u << kBits;
    struct Slot {
        std::uint32_t key = 0;
        bool used = false;
        HeightFactors factors{};
    };
    FreshFactors fresh_;
    std::array<Slot, kSize> slots_{};
    std::uint32_t count_ = 0;
};

template <class Heights>
float fctwen_with(Heights& heights, const AlphaFitInput& in, float alpha, int& ier) {
    auto integrand = [&](float z) {
        const auto h = heights.at(z);
        const float p = std::pow(h.zn, alpha);
        return (h.f - p) * h.w * p * h.l;
    };
    const Qa04aResult r = qa04a(integrand, kLowerFactor * in.z0, 2.0f * in.z0, kAccuracy, kLevels);
    ier = r.ier;
    return r.value;
}

template <class Heights>
float chkmin_with(Heights& heights, const AlphaFitInput& in, float alpha, int& ier) {
    auto integrand = [&](float z) {
        const auto h = heights.at(z);
        const float p = std::pow(h.zn, alpha);
        return (h.f - 2.0f * p) * h.w * p * h.l * h.l;
    };
    const Qa04aResult r = qa04a(integrand, kLowerFactor * in.z0, 2.0f * in.z0, kAccuracy, kLevels);
    ier = r.ier;
    return -r.value;
}

}  // namespace

float fctwen(const AlphaFitInput& in, float alpha, int& ier) {
    FreshFactors heights{in, Profile(in)};
    return fctwen_with(heights, in, alpha, ier);
}

float chkmin(const AlphaFitInput& in, float alpha, int& ier) {
    FreshFactors heights{in, Profile(in)};
    return chkmin_with(heights, in, alpha, ier);
}

AlphaFitResult fit_wind_exponent(const AlphaFitInput& in) {
    KeptFactors heights(in);
    return fit_exponent([&](float alpha, int& ier) { return fctwen_with(heights, in, alpha, ier); },
                        [&](float alpha, int& ier) { return chkmin_with(heights, in, alpha, ier); });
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
