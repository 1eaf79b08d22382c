// Products over time: dosage at points, the envelope of the peak concentration, time histories
// at one position or at points, and maxima over all stored times along a line.
#include <algorithm>
#include <cmath>

#include "niv/layout.hpp"
#include "niv/lobard/concentration.hpp"
#include "niv/lobard/lobard.hpp"
#include "niv/lobard/product_file.hpp"
#include "niv/lobard/products.hpp"

namespace niv::lobard {

namespace {

// The quantity of a history: types 1 to 7 of the cross-section, 8 the concentration at (y, z).
float history_value(int type, const Params& q, const Shape& s, float y, float z, float alpha) {
    if (type == 8) return conc(y, z, q.ca, q.sz, q.sy, q.b, alpha);
    return quantity(type, q, s);
}

// A time range clamped into the stored times: tmin into the window, tmax not below tmin and not
// beyond the last stored time.
Range clamp_times(const ModelData& d, Range r) {
    r.lo = clamp_time(d, r.lo);
    r.hi = std::max(r.lo, std::min(r.hi, d.t(d.ntim())));
    return r;
}

void history_lines(Context& c, ProductFile& f, const Range& tr, int n, float x, float y, float z, int type) {
    const Shape s = Shape::of(c.data.alpha());
    static const Layout row("(T2 2G12.5)");
    std::string out;
    for (int k = 0; k <= n && !c.run.aborted(); ++k) {
        const float t = tr.lo + static_cast<float>(k) * tr.step;
        Params q;
        if (!c.data.lbdat(c.run, x, t, q)) continue;
        const Arg args[] = {t, history_value(type, q, s, y, z, c.data.alpha())};
        row.render_to(out, args);
    }
    f.write(out);
}

// Range tests of a history: a positive time step, a bounded number of times, a known type.
void test_history(Context& c, const Range& tr, int type, int& n, int& status) {
    if (!(tr.step > 0.0f) || !grid_count(tr, n)) c.run.error(kErrTimeRange, status);
    if (type < 1 || type > 8) c.run.error(kErrType, status);
}

void graphdt(Context& c, const HistoryBlock& b, int& status) {
    ProductFile f;
    if (!f.open(c.run, b.out)) return;
    const Range tr = clamp_times(c.data, b.t);
    int n = 0;
    test_history(c, tr, b.type, n, status);
    if (!f.go_on(c.run, status)) return;
    f.write(common_header(c.run, b.out));
    f.write(format("(1X A T24 G12.5)", "Output x: ", b.x));
    f.write(averaging_line(c.avtime));
    f.write(format(R"L((T2 "tmin = " G12.5 " tmax = " G12.5 " dt = " G12.5 2/ T2 "time" 8X A /))L", tr.lo, tr.hi,
                   tr.step, type_name(b.type)));
    history_lines(c, f, tr, n, b.x, 0.0f, 0.0f, b.type);
    f.close(c.run);
}

void concxyzt(Context& c) {
    const auto& o = c.opt.xyzt;
    ProductFile f;
    if (!f.open(c.run, o.out)) return;
    const Range tr = clamp_times(c.data, o.t);
    int n = 0;
    int status = 0;
    test_history(c, tr, 8, n, status);
    if (!f.go_on(c.run, status)) return;
    f.write(common_header(c.run, o.out));
    f.write(averaging_line(c.avtime));
    f.write(format(R"L((T2 "tmin = " G12.5 " tmax = " G12.5 " dt = " G12.5))L", tr.lo, tr.hi, tr.step));
    for (int k = 0; k < o.points.count && !c.run.aborted(); ++k) {
        const Point& p = o.points.point[static_cast<std::size_t>(k)];
        f.write(format(R"L((/ T2 "x    = " G12.5 " y    = " G12.5 " z  = " G12.5 2/ T2 "time" 8X A /))L", p.x, p.y,
                       p.z, type_name(8)));
        history_lines(c, f, tr, n, p.x, p.y, p.z, 8);
    }
    f.close(c.run);
}

void graphmx(Context& c, const MaximaBlock& b, int& status) {
    ProductFile f;
    if (!f.open(c.run, b.out)) return;
    const ModelData& d = c.data;
    // The stored x range over all times.
    float xlo = d.x0(1);
    float xhi = d.xe(1);
    for (int i = 2; i <= d.ntim(); ++i) {
        xlo = std::min(xlo, d.x0(i));
        xhi = std::max(xhi, d.xe(i));
    }
    Range x = b.x;
    move_into_window(xlo, xhi, x);
    int n = 0;
    if (!range_ok(x) || !grid_count(x, n)) c.run.error(kErrXRange, status);
    if (b.type < 1 || b.type > 7) c.run.error(kErrType, status);
    if (!f.go_on(c.run, status)) return;
    f.write(common_header(c.run, b.out));
    f.write(averaging_line(c.avtime));
    f.write(format(R"L((T2 "xmin = " G12.5 " xmax = " G12.5 " dx = " G12.5 / T2 "maximum values over all times" 2/ T2 "X" 11X A /))L",
                   x.lo, x.hi, x.step, type_name(b.type)));
    const Shape s = Shape::of(d.alpha());
    static const Layout row("(T2 2G12.5)");
    std::string out;
    for (int k = 0; k <= n && !c.run.aborted(); ++k) {
        const float xv = x.lo + static_cast<float>(k) * x.step;
        float best = -99999.0f;
        for (int i = 1; i <= d.ntim(); ++i) {
            if (xv < d.x0(i) || xv > d.xe(i)) continue;
            Params q;
            if (d.lbdat(c.run, xv, d.t(i), q)) best = std::max(best, quantity(b.type, q, s));
        }
        if (best > 0.0f) {
            const Arg args[] = {xv, best};
            row.render_to(out, args);
        }
    }
    f.write(out);
    f.close(c.run);
}

}  // namespace

void histories(Context& c, int selector) {
    if (selector == 1) {
        int status = 0;
        for (int s = 0; s < c.opt.graphdt.count && !c.run.aborted(); ++s)
            graphdt(c, c.opt.graphdt.slot[static_cast<std::size_t>(s)], status);
    } else if (!c.run.aborted()) {
        concxyzt(c);
    }
}

void maxima(Context& c) {
    int status = 0;
    for (int s = 0; s < c.opt.graphmx.count && !c.run.aborted(); ++s)
        graphmx(c, c.opt.graphmx.slot[static_cast<std::size_t>(s)], status);
}

void dosage(Context& c) {
    if (c.run.aborted()) return;
    const auto& o = c.opt.dosage;
    ProductFile f;
    if (!f.open(c.run, o.out)) return;
    const ModelData& d = c.data;
    const float td = clamp_time(d, o.time);
    f.write(common_header(c.run, o.out));
    f.write(format("(1X A T24 F8.2 A)", "Dosage time: ", td, " seconds"));
    if (c.avtime > 0.0f)
        f.write(format("(/ 1X A T24 F8.2 A / 1X A)", "Averaging time: ", c.avtime, " seconds",
                       "Consider whether appropriate to calculate dosage"));
    f.write(format(R"L((/ T2 "X" 11X "Y" 11X "Z" 11X "kg.s/m3 dosage" /))L"));
    const float last = d.xe(d.ntim());
    for (int k = 0; k < o.points.count && !c.run.aborted(); ++k) {
        const Point& p = o.points.point[static_cast<std::size_t>(k)];
        // At or beyond the last position of the last stored time the cloud never arrives.
        float dose = 0.0f;
        if (p.x < last) dose = cint(c.run, d, p.x, p.y, p.z, d.t(1), td).mass;
        // Upwind of the first time's last position the cloud was already there at the first
        // stored time: the exposure before it is missing.
        if (p.x < d.xe(1))
            f.write(format("(1X A T11 A / T11 A / T11 A)", "Warning: ", "Unreliable dosage at following point.",
                           "X-coordinate too far upwind compared to x-range of", "first output time."));
        f.write(format("(T2 4G12.5)", p.x, p.y, p.z, dose));
    }
    f.close(c.run);
}

void envelope(Context& c) {
    if (c.run.aborted()) return;
    const auto& o = c.opt.envelope;
    ProductFile f;
    if (!f.open(c.run, o.out)) return;
    const ModelData& d = c.data;
    float tmin = clamp_time(d, o.tmin);
    float tmax = std::max(tmin, std::min(o.tmax, d.t(d.ntim())));
    // Snap to the stored times that enclose the requested interval.
    const int i1 = d.jfind(c.run, tmin);
    int i2 = d.jfind(c.run, tmax);
    if (i1 == 0 || i2 == 0) {  // reported by the time search
        f.close(c.run);
        return;
    }
    tmin = d.t(i1);
    if (tmax > d.t(i2)) i2 = std::min(i2 + 1, d.ntim());
    tmax = d.t(i2);
    f.write(common_header(c.run, o.out));
    f.write(averaging_line(c.avtime));
    f.write(format(R"L((T2 "tmin = " G12.5 " tmax = " G12.5 2/ T2 "time" 8X "x" 11X "%vol.(dry) gas fraction (maximum)" /))L",
                   tmin, tmax));
    static const Layout row("(T2 3G12.5)");
    std::string out;
    for (int i = i1; i <= i2 && !c.run.aborted(); ++i) {
        const float xm = d.xmaxc(i);
        Params q;
        if (!d.lbdata(c.run, xm, i, q)) continue;
        const Arg args[] = {d.t(i), xm, q.ca};
        row.render_to(out, args);
    }
    f.write(out);
    f.close(c.run);
}

}  // namespace niv::lobard
