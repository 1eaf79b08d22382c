// Concentrations from the cross-section parameters: the value at a point of a cross-section,
// its time integral, the time-averaged axis concentration, and the effective width and height.
#pragma once

#include "niv/lobard/model_data.hpp"
#include "niv/run.hpp"

namespace niv::lobard {

// Gamma function (Stirling series with upward recursion). status: 0 ok, -1 argument outside
// [1e-10, 1e10], 1 overflow. Results of 1e38 mark the failures.
void dgam(double x, double& gamma, double& ln_gamma, int& status);
void gam(float x, float& gamma, float& ln_gamma, int& status);

// x to the power y, 0 when x is 0.
float guarded_pow(float x, float y);

// Concentration at cross-wind distance y from the axis and height z, in the unit of ca: uniform
// core of half-width b, Gaussian edges of scale sy, vertical fall-off exp(-(z/sz)^(1+alpha)).
float conc(float y, float z, float ca, float sz, float sy, float b, float alpha);

// Constants of the effective cross-section: P = 1/(1+alpha), height factor HF = P Gamma(P),
// width factor WF = sqrt(pi/4).
struct Shape {
    float p = 1.0f;
    float hf = 1.0f;
    float wf = 0.0f;
    static Shape of(float alpha);
    float beff(const Params& q) const { return q.b + wf * q.sy; }
    float heff(const Params& q) const { return hf * q.sz; }
};

// Time integral from t1 to t2 of the volume and mass concentrations at (x, y, z): trapezoidal
// rule over 50 intervals, the parameters looked up at each node (0 outside the stored times).
struct Integral {
    float vol = 0.0f;
    float mass = 0.0f;
};
Integral cint(Run& run, const ModelData& data, float x, float y, float z, float t1, float t2);

// Replaces the stored axis concentrations by their averages over the averaging time av (> 0),
// centred on each stored time; every average is computed from the unaveraged fields.
void average(Run& run, ModelData& data, float av);

}  // namespace niv::lobard
