// The puff model: spread laws, virtual distances, the drift of the centre and the cross-section
// parameters written to the model-data file.
#include "niv/drift/puff.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace niv::drift {

namespace {

// Briggs' open-country coefficients, class A..F: sigma-y = ay x (1 + 0.0001 x)^-1/2;
// sigma-z = az x (1 + bz x)^pz with pz = 0 (A, B), -1/2 (C, D) or -1 (E, F).
struct Law {
    double a;
    double b;
    int power;  // 0, -1 for ^-1/2, -2 for ^-1
};
constexpr std::array<double, 6> kSigmaY = {0.22, 0.16, 0.11, 0.08, 0.06, 0.04};
constexpr std::array<Law, 6> kSigmaZ = {{
    {0.20, 0.0, 0},
    {0.12, 0.0, 0},
    {0.08, 0.0002, -1},
    {0.06, 0.0015, -1},
    {0.03, 0.0003, -2},
    {0.016, 0.0003, -2},
}};

std::size_t idx(int cls) { return static_cast<std::size_t>(std::clamp(cls, 1, 6) - 1); }

double apply(const Law& l, double x) {
    switch (l.power) {
        case 0: return l.a * x;
        case -1: return l.a * x / std::sqrt(1.0 + l.b * x);
        default: return l.a * x / (1.0 + l.b * x);
    }
}

// Inverse of a law: x with law(x) = sigma.
std::optional<double> invert(const Law& l, double sigma) {
    if (!(sigma >= 0.0) || !std::isfinite(sigma)) return std::nullopt;
    switch (l.power) {
        case 0: return sigma / l.a;
        case -1: {
            // a^2 x^2 = sigma^2 (1 + b x): the positive root of the quadratic.
            const double s2 = sigma * sigma;
            const double a2 = l.a * l.a;
            return (s2 * l.b + std::sqrt(s2 * s2 * l.b * l.b + 4.0 * a2 * s2)) / (2.0 * a2);
        }
        default: {
            // a x = sigma (1 + b x): reachable only below the limit a/b.
            const double d = l.a - l.b * sigma;
            if (!(d > 0.0)) return std::nullopt;
            return sigma / d;
        }
    }
}

double gamma_1p(double alpha) { return std::tgamma(1.0 + 1.0 / (1.0 + alpha)); }

}  // namespace

double sigma_y(int cls, double x) { return apply({kSigmaY[idx(cls)], 0.0001, -1}, x); }
double sigma_z(int cls, double x) { return apply(kSigmaZ[idx(cls)], x); }

double sigma_z_limit(int cls) {
    const Law& l = kSigmaZ[idx(cls)];
    return l.power == -2 ? l.a / l.b : std::numeric_limits<double>::infinity();
}

std::optional<double> distance_for_sigma_y(int cls, double sigma) {
    return invert({kSigmaY[idx(cls)], 0.0001, -1}, sigma);
}
std::optional<double> distance_for_sigma_z(int cls, double sigma) {
    return invert(kSigmaZ[idx(cls)], sigma);
}

std::optional<PuffStart> start_puff(const Handover& h, const Ambient& a) {
    PuffStart p;
    p.mwp = (1.0 - a.waterpol) * a.mwgas + a.waterpol * kMolarMassWater;
    const double t0 = h.t0 + kKelvin;
    const double ta = a.airtemp + kKelvin;
    // Moles of the cloud's volume at the hand-over, the pollutant's share of them, its mass.
    const double moles = kPressure * kPi * h.l0 * h.l0 * h.h0 / (kGasConstant * t0);
    p.mass = h.c0 * moles * p.mwp / 1000.0;
    p.density_ratio = (h.c0 * p.mwp + (1.0 - h.c0) * kMolarMassAir) / kMolarMassAir * ta / t0;
    // A uniform disc of radius L0 has the second moment L0^2/4 along any diameter; a ground layer
    // of height H0 has the vertical integral of a reflected Gaussian with sigma-z = H0 sqrt(2/pi).
    p.sigma_y0 = h.l0 / 2.0;
    p.sigma_z0 = h.h0 * std::sqrt(2.0 / kPi);
    const auto xvy = distance_for_sigma_y(a.cls, p.sigma_y0);
    const auto xvz = distance_for_sigma_z(a.cls, p.sigma_z0);
    if (!xvy || !xvz) return std::nullopt;
    p.xvy = *xvy;
    p.xvz = *xvz;
    return p;
}

Puff::Puff(const Handover& h, const Ambient& a, const PuffStart& p) : h_(h), a_(a), p_(p) {
    // kg/m3 to volume %: the pollutant's partial volume per m3 of air at ambient temperature.
    vol_per_kg_ = kGasConstant * (a.airtemp + kKelvin) / (kPressure * p.mwp / 1000.0) * 100.0;
    now_ = state(h.te, 0.0);
}

double Puff::wind(double z) const { return a_.u0 * std::pow(z / a_.z0, a_.alpha); }

double Puff::speed(double s) const {
    const double heff = sigma_z(a_.cls, p_.xvz + s) * std::sqrt(kPi / 2.0);
    return wind(std::max(0.5 * heff, a_.zr));
}

PuffState Puff::state(double t, double s) const {
    PuffState st;
    st.t = t;
    st.s = s;
    st.xc = h_.xc0 + s;
    st.sy = sigma_y(a_.cls, p_.xvy + s);
    st.sx = st.sy;
    st.sz = sigma_z(a_.cls, p_.xvz + s);
    st.heff = st.sz * std::sqrt(kPi / 2.0);
    st.speed = wind(std::max(0.5 * st.heff, a_.zr));
    st.peak_kg = p_.mass / (kPi * std::sqrt(2.0 * kPi) * st.sx * st.sy * st.sz);
    st.peak_vol = st.peak_kg * vol_per_kg_;
    return st;
}

const PuffState& Puff::advance_to(double t) {
    const double span = t - now_.t;
    if (span > 0.0) {
        const int n = static_cast<int>(std::ceil(span / 1.0));
        const double dt = span / n;
        double s = now_.s;
        for (int k = 0; k < n; ++k) {
            const double k1 = speed(s);
            const double k2 = speed(s + 0.5 * dt * k1);
            const double k3 = speed(s + 0.5 * dt * k2);
            const double k4 = speed(s + dt * k3);
            s = s + dt / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
        }
        now_ = state(t, s);
    }
    return now_;
}

double Puff::concentration(const PuffState& st, double x) const {
    const double d = x - st.xc;
    return st.peak_kg * std::exp(-(d * d) / (2.0 * st.sx * st.sx));
}

TimeRecords cross_sections(const Puff& puff, const PuffState& st, double alpha, double xstep) {
    TimeRecords out;
    const double span = 8.0 * st.sx;
    const double dx = std::max(xstep, span / 499.0);
    // Enough positions to reach Xc +- 4 sigma-x; an odd count puts the centre on a position,
    // so that the stored peak is the puff's peak and the post-processor follows it exactly.
    int n = static_cast<int>(std::min(std::ceil(span / dx) + 1.0, double(kMaxPositions)));
    if (n % 2 == 0 && n < kMaxPositions) ++n;
    n = std::max(n, 1);
    const double x0 = st.xc - 0.5 * (n - 1) * dx;
    const double sy = std::sqrt(2.0) * st.sy;
    const double sz = st.sz * std::sqrt(kPi / 2.0) / gamma_1p(alpha);
    out.t = static_cast<float>(st.t);
    out.x0 = static_cast<float>(x0);
    out.dx = static_cast<float>(dx);
    out.rows.reserve(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        // Evaluated where the reader will place the position (4-byte X0 and DX).
        const double x = static_cast<double>(out.x0) + j * static_cast<double>(out.dx);
        const double ckg = puff.concentration(st, x);
        out.rows.push_back({static_cast<float>(ckg * puff.volume_percent_per_kg()),
                            static_cast<float>(sz), static_cast<float>(sy), 0.0f,
                            static_cast<float>(ckg)});
    }
    return out;
}

}  // namespace niv::drift
