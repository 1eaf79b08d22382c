/*
 * Finds, for one concentration level on a Field, the ground zone that the level reaches at some
 * time during the run. compute scans the axis at times subdivided from the field's base times and
 * bisects the edges of each reach. It also searches for the time of the farthest reach, and takes
 * the envelope of half-widths on an x grid to get width, area and outline runs. It repeats this
 * with time and x steps halved until the results settle or the work grows too large, then finds
 * arrival and departure times near the far end and whether the cloud outlasts the data. simplify
 * thins polylines. TrackField serves a Field from korval's rows by linear interpolation of a
 * uniform disc.
 */
#include "zones.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace niv::zones {

// ---------------------------------------------------------------- the zone of one level

namespace {

// Where the level is reached along the axis at one time: [lo, hi], or nothing.
struct Reach {
    bool any = false;
    double lo = 0, hi = 0, peak = 0;
};

// Crossing of the level between a point where it is reached (in) and one where it is not.
double edge(const Field& f, double t, double c, double in, double out) {
    // This is a bisection whose precondition is that axis(in) ≥ c and axis(out) < c. It stops
    // after 60 halvings or at a relative width of 1e-9, and returns the side known to be inside.
    for (int k = 0; k < 60 && std::abs(out - in) > 1e-9 * (1 + std::abs(in)); ++k) {
        const double m = 0.5 * (in + out);
        (f.axis(m, t) >= c ? in : out) = m;
    }
    return in;
}

Reach reach(const Field& f, double t, double c) {
    Reach r;
    double xs = 0, xe = 0;
    if (!f.window(t, xs, xe) || !(xe >= xs)) return r;
    const double h = f.scan_step(t);
    // For a window [0, 100] and a scan step of 30, n = ceil(100 / 30) = 4 and dx = 25. The clamp
    // keeps at least one cell and bounds the cost.
    const int n = std::clamp(static_cast<int>(std::ceil((xe - xs) / std::max(h, 1e-9))), 1, 200000);
    const double dx = (xe - xs) / n;
    int first = -1, last = -1;
    for (int k = 0; k <= n; ++k) {
        const double x = k == n ? xe : xs + k * dx;
        const double a = f.axis(x, t);
        // peak is the largest sampled value, not a bisected maximum.
        r.peak = std::max(r.peak, a);
        if (a >= c) {
            if (first < 0) first = k;
            last = k;
        }
    }
    // Only the first and last samples at or above c count, so any gap between them is inside [lo,
    // hi].
    if (first < 0) return r;
    auto xk = [&](int k) { return k == n ? xe : xs + k * dx; };
    r.any = true;
    // At the window ends there is no outside sample to bisect towards, so the end itself is taken.
    r.lo = first == 0 ? xs : edge(f, t, c, xk(first), xk(first - 1));
    r.hi = last == n ? xe : edge(f, t, c, xk(last), xk(last + 1));
    return r;
}

std::vector<double> subdivide(const std::vector<double>& base, int m) {
    std::vector<double> t;
    if (base.size() == 1) return base;
    for (std::size_t i = 0; i + 1 < base.size(); ++i)
        for (int k = 0; k < m; ++k) t.push_back(base[i] + (base[i + 1] - base[i]) * k / m);
    t.push_back(base.back());
    return t;
}

double rel_change(double a, double b) {
    const double s = std::max(std::abs(a), std::abs(b));
    // 100 against 101 gives 1/101, about 0.0099. Two zeros count as no change.
    return s > 0 ? std::abs(a - b) / s : 0.0;
}

}  // namespace

Zone compute(const Field& f, const Level& level, double c, const Settings& s) {
    Zone z;
    z.level = level;
    z.vol_percent = c;
    const std::vector<double>& base = f.base_times();
    if (base.empty()) return z;

    // Each pass doubles both m and nx. The subdivided times then contain all earlier ones, so a
    // level reached once stays reached.
    int m = 2;     // time steps per interval of the source's times
    int nx = 400;  // cells of the envelope's x grid
    double prev_d = 0, prev_w = 0, prev_a = 0;
    std::vector<double> times;
    for (int r = 0; r <= s.max_refinements; ++r) {
        times = subdivide(base, m);
        std::vector<Reach> at(times.size());
        double d = -std::numeric_limits<double>::infinity(), u = std::numeric_limits<double>::infinity();
        std::size_t best = 0;
        double peak = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            at[i] = reach(f, times[i], c);
            peak = std::max(peak, at[i].peak);
            if (!at[i].any) continue;
            if (at[i].hi > d) {
                d = at[i].hi;
                best = i;
            }
            u = std::min(u, at[i].lo);
        }
        z.peak = peak;
        if (!std::isfinite(d)) return z;  // never reached
        z.reached = true;
        // The farthest reach lies between the neighbours of the best time: golden-section search.
        if (times.size() > 1) {
            // The bracket is the sample times on either side of the best one, clamped at the ends.
            double a = times[best > 0 ? best - 1 : 0], b = times[std::min(best + 1, times.size() - 1)];
            const double g = 0.5 * (std::sqrt(5.0) - 1);
            auto hi_at = [&](double t) {
                const Reach q = reach(f, t, c);
                // -infinity at unreached times keeps such probes from ever winning the max below.
                return q.any ? q.hi : -std::numeric_limits<double>::infinity();
            };
            double t1 = b - g * (b - a), t2 = a + g * (b - a), f1 = hi_at(t1), f2 = hi_at(t2);
            // Each step keeps the sub-bracket of the larger probe and reuses one probe, so there
            // is one new evaluation per step, with at most 40 steps.
            for (int k = 0; k < 40 && b - a > 1e-6 * (1 + std::abs(b)); ++k) {
                if (f1 < f2) {
                    a = t1;
                    t1 = t2;
                    f1 = f2;
                    t2 = a + g * (b - a);
                    f2 = hi_at(t2);
                } else {
                    b = t2;
                    t2 = t1;
                    f2 = f1;
                    t1 = b - g * (b - a);
                    f1 = hi_at(t1);
                }
            }
            // Taking the max with the sampled best means the search can only lengthen the
            // distance.
            d = std::max({d, f1, f2});
        }
        z.distance = d;
        z.upwind = u;

        // Envelope over time of the half-width on an x grid from the upwind end to the farthest point.
        std::vector<double> xs(static_cast<std::size_t>(nx) + 1), w(xs.size(), -1.0);
        const double dx = (d - u) / nx;
        for (int k = 0; k <= nx; ++k) xs[static_cast<std::size_t>(k)] = k == nx ? d : u + k * dx;
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (!at[i].any) continue;
            // Only cells covering this time's [lo, hi] are asked, widened by floor and ceil. A
            // zero-length grid (d equal to u) asks all cells.
            const int k0 = dx > 0 ? std::max(0, static_cast<int>(std::floor((at[i].lo - u) / dx))) : 0;
            const int k1 = dx > 0 ? std::min(nx, static_cast<int>(std::ceil((at[i].hi - u) / dx))) : nx;
            for (int k = k0; k <= k1; ++k) {
                const auto ks = static_cast<std::size_t>(k);
                w[ks] = std::max(w[ks], f.half_width(xs[ks], times[i], c));
            }
        }
        double hw = 0, area = 0;
        for (std::size_t k = 0; k < xs.size(); ++k) {
            hw = std::max(hw, w[k]);
            // Trapezoids of the half-width on both sides of the axis give (w1 + w2) · dx per cell.
            // Half-widths 10 and 20 over 5 m add 150 m². Cells never reached (-1) count as 0.
            if (k > 0) area += (std::max(w[k], 0.0) + std::max(w[k - 1], 0.0)) * (xs[k] - xs[k - 1]);
        }
        z.half_width = hw;
        z.area = area;
        z.outline.clear();
        for (std::size_t k = 0; k < xs.size(); ++k) {
            if (w[k] < 0) continue;
            // Each unbroken stretch of reached cells becomes one Outline run, and an unreached
            // cell ends it.
            if (k == 0 || w[k - 1] < 0) z.outline.emplace_back();
            z.outline.back().x.push_back(xs[k]);
            z.outline.back().w.push_back(w[k]);
        }
        z.refinements = r;
        if (r > 0) {
            z.last_change = std::max({rel_change(d, prev_d), rel_change(hw, prev_w), rel_change(area, prev_a)});
            // The pass ends when distance, width and area all changed by less than the tolerance
            // since the previous pass.
            if (z.last_change < s.tolerance) break;
        }
        prev_d = d;
        prev_w = hw;
        prev_a = area;
        // Stop refining when the work would grow beyond what a desk run affords.
        if (static_cast<double>(times.size()) * 2 * nx * 2 > 4e8) break;
        m *= 2;
        nx *= 2;
    }

    // When the farthest point is reached: times at which the level is reached near it.
    const double span = z.distance - std::min(z.upwind, 0.0);
    // For distance 1000, upwind -50 and a far fraction of 0.99, the span is 1050 and xf = 1000 -
    // 0.01 · 1050 = 989.5.
    const double xf = z.distance - (1 - s.far_fraction) * span;
    // At least 64 steps per base interval are used, or the last pass's m if that is larger.
    const std::vector<double> fine = subdivide(base, std::max(m, 64));
    int first = -1, last = -1;
    for (std::size_t i = 0; i < fine.size(); ++i)
        if (f.axis(xf, fine[i]) >= z.vol_percent) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
    auto tedge = [&](double in, double out) {
        for (int k = 0; k < 50 && std::abs(out - in) > 1e-9 * (1 + std::abs(in)); ++k) {
            const double mid = 0.5 * (in + out);
            (f.axis(xf, mid) >= z.vol_percent ? in : out) = mid;
        }
        return in;
    };
    if (first >= 0) {
        const auto fi = static_cast<std::size_t>(first), la = static_cast<std::size_t>(last);
        // At the first and last fine times the edge is bisected in time towards the neighbour
        // outside, unless it is the grid end.
        z.t_first = fi == 0 ? fine[0] : tedge(fine[fi], fine[fi - 1]);
        z.t_last = la + 1 == fine.size() ? fine[la] : tedge(fine[la], fine[la + 1]);
    } else {
        // Reached at the farthest point only for an instant between the time steps.
        z.t_first = z.t_last = base.front();
        double best = -std::numeric_limits<double>::infinity();
        // With no fine time reaching xf, both times become the fine time of the farthest reach, or
        // the first base time if none reaches at all.
        for (double t : fine) {
            const Reach q = reach(f, t, z.vol_percent);
            if (q.any && q.hi > best) {
                best = q.hi;
                z.t_first = z.t_last = t;
            }
        }
    }
    // Still reached at the last time the source knows: the cloud may go on beyond it.
    z.open_end = reach(f, base.back(), z.vol_percent).any;
    return z;
}

std::vector<std::pair<double, double>> simplify(const std::vector<std::pair<double, double>>& pts, double tol) {
    // Two points or fewer are returned unchanged.
    if (pts.size() < 3) return pts;
    std::vector<char> keep(pts.size(), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, pts.size() - 1}};
    while (!stack.empty()) {
        const auto [i, j] = stack.back();
        stack.pop_back();
        if (j <= i + 1) continue;
        const double ax = pts[i].first, ay = pts[i].second, bx = pts[j].first, by = pts[j].second;
        const double len = std::hypot(bx - ax, by - ay);
        double worst = -1;
        std::size_t at = i;
        for (std::size_t k = i + 1; k < j; ++k) {
            const double px = pts[k].first - ax, py = pts[k].second - ay;
            // This is the perpendicular distance from the cross product over the chord length.
            // When the ends coincide it is the plain distance to them.
            const double d = len > 0 ? std::abs(px * (by - ay) - py * (bx - ax)) / len : std::hypot(px, py);
            if (d > worst) worst = d, at = k;
        }
        // The farthest point is kept when it lies beyond tol, and both halves are then split
        // again. The explicit stack avoids deep recursion.
        if (worst > tol) {
            keep[at] = 1;
            stack.push_back({i, at});
            stack.push_back({at, j});
        }
    }
    std::vector<std::pair<double, double>> out;
    for (std::size_t k = 0; k < pts.size(); ++k)
        if (keep[k]) out.push_back(pts[k]);
    return out;
}

// ---------------------------------------------------------------- korval's rows

TrackField::TrackField(std::vector<Row> rows) : rows_(std::move(rows)) {
    // Rows in increasing time; a row at the time of the one before replaces it.
    std::vector<Row> kept;
    for (const Row& r : rows_) {
        // Times 0, 10, 10, 5, 20 keep 0, the second 10, and 20. Earlier times are dropped, and so
        // is a NaN time.
        if (!kept.empty() && !(r.time > kept.back().time)) {
            if (r.time == kept.back().time) kept.back() = r;
            continue;
        }
        kept.push_back(r);
    }
    rows_ = std::move(kept);
    for (const Row& r : rows_) times_.push_back(r.time);
}

bool TrackField::at(double t, Row& r) const {
    // Times outside the first and last row give false, and callers then treat them as no cloud.
    if (rows_.empty() || t < rows_.front().time || t > rows_.back().time) return false;
    // t is at least the first time, so j ≥ 1. j equals the size only when t is the last time.
    auto it = std::upper_bound(times_.begin(), times_.end(), t);
    std::size_t j = static_cast<std::size_t>(it - times_.begin());
    if (j >= rows_.size()) {
        r = rows_.back();
    } else {
        const Row& a = rows_[j - 1];
        const Row& b = rows_[j];
        const double f = (t - a.time) / (b.time - a.time);
        auto lin = [f](double p, double q) { return p + (q - p) * f; };
        // A row without height holds no cloud at ground level.
        const double ca = a.height > 0 ? a.conc : 0, cb = b.height > 0 ? b.conc : 0;
        r = {t, lin(a.radius, b.radius), lin(a.centre, b.centre), lin(a.height, b.height), lin(ca, cb)};
        return true;
    }
    if (!(r.height > 0)) r.conc = 0;
    return true;
}

bool TrackField::window(double t, double& xs, double& xe) const {
    Row r;
    if (!at(t, r)) return false;
    xs = r.centre - r.radius;
    xe = r.centre + r.radius;
    return true;
}

double TrackField::axis(double x, double t) const {
    Row r;
    // The disc is uniform: inside it the axis holds the full concentration, and outside it holds
    // zero.
    if (!at(t, r) || std::abs(x - r.centre) > r.radius) return 0;
    return r.conc;
}

double TrackField::half_width(double x, double t, double c) const {
    Row r;
    if (!at(t, r) || r.conc < c) return -1;
    const double d = x - r.centre;
    if (std::abs(d) > r.radius) return -1;
    // This is the half-chord of the disc at offset d: radius 50 and d = 30 give 40.
    return std::sqrt(std::max(0.0, r.radius * r.radius - d * d));
}

double TrackField::scan_step(double t) const {
    Row r;
    if (!at(t, r)) return 1;
    // A disc is 2R wide, so steps of R cannot jump over it. The floor avoids zero steps for tiny
    // discs.
    return std::max(r.radius, 1e-3);
}

double TrackField::centre(double t) const {
    Row r;
    // Outside the rows' times the centre is reported at the source, 0.
    return at(t, r) ? r.centre : 0.0;
}

}  // namespace niv::zones
