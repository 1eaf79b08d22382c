// Contours of the volume concentration in a cross-wind plane (x given), a vertical plane along
// the wind (y given, or none) or a horizontal plane (z given). The cloud is symmetric about its
// axis: one half of each contour is traced and mirrored.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "niv/layout.hpp"
#include "niv/lobard/concentration.hpp"
#include "niv/lobard/lobard.hpp"
#include "niv/lobard/product_file.hpp"
#include "niv/lobard/products.hpp"

namespace niv::lobard {

void cntour(float ca, float sz, float sy, float b, float c, float y, float z, float alpha, float& ycon,
            float& zcon) {
    ycon = 0.0f;
    zcon = 0.0f;
    if (ca < c) return;
    const float p = 1.0f / (1.0f + alpha);
    const float l = std::log(ca / c);
    // Height of the contour at cross-wind distance y.
    const float ay = std::fabs(y);
    float e = 0.0f;
    if (ay <= b) {
        e = l;
    } else if (sy > 0.0f) {
        const float d = (ay - b) / sy;
        e = std::max(l - d * d, 0.0f);
    }
    zcon = sz * guarded_pow(e, p);
    // Half-width of the contour at height z.
    const float w = (sz > 0.0f && z > 0.0f) ? guarded_pow(z / sz, 1.0f + alpha) : 0.0f;
    const float axis = ca * std::exp(std::clamp(-w, -50.0f, 50.0f));
    if (axis >= c) ycon = b + sy * std::sqrt(std::max(l - w, 0.0f));
}

namespace {

constexpr float kNotGiven = 99999.0f;
constexpr int kBuffer = 101;  // coordinate pairs of one contour

struct Plane {
    char letter = 'Y';
    const char* axes = "XZ";
    float position = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

Plane plane_of(const ContourBlock& b, float xs, float xe) {
    Plane p;
    if (b.xc != kNotGiven) {
        p.letter = 'X';
        p.axes = "YZ";
        p.position = std::max(xs, std::min(b.xc, xe));
    } else if (b.yc != kNotGiven) {
        p.position = b.yc;
        p.y = b.yc;
    } else if (b.zc != kNotGiven) {
        p.letter = 'Z';
        p.axes = "XY";
        p.position = b.zc;
        p.z = b.zc;
    }
    return p;
}

// The largest stored axis concentration: every concentration of the products (interpolated in
// x and t, or averaged) lies at or below it.
float largest_stored_ca(const ModelData& d) {
    float peak = 0.0f;
    for (int i = 1; i <= d.ntim(); ++i)
        for (int j = 1; j <= d.nk(i); ++j) peak = std::max(peak, d.at(i, j).ca);
    return peak;
}

float along(float xs, float xe, int k) { return xs + static_cast<float>(k) * (xe - xs) / 100.0f; }

void one_block(Context& c, const ContourBlock& b, int& status) {
    ProductFile f;
    if (!f.open(c.run, b.out)) return;
    // The level count is printed in two columns.
    if (b.levels > 99) c.run.error(kErrLevels, status);
    if (!f.go_on(c.run, status)) return;
    const float t = clamp_time(c.data, b.time);
    float xs = 0.0f;
    float xe = 0.0f;
    c.data.window(c.run, t, xs, xe);
    const Plane pl = plane_of(b, xs, xe);
    const float alpha = c.data.alpha();

    // Scan line for the range of concentrations in the plane.
    float largest = 0.0f;
    float smallest = std::numeric_limits<float>::max();
    for (int k = 0; k <= 100; ++k) {
        float x = pl.position;
        float y = 100.0f - static_cast<float>(k);
        float z = 0.0f;
        if (pl.letter != 'X') {
            x = along(xs, xe, k);
            y = pl.y;
            z = pl.z;
        }
        Params q;
        if (!c.data.lbdat(c.run, x, t, q)) continue;
        const float v = conc(y, z, q.ca, q.sz, q.sy, q.b, alpha);
        largest = std::max(largest, v);
        if (v > 0.0f) smallest = std::min(smallest, v);
    }

    f.write(common_header(c.run, b.out));
    f.write(output_time_line(t));
    f.write(averaging_line(c.avtime));
    static const Layout counts(R"L((T2 "cmin = " G12.5 " cmax = " G12.5 " number = " I2))L");
    if (!(largest > 0.0f)) {
        // Nothing to contour in this plane (above the cloud, before it arrives): the header with
        // zero counts, and a line in the report.
        const Arg args[] = {0.0f, 0.0f, 0};
        f.write(counts.render(args));
        const std::string name = b.out.substr(0, b.out.find_last_not_of(' ') + 1);
        c.run.report().write(format("(/ 1X A / 1X A A)", "NOTE: no positive concentration in the contour plane;",
                                    "no contours written to ", name));
        f.close(c.run);
        return;
    }

    // Levels.
    const float cscan = 0.9f * largest;
    if (smallest >= cscan) smallest = 0.1f * cscan;
    float cmin = b.cmin;
    float cmax = b.cmax;
    if (cmin > cmax) std::swap(cmin, cmax);
    if (cmin <= 0.0f) cmin = smallest;
    if (cmax < cmin) cmax = cscan;
    if (cmin > cscan) cmin = cmax <= cmin ? cscan : smallest;
    cmax = std::max(cmin, std::min(cmax, cscan));
    // A level so small that the axis concentration over the level overflows would give contour
    // coordinates that are not numbers (infinite heights): a range error of the levels.
    if (!(largest_stored_ca(c.data) / cmin <= std::numeric_limits<float>::max())) {
        c.run.error(kErrLevelRange, status);
        c.run.error(kErrStop);
        f.close(c.run);
        return;
    }
    int nc = b.levels;
    float step = 0.0f;
    if (std::fabs(cmax - cmin) < 1.0e-5f || nc == 1) {
        nc = 1;
    } else {
        if (nc <= 0) nc = 6;
        step = (cmax - cmin) / static_cast<float>(nc - 1);
    }
    {
        const Arg args[] = {cmin, cmax, nc};
        f.write(counts.render(args));
    }

    static const Layout heading(
        R"L((/ T2 "coordinates for contour at " G12.5 " %vol. (dry) gas fraction" / T2 "in " A " plane at " A " = " G12.5 2/ T2 A 11X A /))L");
    static const Layout pair("(T2 2G12.5)");
    const std::string axis1(1, pl.axes[0]);
    const std::string axis2(1, pl.axes[1]);
    const std::string letter(1, pl.letter);
    std::vector<std::pair<float, float>> buf;
    buf.reserve(kBuffer);
    for (int l = 1; l <= nc && !c.run.aborted(); ++l) {
        const float level = cmin + static_cast<float>(l - 1) * step;
        {
            // The level, the axis letters, the plane letter and position, and the column heads.
            const Arg vals[] = {level, std::string_view(pl.axes, 2), letter, pl.position, axis1, axis2};
            f.write(heading.render(vals));
        }
        buf.clear();
        std::string out;
        const auto emit = [&](float a, float v) {
            if (!(v > 0.0f) || static_cast<int>(buf.size()) >= kBuffer) return;
            const Arg args[] = {a, v};
            pair.render_to(out, args);
            buf.emplace_back(a, v);
        };
        if (pl.letter == 'X') {
            Params q;
            if (c.data.lbdat(c.run, pl.position, t, q)) {
                float half = 0.0f;
                float unused = 0.0f;
                cntour(q.ca, q.sz, q.sy, q.b, level, 0.0f, 0.0f, alpha, half, unused);
                if (half > 0.0f) {
                    const float top = 1.1f * half;
                    for (int k = 0; k <= 100; ++k) {
                        const float y = top - static_cast<float>(k) * (top / 100.0f);
                        float ycon = 0.0f;
                        float zcon = 0.0f;
                        cntour(q.ca, q.sz, q.sy, q.b, level, y, pl.z, alpha, ycon, zcon);
                        emit(y, zcon);
                    }
                }
            }
            f.write(out);
            out.clear();
            // The other half, mirrored about the axis (0 - y: the axis point stays +0).
            for (auto it = buf.rbegin(); it != buf.rend(); ++it) {
                const Arg args[] = {0.0f - it->first, it->second};
                pair.render_to(out, args);
            }
            f.write(out);
            continue;
        }
        // Planes along the wind: where along x does the contour reach?
        const auto extent = [&](const Params& q) {
            float ycon = 0.0f;
            float zcon = 0.0f;
            cntour(q.ca, q.sz, q.sy, q.b, level, pl.y, pl.z, alpha, ycon, zcon);
            return pl.letter == 'Y' ? zcon : ycon;
        };
        bool started = false;
        float start = 0.0f;
        float end = along(xs, xe, 100);
        for (int k = 0; k <= 100; ++k) {
            const float x = along(xs, xe, k);
            Params q;
            if (!c.data.lbdat(c.run, x, t, q)) continue;
            const float e = extent(q);
            if (!started && e > 0.0f) {
                started = true;
                start = x;
            } else if (started && e <= 0.0f) {
                end = x;
                break;
            }
        }
        if (!started) continue;
        // The detailed grid: 101 points from start to end, or the start alone when they meet.
        const float dx = (end - start) / 100.0f;
        int npts = 1;
        if (dx > 0.0f) {
            const float n = std::trunc((end - start) / dx) + 1.0f;
            npts = static_cast<int>(std::clamp(n, 1.0f, static_cast<float>(kBuffer)));
        }
        for (int k = 0; k < npts; ++k) {
            const float x = start + static_cast<float>(k) * dx;
            Params q;
            if (!c.data.lbdat(c.run, x, t, q)) continue;
            emit(x, extent(q));
        }
        f.write(out);
        if (pl.letter == 'Z') {
            out.clear();
            for (auto it = buf.rbegin(); it != buf.rend(); ++it) {
                const Arg args[] = {it->first, -it->second};
                pair.render_to(out, args);
            }
            f.write(out);
        }
    }
    f.close(c.run);
}

}  // namespace

void contours(Context& c) {
    int status = 0;
    for (int s = 0; s < c.opt.contour.count && !c.run.aborted(); ++s)
        one_block(c, c.opt.contour.slot[static_cast<std::size_t>(s)], status);
}

}  // namespace niv::lobard
