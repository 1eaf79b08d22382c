// The passive far-field model: korval's final cloud, handed over as a ground-reflected Gaussian
// puff that spreads by Briggs' open-country laws and drifts with the power-law wind.
//
//   hand-over    centre Xc0, radius L0 (half-width of the centre point), height H0, mole fraction c0, temperature T0 at time TE;
//                mass M = c0 p pi L0^2 H0 / (R T0) * MWp/1000 kg
//   spread       sigma-y(x) = a x (1 + 0.0001 x)^-1/2, sigma-z(x) by class (Briggs, open
//                country); the initial size enters through virtual distances xvy, xvz with
//                sigma-y(xvy) = L0/2 and sigma-z(xvz) = H0 sqrt(2/pi); then sigma-y(xvy + s),
//                sigma-z(xvz + s) with s the distance travelled since TE; sigma-x = sigma-y
//   drift        dXc/dt = U(max(Heff/2, ZR)), U(z) = U0 (z/Z0)^ALPHA, Heff = sigma-z sqrt(pi/2)
//                (classical Runge-Kutta, steps of at most 1 s)
//   concentration on the axis at ground level
//                C(x, t) = M / (pi sqrt(2 pi) sx sy sz) exp(-(x - Xc)^2 / (2 sx^2))  kg/m3
//
// The model works in 8-byte reals; the model-data file holds 4-byte reals.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace niv::drift {

inline constexpr double kPressure = 101325.0;   // Pa
inline constexpr double kGasConstant = 8.314;   // J/(mol K)
inline constexpr double kMolarMassAir = 28.966; // g/mol
inline constexpr double kMolarMassWater = 18.016;
inline constexpr double kKelvin = 273.15;
inline constexpr double kPi = 3.14159265358979323846;

// Briggs' open-country dispersion laws; the class is 1..6 for A..F, x the distance in m.
double sigma_y(int cls, double x);
double sigma_z(int cls, double x);
// The largest sigma-z the class's law reaches (as x grows without bound): infinite for A to D,
// 100 m for E and 53.3 m for F.
double sigma_z_limit(int cls);
// The distance at which a law reaches sigma (>= 0); none when the law never reaches it.
std::optional<double> distance_for_sigma_y(int cls, double sigma);
std::optional<double> distance_for_sigma_z(int cls, double sigma);

// The cloud at the end of the cloud model's run (from the footprint).
struct Handover {
    double te = 0.0;     // end time, s
    double xc0 = 0.0;    // centre, m
    double l0 = 0.0;     // radius: the half-width at the centre point, m
    double half_length = 0.0;  // half the footprint's length along the wind (reported), m
    double h0 = 0.0;     // height, m
    double c0 = 0.0;     // pollutant mole fraction
    double t0 = 0.0;     // cloud temperature, degC
};

// What the puff needs besides the hand-over state.
struct Ambient {
    double airtemp = 15.0;  // degC
    double u0 = 0.0;        // wind speed at z0, m/s
    double z0 = 10.0;       // m
    double zr = 0.1;        // roughness length, m
    double alpha = 0.0;     // power-law exponent
    int cls = 4;            // 1..6
    double mwgas = 0.0;     // dry pollutant, g/mol
    double waterpol = 0.0;  // water in the pollutant, mole fraction
};

// Quantities fixed at the hand-over.
struct PuffStart {
    double mwp = 0.0;            // pollutant molar mass, g/mol
    double mass = 0.0;           // kg
    double density_ratio = 0.0;  // cloud density over air density at the hand-over
    double sigma_y0 = 0.0;       // L0/2
    double sigma_z0 = 0.0;       // H0 sqrt(2/pi)
    double xvy = 0.0;            // virtual distances, m
    double xvz = 0.0;
};
// Fails (nullopt) when the cloud is higher than the class's sigma-z law can reach.
std::optional<PuffStart> start_puff(const Handover& h, const Ambient& a);

// The puff at one time.
struct PuffState {
    double t = 0.0;       // s
    double s = 0.0;       // distance travelled since TE, m
    double xc = 0.0;      // centre, m
    double sx = 0.0, sy = 0.0, sz = 0.0;  // sigma-x, sigma-y, sigma-z, m
    double heff = 0.0;    // sigma-z sqrt(pi/2), m
    double speed = 0.0;   // advection speed U(max(Heff/2, ZR)), m/s
    double peak_kg = 0.0; // axis concentration at the centre, ground level, kg/m3
    double peak_vol = 0.0;// the same in volume %
};

class Puff {
public:
    Puff(const Handover& h, const Ambient& a, const PuffStart& p);

    // Wind speed of the power law at height z.
    double wind(double z) const;
    // Advection speed after travelling s.
    double speed(double s) const;
    // The state after travelling s, at time t.
    PuffState state(double t, double s) const;
    // Advances the centre from the current time to t (> current) by RK4 with steps <= 1 s.
    const PuffState& advance_to(double t);
    const PuffState& current() const { return now_; }

    // Axis concentration at ground level at x (kg/m3) for a state, and the factor from kg/m3
    // to volume %.
    double concentration(const PuffState& st, double x) const;
    double volume_percent_per_kg() const { return vol_per_kg_; }

private:
    Handover h_;
    Ambient a_;
    PuffStart p_;
    double vol_per_kg_ = 0.0;
    PuffState now_;
};

// One output time of the model-data file: positions X0 + (j-1) DX, j = 1..N, each with
// CA (volume %), SZ, SY, b, CA (kg/m3).
using Record = std::array<float, 5>;
struct TimeRecords {
    float t = 0.0f;
    float x0 = 0.0f;
    float dx = 0.0f;
    std::vector<Record> rows;
};
inline constexpr int kMaxPositions = 500;
inline constexpr int kMaxTimes = 50;

// The cross-section parameters of the puff along the wind, spanning at least Xc - 4 sx to
// Xc + 4 sx with DX = max(xstep, 8 sx/499), at most 500 positions, the grid centred on Xc:
// SY = sqrt(2) sigma-y and SZ = sigma-z sqrt(pi/2)/Gamma(1 + P), P = 1/(1 + ALPHA), so that the
// post-processor's cross-section exp(-(y/SY)^2) exp(-(z/SZ)^(1+ALPHA)) holds the puff's mass.
TimeRecords cross_sections(const Puff& puff, const PuffState& st, double alpha, double xstep);

}  // namespace niv::drift
