/*
 * Turns a Figure of stacked panels into one SVG document held in a string. render works in two
 * passes: the first walks every panel, finds the range of its drawable points, fixes each axis
 * with make_scale (round linear steps from nice_ticks, or decades on a log axis), applies equal
 * aspect where asked, and stores the pixel ends of each Scale; the second pass uses those ends
 * through Scale::px to write the title, the grid, tick texts, clipped series, frame, markers,
 * annotations, colour scale, legend and notes. Every text taken from the figure goes through
 * xml_text, and colours for values come from interpolating a fixed nine-colour ramp.
 */
#include "svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace niv::plot {

// Replaces the five XML special characters with entities and every control byte below 0x20 other
// than tab and newline (so '\r' too) with a space; bytes of 0x80 and above pass through unchanged,
// so UTF-8 text survives.
std::string xml_text(std::string_view s) {
    std::string o;
    for (char c : s) {
        switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"': o += "&quot;"; break;
            case '\'': o += "&apos;"; break;
            default:
                // Control characters are not allowed in XML 1.0 text.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') o += ' ';
                else o += c;
        }
    }
    return o;
}

namespace {

// Drawing geometry in px.
constexpr double kWidth = 940;
constexpr double kLeft = 90;        // left edge of every plot area
constexpr double kPlotWidth = 560;  // width of every plot area
constexpr double kPanelGap = 62;    // below a plot area: tick labels and axis label
constexpr double kPanelTitle = 22;  // above a plot area with a title
// Bounds in px on the height of an equal-aspect panel; outside them render widens one axis range
// instead of letting the panel grow or shrink further.
constexpr double kMinAspectHeight = 140;
constexpr double kMaxAspectHeight = 520;

// Fixed two decimals: every coordinate and size written into the SVG goes through this, so
// positions are rounded to 0.01 px.
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}


// One axis after its range is fixed: the shown range and where its ticks go.
struct Scale {
    bool log = false;
    double lo = 0, hi = 1;  // shown range (data units)
    std::vector<double> ticks;
    double step = 1;        // linear tick step (for the tick texts)
    double p0 = 0, p1 = 1;  // px of lo and hi

    // On a log axis positions are linear in log10 of the value. Example for px: lo 0, hi 100, p0
    // 90, p1 650 gives 25 at 90 + 0.25 * 560 = 230 px; for a y axis p0 is the bottom, so values
    // grow upward.
    double t(double v) const { return log ? std::log10(v) : v; }
    double px(double v) const { return p0 + (t(v) - t(lo)) / (t(hi) - t(lo)) * (p1 - p0); }
    // Whether a value can be placed at all: finite, and positive on a log axis.
    bool ok(double v) const { return std::isfinite(v) && (!log || v > 0); }
    bool inside(double v) const {
        // The tolerance is a billionth of the shown span (in log10 units on a log axis), so a
        // point lying on the bound after rounding still counts as inside.
        const double tol = 1e-9 * (t(hi) - t(lo));
        return t(v) >= t(lo) - tol && t(v) <= t(hi) + tol;
    }
};

// Limits given on the axis replace the data range and are kept exactly as the shown range. On a
// log axis the range is widened to whole decades: data 3..450 gives 1..1000 with ticks 1, 10, 100,
// 1000; above 8 decades only every other decade gets a tick, and step stays 1.
Scale make_scale(const Axis& a, double dlo, double dhi) {
    Scale s;
    s.log = a.log;
    if (a.lo) dlo = *a.lo;
    if (a.hi) dhi = *a.hi;
    if (s.log) {
        double e0 = std::floor(std::log10(dlo));
        double e1 = std::ceil(std::log10(dhi));
        // A range within one decade, such as 100..100, still spans one whole decade (100..1000).
        if (e1 <= e0) e1 = e0 + 1;
        s.lo = a.lo ? *a.lo : std::pow(10.0, e0);
        s.hi = a.hi ? *a.hi : std::pow(10.0, e1);
        const int every = (e1 - e0) > 8 ? 2 : 1;
        for (double e = e0; e <= e1 + 1e-9; e += every) {
            const double v = std::pow(10.0, e);
            if (v >= s.lo * (1 - 1e-9) && v <= s.hi * (1 + 1e-9)) s.ticks.push_back(v);
        }
        return s;
    }
    // An empty or reversed linear range is padded by 10% of the lower value on each side, or by 1
    // at zero: 5..5 becomes 4.5..5.5.
    if (dhi <= dlo) {
        const double w = dlo == 0 ? 1.0 : std::abs(dlo) * 0.1;
        dlo -= w;
        dhi += w;
    }
    s.ticks = nice_ticks(dlo, dhi);
    s.step = s.ticks.size() > 1 ? s.ticks[1] - s.ticks[0] : 1.0;
    // Without a given limit the shown range ends on the outer ticks, which nice_ticks places at or
    // beyond the data; ticks beyond a given limit are then dropped.
    s.lo = a.lo ? *a.lo : s.ticks.front();
    s.hi = a.hi ? *a.hi : s.ticks.back();
    std::erase_if(s.ticks, [&](double v) { return v < s.lo - 1e-9 * s.step || v > s.hi + 1e-9 * s.step; });
    return s;
}

// Data range of the points that an axis can show.
bool data_range(const Panel& p, bool yaxis, bool log, double& lo, double& hi) {
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (const auto& s : p.series)
        for (const auto& pt : s.points) {
            const double v = yaxis ? pt.y : pt.x;
            const double other = yaxis ? pt.x : pt.y;
            if (!std::isfinite(v) || !std::isfinite(other) || (log && v <= 0)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return lo <= hi;
}

// Nine colours taken as evenly spaced stops from fraction 0 to 1.
constexpr std::array<const char*, 9> kRamp = {"#440154", "#472d7b", "#3b528b", "#2c728e", "#21918c",
                                              "#28ae80", "#5ec962", "#addc30", "#fde725"};

// Interpolates each channel linearly between two neighbouring stops; non-finite input maps to 0.
// Example: f 0.3 gives pos 2.4, i 2, w 0.4, so 60% of stop 2 and 40% of stop 3. i is capped at 7
// so that f 1 uses stop 8 with weight 1 instead of reading past the end.
std::string ramp(double f) {
    f = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0);
    const double pos = f * (kRamp.size() - 1);
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(pos), kRamp.size() - 2);
    const double w = pos - static_cast<double>(i);
    // Reads the two hex digits of channel k, skipping the leading '#'.
    auto chan = [](const char* hex, int k) { return std::stoi(std::string(hex + 1 + 2 * k, 2), nullptr, 16); };
    char b[8];
    int c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = static_cast<int>(std::lround(chan(kRamp[i], k) * (1 - w) + chan(kRamp[i + 1], k) * w));
    std::snprintf(b, sizeof b, "#%02x%02x%02x", c[0], c[1], c[2]);
    return b;
}

// Fraction of the way from lo to hi, in log10 space for a log scale (lo 0.1, hi 10, v 1 gives
// 0.5); values outside give fractions outside 0..1, which ramp clamps. Non-positive values on a
// log scale give 0, and a linear scale without span gives the middle, 0.5.
double scale_fraction(const ColourScale& s, double v) {
    if (s.log) {
        if (!(v > 0) || !(s.lo > 0)) return 0;
        return (std::log10(v) - std::log10(s.lo)) / (std::log10(s.hi) - std::log10(s.lo));
    }
    return s.hi > s.lo ? (v - s.lo) / (s.hi - s.lo) : 0.5;
}

std::string dash(const Series& s) { return s.dashed ? " stroke-dasharray=\"6 4\"" : ""; }

// Pixel pairs "x,y" separated by spaces; it does no filtering, so callers pass only points that ok
// accepts.
std::string points_attr(const std::vector<Point>& pts, const Scale& sx, const Scale& sy) {
    std::string o;
    for (const auto& p : pts) {
        if (!o.empty()) o += ' ';
        o += num(sx.px(p.x)) + "," + num(sy.px(p.y));
    }
    return o;
}

}  // namespace

std::vector<double> nice_ticks(double lo, double hi) {
    const double span = hi - lo;
    const double raw = span / 6;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * mag;
        if (span / step <= 8) break;
    }
    // A zero, non-finite or NaN span leaves no usable step; the two bounds themselves are returned
    // as the only ticks.
    if (!(step > 0) || !std::isfinite(step) || span / step > 100) return {lo, hi};  // no round steps to be had
    // The 1e-9 nudges keep a bound that is already a multiple of the step, such as 40 above, from
    // gaining an extra tick through rounding.
    const double first = std::floor(lo / step + 1e-9) * step;
    const double last = std::ceil(hi / step - 1e-9) * step;
    std::vector<double> t;
    for (int k = 0;; ++k) {
        double v = first + k * step;
        if (std::abs(v) < step * 1e-9) v = 0;  // no "-0" or 1e-17 at the origin
        t.push_back(v);
        if (v >= last - step * 1e-9) break;
    }
    return t;
}

// Nonzero values of 1e6 and above or below 1e-3 use three significant digits; others get just
// enough decimals for the step, at most six: step 0.05 gives ceil(1.30) = 2 decimals, steps of 1
// and more give none. Callers pass the tick itself as the step on log axes, so 0.01 prints with
// two decimals.
std::string tick_text(double v, double step) {
    char b[32];
    const double a = std::abs(v);
    if (v != 0 && (a >= 1e6 || a < 1e-3)) {
        std::snprintf(b, sizeof b, "%.3g", v);
        return b;
    }
    int dec = 0;
    if (step > 0 && step < 1) dec = std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    std::snprintf(b, sizeof b, "%.*f", dec, v);
    return b;
}

std::string scale_colour(const ColourScale& s, double v) { return ramp(scale_fraction(s, v)); }

// Cycles through ten colours by series index, so the eleventh series repeats the first colour.
std::string series_colour(std::size_t i) {
    static constexpr std::array<const char*, 10> c = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                                      "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};
    return c[i % c.size()];
}

std::string render(const Figure& f) {
    // A panel's two scales with their pixel ends already set, and the y of its top edge.
    struct Placed {
        Scale sx, sy;
        double top = 0;
    };
    std::vector<Placed> placed;
    // Room for the figure title, 16 px per subtitle and a margin before the first panel.
    double y = 40 + 16.0 * static_cast<double>(f.subtitles.size()) + 12;
    for (const auto& p : f.panels) {
        Placed pl;
        double xlo, xhi, ylo, yhi;
        // A panel with no drawable point on either axis stops the whole figure with
        // invalid_argument, naming the panel title when it has one.
        if (!data_range(p, false, p.x.log, xlo, xhi) || !data_range(p, true, p.y.log, ylo, yhi))
            throw std::invalid_argument("nothing to draw" + (p.title.empty() ? "" : " in \"" + p.title + "\""));
        pl.sx = make_scale(p.x, xlo, xhi);
        pl.sy = make_scale(p.y, ylo, yhi);
        double h = p.height;
        // Equal aspect replaces the panel's own height. Example: x 0..1000 m gives per_px 1000/560
        // = 1.79; y 0..100 m would then be 56 px, under 140, so the y range becomes 250 m about
        // its middle, -75..175, and the panel is 140 px tall.
        if (p.equal_aspect && !p.x.log && !p.y.log) {
            // The y range grows symmetrically until both axes have the same metres per px.
            const double per_px = (pl.sx.hi - pl.sx.lo) / kPlotWidth;
            h = (pl.sy.hi - pl.sy.lo) / per_px;
            // Too flat: the y range is widened about its middle; too tall: the x range is.
            auto widen = [](const Axis& a, double lo, double hi) {
                Axis w = a;
                w.lo = lo;
                w.hi = hi;
                return make_scale(w, lo, hi);
            };
            if (h < kMinAspectHeight) {
                const double want = kMinAspectHeight * per_px, mid = 0.5 * (pl.sy.lo + pl.sy.hi);
                pl.sy = widen(p.y, mid - want / 2, mid + want / 2);
                h = kMinAspectHeight;
            } else if (h > kMaxAspectHeight) {
                // The x span that makes the y span fill exactly 520 px at the same metres per px.
                const double want = (pl.sy.hi - pl.sy.lo) / kMaxAspectHeight * kPlotWidth;
                const double mid = 0.5 * (pl.sx.lo + pl.sx.hi);
                pl.sx = widen(p.x, mid - want / 2, mid + want / 2);
                h = kMaxAspectHeight;
            }
        }
        // Title space is added only for titled panels; the pixel y axis is inverted so that larger
        // values sit higher, and each panel is followed by a gap for its tick labels and axis
        // label.
        if (!p.title.empty()) y += kPanelTitle;
        pl.top = y;
        pl.sx.p0 = kLeft;
        pl.sx.p1 = kLeft + kPlotWidth;
        pl.sy.p0 = y + h;
        pl.sy.p1 = y;
        placed.push_back(pl);
        y += h + kPanelGap;
    }
    const std::vector<std::string>& notes = f.notes;
    // The notes are written one per 16 px line below the gap of the last panel, where y has ended.
    const double height = y + 16.0 * static_cast<double>(notes.size()) + 10;

    std::string o;
    o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + num(kWidth) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) +
         "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
    o += "<title>" + xml_text(f.title) + "</title>\n";
    o += "<rect x=\"0\" y=\"0\" width=\"" + num(kWidth) + "\" height=\"" + num(height) + "\" fill=\"white\"/>\n";
    o += "<text x=\"" + num(kWidth / 2) + "\" y=\"26\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">" +
         xml_text(f.title) + "</text>\n";
    for (std::size_t i = 0; i < f.subtitles.size(); ++i)
        o += "<text x=\"" + num(kWidth / 2) + "\" y=\"" + num(46 + 16.0 * static_cast<double>(i)) +
             "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#333\">" + xml_text(f.subtitles[i]) + "</text>\n";

    for (std::size_t pi = 0; pi < f.panels.size(); ++pi) {
        const Panel& p = f.panels[pi];
        const Placed& pl = placed[pi];
        const Scale& sx = pl.sx;
        const Scale& sy = pl.sy;
        const double top = sy.p1, bottom = sy.p0;
        // The clip id is numbered by panel index so that each panel's clip path is unique in the
        // document.
        const std::string clip = "plot" + std::to_string(pi);
        o += "<g class=\"panel\" data-panel=\"" + std::to_string(pi) + "\">\n";
        if (!p.title.empty())
            o += "<text x=\"" + num(kLeft + kPlotWidth / 2) + "\" y=\"" + num(top - 8) +
                 "\" text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\">" + xml_text(p.title) + "</text>\n";
        o += "<clipPath id=\"" + clip + "\"><rect x=\"" + num(kLeft) + "\" y=\"" + num(top) + "\" width=\"" +
             num(kPlotWidth) + "\" height=\"" + num(bottom - top) + "\"/></clipPath>\n";
        // Grid and ticks.
        o += "<g class=\"axis\" data-axis=\"x\" stroke=\"#ddd\" stroke-width=\"1\">\n";
        for (double t : sx.ticks)
            o += "<line x1=\"" + num(sx.px(t)) + "\" y1=\"" + num(top) + "\" x2=\"" + num(sx.px(t)) + "\" y2=\"" +
                 num(bottom) + "\"/>\n";
        o += "</g>\n<g class=\"axis\" data-axis=\"y\" stroke=\"#ddd\" stroke-width=\"1\">\n";
        for (double t : sy.ticks)
            o += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(sy.px(t)) + "\" x2=\"" + num(kLeft + kPlotWidth) +
                 "\" y2=\"" + num(sy.px(t)) + "\"/>\n";
        o += "</g>\n";
        for (double t : sx.ticks)
            o += "<text class=\"tick\" data-axis=\"x\" data-value=\"" + std::to_string(t) + "\" x=\"" + num(sx.px(t)) +
                 "\" y=\"" + num(bottom + 16) + "\" text-anchor=\"middle\">" +
                 xml_text(tick_text(t, sx.log ? t : sx.step)) + "</text>\n";
        for (double t : sy.ticks)
            o += "<text class=\"tick\" data-axis=\"y\" data-value=\"" + std::to_string(t) + "\" x=\"" + num(kLeft - 6) +
                 "\" y=\"" + num(sy.px(t) + 4) + "\" text-anchor=\"end\">" +
                 xml_text(tick_text(t, sy.log ? t : sy.step)) + "</text>\n";
        o += "<text class=\"label\" data-axis=\"x\" x=\"" + num(kLeft + kPlotWidth / 2) + "\" y=\"" + num(bottom + 36) +
             "\" text-anchor=\"middle\">" + xml_text(p.x.label) + "</text>\n";
        const double ly = (top + bottom) / 2;
        o += "<text class=\"label\" data-axis=\"y\" x=\"20\" y=\"" + num(ly) +
             "\" text-anchor=\"middle\" transform=\"rotate(-90 20 " + num(ly) + ")\">" + xml_text(p.y.label) + "</text>\n";

        // Series, clipped to the plot area.
        o += "<g clip-path=\"url(#" + clip + ")\">\n";
        std::string markers;
        for (const auto& s : p.series) {
            const std::string idattr = s.id.empty() ? "" : " id=\"" + xml_text(s.id) + "\"";
            const std::string name = " data-series=\"" + xml_text(s.name) + "\"";
            // Markers are gathered into their own string and written after the frame, outside the
            // clip group; points outside the shown range are dropped one by one instead.
            if (s.style == Style::Markers) {  // not clipped: a marker on the frame shows whole
                markers += "<g" + idattr + name + " fill=\"" + s.stroke + "\">\n";
                for (const auto& pt : s.points)
                    if (sx.ok(pt.x) && sy.ok(pt.y) && sx.inside(pt.x) && sy.inside(pt.y))
                        markers += "<circle cx=\"" + num(sx.px(pt.x)) + "\" cy=\"" + num(sy.px(pt.y)) + "\" r=\"" +
                                   num(s.marker_radius) + "\"/>\n";
                markers += "</g>\n";
                continue;
            }
            // Points that cannot be placed are dropped, not broken on, so the polygon joins its
            // neighbours across them; points outside the range are kept and cut by the clip path.
            if (s.style == Style::Outline || s.style == Style::Filled) {
                std::vector<Point> pts;
                for (const auto& pt : s.points)
                    if (sx.ok(pt.x) && sy.ok(pt.y)) pts.push_back(pt);
                if (pts.empty()) continue;
                o += "<polygon" + idattr + name + " points=\"" + points_attr(pts, sx, sy) + "\" fill=\"" +
                     (s.style == Style::Filled ? s.fill : std::string("none")) + "\"" +
                     (s.style == Style::Filled && s.opacity < 1 ? " fill-opacity=\"" + num(s.opacity) + "\"" : "") +
                     " stroke=\"" + s.stroke + "\" stroke-width=\"" + num(s.width) + "\"" + dash(s) +
                     " stroke-linejoin=\"round\"/>\n";
                continue;
            }
            // An arrow needs at least two placeable points; its head is a triangle with its tip on
            // the last point, a base 10 px back along the last segment and 4 px to each side, and
            // is left out when the last two points fall on the same pixel.
            if (s.style == Style::Arrow) {
                std::vector<Point> pts;
                for (const auto& pt : s.points)
                    if (sx.ok(pt.x) && sy.ok(pt.y)) pts.push_back(pt);
                if (pts.size() < 2) continue;
                o += "<g" + idattr + name + ">\n<polyline points=\"" + points_attr(pts, sx, sy) +
                     "\" fill=\"none\" stroke=\"" + s.stroke + "\" stroke-width=\"" + num(s.width) + "\"/>\n";
                // The head: a triangle of 10 px along the last segment.
                const double x1 = sx.px(pts.back().x), y1 = sy.px(pts.back().y);
                const double x0 = sx.px(pts[pts.size() - 2].x), y0 = sy.px(pts[pts.size() - 2].y);
                const double len = std::hypot(x1 - x0, y1 - y0);
                if (len > 0) {
                    const double ux = (x1 - x0) / len, uy = (y1 - y0) / len;
                    const double bx = x1 - 10 * ux, by = y1 - 10 * uy;
                    o += "<polygon points=\"" + num(x1) + "," + num(y1) + " " + num(bx - 4 * uy) + "," +
                         num(by + 4 * ux) + " " + num(bx + 4 * uy) + "," + num(by - 4 * ux) + "\" fill=\"" +
                         s.stroke + "\"/>\n";
                }
                o += "</g>\n";
                continue;
            }
            // A line is broken where a point cannot be shown (for example 0 on a log axis).
            std::vector<std::vector<Point>> runs(1);
            for (const auto& pt : s.points) {
                if (sx.ok(pt.x) && sy.ok(pt.y)) runs.back().push_back(pt);
                else if (!runs.back().empty()) runs.emplace_back();
            }
            for (const auto& r : runs) {
                if (r.empty()) continue;
                if (r.size() == 1) {
                    o += "<circle" + name + " cx=\"" + num(sx.px(r[0].x)) + "\" cy=\"" + num(sy.px(r[0].y)) +
                         "\" r=\"2.5\" fill=\"" + s.stroke + "\"/>\n";
                    continue;
                }
                o += "<polyline" + idattr + name + " points=\"" + points_attr(r, sx, sy) + "\" fill=\"none\" stroke=\"" +
                     s.stroke + "\" stroke-width=\"" + num(s.width) + "\"" + dash(s) + " stroke-linejoin=\"round\"/>\n";
            }
        }
        o += "</g>\n";
        o += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(top) + "\" width=\"" + num(kPlotWidth) + "\" height=\"" +
             num(bottom - top) + "\" fill=\"none\" stroke=\"black\" stroke-width=\"1\"/>\n";
        o += markers;
        for (const auto& l : p.labels) {
            // Labels whose anchor point lies outside the shown range are skipped; dx and dy are
            // offsets in px, and the white stroke painted under the text keeps it readable over
            // lines.
            if (!sx.ok(l.at.x) || !sy.ok(l.at.y) || !sx.inside(l.at.x) || !sy.inside(l.at.y)) continue;
            o += "<text class=\"annotation\" x=\"" + num(sx.px(l.at.x) + l.dx) + "\" y=\"" + num(sy.px(l.at.y) + l.dy) +
                 "\" text-anchor=\"" + xml_text(l.anchor) + "\" font-size=\"" + num(l.size) + "\" fill=\"" + xml_text(l.colour) +
                 "\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">" + xml_text(l.text) + "</text>\n";
        }

        // Colour scale beside the first panel, legend beside every panel (after the scale).
        double lx = kLeft + kPlotWidth + 18;
        // The colour scale is drawn only beside the first panel, so its gradient id "ramp" appears
        // once. The bar is at most 220 px tall and 20 px shorter than the panel; the gradient runs
        // from its bottom (fraction 0) to its top (fraction 1), sampled at 17 stops.
        if (pi == 0 && f.colours) {
            const ColourScale& c = *f.colours;
            const double bh = std::min(220.0, bottom - top - 20), by = top + 18, bx = lx;
            o += "<g class=\"colour-scale\">\n<linearGradient id=\"ramp\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n";
            for (int k = 0; k <= 16; ++k)
                o += "<stop offset=\"" + num(k / 16.0) + "\" stop-color=\"" + ramp(k / 16.0) + "\"/>\n";
            o += "</linearGradient>\n";
            o += "<text x=\"" + num(bx) + "\" y=\"" + num(top + 8) + "\" font-size=\"11\">" + xml_text(c.label) + "</text>\n";
            o += "<rect x=\"" + num(bx) + "\" y=\"" + num(by) + "\" width=\"16\" height=\"" + num(bh) +
                 "\" fill=\"url(#ramp)\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
            Scale cs;
            if (c.log) {
                // On a log scale the limits are passed as given, so the ticks are the decades
                // inside them.
                cs = make_scale(Axis{"", true, c.lo, c.hi}, c.lo, c.hi);
            } else {
                cs = make_scale(Axis{"", false, std::nullopt, std::nullopt}, c.lo, c.hi);
                // On a linear scale the shown range is exactly lo..hi, not widened to round ticks,
                // and ticks beyond it are dropped.
                cs.lo = c.lo;
                cs.hi = c.hi;
                std::erase_if(cs.ticks, [&](double v) { return v < c.lo - 1e-12 || v > c.hi + 1e-12; });
            }
            cs.p0 = by + bh;
            cs.p1 = by;
            // Without a positive span px would divide by zero, so the tick texts are left out.
            if (cs.hi > cs.lo)
                for (double t : cs.ticks)
                    o += "<text class=\"tick\" data-axis=\"colour\" x=\"" + num(bx + 20) + "\" y=\"" +
                         num(cs.px(t) + 4) + "\" font-size=\"11\">" + xml_text(tick_text(t, cs.log ? t : cs.step)) +
                         "</text>\n";
            o += "</g>\n";
            lx += 110;
        }
        // Legend entries start 10 px below the panel top, 16 px apart, only for series marked
        // in_legend with a name. Filled series get a rectangle, outlined in the fill colour when
        // the stroke is "none"; markers get a dot; every other style gets a line with its dashing.
        double ey = top + 10;
        std::string legend;
        for (const auto& s : p.series) {
            if (!s.in_legend || s.name.empty()) continue;
            if (s.style == Style::Filled)
                legend += "<rect x=\"" + num(lx) + "\" y=\"" + num(ey - 5) + "\" width=\"18\" height=\"10\" fill=\"" +
                          s.fill + "\"" + (s.opacity < 1 ? " fill-opacity=\"" + num(s.opacity) + "\"" : "") +
                          " stroke=\"" + (s.stroke == "none" ? s.fill : s.stroke) + "\"/>\n";
            else if (s.style == Style::Markers)
                legend += "<circle cx=\"" + num(lx + 9) + "\" cy=\"" + num(ey) + "\" r=\"3\" fill=\"" + s.stroke + "\"/>\n";
            else
                legend += "<line x1=\"" + num(lx) + "\" y1=\"" + num(ey) + "\" x2=\"" + num(lx + 18) + "\" y2=\"" +
                          num(ey) + "\" stroke=\"" + s.stroke + "\" stroke-width=\"2\"" + dash(s) + "/>\n";
            legend += "<text x=\"" + num(lx + 24) + "\" y=\"" + num(ey + 4) + "\" font-size=\"11\">" + xml_text(s.name) +
                      "</text>\n";
            ey += 16;
        }
        if (!legend.empty()) o += "<g class=\"legend\">\n" + legend + "</g>\n";
        o += "</g>\n";
    }
    // Notes are drawn in dark red, aligned with the left edge of the plot areas.
    for (std::size_t i = 0; i < notes.size(); ++i)
        o += "<text class=\"note\" x=\"" + num(kLeft) + "\" y=\"" + num(y + 16.0 * static_cast<double>(i)) +
             "\" font-size=\"11\" fill=\"#a00\">" + xml_text(notes[i]) + "</text>\n";
    o += "</svg>\n";
    return o;
}

}  // namespace niv::plot
