// Gaussian cross-sections of a steady plume and the contour points of one concentration.
//
// Every downwind record is replaced by a Gaussian cross-section with ground reflection: in the
// plane normal to the plume axis, at distance s from the ground,
//   c(s) = C0 * (exp(-(s - H)^2 / (2 SZ^2)) + exp(-(s + H)^2 / (2 SZ^2)))
// and laterally a Gaussian of width SY. From it the vertical contour (two points per record,
// upper and lower branch) and the horizontal contour at a plane height (distance and lateral
// half-width) of the contour level are found; a contour that vanishes downwind is closed at
// the distance found by log-log interpolation between the last two records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace niv::vistor {

inline constexpr double kPi = 3.141592654;

// exp(-min(t*t/2, 100))
double gaussf(double t);
// Three-term rational approximation of the error function (Abramowitz and Stegun 7.1.25).
double erfa(double x);
// exp(-1/pi) * 9 pi / 16, the lower bound of the peak-to-mean concentration ratio.
double ratio_floor();
// Inclination reduced into [0, 360) degrees, nudged off the vertical (|cos| < 0.001) by 0.1.
double reduce_phi(double phi);
// The same, with cos(phi * kPi / 180) of the reduced inclination (the test needs it anyway).
double reduce_phi(double phi, double& cos_pr);

// Averaging-time factors for sigma-y, sigma-z and the amplitude.
struct Factors {
    double fy = 1.0;
    double fz = 1.0;
    double fyz = 1.0;
};
Factors averaging_factors(double avtimc);

// One Gaussian cross-section.
struct Section {
    double sy = 0.0;  // lateral sigma (m)
    double sz = 0.0;  // sigma normal to the axis in the vertical plane (m)
    double h = 0.0;   // distance of the centre from the ground in the cross-section plane (m)
    double c0 = 0.0;  // amplitude of one Gaussian without its ground image (vol %)

    double concz(double s) const;      // concentration at distance s from the ground
    double reflq(double u) const;      // relative weight of the ground image at u = s - H
    bool usable() const;               // finite, positive sizes whose squares are too; ppm finite
};

// Values the far-field file fixes at the start of the run.
struct Start {
    double xtrans = -1.0;   // transition distance of the cross-section shape (-1: none)
    double ratio = 1.481;   // peak-to-mean concentration ratio
    double shape = 1.0;     // sigma-y / sigma-z of the first far-field record
};

// One downwind record as delivered by the results-file reader.
struct Step {
    bool far_field = false;  // a .BR1 record (no inclination)
    double x = 0.0;          // downwind distance (m)
    double z = 0.0;          // height of the plume centre (m); .BR1: plume height h
    double phi = 0.0;        // inclination (degrees), reduced
    double area = 0.0;       // cross-section area (plume-file record)
    double c = 0.0;          // concentration; .BR1: axis concentration without ground image
    double sy = 0.0;         // .BR1 only
    double sz = 0.0;         // .BR1 only
    // cos(phi * kPi / 180) of a plume-file record when the reader has it (the fits and the
    // contour calculation need it again; computed by them when absent).
    std::optional<double> cos_pr;
};

// Fits. Each returns nothing when the record gives a cross-section of zero or infinite size.
std::optional<Section> fit_plume(const Step& s, const Start& st, const Factors& f);
std::optional<Section> fit_grounded(const Step& s, const Start& st, const Factors& f);
std::optional<Section> fit_far_field(const Step& s, const Factors& f);

// The passes of the grounded fits at one height of the centre: each pass maps (zc, sigma-z)
// to the sum of the two Gaussians (g) and, with the new sigma-z, to the new zc. On the ground,
// while sigma-z is held at its upper bound, a record at the same height as the one before goes
// through the same passes after the first, and these are taken from here without their
// exponentials (the same arguments give the same values).
struct GroundedPasses {
    struct Pass {
        double zc, sz, g, sz_next, zc_next;
    };
    double z0 = 0.0;         // the height of the centre of the passes kept
    std::size_t count = 0;   // passes kept (later ones are computed)
    std::array<Pass, 48> passes{};
    // The last fit's end: from (zc, sigma-z) the sum of the Gaussians at the centre and its
    // image (g), the height of the mean (zm) and the sum of the Gaussians there (g_mean).
    struct End {
        double zc, sz, g, zm, g_mean;
    };
    bool end_known = false;
    End end{};
};

// An exponential of the ground image, exp(arg), when one was computed.
struct ImageExp {
    bool known = false;
    double arg = 0.0;
    double value = 0.0;
};

// What the contour calculation takes from a cross-section's h and sigma-z alone (the amplitude
// only multiplies it), kept for the next record: grounded records at the same height with
// sigma-z at its bound have the same ones. The Gaussians without the amplitude at the ground,
// at the centre (image: its image's exponential) and at the plane height, and the maximum's
// height and value.
struct SectionShape {
    bool known = false;
    double h = 0.0, sz = 0.0;
    double ground = 0.0, centre = 0.0;
    ImageExp image;
    bool top_known = false;
    double smax = 0.0, top = 0.0;
    bool plane_known = false;
    double plane_at = 0.0, plane = 0.0;
};

// Distance from the ground (in the cross-section plane) of the maximum of the vertical
// distribution, never below the ground.
double max_height(const Section& sec);

// Newton search of the offsets u = s - H where the concentration equals the level: the upper
// root ua and the lower root ub (ub = -H when the contour reaches the ground).
struct Roots {
    bool converged = false;
    int passes = 0;  // passes made; on failure the count for the warning
    double ua = 0.0;
    double ub = 0.0;
};
Roots vertical_roots(const Section& sec, double cminc, double cg);
// The same with the section's max_height smax and the concentration there, cmax =
// concz(smax), already known (smax costs hundreds of exponentials, and the contour
// calculation needs both before the search).
Roots vertical_roots(const Section& sec, double cminc, double cg, double smax, double cmax);

// The output of one record: the report row, the points written to the contour files and the
// pass count of a convergence warning.
struct ReportRow {
    double x, height, sy, sz, c_centre, x_ground, c_ground;  // concentrations in ppm
};
struct Outcome {
    std::optional<ReportRow> row;
    std::optional<int> warning;                    // message 111 with this count
    std::optional<std::array<double, 4>> vertical; // XA, ZA, XB, ZB
    std::optional<std::array<double, 2>> horizontal;  // distance, half-width
    std::optional<Section> section;                // the fitted cross-section
    double pr = 0.0;                               // inclination used (radians)
};

// The contour computation over the downwind records of one run; it remembers where each
// contour last existed so that it can close it.
class Contours {
public:
    Contours(double cminc, double zc, double avtimc, const Start& start);

    // One record. `grounded` is the run's grounded flag. With a contour level that is not
    // positive only the report row is produced.
    Outcome calc(const Step& s, bool grounded);

private:
    double interpolate(double xr, double cr, double x, double c) const;

    double cminc_;
    double zc_;
    Factors f_;
    Start start_;
    double grounded_bound_;  // the bound of sigma-z over the centre's height of grounded fits
    GroundedPasses grounded_passes_;
    SectionShape shape_;  // of the last record
    struct Trig {
        bool known = false;
        double pr = 0.0, tan = 0.0, sin = 0.0;
    } trig_;  // of the last record's inclination
    double xv_ = 0.0, cv_ = 0.0;  // last distance of the vertical contour, its maximum
    double xp_ = 0.0, cp_ = 0.0;  // last distance of the horizontal contour, its concentration
    bool v_open_ = true;
    bool h_open_ = true;
};

}  // namespace niv::vistor
