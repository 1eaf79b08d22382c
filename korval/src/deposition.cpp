// Dry deposition velocity (VDCOMP) and wet scavenging coefficient.
#include "niv/korval/deposition.hpp"

#include <algorithm>
#include <cmath>

#include "niv/layout.hpp"

namespace niv::korval {

namespace {
// Drops one final newline from a formatted text so each console entry is a single line. An empty
// text, or one that does not end in a newline, comes back unchanged.
std::string line(const std::string& rendered) {
    return rendered.empty() || rendered.back() != '\n' ? rendered : rendered.substr(0, rendered.size() - 1);
}
}  // namespace

DepositionResult vdcomp(const DepositionData& p, float zr, float t, float ustar, float monin,
                        float rho_air) {
    DepositionResult r;
    // Any IFORM other than 0 or 1 stops here with failed set, before vs, vd or rlambda are
    // computed.
    if (p.iform != 0 && p.iform != 1) {
        r.console.push_back(line(format("(\"Error in VDCOMP: IFORM = \" I4 \" not understood\")", p.iform)));
        r.failed = true;
        return r;
    }
    // Settling velocity: Stokes' law with the Cunningham slip correction (cgs units inside).
    const float d = p.pdiam;
    // Slip factor. With no positive diameter it stays 1, vs keeps its initial value, and the
    // diffusivity below comes from PDIFF instead. For d = 1: cc = 1 + 0.13·(1.257 + 0.4·e^-8.5) ≈
    // 1.163.
    float cc = 1.0f;
    if (d > 0.0f) {
        cc = 1.0f + (0.13f / d) * (1.257f + 0.4f * std::exp(-8.5f * d));
        if (p.rhop < rho_air) {
            r.console.push_back("Warning in VDCOMP: RHOP < RHOAIR, set VS = 0");
            r.console.push_back(line(format("(\"RHOP   = \" G12.5)", p.rhop)));
            r.console.push_back(line(format("(\"RHOAIR = \" G12.5)", rho_air)));
            r.vs = 0.0f;
        } else {
            r.vs = 0.01f * ((p.rhop - rho_air) * 0.001f * 981.0f * d * d * 1.0e-8f * cc /
                            (1.81e-4f * 18.0f));
        }
    }
    // Aerodynamic resistance with the stability correction at the reference height.
    float psi = 0.0f;
    const float zeta = p.zref / monin;
    // A MONIN of magnitude 9990 or more counts as neutral. The unstable branch caps -zeta at 1:
    // for zeta = -0.5, psi = 2·ln((1+3)/2) ≈ 1.386. The stable branch is linear and never goes
    // below -5.
    if (std::fabs(monin) >= 9990.0f) {
        psi = 0.0f;
    } else if (monin < 0.0f) {
        const float x = std::min(-zeta, 1.0f);
        psi = 2.0f * std::log((1.0f + std::sqrt(1.0f + 16.0f * x)) / 2.0f);
    } else {
        const float x = std::min(zeta, 1.0f);
        psi = -5.0f * x;
    }
    const float ra = (std::log(p.zref / zr) - psi) / (0.4f * ustar);
    // Quasi-laminar resistance from the Schmidt and Stokes numbers.
    const float diff = d > 0.0f ? t * 8.1e-10f * cc / d : p.pdiff;
    const float sc = 0.15f / diff;
    const float st = d > 0.0f ? r.vs * ustar * ustar / (0.15f * 9.81f) : 0.0f;
    // The Schmidt-number exponent is -0.5 on roughness below 0.1 and -0.7 otherwise. vd then adds
    // a fixed resistance of 0.02 to ra and rb and, on top of the inverse, the settling velocity.
    const float e = zr < 0.1f ? -0.5f : -0.7f;
    const float rb = 1.0f / ((st / (st * st + 1.0f) + std::pow(sc, e)) * ustar);
    r.vd = 1.0f / (ra + rb + 0.02f) + r.vs;
    // Wet scavenging.
    if (p.precip < 0.0f)
        r.rlambda = 0.001f;
    else if (p.precip == 0.0f)
        r.rlambda = 0.0f;
    else if (p.iform == 0)
        r.rlambda = 4.0e-4f * std::pow(p.precip, 0.75f);
    else
        r.rlambda = 6.0e-5f * p.precip;
    return r;
}

}  // namespace niv::korval
