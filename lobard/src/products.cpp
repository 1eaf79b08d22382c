// Line, box and point products: GRAPHDX, CONCBOX, PARMSX and CONCXYZ.
#include "niv/lobard/products.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "niv/files.hpp"
#include "niv/layout.hpp"
#include "niv/lobard/concentration.hpp"
#include "niv/lobard/lobard.hpp"
#include "niv/lobard/product_file.hpp"

namespace niv::lobard {

// Column heading for quantity types 1 to 8, each padded to eight characters; types 1 and 8 share a
// heading, and any other type gets eight blanks.
const char* type_name(int type) {
    static const char* const names[] = {"%vol. CA", "SZ      ", "SY      ", "b       ",
                                        "Beff    ", "Heff    ", "kg/m3 CA", "%vol. CA"};
    return type >= 1 && type <= 8 ? names[type - 1] : "        ";
}

// Types 5 and 6 come from the shape's effective width and height rather than a stored field; type
// 8 and any unknown type give 0.
float quantity(int type, const Params& q, const Shape& s) {
    switch (type) {
    case 1: return q.ca;
    case 2: return q.sz;
    case 3: return q.sy;
    case 4: return q.b;
    case 5: return s.beff(q);
    case 6: return s.heff(q);
    case 7: return q.cakg;
    default: return 0.0f;
    }
}

bool grid_count(const Range& r, int& n) {
    // Points along one axis, counted in floating point: a count beyond kMaxGrid is a range error,
    // never an integer overflow.
    const float steps = std::trunc((r.hi - r.lo) / r.step);
    // The result is the number of steps, and callers loop k = 0..n. For example, lo 0, hi 10 and
    // step 3 give trunc(3.33) = 3, so four points. A negative or NaN quotient fails the first test
    // (0/0 when lo == hi and step is 0). An infinite quotient fails the second.
    if (!(steps >= 0.0f) || steps >= static_cast<float>(kMaxGrid)) return false;
    n = static_cast<int>(steps);
    return true;
}

// Limits t to the interval between the first and the last stored time.
float clamp_time(const ModelData& d, float t) { return std::max(d.t(1), std::min(t, d.t(d.ntim()))); }

void move_into_window(float xs, float xe, Range& r) {
    // Only a range wholly outside the window is moved (onto its nearest end).
    if (std::max(r.lo, r.hi) <= xs || std::min(r.lo, r.hi) >= xe) {
        // Example with window 0..100: lo 150 and hi 200 become 100 and 100, one point at the far
        // end. lo -50 and hi -10 become 0 and 0.
        r.lo = std::max(xs, std::min(r.lo, xe));
        r.hi = std::max(r.lo, std::min(r.hi, xe));
    }
}

// A NaN step passes this test and is then rejected by grid_count.
bool range_ok(const Range& r) { return !(r.lo > r.hi || r.step <= 0.0f); }

namespace {

// The output time: clamped into the stored times, with its window of stored positions.
struct Instant {
    float t = 0.0f;
    float xs = 0.0f;
    float xe = 0.0f;
};

// The window is looked up for the clamped time, not the requested one.
Instant instant(Context& c, float time) {
    Instant in;
    in.t = clamp_time(c.data, time);
    c.data.window(c.run, in.t, in.xs, in.xe);
    return in;
}

// Header lines 1 to 5 of the line, box and point files.
void write_header(Context& c, ProductFile& f, const std::string& out, float t) {
    f.write(common_header(c.run, out));
    f.write(output_time_line(t));
    f.write(averaging_line(c.avtime));
}

// Range tests of an x range (and its count): error `number` when invalid.
void test_range(Context& c, const Range& r, int& n, int number, int& status) {
    // When range_ok fails, grid_count is skipped by the short-circuit and n keeps its previous
    // value.
    if (!range_ok(r) || !grid_count(r, n)) c.run.error(number, status);
}

// Each point is computed from lo rather than by adding step repeatedly, so rounding does not build
// up along the axis.
float at_step(const Range& r, int k) { return r.lo + static_cast<float>(k) * r.step; }

// Writes one line product: the x range is moved into the window of the output time, and errors
// accumulate in a status shared by every line block. Each point whose parameters can be found gets
// a row of x and the chosen quantity.
void graphdx(Context& c, const LineBlock& b, int& status) {
    ProductFile f;
    if (!f.open(c.run, b.out)) return;
    const Instant in = instant(c, b.time);
    Range x = b.x;
    move_into_window(in.xs, in.xe, x);
    int nx = 0;
    test_range(c, x, nx, kErrXRange, status);
    // Line products accept types 1 to 7 only. Type 8 needs a y and z position that a line block
    // does not give.
    if (b.type < 1 || b.type > 7) c.run.error(kErrType, status);
    // status is never reset between blocks, so a stop left by an earlier block also stops this one
    // after its file was opened.
    if (!f.go_on(c.run, status)) return;
    write_header(c, f, b.out, in.t);
    f.write(format("(T2 \"xmin = \" G12.5 \" xmax = \" G12.5 \" dx = \" G12.5 2/ T2 \"X\" 11X A /)", x.lo,
                   x.hi, x.step, type_name(b.type)));
    const Shape s = Shape::of(c.data.alpha());
    static const Layout row("(T2 2G12.5)");
    std::string lines;
    // Points where lbdat finds no parameters are left out of the file rather than written as zero.
    for (int k = 0; k <= nx && !c.run.aborted(); ++k) {
        const float xv = at_step(x, k);
        Params q;
        if (!c.data.lbdat(c.run, xv, in.t, q)) continue;
        const Arg args[] = {xv, quantity(b.type, q, s)};
        row.render_to(lines, args);
    }
    f.write(lines);
    f.close(c.run);
}

void concbox(Context& c, const BoxBlock& b, int& status) {
    ProductFile f;
    if (!f.open(c.run, b.out)) return;
    const Instant in = instant(c, b.time);
    Range x = b.x;
    move_into_window(in.xs, in.xe, x);
    int nx = 0;
    int ny = 0;
    int nz = 0;
    test_range(c, x, nx, kErrXRange, status);
    test_range(c, b.y, ny, kErrYRange, status);
    test_range(c, b.z, nz, kErrZRange, status);
    // The grid-size test runs only when the axis tests did not already set the stop.
    if (status != 2) {
        // The whole grid is bounded like one axis: the axis that takes the number of points
        // beyond kMaxGrid has the range error.
        const double along_x = nx + 1.0;
        // Computed in double so the product cannot overflow an int. For example, nx = ny = 99
        // gives 100 × 100 = 10000 points in the x-y plane before z is counted.
        const double in_plane = along_x * (ny + 1.0);
        if (in_plane > kMaxGrid)
            c.run.error(kErrYRange, status);
        else if (in_plane * (nz + 1.0) > kMaxGrid)
            c.run.error(kErrZRange, status);
    }
    if (!f.go_on(c.run, status)) return;
    write_header(c, f, b.out, in.t);
    f.write(format("(T2 \"xmin = \" G12.5 \" xmax = \" G12.5 \" dx = \" G12.5 / T2 \"ymin = \" G12.5 "
                   "\" ymax = \" G12.5 \" dy = \" G12.5 / T2 \"zmin = \" G12.5 \" zmax = \" G12.5 "
                   "\" dz = \" G12.5 2/ T2 \"X\" 11X \"Y\" 11X \"Z\" 11X \"%vol. (dry) gas fraction\" /)",
                   x.lo, x.hi, x.step, b.y.lo, b.y.hi, b.y.step, b.z.lo, b.z.hi, b.z.step));
    const float alpha = c.data.alpha();
    static const Layout row("(T2 4G12.5)");
    std::string lines;
    for (int i = 0; i <= nx && !c.run.aborted(); ++i) {
        const float xv = at_step(x, i);
        Params q;
        // When no parameters are found, the whole y-z plane of that x is skipped.
        if (!c.data.lbdat(c.run, xv, in.t, q)) continue;
        for (int j = 0; j <= ny; ++j) {
            const float yv = at_step(b.y, j);
            for (int k = 0; k <= nz; ++k) {
                const float zv = at_step(b.z, k);
                const Arg args[] = {xv, yv, zv, conc(yv, zv, q.ca, q.sz, q.sy, q.b, alpha)};
                row.render_to(lines, args);
            }
        }
        // The rows are written for each x slice and the buffer is cleared, so at most one slice is
        // held in memory.
        f.write(lines);
        lines.clear();
    }
    f.close(c.run);
}

// Uses its own status starting at 0, so errors from the line or box blocks do not stop it, and
// reports range errors under the print-range number.
void parmsx(Context& c) {
    const auto& o = c.opt.parms;
    ProductFile f;
    if (!f.open(c.run, o.out)) return;
    const Instant in = instant(c, o.time);
    Range x = o.x;
    move_into_window(in.xs, in.xe, x);
    int nx = 0;
    int status = 0;
    test_range(c, x, nx, kErrPrintXRange, status);
    if (!f.go_on(c.run, status)) return;
    write_header(c, f, o.out, in.t);
    f.write(format("(T2 \"xmin = \" G12.5 \" xmax = \" G12.5 \" dx = \" G12.5 2/ T2 \"X\" 11X \"%vol. CA\" 4X "
                   "\"SZ\" 10X \"SY\" 10X \"b\" 11X \"kg/m3 CA\" /)",
                   x.lo, x.hi, x.step));
    static const Layout row("(T2 6G12.5)");
    std::string lines;
    for (int k = 0; k <= nx && !c.run.aborted(); ++k) {
        const float xv = at_step(x, k);
        Params q;
        if (!c.data.lbdat(c.run, xv, in.t, q)) continue;
        const Arg args[] = {xv, q.ca, q.sz, q.sy, q.b, q.cakg};
        row.render_to(lines, args);
    }
    f.write(lines);
    f.close(c.run);
}

// The points have no range test. A point whose x has no parameters gets a warning and is still
// written, with concentration 0.
void concxyz(Context& c) {
    const auto& o = c.opt.xyz;
    ProductFile f;
    if (!f.open(c.run, o.out)) return;
    const Instant in = instant(c, o.time);
    write_header(c, f, o.out, in.t);
    f.write(format("(/ T2 \"X\" 11X \"Y\" 11X \"Z\" 11X \"%vol. (dry) gas fraction\" /)"));
    const float alpha = c.data.alpha();
    for (int k = 0; k < o.points.count && !c.run.aborted(); ++k) {
        const Point& p = o.points.point[static_cast<std::size_t>(k)];
        Params q;
        float cv = 0.0f;
        if (!c.data.lbdat(c.run, p.x, in.t, q)) {
            f.write(format("(1X A T11 A / T11 A)", "Warning: ",
                           "Unable to calculate concentration at following point.",
                           "x must lie between start- and end-value."));
        } else {
            cv = conc(p.y, p.z, q.ca, q.sz, q.sy, q.b, alpha);
        }
        f.write(format("(T2 4G12.5)", p.x, p.y, p.z, cv));
    }
    f.close(c.run);
}

}  // namespace

// selector 1 runs the line blocks; any other value runs the box blocks. Each loop stops at the
// first aborted run.
void line_box(Context& c, int selector) {
    int status = 0;
    if (selector == 1) {
        for (int s = 0; s < c.opt.graphdx.count && !c.run.aborted(); ++s)
            graphdx(c, c.opt.graphdx.slot[static_cast<std::size_t>(s)], status);
    } else {
        for (int s = 0; s < c.opt.box.count && !c.run.aborted(); ++s)
            concbox(c, c.opt.box.slot[static_cast<std::size_t>(s)], status);
    }
}

// selector 1 writes the parameter listing along x; any other value writes the concentrations at
// points.
void print_points(Context& c, int selector) {
    if (c.run.aborted()) return;
    if (selector == 1) parmsx(c);
    else concxyz(c);
}

}  // namespace niv::lobard
