// Reading the footprint and taking the hand-over state from it.
#include "niv/drift/handover.hpp"

#include <algorithm>
#include <cmath>

#include "niv/layout.hpp"

namespace niv::drift {

// Reads the header line (point count and end time) and then one line per point. Any failure
// returns at once, with a 1-based file line number. Because the points are cleared only after the
// header passes, a bad header leaves `out` untouched. A failure mid-way leaves `out.te` set and
// the points read so far in place. On success the returned status is left at its default.
FootprintRead read_footprint(File& in, Footprint& out) {
    FootprintRead r;
    std::string line;
    int n = 0;
    // Both lambdas fill the shared result `r` by reference and return a copy of it, so each early
    // return carries the status set just before.
    auto fail = [&r](int iostat, int at) {
        r.status = FootprintRead::Status::ReadFailure;
        r.iostat = iostat;
        r.line = at;
        return r;
    };
    auto invalid = [&r](int at, std::string what) {
        r.status = FootprintRead::Status::Invalid;
        r.line = at;
        r.problem = std::move(what);
        return r;
    };
    if (int io = in.read_line(line); io != 0) return fail(io, 1);
    std::int32_t np = 0;
    float te = 0.0f;
    if (read_line("(I5 1P E12.5)", line, np, te) != ReadStatus::Ok)
        return invalid(1, "number of points and end time cannot be read");
    if (np < 1 || np > kMaxFootprintPoints) return invalid(1, "number of points must be 1 to 200");
    out.te = te;
    out.points.clear();
    for (n = 1; n <= np; ++n) {
        if (int io = in.read_line(line); io != 0) return fail(io, n + 1);
        FootprintPoint p;
        if (read_line("(1P 6E12.5)", line, p.x, p.halfwidth, p.height, p.molfrac, p.hestar, p.tmp) !=
            ReadStatus::Ok)
            return invalid(n + 1, "footprint point cannot be read");
        out.points.push_back(p);
    }
    return r;
}

// The centre is the point with the widest half-width. Its values and the x extent of all points
// form the hand-over state. The state is filled even when a problem is found, and only the first
// failing check is reported.
HandoverCheck handover_from(const Footprint& f) {
    HandoverCheck c;
    if (f.points.empty()) {
        c.problem = "the footprint holds no point";
        return c;
    }
    std::size_t centre = 0;
    float xmin = f.points[0].x, xmax = f.points[0].x;
    for (std::size_t i = 0; i < f.points.size(); ++i) {
        const FootprintPoint& p = f.points[i];
        // The strict comparison keeps the earliest of several equally wide points as the centre.
        if (p.halfwidth > f.points[centre].halfwidth) centre = i;
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
    }
    const FootprintPoint& p = f.points[centre];
    c.point = static_cast<int>(centre + 1);
    c.state.te = f.te;
    c.state.xc0 = p.x;
    // The cloud's radius is the half-width at its centre: the cloud model places its outermost
    // footprint points inside the edge (at n/(n+1) of the radius), so half the footprint's
    // length falls short of the radius.
    c.state.l0 = p.halfwidth;
    // Subtracting in double avoids float rounding; for example, x from -90 to 110 gives a
    // half-length of 100.
    c.state.half_length = (static_cast<double>(xmax) - static_cast<double>(xmin)) / 2.0;
    c.state.h0 = p.height;
    c.state.c0 = p.molfrac;
    c.state.t0 = p.tmp;
    // The checks are written as negated comparisons so that a NaN value fails them too.
    if (!(p.halfwidth > 0.0f)) c.problem = "the cloud radius (half-width) must be greater than 0";
    else if (!(p.height > 0.0f)) c.problem = "the cloud height must be greater than 0";
    else if (!(p.molfrac > 0.0f && p.molfrac <= 1.0f)) c.problem = "the mole fraction must be >0 and <=1";
    else if (!(p.tmp > -273.15f)) c.problem = "the temperature must be above -273.15 C";
    return c;
}

}  // namespace niv::drift
