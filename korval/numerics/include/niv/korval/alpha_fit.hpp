// Exponent ALPHA of the power law u(z) = U0 (z / Z0)^ALPHA, fitted by least squares to the
// Monin-Obukhov wind-speed profile between 1.0E-7 Z0 and 2 Z0 (FCTWEN, CHKMIN).
//
// For the caller (end of korval's INIT, always, once the surface layer is known): run
// fit_wind_exponent; when error is not 0, report it through the numbered error routine:
//   113  QA04A missed its accuracy inside FCTWEN          (fatal)
//   121  RTMI found no convergence                        (returns; then 998 as below)
//   122  no sign change of FCTWEN on all four intervals   (returns; then 998 as below)
//   111  QA04A missed its accuracy inside CHKMIN          (fatal)
//   112  the root is not a minimum of the integral        (fatal)
// and when premature_end is set, report 998 after it (the run ends).
#pragma once

#include <functional>

namespace niv::korval::surface {

// Stability function for momentum, psi_m(z / L).
float psim(float zeta);

struct AlphaFitInput {
    float u0 = 0.0f;     // wind speed at the reference height, m/s
    float z0 = 10.0f;    // reference height Z0, m
    float zr = 0.0f;     // roughness length ZR, m
    float monin = 0.0f;  // Monin-Obukhov length, m
};

struct AlphaFitResult {
    float alpha = 0.0f;         // the exponent (valid when error == 0)
    int error = 0;              // 0, 111, 112, 113, 121 or 122
    bool premature_end = false; // error 998 follows (after 121 or 122)
    float curvature = 0.0f;     // CHKMIN: second derivative of the integral at alpha
};

// FCTWEN: derivative (up to sign) of the least-squares integral at alpha; ier is QA04A's code.
float fctwen(const AlphaFitInput& in, float alpha, int& ier);
// CHKMIN: second derivative of the least-squares integral at alpha; ier is QA04A's code.
float chkmin(const AlphaFitInput& in, float alpha, int& ier);

AlphaFitResult fit_wind_exponent(const AlphaFitInput& in);

// The search itself, on any pair of functions with FCTWEN's and CHKMIN's contract
// (value at alpha, QA04A code out): RTMI on [0, 0.25], [0.25, 0.5], [0.5, 0.75], [0.75, 1] in
// turn, then the curvature check at the root.
using FitFunction = std::function<float(float alpha, int& ier)>;
AlphaFitResult fit_exponent(const FitFunction& derivative, const FitFunction& curvature);

}  // namespace niv::korval::surface
