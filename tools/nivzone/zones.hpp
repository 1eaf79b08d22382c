// Hazard zones: where on the ground, and when, the concentration of a released gas reaches a
// level of concern.
//
// A level is given as NAME=VALUE UNIT in ppm, mg/m3, vol% or kg/m3; it is compared with the
// volume concentration of the pollutant at ground level, mass levels converted at the ambient
// temperature and 1 atm with the pollutant's molar mass. The ground-level concentration comes
// from a Field: the cloud of korval's results rows (a disc of the row's radius around the cloud
// centre holding the row's concentration) or the model-data file of the advection model,
// evaluated with lobard's lookup and concentration code.
//
// Coordinates: x along the wind from the source, y across it (to the left looking downwind).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "levels.hpp"

namespace niv::zones {

// The ground-level concentration of the cloud. x positions in m, times in s, concentrations
// in vol%. Implementations must be cheap enough to be asked millions of times.
class Field {
public:
    virtual ~Field() = default;
    // Times at which the source holds data (korval rows, stored times), increasing.
    virtual const std::vector<double>& base_times() const = 0;
    // The downwind positions where the cloud may be at time t; false when nothing is known.
    virtual bool window(double t, double& xs, double& xe) const = 0;
    // Concentration on the axis (y = 0) at ground level: the largest across the wind.
    virtual double axis(double x, double t) const = 0;
    // Half-width at ground level of the region where the concentration reaches c at (x, t);
    // negative when it is not reached there.
    virtual double half_width(double x, double t, double c) const = 0;
    // Largest step along x that cannot step over a region where the level is reached.
    virtual double scan_step(double t) const = 0;
    // Cloud centre (for the drawn track) at time t.
    virtual double centre(double t) const = 0;
};

// A run of the zone outline: the half-width W(x) at increasing x, W > 0 inside the run.
struct Outline {
    std::vector<double> x, w;
};

struct Zone {
    Level level;
    double vol_percent = 0;  // the level as a volume concentration
    bool reached = false;
    double distance = 0;     // largest downwind distance from the source (m)
    double upwind = 0;       // smallest x reached (m)
    double half_width = 0;   // largest half-width (m)
    double area = 0;         // ground area where the level is reached at some time (m2)
    double t_first = 0, t_last = 0;  // level reached at the farthest point (s)
    // The level is still reached at the last time the source knows of, at the downwind end of
    // its data: the distance and area are lower bounds.
    bool open_end = false;
    double peak = 0;         // largest ground concentration anywhere (vol%)
    std::vector<Outline> outline;
    // Refinements made and the largest relative change of distance, width and area between
    // the last two: the accuracy achieved.
    int refinements = 0;
    double last_change = 0;
};

struct Settings {
    double tolerance = 1e-3;  // relative change between refinements that ends them
    int max_refinements = 7;  // each halves the time step and the x step
    // Where along the distance the arrival and departure times are taken (a fraction of the
    // distance; the farthest point itself is reached at an instant only).
    double far_fraction = 0.99;
};

// Points of a polyline with those dropped that lie within `tol` of the line through their
// kept neighbours (Douglas-Peucker); the ends are kept.
std::vector<std::pair<double, double>> simplify(const std::vector<std::pair<double, double>>& pts, double tol);

// The zone of one level (vol%) on a field.
Zone compute(const Field& f, const Level& level, double vol_percent, const Settings& s = {});

// The cloud of korval's results rows: at a row's time the ground is covered by a disc of
// radius L around the centre X with the row's concentration while the cloud has a height;
// between rows centre, radius and concentration change linearly with time.
struct Row {
    double time = 0, radius = 0, centre = 0, height = 0, conc = 0;  // s, m, m, m, vol%
};
class TrackField : public Field {
public:
    explicit TrackField(std::vector<Row> rows);
    const std::vector<double>& base_times() const override { return times_; }
    bool window(double t, double& xs, double& xe) const override;
    double axis(double x, double t) const override;
    double half_width(double x, double t, double c) const override;
    double scan_step(double t) const override;
    double centre(double t) const override;
    const std::vector<Row>& rows() const { return rows_; }

private:
    bool at(double t, Row& r) const;
    std::vector<Row> rows_;
    std::vector<double> times_;
};

}  // namespace niv::zones
