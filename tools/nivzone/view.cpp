/*
 * Builds the plan-view figure of hazard zones, one panel per layer. Within a panel the zones are
 * sorted from the highest level to the lowest, filled in reverse so the lowest and widest lies
 * underneath, and then listed in the legend from the highest down. Cloud discs, the centre track
 * and distance rings are added after that. The x and y limits are widened to fit the reached
 * zones, the track and the discs, and these limits also place the ring labels and the wind arrow.
 */
#include "view.hpp"

#include "geo.hpp"
#include "nivplot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace niv::zones {

// Rank 0 is the highest level, and any rank from 4 up shares the palest colour: rank 7 gives index
// 4.
std::string level_colour(std::size_t rank) {
    static const char* c[] = {"#d7191c", "#fd8d3c", "#fee04b", "#ffffb2", "#f7f7f7"};
    return c[std::min<std::size_t>(rank, 4)];
}

std::string distance_text(double m) {
    char b[40];
    // For example, 850 gives "850 m" and 1234 gives "1.23 km". The test uses the magnitude, so
    // negative upwind distances switch units in the same way.
    if (std::abs(m) >= 1000) std::snprintf(b, sizeof b, "%.3g km", m / 1000);
    else std::snprintf(b, sizeof b, "%.0f m", m);
    return b;
}

namespace {

std::string value_text(const Level& l) {
    std::ostringstream s;
    s << l.name << " " << l.value << " " << unit_text(l.unit);
    return s.str();
}

// Round distances for the rings: 1, 2 or 5 times a power of ten, three or four of them.
std::vector<double> ring_radii(double reach) {
    // This also rejects NaN, and a non-positive reach gives no rings at all.
    if (!(reach > 0)) return {};
    const double raw = reach / 4;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    // The step is the first of 1, 2, 5 or 10 times the power of ten that is at least a quarter of
    // the reach. For reach 730: raw is 182.5, mag is 100 and the step is 200, giving rings at 200,
    // 400 and 600.
    for (double k : {1.0, 2.0, 5.0, 10.0})
        if (k * mag >= raw) {
            step = k * mag;
            break;
        }
    std::vector<double> r;
    // The 5% slack keeps a ring that lies just past the reach, and at most six rings are made.
    for (double d = step; d <= reach * 1.05 && r.size() < 6; d += step) r.push_back(d);
    return r;
}

}  // namespace

plot::Figure zone_figure(const std::string& title, const std::vector<ViewLayer>& layers,
                         const std::vector<std::string>& notes) {
    using namespace plot;
    Figure f;
    f.title = title;
    f.subtitles.push_back("ground where each level is reached at some time during the run; wind along +x");
    for (const ViewLayer& layer : layers) {
        Panel p;
        p.title = layer.title;
        p.x.label = "x downwind of the source (m)";
        p.y.label = "y across the wind (m)";
        p.equal_aspect = true;
        // Levels from the lowest (largest area, drawn first) to the highest.
        std::vector<const Zone*> order;
        for (const Zone& z : layer.zones) order.push_back(&z);
        // This sorts by descending vol%, so order[0] is the highest level. It matches the rank
        // that level_colour expects, and stable_sort keeps input order among equal levels.
        std::stable_sort(order.begin(), order.end(),
                         [](const Zone* a, const Zone* b) { return a->vol_percent > b->vol_percent; });
        double reach = 0, width = 0, lo = 0;
        for (const Zone* z : order)
            if (z->reached) {
                reach = std::max(reach, z->distance);
                width = std::max(width, z->half_width);
                lo = std::min(lo, z->upwind);
            }
        // Track positions stretch the x range both ways, so a track that runs past every zone
        // stays in view.
        for (const auto& [t, x] : layer.track) reach = std::max(reach, x), lo = std::min(lo, x);
        // Walking k downwards draws the lowest level first, so higher levels are painted on top of
        // it.
        for (std::size_t k = order.size(); k-- > 0;) {
            const Zone& z = *order[k];
            Series s;
            s.style = Style::Filled;
            s.fill = level_colour(k);
            s.stroke = "#444";
            s.width = 0.6;
            s.opacity = 0.85;
            s.id = "zone-" + std::to_string(k);
            // An unreached level draws nothing and appears only as a dashed legend entry.
            if (!z.reached) continue;
            s.name = z.level.name;
            bool first = true;
            for (const auto& ring : zone_rings(z)) {
                Series part = s;
                part.in_legend = false;
                // Each ring from zone_rings becomes its own series. Only the first keeps the
                // "zone-k" id, so ids stay unique.
                if (!first) part.id.clear();
                first = false;
                for (const auto& [x, y] : ring) part.points.push_back({x, y});
                p.series.push_back(std::move(part));
            }
        }
        // The legend lists the levels from the highest down: entries without points.
        for (std::size_t k = 0; k < order.size(); ++k) {
            const Zone& z = *order[k];
            Series e;
            e.style = z.reached ? Style::Filled : Style::Line;
            e.fill = level_colour(k);
            e.stroke = z.reached ? "#444" : "#999";
            e.dashed = !z.reached;
            e.opacity = 0.85;
            e.name = value_text(z.level) + ": " +
                     (z.reached ? (z.open_end ? "at least " : "") + distance_text(z.distance) : std::string("not reached"));
            p.series.push_back(std::move(e));
        }
        // Clouds of korval's rows at a few times, and the track of the centre.
        for (std::size_t i = 0; i < layer.discs.size(); ++i) {
            Series c;
            c.name = "cloud at output times";
            c.in_legend = i == 0;
            c.style = Style::Outline;
            c.stroke = "#555";
            c.width = 0.6;
            c.dashed = true;
            const auto [xc, r] = layer.discs[i];
            // A 72-sided polygon is centred on the axis at y = 0, since the disc centres lie on
            // the wind axis.
            for (int k = 0; k < 72; ++k) {
                const double a = 2 * std::numbers::pi * k / 72;
                c.points.push_back({xc + r * std::cos(a), r * std::sin(a)});
            }
            width = std::max(width, r);
            reach = std::max(reach, xc + r);
            lo = std::min(lo, xc - r);
            p.series.push_back(std::move(c));
        }
        if (layer.track.size() >= 2) {
            Series tr;
            tr.name = "track of the cloud centre";
            tr.stroke = "#1f3a93";
            tr.width = 1.6;
            for (const auto& [t, x] : layer.track) tr.points.push_back({x, 0});
            p.series.push_back(std::move(tr));
        }
        // With nothing reached and no track, reach and lo are both 0, and this gives the view a 10
        // m span.
        if (!(reach > lo)) reach = lo + 10;
        // The y limit is at least 5% of the x span, so very thin zones still get a visible strip.
        // Width 100 over a span of 2000 gives max(125, 100) = 125.
        const double ylim = std::max(width * 1.25, 0.05 * (reach - lo));
        // Distance rings around the source, labelled near the upper edge of the view.
        for (double r : ring_radii(reach)) {
            Series ring;
            ring.name = "distance rings";
            // Only the smallest ring carries the legend entry.
            ring.in_legend = r == ring_radii(reach).front();
            ring.style = Style::Outline;
            ring.stroke = "#7a7a7a";
            ring.width = 0.5;
            ring.dashed = true;
            for (int k = 0; k < 180; ++k) {
                const double a = 2 * std::numbers::pi * k / 180;
                ring.points.push_back({r * std::cos(a), r * std::sin(a)});
            }
            p.series.push_back(std::move(ring));
            // The label angle is capped at 0.5 rad and otherwise keeps the label at 85% of the y
            // limit. With ylim 125: r = 200 gives the cap, and r = 600 gives about 0.178 rad, so y
            // is about 106.
            const double a = std::asin(std::min(0.85 * ylim / r, std::sin(0.5)));
            p.labels.push_back({{r * std::cos(a), r * std::sin(a)}, distance_text(r), "start", "#333", 10, 3, -3});
        }
        // The range to show: the zones and the track with a margin, the source included.
        const double margin = 0.08 * (reach - lo);
        p.x.lo = lo - margin;
        p.x.hi = reach + margin;
        p.y.lo = -ylim;
        p.y.hi = ylim;
        // Wind arrow near the upper left corner, the source as a marker.
        const double ax0 = lo - margin * 0.5, alen = 0.15 * (reach - lo);
        // The arrow starts half a margin plus 2% of the span in from the left limit, at 80% of the
        // y limit, and is 15% of the span long.
        add_source_and_wind(p, {ax0 + 0.02 * (reach - lo), ylim * 0.8}, alen);
        f.panels.push_back(std::move(p));
    }
    f.notes = notes;
    return f;
}

}  // namespace niv::zones
