// Saturation pressures and the moist ambient air.
#include <algorithm>
#include <cmath>

#include "niv/korval/thermo.hpp"

namespace niv::korval {

float psatw(float t) {
    t = std::max(t, 1.0f - 273.15f);
    if (t > 374.1f) return 1.0e12f;  // above the critical point water no longer condenses
    if (t >= 0.0f) {
        // Polynomial in hPa over liquid water, converted to mm Hg.
        return 0.750062f *
               (6.1078f +
                t * (0.44365f +
                     t * (0.014289f +
                          t * (2.6506e-4f + t * (3.0312e-6f + t * (2.0341e-8f + t * 6.13682e-11f))))));
    }
    // Over ice.
    float e = std::log(2.624e10f) - 6134.0f / (t + 273.15f);
    e = std::clamp(e, -50.0f, 50.0f);
    return std::exp(e);
}

float psats(float t, const Properties& p) {
    const float tk = t + 273.15f;
    if (tk > p[kTc] || p[kTc] < 0.0f) return 1.0e12f;  // above Tc, or a group that stays vapour
    if (p[kPc] < 0.0f) return 1.0e-12f;                 // a group that never evaporates
    const float tr = tk / p[kTc];
    const float tau = 1.0f - tr;
    const float tau3 = tau * tau * tau;
    float e = (p[kA] * tau + p[kB] * tau * std::sqrt(std::max(tau, 0.0f)) + p[kC] * tau3 +
               p[kD] * tau3 * tau3) /
              tr;
    e = std::clamp(e, -50.0f, 50.0f);
    return p[kPc] * std::exp(e);
}

Mixture ambient_mixture(const MixtureInput& in) {
    Mixture m;
    m.in = in;
    m.tref = in.thermod == 1 ? 0.0f : 25.0f;
    m.xwa = psatw(in.airtemp) * in.rh / in.patm;
    m.rho_air = ((1.0f - m.xwa) * 28.848f + 18.016f * m.xwa) * (273.15f / (in.airtemp + 273.15f)) /
                22.4f;
    m.hair = ((1.0f - m.xwa) * 29.12f + m.xwa * 33.69f) * (in.airtemp - m.tref);
    return m;
}

}  // namespace niv::korval
