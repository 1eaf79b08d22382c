/*
 * Turns the text result files of korval, lobard and vistor into SVG figures. run_nivplot reads the
 * command line and the whole input file as lines, then takes the Kind from --kind or from
 * guess_kind. figure_for hands the lines to one builder per kind, and each builder fills a Figure
 * with panels, series, labels and notes. render turns that Figure into SVG, and write_picture
 * stores the result. Concentrations are scaled from volume percent into the chosen unit through a
 * ConcAxis, and the --level thresholds are drawn by add_levels and add_level_zones. Builders
 * record partial or missing data as notes on the Figure; ParseError and std::invalid_argument
 * become a one-line message naming the file and the kind.
 */
#include "nivplot.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "niv/files.hpp"
#include "readers.hpp"
#include "zones.hpp"

namespace niv::plot {
namespace {

// %.5g keeps five significant digits, so 1234567 becomes "1.2346e+06" and 0.5 stays "0.5". A
// 32-byte buffer holds any double in this format.
std::string num_text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.5g", v);
    return b;
}

// Converts byte by byte through unsigned char, so bytes above 127 never reach toupper as negative
// values. Used to compare file extensions without regard to case.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The same byte-wise conversion as upper, used for --kind names and lobard axis letters.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A logarithmic axis when the values are all positive and span more than three decades.
bool wants_log(const std::vector<Point>& pts) {
    // lo starts at infinity and hi at 0, so the first point sets both. Any zero, negative or NaN
    // value returns false at once, because !(y > 0) also catches NaN.
    double lo = INFINITY, hi = 0;
    for (const auto& p : pts) {
        if (!(p.y > 0)) return false;
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    // An empty list gives false. Values from 0.02 to 50 give a ratio of 2500, which is more than
    // 1000, so the axis is logarithmic; values from 1 to 999 stay on a linear axis.
    return !pts.empty() && hi / lo > 1000;
}

// Makes the vertical axis of a panel of concentrations logarithmic when they span decades.
// The axis then shows six decades below the top one: a curve that falls further (a cloud that
// has not arrived yet) leaves the panel at its bottom, and the figure says so.
void log_when_wide(Panel& p, const std::vector<Point>& all, Figure& f, const std::string& what) {
    if (!wants_log(all)) return;
    p.y.log = true;
    double lo = INFINITY, hi = 0;
    for (const auto& pt : all) {
        lo = std::min(lo, pt.y);
        hi = std::max(hi, pt.y);
    }
    // The floor is six decades below the decade that holds the top value. For hi = 350, ceil(log10
    // 350) = 3, so the floor is 10^-3.
    const double floor = std::pow(10.0, std::ceil(std::log10(hi)) - 6);
    // The axis bottom is fixed, and a note added, only when some value lies under the floor.
    // Otherwise p.y.lo keeps its default.
    if (lo < floor) {
        p.y.lo = floor;
        f.notes.push_back(what + " below " + num_text(floor) + " lie below the plotted range.");
    }
}

// Builds the note for records the reader passed over, using the singular form when n is 1.
std::string skipped_note(int n) {
    return std::to_string(n) + (n == 1 ? " record" : " records") +
           " with a value too wide for its field (written as asterisks) left out.";
}


// ---------------------------------------------------------------- concentrations and levels

// The concentration axis of a plot: volume percent times `factor` gives the value in `unit`.
struct ConcAxis {
    // Defaults are ppm with a factor of 1e4, because 1 vol % is 10,000 ppm.
    zones::Unit unit = zones::Unit::Ppm;
    double factor = 1e4;
    std::string text() const { return zones::unit_text(unit); }
};

ConcAxis conc_axis(const PlotOptions& o, Figure& f) {
    ConcAxis a;
    a.unit = o.unit;
    // Asks zones::from_vol_percent what 1 vol % is in the chosen unit. That number becomes the
    // factor every concentration is multiplied by.
    if (const auto k = zones::from_vol_percent(1.0, o.unit, o.ambient)) {
        a.factor = *k;
    } else {
        // When the conversion gives nothing, the axis falls back to ppm and the figure says which
        // inputs the chosen unit needs.
        a.unit = zones::Unit::Ppm;
        a.factor = 1e4;
        f.notes.push_back(std::string("Concentrations in ppm: ") + zones::unit_text(o.unit) +
                          " needs the pollutant's molar mass and the air temperature (--molar-mass, --air-temp).");
    }
    return a;
}

// The ambient of korval's report where the options leave it open.
void ambient_from_report(const std::vector<std::string>& lines, PlotOptions& o) {
    // report_ambient takes the molar mass and the air temperature from korval's report lines.
    const zones::Ambient r = zones::report_ambient(lines);
    // Values given with --molar-mass or --air-temp win. The report only fills what the options
    // left empty.
    if (!o.ambient.molar_mass) o.ambient.molar_mass = r.molar_mass;
    if (!o.ambient.air_temp_c) o.ambient.air_temp_c = r.air_temp_c;
}

// Line colours of the levels from the highest down: red, orange, dark yellow, then others.
std::string level_line_colour(std::size_t rank) {
    static const char* c[] = {"#c0141c", "#e6640f", "#b8860b", "#6b8e23", "#555555"};
    // Rank 0 is the highest level. Every rank from 4 on shares the grey, so a sixth level looks
    // like the fifth.
    return c[std::min<std::size_t>(rank, 4)];
}

std::string level_value_text(const zones::Level& l) {
    char b[32];
    // Gives the value with six significant digits followed by the level's own unit, e.g. "300
    // ppm".
    std::snprintf(b, sizeof b, "%.6g", l.value);
    return std::string(b) + " " + zones::unit_text(l.unit);
}

// The levels as dashed horizontal lines over [xlo, xhi], labelled with name and value at the right;
// a level above every value plotted is said to be not reached, on the picture.
void add_levels(Panel& p, const PlotOptions& o, const ConcAxis& a, double xlo, double xhi, double peak, Figure& f,
                const std::string& where) {
    std::vector<std::pair<double, const zones::Level*>> lv;
    // Each level is converted to vol % and then into the axis unit. A level that cannot be
    // converted gets a note naming the reason and is skipped.
    for (const auto& l : o.levels) {
        std::string why;
        const auto v = zones::to_vol_percent(l, o.ambient, why);
        if (!v) {
            f.notes.push_back("Level " + l.name + " not drawn: " + why + ".");
            continue;
        }
        lv.push_back({*v * a.factor, &l});
    }
    // Sorts the levels highest first, so index k matches level_line_colour(k). The stable sort
    // keeps the order of the options for equal values.
    std::stable_sort(lv.begin(), lv.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (std::size_t k = 0; k < lv.size(); ++k) {
        const auto& [v, l] = lv[k];
        Series s;
        s.name = l->name + " " + level_value_text(*l);
        s.stroke = level_line_colour(k);
        s.dashed = true;
        s.width = 1.3;
        // A two-point line at the level's value from xlo to xhi, the x range of the data in the
        // panel.
        s.points = {{xlo, v}, {xhi, v}};
        p.series.push_back(std::move(s));
        // Labels of neighbouring levels alternate between the right and the left end of their lines.
        if (k % 2 == 0) p.labels.push_back({{xhi, v}, l->name, "end", level_line_colour(k), 10, -4, -4});
        else p.labels.push_back({{xlo, v}, l->name, "start", level_line_colour(k), 10, 4, -4});
        // peak is in the axis unit too, so the two values can be compared directly. When `where`
        // is empty, as for the second korval panel, the note begins with ": level", and kvr_figure
        // removes such notes.
        if (v > peak)
            f.notes.push_back(where + ": level " + l->name + " (" + level_value_text(*l) +
                              ") is not reached; the largest concentration is " + level_value_text({"", peak, a.unit}) +
                              ".");
    }
}

// The range of a plan view of the ground from xlo to xhi and half-widths up to w, with a margin,
// and the source and the wind arrow in its upper left corner.
void frame_plan_view(Panel& plan, double xlo, double xhi, double w) {
    // The margin is 6 % of the x span on each side. Across the wind the range is ±1.3 w, which
    // leaves room above the ground for the arrow at 1.12 w. Example: xlo 0, xhi 1000, w 100 gives
    // x from -60 to 1060, y from -130 to 130, and an arrow from (-30, 112) that is 154.5 long.
    const double m = 0.06 * (xhi - xlo);
    plan.x.lo = xlo - m;
    plan.x.hi = xhi + m;
    plan.y.lo = -1.3 * w;
    plan.y.hi = 1.3 * w;
    const double arrow_x = xlo - 0.5 * m;
    add_source_and_wind(plan, {arrow_x, 1.12 * w}, 0.15 * (xhi - arrow_x));
}

// Ground covered by the cloud of korval's rows over the run: the envelope of the discs (radius
// around the centre, linear in time between rows) and outlines of the cloud at a few times.
// Returns the half-width range shown.
double add_track(Panel& p, const std::vector<CloudRow>& rows, double& xlo, double& xhi) {
    // Rows with no positive height or radius are dropped. When none are left, nothing is drawn and
    // 0 is returned, so callers skip the framing.
    std::vector<CloudRow> rs;
    for (const auto& r : rows)
        if (r.height > 0 && r.radius > 0) rs.push_back(r);
    if (rs.empty()) return 0;
    // Discs between rows, at four steps per interval.
    std::vector<std::pair<double, double>> discs;
    // Between neighbouring rows, three extra discs at 1/4, 2/4 and 3/4 interpolate centre and
    // radius linearly. This keeps the envelope free of gaps when rows lie far apart.
    for (std::size_t i = 0; i < rs.size(); ++i) {
        discs.push_back({rs[i].centre, rs[i].radius});
        if (i + 1 < rs.size())
            for (int k = 1; k < 4; ++k) {
                const double f = k / 4.0;
                discs.push_back({rs[i].centre + (rs[i + 1].centre - rs[i].centre) * f,
                                 rs[i].radius + (rs[i + 1].radius - rs[i].radius) * f});
            }
    }
    // lo and hi are the outermost disc edges along x. w is the largest radius, which is what the
    // function returns.
    double lo = INFINITY, hi = -INFINITY, w = 0;
    for (const auto& [c, r] : discs) {
        lo = std::min(lo, c - r);
        hi = std::max(hi, c + r);
        w = std::max(w, r);
    }
    // The envelope is sampled at 601 x positions. At each one the half-width is the largest
    // half-chord of any disc covering x, sqrt(r² - (x - c)²); for c = 100, r = 50 at x = 130 this
    // is 40.
    const int n = 600;
    Series env;
    env.name = "ground covered during the run";
    env.style = Style::Filled;
    env.fill = "#cfe3f3";
    env.stroke = "#6a9fc9";
    env.width = 0.8;
    std::vector<Point> upper;
    for (int k = 0; k <= n; ++k) {
        const double x = lo + (hi - lo) * k / n;
        double wx = 0;
        for (const auto& [c, r] : discs)
            if (std::abs(x - c) <= r) wx = std::max(wx, std::sqrt(r * r - (x - c) * (x - c)));
        upper.push_back({x, wx});
    }
    env.points = upper;
    // The upper edge runs left to right and the mirrored lower edge right to left, which closes
    // the filled polygon.
    for (auto it = upper.rbegin(); it != upper.rend(); ++it) env.points.push_back({it->x, -it->y});
    p.series.push_back(std::move(env));
    // The six outlines come from row indices (n - 1)·k/5: with 11 rows these are 0, 2, 4, 6, 8 and
    // 10, and with one row all six are that row. Only the first outline is listed in the legend.
    for (int k = 0; k <= 5; ++k) {
        const CloudRow& r = rs[(rs.size() - 1) * static_cast<std::size_t>(k) / 5];
        Series c;
        c.name = "cloud at six output times";
        c.in_legend = k == 0;
        c.style = Style::Outline;
        c.stroke = "#555";
        c.width = 0.7;
        c.dashed = true;
        for (int a = 0; a < 72; ++a) {
            // Each cloud outline is a circle of 72 points around the centre on the wind axis.
            const double t = 2 * M_PI * a / 72;
            c.points.push_back({r.centre + r.radius * std::cos(t), r.radius * std::sin(t)});
        }
        p.series.push_back(std::move(c));
        p.labels.push_back({{r.centre, r.radius}, num_text(r.time) + " s", "middle", "#333", 9, 0, -3});
    }
    Series track;
    track.name = "track of the cloud centre";
    track.stroke = "#1f3a93";
    track.width = 1.6;
    for (const auto& r : rs) track.points.push_back({r.centre, 0});
    p.series.push_back(std::move(track));
    // xlo is widened to include 0, so the source at the origin stays in view. The caller's range
    // is only widened, never narrowed.
    xlo = std::min({xlo, lo, 0.0});
    xhi = std::max(xhi, hi);
    return w;
}

// The ground where each level is reached during the run, filled from the lowest level (drawn
// first) to the highest: red, orange, yellow from the highest down. Placed over the envelope of
// the cloud and under its outlines; the legend gives each level's distance.
void add_level_zones(Panel& p, const std::vector<CloudRow>& rows, const PlotOptions& o) {
    // Without levels there is nothing to draw.
    if (o.levels.empty()) return;
    std::vector<zones::Row> track;
    // Copies the rows into zones::Row to build the TrackField. Each convertible level becomes a
    // Zone through zones::compute; levels that cannot be converted are left out here without a
    // note.
    for (const auto& r : rows) track.push_back({r.time, r.radius, r.centre, r.height, r.concentration});
    const zones::TrackField field(track);
    std::vector<zones::Zone> zs;
    for (const auto& l : o.levels) {
        std::string why;
        if (const auto v = zones::to_vol_percent(l, o.ambient, why)) zs.push_back(zones::compute(field, l, *v));
    }
    // Sorts the zones highest level first, so index k picks the fill colour. The loop below walks
    // from the lowest zone up, so higher zones are painted over lower ones.
    std::stable_sort(zs.begin(), zs.end(), [](const auto& a, const auto& b) { return a.vol_percent > b.vol_percent; });
    static const char* fill[] = {"#d7191c", "#fd8d3c", "#fee04b", "#ffffb2", "#f7f7f7"};
    // The envelope fill comes first in the panel: the zones go right after it.
    std::vector<Series> layers;
    for (std::size_t k = zs.size(); k-- > 0;) {
        const zones::Zone& z = zs[k];
        Series s;
        s.style = Style::Filled;
        s.fill = fill[std::min<std::size_t>(k, 4)];
        s.stroke = "#444";
        s.width = 0.6;
        s.opacity = 0.85;
        // The legend text is either "not reached" or the distance rounded to a metre. It is
        // prefixed with "at least" when the zone's end is open.
        s.name = z.level.name + " " + level_value_text(z.level) + ": " +
                 (!z.reached ? std::string("not reached")
                             : (z.open_end ? "at least " : "") + num_text(std::round(z.distance)) + " m");
        // An unreached zone becomes a dashed grey line with no points, which appears only as a
        // legend entry.
        if (!z.reached) {
            s.style = Style::Line;
            s.stroke = "#999";
            s.dashed = true;
            layers.push_back(std::move(s));
            continue;
        }
        bool first = true;
        // A zone may consist of several separate outline runs. Each run becomes its own polygon,
        // and only the first one is listed in the legend.
        for (const auto& run : z.outline) {
            Series part = s;
            part.in_legend = first;
            first = false;
            // The outline without points that add less than 1/2000 of the zone's length.
            std::vector<std::pair<double, double>> ring;
            // The ring runs along the upper edge forward and back along the mirrored lower edge.
            for (std::size_t i = 0; i < run.x.size(); ++i) ring.emplace_back(run.x[i], run.w[i]);
            for (std::size_t i = run.x.size(); i-- > 0;) ring.emplace_back(run.x[i], -run.w[i]);
            // The simplification tolerance is 5e-4 of the zone's length (distance - upwind), with
            // the length floored at 1e-3 m. A zone 2000 m long is therefore simplified to within 1
            // m.
            for (const auto& [x, y] : zones::simplify(ring, 5e-4 * std::max(z.distance - z.upwind, 1e-3)))
                part.points.push_back({x, y});
            layers.push_back(std::move(part));
        }
    }
    // The layers go in at index 1, right after the envelope fill that add_track pushed first. The
    // zones then lie over the envelope and under the cloud outlines and the track; in an empty
    // panel they go in at 0.
    p.series.insert(p.series.begin() + std::min<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(p.series.size())),
                    layers.begin(), layers.end());
}

// ---------------------------------------------------------------- korval

Figure kvo_figure(const std::vector<std::string>& lines, const std::string& label, const PlotOptions& o) {
    // read_kvo parses the footprint points, and any ParseError propagates to run_nivplot.
    const Footprint fp = read_kvo(lines);
    Figure f;
    f.title = "Cloud footprint: " + label;
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& p : fp.points) {
        lo = std::min(lo, p.mole_fraction);
        hi = std::max(hi, p.mole_fraction);
    }
    // korval's cloud is well mixed: one mole fraction over the whole footprint is the rule, and a
    // colour scale would then say nothing. The scale is drawn only when the values differ.
    const bool uniform = !(hi > lo * (1 + 1e-6)) || !(hi > lo);
    f.subtitles.push_back("korval footprint at the end time " + num_text(fp.end_time) + " s, " +
                          std::to_string(fp.points.size()) + " points; " +
                          (uniform ? "pollutant mole fraction " + num_text(hi) + " over the whole footprint"
                                   : std::string("colour: pollutant mole fraction")));
    // The colour scale is logarithmic when all values are positive and span more than two decades.
    ColourScale cs{"mole fraction (-)", lo, hi, lo > 0 && hi / lo > 100};
    if (!uniform) f.colours = cs;

    Panel plan;
    plan.title = "Plan view (wind along x)";
    plan.x.label = "x downwind of the source (m)";
    plan.y.label = "y across the wind (m)";
    plan.equal_aspect = true;
    const auto& pts = fp.points;
    // The x range starts at 0, so the source is always inside the frame.
    double xlo = 0, xhi = 0, w = 0;
    for (const auto& p : pts) {
        xlo = std::min(xlo, p.x);
        xhi = std::max(xhi, p.x);
        w = std::max(w, p.half_width);
    }
    // The cloud's track over the run, from the korval report beside the footprint.
    if (!o.report.empty()) {
        // o.report is filled by run_nivplot from NAME.KVR beside the footprint. If it fails to
        // parse, only the track is lost and a note explains why.
        try {
            const CloudReport r = read_kvr(o.report);
            w = std::max(w, add_track(plan, r.rows, xlo, xhi));
        } catch (const ParseError&) {
            f.notes.push_back("The korval report beside the footprint cannot be read: the track is not drawn.");
        }
    } else {
        f.notes.push_back("Only the footprint at the end time: with the korval report (NAME.KVR) beside it the "
                          "picture shows the ground the cloud covered during the run.");
    }
    const std::string one = uniform ? "#e6550d" : "";
    // Strips between neighbouring points, coloured by the mean mole fraction of their ends.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        Series s;
        s.name = "strip " + std::to_string(i + 1);
        s.in_legend = false;
        s.style = Style::Filled;
        s.fill = s.stroke = uniform ? one : scale_colour(cs, 0.5 * (pts[i].mole_fraction + pts[i + 1].mole_fraction));
        s.width = 0.5;
        s.points = {{pts[i].x, pts[i].half_width},
                    {pts[i + 1].x, pts[i + 1].half_width},
                    {pts[i + 1].x, -pts[i + 1].half_width},
                    {pts[i].x, -pts[i].half_width}};
        plan.series.push_back(std::move(s));
    }
    // In the uniform case, a series with no points only adds one legend entry naming the single
    // mole fraction.
    if (uniform) {
        Series e;
        e.name = "cloud at " + num_text(fp.end_time) + " s, mole fraction " + num_text(hi);
        e.style = Style::Filled;
        e.fill = e.stroke = one;
        plan.series.push_back(std::move(e));
    }
    Series outline;
    outline.name = "footprint outline";
    outline.id = "footprint-outline";
    outline.style = Style::Outline;
    outline.stroke = "black";
    outline.width = 1.2;
    for (const auto& p : pts) outline.points.push_back({p.x, p.half_width});
    for (auto it = pts.rbegin(); it != pts.rend(); ++it) outline.points.push_back({it->x, -it->half_width});
    plan.series.push_back(std::move(outline));
    Series marks;
    marks.name = "footprint points";
    marks.style = Style::Markers;
    marks.stroke = "#333";
    for (const auto& p : pts) marks.points.push_back({p.x, p.half_width});
    for (const auto& p : pts) marks.points.push_back({p.x, -p.half_width});
    plan.series.push_back(std::move(marks));
    // The view is framed only when some half-width or track radius is positive; otherwise the plan
    // keeps its default ranges.
    if (w > 0) frame_plan_view(plan, xlo, xhi, w);
    f.panels.push_back(std::move(plan));

    // The height panel and the temperature panel below it share the x of the footprint points,
    // each 160 high.
    Panel h;
    h.title = "Cloud height and temperature along the footprint";
    h.x.label = "x along the wind (m)";
    h.y.label = "height (m)";
    h.height = 160;
    Series hs;
    hs.name = "cloud height";
    for (const auto& p : pts) hs.points.push_back({p.x, p.height});
    h.series.push_back(std::move(hs));
    f.panels.push_back(std::move(h));
    Panel t;
    t.x.label = "x along the wind (m)";
    t.y.label = "temperature (degC)";
    t.height = 160;
    Series ts;
    ts.name = "cloud temperature";
    ts.stroke = series_colour(1);
    for (const auto& p : pts) ts.points.push_back({p.x, p.temperature});
    t.series.push_back(std::move(ts));
    f.panels.push_back(std::move(t));
    // extra_lines counts non-blank records after the last footprint point, which the reader did
    // not read.
    if (fp.extra_lines > 0)
        f.notes.push_back(std::to_string(fp.extra_lines) + " non-blank records after the last footprint point were not read.");
    return f;
}

Figure kvr_figure(const std::vector<std::string>& lines, const std::string& label, const PlotOptions& opt) {
    const CloudReport r = read_kvr(lines);
    // Works on a copy, so the report's ambient fills gaps without changing the caller's options.
    PlotOptions o = opt;
    ambient_from_report(lines, o);
    Figure f;
    f.title = "Cloud against time: " + label;
    f.subtitles.push_back((r.title.empty() ? std::string() : r.title + ", ") + std::to_string(r.rows.size()) +
                          " results rows of the korval report" + (r.uf6 ? " (UF6 model)" : ""));
    // Plan view: the ground the cloud covered during the run.
    {
        Panel plan;
        plan.title = "Ground covered by the cloud during the run (plan view, wind along x)";
        plan.x.label = "x downwind of the source (m)";
        plan.y.label = "y across the wind (m)";
        plan.equal_aspect = true;
        double xlo = 0, xhi = 0;
        // The plan view is added only when the track has a positive half-width. Level zones are
        // skipped for the UF6 model.
        const double w = add_track(plan, r.rows, xlo, xhi);
        if (!r.uf6) add_level_zones(plan, r.rows, o);
        if (w > 0) {
            frame_plan_view(plan, xlo, xhi, w);
            f.panels.push_back(std::move(plan));
        }
    }
    // Each call builds one time panel, with one series per CloudRow member pointer, each in its
    // own colour. Panels whose label lacks "(m)" may get a logarithmic axis.
    auto panel = [&](const std::string& title, const std::string& ylabel,
                     std::vector<std::pair<std::string, double CloudRow::*>> cols) {
        Panel p;
        p.title = title;
        p.x.label = "time (s)";
        p.y.label = ylabel;
        p.height = 170;
        std::size_t k = 0;
        std::vector<Point> all;
        for (const auto& [name, member] : cols) {
            Series s;
            s.name = name;
            s.stroke = series_colour(k++);
            for (const auto& row : r.rows) s.points.push_back({row.time, row.*member});
            all.insert(all.end(), s.points.begin(), s.points.end());
            p.series.push_back(std::move(s));
        }
        if (ylabel.find("(m)") == std::string::npos) log_when_wide(p, all, f, "Values");
        f.panels.push_back(std::move(p));
    };
    panel("Cloud radius", "radius (m)", {{"radius", &CloudRow::radius}});
    panel("Cloud height", "height (m)", {{"height", &CloudRow::height}});
    if (r.uf6) {
        panel("Mass fractions in the cloud", "mass fraction (%)",
              {{"total UF6", &CloudRow::cuf6}, {"UO2F2", &CloudRow::cuo2f2}, {"total HF", &CloudRow::chf}});
    } else {
        // The concentration on a logarithmic axis in ppm (or mg/m3), against time and against
        // the distance of the leading edge, with the levels of concern.
        const ConcAxis a = conc_axis(o, f);
        double peak = 0, last = 0;
        // peak is the largest concentration in the axis unit. last is the final row's
        // concentration, used below to tell whether the cloud is still above a level at the end.
        for (const auto& row : r.rows) peak = std::max(peak, row.concentration * a.factor);
        if (!r.rows.empty()) last = r.rows.back().concentration * a.factor;
        // Two panels: with against == 0 the x axis is time, with against == 1 it is the distance
        // of the leading edge. Both use the same peak and levels.
        for (int against = 0; against < 2; ++against) {
            Panel p;
            p.title = against == 0 ? "Pollutant concentration in the cloud" : "Concentration against distance";
            p.x.label = against == 0 ? "time (s)" : "distance of the cloud's leading edge from the source (m)";
            p.y.label = "concentration (" + a.text() + ")";
            p.y.log = true;
            p.height = 200;
            Series s;
            s.name = "concentration";
            s.stroke = series_colour(0);
            s.width = 1.8;
            double xlo = INFINITY, xhi = -INFINITY;
            for (const auto& row : r.rows) {
                const double x = against == 0 ? row.time : row.leading_edge;
                s.points.push_back({x, row.concentration * a.factor});
                xlo = std::min(xlo, x);
                xhi = std::max(xhi, x);
            }
            p.series.push_back(std::move(s));
            // The second panel passes an empty `where`, so its notes about unreached levels begin
            // with ": level" and are removed below.
            add_levels(p, o, a, xlo, xhi, peak, f, against == 0 ? "korval cloud" : std::string());
            // Without a positive peak the log axis cannot show the curve, so its points are
            // cleared. The level lines stay.
            if (!(peak > 0)) p.series.front().points.clear();
            f.panels.push_back(std::move(p));
        }
        // Only one note per unreached level: the second panel's notes were for the same rows.
        std::vector<std::string> kept;
        // Keeps every note except those starting with ": level", which are the second panel's
        // copies of the first panel's notes.
        for (auto& n : f.notes)
            if (!n.starts_with(": level")) kept.push_back(std::move(n));
        f.notes = std::move(kept);
        for (const auto& l : o.levels) {
            std::string why;
            const auto v = zones::to_vol_percent(l, o.ambient, why);
            // A level below the final concentration means the cloud had not yet fallen below it
            // when the rows end, so no distance can be given for it.
            if (v && *v * a.factor < last && !r.rows.empty())
                f.notes.push_back("The cloud is still above level " + l.name + " (" + level_value_text(l) +
                                  ") at the end of korval's run (" + num_text(r.rows.back().time) +
                                  " s): its distance is not known from these rows.");
        }
        // Rows showing 0 cannot appear on a logarithmic axis, so one note explains their absence.
        if (std::any_of(r.rows.begin(), r.rows.end(), [](const CloudRow& row) { return row.concentration <= 0; }))
            f.notes.push_back("korval reports the concentration to 0.01 vol% (100 ppm): rows that show 0 are left out "
                              "of the logarithmic axes.");
    }
    if (r.skipped > 0) f.notes.push_back(skipped_note(r.skipped));
    // first_unread is the line number of the first such line, as reported by read_kvr.
    if (r.unread > 0)
        f.notes.push_back(std::to_string(r.unread) + " line(s) after a results heading that begin like a row but do not "
                          "read as one passed over (the first at line " + std::to_string(r.first_unread) + ").");
    return f;
}

// ---------------------------------------------------------------- lobard

std::vector<std::string> lobard_subtitles(const LobardHeader& h) {
    // One subtitle line built from whatever header fields are present, followed by each range line
    // of the header as a subtitle of its own.
    std::vector<std::string> s;
    std::string a = "lobard";
    if (!h.input.empty()) a += ", input " + h.input;
    if (h.time) a += ", output time " + num_text(*h.time) + " s";
    if (h.dosage_time) a += ", dosage time " + num_text(*h.dosage_time) + " s";
    if (h.output_x) a += ", at x = " + num_text(*h.output_x) + " m";
    if (h.averaging) a += ", averaged over " + num_text(*h.averaging) + " s";
    s.push_back(a);
    s.insert(s.end(), h.ranges.begin(), h.ranges.end());
    return s;
}

Figure contour_figure(const std::vector<std::string>& lines, const std::string& label) {
    const LobardContours c = read_lobard_contours(lines);
    Figure f;
    f.title = "Contours of the volume concentration: " + (c.header.output.empty() ? label : c.header.output);
    f.subtitles = lobard_subtitles(c.header);
    f.subtitles.push_back("plane " + c.plane + " = " + num_text(c.position) + " m (" + c.axes + " plane)");
    Panel p;
    // Axis letters such as "XZ" are lowered. Any axes text that is not exactly two characters
    // falls back to "xz".
    const std::string ax = c.axes.size() == 2 ? lower(c.axes) : "xz";
    // Any letter other than x or y is labelled as height.
    auto axis_label = [](char a) {
        switch (a) {
            case 'x': return std::string("x along the wind (m)");
            case 'y': return std::string("y across the wind (m)");
            default: return std::string("z height (m)");
        }
    };
    p.x.label = axis_label(ax[0]);
    p.y.label = axis_label(ax[1]);
    p.height = 320;
    // Each contour is a closed line. lobard writes the half above the ground in a vertical plane
    // (plane Y: x and height; plane X: y and height, both halves): it is closed along the ground.
    // In the horizontal plane Z both halves are written and the line closes on itself.
    const bool vertical = c.plane != "Z";
    std::vector<std::string> unreached;
    for (std::size_t l = 0; l < c.levels.size(); ++l) {
        Series s;
        const double v = c.levels[l].level;
        // The name gives the level in vol % and in ppm (×1e4), e.g. "0.5 vol % (5000 ppm)", and
        // adds "not reached" when the level has no points.
        s.name = num_text(v) + " vol % (" + num_text(v * 1e4) + " ppm)" + (c.levels[l].points.empty() ? ", not reached" : "");
        s.stroke = series_colour(l);
        s.style = Style::Outline;
        s.width = 1.5;
        for (const auto& pt : c.levels[l].points) s.points.push_back({pt[0], pt[1]});
        // In a vertical plane, points at height 0 are added under the last point and then under
        // the first. The outline then returns along the ground instead of cutting across the
        // cloud.
        if (vertical && !s.points.empty()) {
            const Point first = s.points.front(), last = s.points.back();
            if (last.y != 0) s.points.push_back({last.x, 0});
            if (first.y != 0) s.points.push_back({first.x, 0});
        }
        // A level without points becomes a Line series with no points: a legend entry plus a note.
        if (c.levels[l].points.empty()) {
            s.style = Style::Line;
            unreached.push_back(num_text(v) + " vol %");
        }
        p.series.push_back(std::move(s));
    }
    for (const auto& u : unreached)
        f.notes.push_back("The level " + u + " is not reached in this plane at this time: no contour.");
    f.panels.push_back(std::move(p));
    return f;
}

// Axis text for a lobard column name.
std::string column_label(const std::string& h) {
    // Maps lobard column heads to axis text. A head not in the map is used as it stands.
    static const std::map<std::string, std::string> names = {
        {"X", "x along the wind (m)"},
        {"x", "x of the largest concentration (m)"},
        {"time", "time (s)"},
        {"%vol. CA", "concentration (vol %)"},
        {"kg/m3 CA", "concentration (kg/m3)"},
        {"SZ", "SZ, vertical spread (m)"},
        {"SY", "SY, lateral spread (m)"},
        {"b", "b, half-width of the flat core (m)"},
        {"Beff", "Beff, effective half-width (m)"},
        {"Heff", "Heff, effective height (m)"},
        {"%vol. (dry) gas fraction", "concentration (vol %, dry)"},
        {"%vol.(dry) gas fraction (maximum)", "largest concentration (vol %, dry)"},
        {"kg.s/m3 dosage", "dosage (kg.s/m3)"},
    };
    const auto it = names.find(h);
    return it != names.end() ? it->second : h;
}

// Broader than volume_column: kg/m3 and dosage columns also match. They get only log_when_wide,
// not the unit conversion.
bool concentration_like(const std::string& h) {
    return h.find("%vol") != std::string::npos || h.find("kg/m3") != std::string::npos ||
           h.find("dosage") != std::string::npos;
}

// A lobard column of volume concentrations (drawn in the unit of the concentration axis).
bool volume_column(const std::string& h) { return h.find("%vol") != std::string::npos; }

std::string in_unit(std::string label, const ConcAxis& a) {
    // Replaces the first "vol %" in the label with the axis unit, e.g. "concentration (vol %)"
    // becomes "concentration (ppm)".
    if (const auto k = label.find("vol %"); k != std::string::npos) label.replace(k, 5, a.text());
    return label;
}

// A panel of volume concentrations: values in the axis unit, a logarithmic axis when all shown
// values are positive, and the levels of concern.
void concentration_panel(Panel& p, const PlotOptions& o, const ConcAxis& a, Figure& f, const std::string& where) {
    // Scales every point in place into the axis unit. Calling this twice on one panel would scale
    // the points twice.
    double peak = 0, xlo = INFINITY, xhi = -INFINITY;
    bool positive = false;
    for (auto& s : p.series)
        for (auto& pt : s.points) {
            pt.y *= a.factor;
            peak = std::max(peak, pt.y);
            positive = positive || pt.y > 0;
            xlo = std::min(xlo, pt.x);
            xhi = std::max(xhi, pt.x);
        }
    p.y.label = in_unit(p.y.label, a);
    // The axis goes logarithmic as soon as any value is positive; other values are left out of the
    // plot, and the note below says so.
    if (positive) p.y.log = true;
    if (std::any_of(p.series.begin(), p.series.end(), [](const Series& s) {
            return std::any_of(s.points.begin(), s.points.end(), [](const Point& q) { return !(q.y > 0); });
        }))
        f.notes.push_back(where + ": zero concentrations are left out of the logarithmic axis.");
    // Six decades below the top value (or down to the lowest level): a curve that falls further
    // (a cloud that has not arrived yet) leaves the panel at its bottom, and the figure says so.
    if (positive) {
        // The floor is six decades below the top decade, lowered to half of any convertible level
        // so every level line stays in range. With a peak of 2000 ppm the floor is 10^(4-6) =
        // 0.01; a level at 0.001 ppm lowers it to 0.0005.
        double lowest = INFINITY, floor = std::pow(10.0, std::ceil(std::log10(peak)) - 6);
        for (const auto& s : p.series)
            for (const auto& q : s.points)
                if (q.y > 0) lowest = std::min(lowest, q.y);
        for (const auto& l : o.levels) {
            std::string why;
            if (const auto v = zones::to_vol_percent(l, o.ambient, why)) floor = std::min(floor, 0.5 * *v * a.factor);
        }
        if (lowest < floor) {
            p.y.lo = floor;
            f.notes.push_back("Values of " + where + " below " + num_text(floor) + " " + a.text() +
                              " lie below the plotted range.");
        }
    }
    // Levels are drawn only when the panel had at least one point, because xlo is infinite
    // otherwise.
    if (std::isfinite(xlo)) add_levels(p, o, a, xlo, xhi, peak, f, where);
}

Figure table_figure(Kind kind, const std::vector<std::string>& lines, const std::string& label, const PlotOptions& o) {
    const LobardTable t = read_lobard_table(lines);
    // The first column head decides the kind: "time" means a history, anything else a profile
    // along x.
    const bool history = t.heads.front() == "time";
    if (kind == Kind::History && !history)
        throw ParseError(0, "this lobard table runs along x (a profile), not against time: use --kind profile");
    if (kind == Kind::Profile && history)
        throw ParseError(0, "this lobard table runs against time (a time history): use --kind history");
    if (t.heads.size() < 2) throw ParseError(0, "the lobard table has a single column: nothing to draw against it");
    Figure f;
    // The envelope is a history with exactly three columns whose second is "x", the position of
    // the largest concentration.
    const bool envelope = history && t.heads.size() == 3 && t.heads[1] == "x";
    f.title = std::string(envelope ? "Peak-concentration envelope: " : history ? "Time history: " : "Along the wind: ") +
              (t.header.output.empty() ? label : t.header.output);
    f.subtitles = lobard_subtitles(t.header);
    // The table has at least four columns with Y and Z second and third; the fourth column is
    // plotted against x.
    const bool xyz = t.heads.size() >= 4 && t.heads[1] == "Y" && t.heads[2] == "Z";
    if (xyz) {
        // Values at (x, y, z) points: one curve along x for every (y, z) pair, in the order met;
        // a list of single points (no x range in the header) is drawn as markers.
        const bool grid = std::any_of(t.header.ranges.begin(), t.header.ranges.end(),
                                      [](const std::string& r) { return r.starts_with("xmin"); });
        Panel p;
        p.x.label = column_label(t.heads[0]);
        p.y.label = column_label(t.heads[3]);
        p.height = 300;
        std::vector<std::pair<std::pair<double, double>, std::size_t>> index;
        std::vector<Point> all;
        for (const auto& sec : t.sections)
            for (const auto& row : sec.rows) {
                // Groups rows by exact (y, z) equality with a linear search. The series appear in
                // the order their pairs are first met.
                const std::pair<double, double> key{row[1], row[2]};
                auto it = std::find_if(index.begin(), index.end(), [&](const auto& e) { return e.first == key; });
                if (it == index.end()) {
                    Series s;
                    s.name = "y = " + num_text(row[1]) + " m, z = " + num_text(row[2]) + " m";
                    s.stroke = series_colour(p.series.size());
                    if (!grid) s.style = Style::Markers;
                    index.push_back({key, p.series.size()});
                    p.series.push_back(std::move(s));
                    it = index.end() - 1;
                }
                p.series[it->second].points.push_back({row[0], row[3]});
                all.push_back({row[0], row[3]});
            }
        if (volume_column(t.heads[3])) concentration_panel(p, o, conc_axis(o, f), f, t.heads[3]);
        else if (concentration_like(t.heads[3])) log_when_wide(p, all, f, "Values");
        f.panels.push_back(std::move(p));
    } else {
        // One panel per column after the first, with one series per section. Panels are 150 high
        // when there are more than two value columns, otherwise 260.
        for (std::size_t c = 1; c < t.heads.size(); ++c) {
            Panel p;
            p.x.label = column_label(t.heads[0]);
            p.y.label = column_label(t.heads[c]);
            p.height = t.heads.size() > 3 ? 150 : 260;
            std::vector<Point> all;
            for (std::size_t si = 0; si < t.sections.size(); ++si) {
                Series s;
                s.name = t.sections[si].label.empty() ? t.heads[c] : t.sections[si].label;
                // Colours follow the section when there are several sections, and the column
                // otherwise.
                s.stroke = series_colour(t.sections.size() > 1 ? si : c - 1);
                for (const auto& row : t.sections[si].rows) s.points.push_back({row[0], row[c]});
                all.insert(all.end(), s.points.begin(), s.points.end());
                p.series.push_back(std::move(s));
            }
            if (volume_column(t.heads[c])) concentration_panel(p, o, conc_axis(o, f), f, t.heads[c]);
            else if (concentration_like(t.heads[c])) log_when_wide(p, all, f, "Values of " + t.heads[c]);
            f.panels.push_back(std::move(p));
        }
    }
    bool any = false;
    for (const auto& s : t.sections) any = any || !s.rows.empty();
    // This check runs after the panels are built; a table without rows still fails and the figure
    // is discarded.
    if (!any) throw ParseError(0, "the lobard table holds no rows");
    if (t.skipped > 0) f.notes.push_back(skipped_note(t.skipped));
    if (t.unavailable > 0)
        f.notes.push_back(std::to_string(t.unavailable) +
                          " point(s) that lobard could not evaluate (outside the stored positions) left out.");
    if (t.unreliable > 0)
        f.notes.push_back(std::to_string(t.unreliable) +
                          " dosage(s) that lobard marked unreliable (the cloud was there at the first stored time) drawn.");
    return f;
}

// ---------------------------------------------------------------- vistor

Figure vistor_figure(bool vertical, const std::vector<std::string>& lines, const std::string& label) {
    // Each record holds four numbers: in a vertical file the x and height of the upper and then
    // the lower branch, and in a horizontal file the x and half-width in the first two.
    const PlumeContours p = read_vistor(lines, vertical);
    if (p.records.empty()) throw ParseError(0, "the contour file holds no contour records");
    Figure f;
    f.title = std::string(vertical ? "Vertical plume contour: " : "Horizontal plume contour: ") + label;
    std::string from;
    for (const auto& i : p.inputs) from += (from.empty() ? "" : ", ") + i;
    f.subtitles.push_back("vistor, contour at " + num_text(p.level) + " %" +
                          (vertical ? "" : " at the height " + num_text(p.height) + " m") +
                          (from.empty() ? "" : ", from " + from));
    Panel pan;
    pan.x.label = "downwind distance (m)";
    pan.y.label = vertical ? "height (m)" : "lateral displacement (m)";
    pan.height = 300;
    Series inside;
    inside.name = "inside the contour";
    inside.style = Style::Filled;
    inside.fill = "#cfe3f3";
    inside.stroke = "none";
    Series a, b;
    a.stroke = series_colour(0);
    b.stroke = series_colour(1);
    // A vertical contour has separate upper and lower branches. A horizontal one is symmetric, so
    // its second branch is the first mirrored and kept out of the legend.
    if (vertical) {
        a.name = "upper branch";
        b.name = "lower branch";
        for (const auto& r : p.records) {
            a.points.push_back({r[0], r[1]});
            b.points.push_back({r[2], r[3]});
        }
    } else {
        a.name = "contour edge";
        b.in_legend = false;
        b.name = "contour edge (mirrored)";
        b.stroke = a.stroke;
        for (const auto& r : p.records) {
            a.points.push_back({r[0], r[1]});
            b.points.push_back({r[0], -r[1]});
        }
    }
    // The filled inside runs forward along a and back along b reversed, which closes the polygon.
    inside.points = a.points;
    inside.points.insert(inside.points.end(), b.points.rbegin(), b.points.rend());
    pan.series.push_back(std::move(inside));
    pan.series.push_back(std::move(a));
    pan.series.push_back(std::move(b));
    // vistor closes a contour with a record where the branches meet (vertical) or the half-width
    // is 0 (horizontal). A contour whose last record is open runs on beyond the last plume
    // record: it is cut off there, and the picture says so.
    const auto& last = p.records.back();
    // A vertical contour is closed when the last upper and lower points coincide; a horizontal one
    // when the last half-width is 0 or less.
    const bool open = vertical ? !(last[0] == last[2] && last[1] == last[3]) : last[1] > 0;
    if (open) {
        Series cut;
        cut.name = "cut off: the plume records end here";
        cut.stroke = "#c0141c";
        cut.dashed = true;
        cut.width = 1.6;
        // The cut-off line is vertical at the last x, from -w to w for a horizontal contour or
        // from the lower to the upper branch for a vertical one. When the branches end at
        // different x, it joins their two last points instead.
        const double lo = vertical ? last[3] : -last[1], hi = last[1];
        cut.points = {{last[0], lo}, {last[0], hi}};
        if (vertical && last[2] != last[0]) cut.points = {{last[2], last[3]}, {last[0], last[1]}};
        pan.series.push_back(std::move(cut));
        pan.labels.push_back({{last[0], hi}, "cut off", "end", "#c0141c", 11, -4, -4});
        f.notes.push_back("Cut off at the last plume record (x = " + num_text(last[0]) + " m): the contour is still open "
                          "there; the plume reaches farther.");
    }
    f.panels.push_back(std::move(pan));
    if (p.skipped > 0) f.notes.push_back(skipped_note(p.skipped));
    return f;
}

}  // namespace

// Adds a two-point Arrow series with a "wind" label above its start, and a source marker at the
// origin.
void add_source_and_wind(Panel& p, Point arrow_start, double arrow_length) {
    Series w;
    w.name = "wind";
    w.style = Style::Arrow;
    w.stroke = "#1a1a1a";
    w.width = 2;
    w.points = {arrow_start, {arrow_start.x + arrow_length, arrow_start.y}};
    p.series.push_back(std::move(w));
    p.labels.push_back({arrow_start, "wind", "start", "#1a1a1a", 11, 0, -7});
    Series src;
    src.name = "source";
    src.style = Style::Markers;
    src.stroke = "#000";
    src.marker_radius = 4.5;
    src.points = {{0, 0}};
    p.series.push_back(std::move(src));
}

std::optional<Kind> kind_from_name(std::string_view name) {
    // Matches exact lower-case names; run_nivplot lowers the user's --kind before calling this.
    static const std::pair<const char*, Kind> k[] = {{"kvo", Kind::Kvo},         {"kvr", Kind::Kvr},
                                                     {"contour", Kind::Contour}, {"history", Kind::History},
                                                     {"profile", Kind::Profile}, {"vsv", Kind::Vsv},
                                                     {"vsh", Kind::Vsh}};
    for (const auto& [n, v] : k)
        if (name == n) return v;
    return std::nullopt;
}

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Kvo: return "kvo";
        case Kind::Kvr: return "kvr";
        case Kind::Contour: return "contour";
        case Kind::History: return "history";
        case Kind::Profile: return "profile";
        case Kind::Vsv: return "vsv";
        case Kind::Vsh: return "vsh";
    }
    // Reached only for a value outside the enumerators listed above.
    return "?";
}

std::optional<Kind> guess_kind(const std::string& path, const std::vector<std::string>& lines) {
    // The extension is compared without regard to case, so run.kvo counts as a korval footprint.
    const std::string ext = upper(std::filesystem::path(path).extension().string());
    if (ext == ".KVO") return Kind::Kvo;
    if (ext == ".KVR") return Kind::Kvr;
    if (ext == ".VSV") return Kind::Vsv;
    if (ext == ".VSH") return Kind::Vsh;
    // Without a known extension, the content decides. The tests run in the order vistor, lobard
    // contours, lobard table, korval report, korval footprint, and the first match wins.
    if (const char v = vistor_kind(lines)) return v == 'V' ? Kind::Vsv : Kind::Vsh;
    if (is_lobard_contours(lines)) return Kind::Contour;
    if (is_lobard(lines)) {
        // A table: its column heads say whether it runs against time or along x.
        for (const auto& l : lines)
            if (l.starts_with(" time ") && l.find_first_not_of(' ', 5) != std::string::npos) return Kind::History;
        return Kind::Profile;
    }
    if (looks_like_kvr(lines)) return Kind::Kvr;
    if (looks_like_kvo(lines)) return Kind::Kvo;
    return std::nullopt;
}

Figure figure_for(Kind k, const std::vector<std::string>& lines, const std::string& label, const PlotOptions& o) {
    switch (k) {
        case Kind::Kvo: return kvo_figure(lines, label, o);
        case Kind::Kvr: return kvr_figure(lines, label, o);
        case Kind::Contour: return contour_figure(lines, label);
        case Kind::History:
        case Kind::Profile: return table_figure(k, lines, label, o);
        case Kind::Vsv: return vistor_figure(true, lines, label);
        case Kind::Vsh: return vistor_figure(false, lines, label);
    }
    // Reached only for a Kind value outside the cases above.
    throw ParseError(0, "unknown kind");
}

namespace {

int usage(std::ostream& err) {
    err << "usage: nivplot FILE [--kind kvo|kvr|contour|history|profile|vsv|vsh] [-o OUT.svg | -o -] [--force]\n"
           "               [--unit ppm|mg/m3|vol%] [--level NAME=VALUE UNIT]... [--molar-mass G_PER_MOL] [--air-temp DEGC]\n";
    // Exit code 2 marks a usage error, apart from read and parse failures, which return 1.
    return 2;
}

// Writes the picture through a temporary file in the same folder, which takes the final name
// only when complete. Without force the final name is taken only when it is free, so no
// picture is overwritten even when another run creates it meanwhile.
bool write_picture(const std::filesystem::path& to, const std::string& svg, bool force, std::string& why) {
    // replace_file and create_file return 0 or an errno value. Without --force, EEXIST means the
    // name was already taken.
    const int e = force ? niv::replace_file(to, svg) : niv::create_file(to, svg);
    if (e == EEXIST && !force) why = "exists already; not overwritten (use --force)";
    else if (e != 0) why = std::string("cannot be written: ") + std::strerror(e);
    return e == 0;
}

}  // namespace

int run_nivplot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string file, out_name;
    std::optional<Kind> kind;
    bool force = false;
    PlotOptions opts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // These options take a value. When the value is missing, usage is printed and the exit
        // code is 2.
        if (a == "--level" || a == "--unit" || a == "--molar-mass" || a == "--air-temp") {
            if (i + 1 >= args.size()) return usage(err);
            const std::string& v = args[++i];
            if (a == "--level") {
                zones::Level l;
                // parse_level returns an empty string on success and the reason otherwise.
                if (const std::string why = zones::parse_level(v, l); !why.empty()) {
                    err << "nivplot: " << why << "\n";
                    return 2;
                }
                opts.levels.push_back(l);
            } else if (a == "--unit") {
                zones::Level l;
                // The unit is parsed by wrapping it in a dummy level "u=1 UNIT", which reuses the
                // level parser's unit names.
                if (!zones::parse_level("u=1 " + v, l).empty()) {
                    err << "nivplot: --unit is ppm, mg/m3, vol% or kg/m3\n";
                    return 2;
                }
                opts.unit = l.unit;
            } else {
                char* end = nullptr;
                const double d = std::strtod(v.c_str(), &end);
                // The whole text must be a finite number: "12g", an empty value and "inf" are all
                // rejected.
                if (end == v.c_str() || *end != '\0' || !std::isfinite(d)) {
                    err << "nivplot: " << a << " needs a number\n";
                    return 2;
                }
                (a == "--molar-mass" ? opts.ambient.molar_mass : opts.ambient.air_temp_c) = d;
            }
        } else if (a == "--kind" || a == "-o") {
            if (i + 1 >= args.size()) return usage(err);
            const std::string& v = args[++i];
            if (a == "-o") {
                out_name = v;
            } else if (!(kind = kind_from_name(lower(v)))) {
                err << "nivplot: unknown kind \"" << v << "\"\n";
                return usage(err);
            }
        } else if (a == "--force") {
            force = true;
        } else if (a == "-h" || a == "--help") {
            usage(out);
            return 0;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            err << "nivplot: unknown option \"" << a << "\"\n";
            return usage(err);
        } else if (file.empty()) {
            file = a;
        } else {
            // A second positional argument is a usage error.
            return usage(err);
        }
    }
    if (file.empty()) return usage(err);

    // The whole file is read at once. A failed open reports errno, and a failed read is caught by
    // bad() below.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        err << file << ": cannot be opened: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        err << file << ": cannot be read\n";
        return 1;
    }
    const std::vector<std::string> lines = split_lines(ss.str());
    // A kind given with --kind always wins over guessing.
    if (!kind) kind = guess_kind(file, lines);
    if (!kind) {
        err << file << ": not a file that nivplot knows (korval .KVO/.KVR, lobard contours or tables, vistor "
                       ".VSV/.VSH); name the kind with --kind\n";
        return 1;
    }
    std::string svg;
    try {
        // For a footprint, NAME.KVR and then NAME.kvr are tried. The first one that opens becomes
        // opts.report; when neither opens, kvo_figure notes that only the footprint is shown.
        if (*kind == Kind::Kvo) {
            // The korval report beside the footprint gives the cloud's track over the run.
            std::filesystem::path kvr = file;
            for (const char* ext : {".KVR", ".kvr"}) {
                kvr.replace_extension(ext);
                std::ifstream rin(kvr, std::ios::binary);
                if (!rin) continue;
                std::stringstream rs;
                rs << rin.rdbuf();
                opts.report = split_lines(rs.str());
                break;
            }
        }
        // The figure's label is the file name without its folder.
        svg = render(figure_for(*kind, lines, std::filesystem::path(file).filename().string(), opts));
    } catch (const ParseError& e) {
        // A line of 0 means the error has no position, so no ":line" part is printed.
        err << file << (e.line > 0 ? ":" + std::to_string(e.line) : std::string()) << ": " << e.what() << " (read as "
            << kind_name(*kind) << ")\n";
        return 1;
    } catch (const std::invalid_argument& e) {
        err << file << ": " << e.what() << " (read as " << kind_name(*kind) << ")\n";
        return 1;
    }

    // "-o -" writes the SVG to standard output and nothing to disk.
    if (out_name == "-") {
        out << svg;
        return 0;
    }
    // The default output is the input path plus ".svg", so run.KVO gives run.KVO.svg.
    if (out_name.empty()) out_name = file + ".svg";
    std::error_code ec;
    // With an error code, equivalent gives false when the output does not exist yet, so a new name
    // passes this check.
    if (std::filesystem::equivalent(file, out_name, ec)) {
        err << out_name << ": is the input file; not overwritten\n";
        return 1;
    }
    std::string why;
    if (!write_picture(out_name, svg, force, why)) {
        err << out_name << ": " << why << "\n";
        return 1;
    }
    // On success the name of the written picture is printed.
    out << out_name << "\n";
    return 0;
}

}  // namespace niv::plot
