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

namespace niv::plot {
namespace {

std::string num_text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.5g", v);
    return b;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A logarithmic axis when the values are all positive and span more than three decades.
bool wants_log(const std::vector<Point>& pts) {
    double lo = INFINITY, hi = 0;
    for (const auto& p : pts) {
        if (!(p.y > 0)) return false;
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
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
    const double floor = std::pow(10.0, std::ceil(std::log10(hi)) - 6);
    if (lo < floor) {
        p.y.lo = floor;
        f.notes.push_back(what + " below " + num_text(floor) + " lie below the plotted range.");
    }
}

std::string skipped_note(int n) {
    return std::to_string(n) + (n == 1 ? " record" : " records") +
           " with a value too wide for its field (written as asterisks) left out.";
}

// ---------------------------------------------------------------- korval

Figure kvo_figure(const std::vector<std::string>& lines, const std::string& label) {
    const Footprint fp = read_kvo(lines);
    Figure f;
    f.title = "Cloud footprint: " + label;
    f.subtitles.push_back("korval footprint at the end time " + num_text(fp.end_time) + " s, " +
                          std::to_string(fp.points.size()) + " points; colour: pollutant mole fraction");
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& p : fp.points) {
        lo = std::min(lo, p.mole_fraction);
        hi = std::max(hi, p.mole_fraction);
    }
    ColourScale cs{"mole fraction (-)", lo, hi, lo > 0 && hi / lo > 100};
    if (!(hi > lo)) {  // one mole fraction everywhere: a scale from 0 to it
        cs.lo = std::min(0.0, lo);
        cs.hi = hi > 0 ? hi : cs.lo + 1;
        cs.log = false;
    }
    f.colours = cs;

    Panel plan;
    plan.title = "Plan view (wind along x)";
    plan.x.label = "x along the wind (m)";
    plan.y.label = "y across the wind (m)";
    plan.equal_aspect = true;
    const auto& pts = fp.points;
    // Strips between neighbouring points, coloured by the mean mole fraction of their ends.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        Series s;
        s.name = "strip " + std::to_string(i + 1);
        s.in_legend = false;
        s.style = Style::Filled;
        s.fill = s.stroke = scale_colour(cs, 0.5 * (pts[i].mole_fraction + pts[i + 1].mole_fraction));
        s.width = 0.5;
        s.points = {{pts[i].x, pts[i].half_width},
                    {pts[i + 1].x, pts[i + 1].half_width},
                    {pts[i + 1].x, -pts[i + 1].half_width},
                    {pts[i].x, -pts[i].half_width}};
        plan.series.push_back(std::move(s));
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
    f.panels.push_back(std::move(plan));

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
    if (fp.extra_lines > 0)
        f.notes.push_back(std::to_string(fp.extra_lines) + " non-blank records after the last footprint point were not read.");
    return f;
}

Figure kvr_figure(const std::vector<std::string>& lines, const std::string& label) {
    const CloudReport r = read_kvr(lines);
    Figure f;
    f.title = "Cloud against time: " + label;
    f.subtitles.push_back((r.title.empty() ? std::string() : r.title + ", ") + std::to_string(r.rows.size()) +
                          " results rows of the korval report" + (r.uf6 ? " (UF6 model)" : ""));
    auto panel = [&](const std::string& title, const std::string& ylabel,
                     std::vector<std::pair<std::string, double CloudRow::*>> cols) {
        Panel p;
        p.title = title;
        p.x.label = "time (s)";
        p.y.label = ylabel;
        p.height = 190;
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
    if (r.uf6)
        panel("Mass fractions in the cloud", "mass fraction (%)",
              {{"total UF6", &CloudRow::cuf6}, {"UO2F2", &CloudRow::cuo2f2}, {"total HF", &CloudRow::chf}});
    else
        panel("Pollutant concentration", "concentration (vol %)", {{"concentration", &CloudRow::concentration}});
    if (r.skipped > 0) f.notes.push_back(skipped_note(r.skipped));
    if (r.unread > 0)
        f.notes.push_back(std::to_string(r.unread) + " line(s) after a results heading that begin like a row but do not "
                          "read as one passed over (the first at line " + std::to_string(r.first_unread) + ").");
    return f;
}

// ---------------------------------------------------------------- lobard

std::vector<std::string> lobard_subtitles(const LobardHeader& h) {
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
    const std::string ax = c.axes.size() == 2 ? lower(c.axes) : "xz";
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
    for (std::size_t l = 0; l < c.levels.size(); ++l) {
        Series s;
        s.name = num_text(c.levels[l].level) + " vol %" + (c.levels[l].points.empty() ? " (not reached)" : "");
        s.stroke = series_colour(l);
        for (const auto& pt : c.levels[l].points) s.points.push_back({pt[0], pt[1]});
        p.series.push_back(std::move(s));
    }
    f.panels.push_back(std::move(p));
    return f;
}

// Axis text for a lobard column name.
std::string column_label(const std::string& h) {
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

bool concentration_like(const std::string& h) {
    return h.find("%vol") != std::string::npos || h.find("kg/m3") != std::string::npos ||
           h.find("dosage") != std::string::npos;
}

Figure table_figure(Kind kind, const std::vector<std::string>& lines, const std::string& label) {
    const LobardTable t = read_lobard_table(lines);
    const bool history = t.heads.front() == "time";
    if (kind == Kind::History && !history)
        throw ParseError(0, "this lobard table runs along x (a profile), not against time: use --kind profile");
    if (kind == Kind::Profile && history)
        throw ParseError(0, "this lobard table runs against time (a time history): use --kind history");
    if (t.heads.size() < 2) throw ParseError(0, "the lobard table has a single column: nothing to draw against it");
    Figure f;
    const bool envelope = history && t.heads.size() == 3 && t.heads[1] == "x";
    f.title = std::string(envelope ? "Peak-concentration envelope: " : history ? "Time history: " : "Along the wind: ") +
              (t.header.output.empty() ? label : t.header.output);
    f.subtitles = lobard_subtitles(t.header);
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
        if (concentration_like(t.heads[3])) log_when_wide(p, all, f, "Values");
        f.panels.push_back(std::move(p));
    } else {
        for (std::size_t c = 1; c < t.heads.size(); ++c) {
            Panel p;
            p.x.label = column_label(t.heads[0]);
            p.y.label = column_label(t.heads[c]);
            p.height = t.heads.size() > 3 ? 150 : 260;
            std::vector<Point> all;
            for (std::size_t si = 0; si < t.sections.size(); ++si) {
                Series s;
                s.name = t.sections[si].label.empty() ? t.heads[c] : t.sections[si].label;
                s.stroke = series_colour(t.sections.size() > 1 ? si : c - 1);
                for (const auto& row : t.sections[si].rows) s.points.push_back({row[0], row[c]});
                all.insert(all.end(), s.points.begin(), s.points.end());
                p.series.push_back(std::move(s));
            }
            if (concentration_like(t.heads[c])) log_when_wide(p, all, f, "Values of " + t.heads[c]);
            f.panels.push_back(std::move(p));
        }
    }
    bool any = false;
    for (const auto& s : t.sections) any = any || !s.rows.empty();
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
    inside.points = a.points;
    inside.points.insert(inside.points.end(), b.points.rbegin(), b.points.rend());
    pan.series.push_back(std::move(inside));
    pan.series.push_back(std::move(a));
    pan.series.push_back(std::move(b));
    f.panels.push_back(std::move(pan));
    if (p.skipped > 0) f.notes.push_back(skipped_note(p.skipped));
    return f;
}

}  // namespace

std::optional<Kind> kind_from_name(std::string_view name) {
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
    return "?";
}

std::optional<Kind> guess_kind(const std::string& path, const std::vector<std::string>& lines) {
    const std::string ext = upper(std::filesystem::path(path).extension().string());
    if (ext == ".KVO") return Kind::Kvo;
    if (ext == ".KVR") return Kind::Kvr;
    if (ext == ".VSV") return Kind::Vsv;
    if (ext == ".VSH") return Kind::Vsh;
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

Figure figure_for(Kind k, const std::vector<std::string>& lines, const std::string& label) {
    switch (k) {
        case Kind::Kvo: return kvo_figure(lines, label);
        case Kind::Kvr: return kvr_figure(lines, label);
        case Kind::Contour: return contour_figure(lines, label);
        case Kind::History:
        case Kind::Profile: return table_figure(k, lines, label);
        case Kind::Vsv: return vistor_figure(true, lines, label);
        case Kind::Vsh: return vistor_figure(false, lines, label);
    }
    throw ParseError(0, "unknown kind");
}

namespace {

int usage(std::ostream& err) {
    err << "usage: nivplot FILE [--kind kvo|kvr|contour|history|profile|vsv|vsh] [-o OUT.svg | -o -] [--force]\n";
    return 2;
}

// Writes the picture through a temporary file in the same folder, which takes the final name
// only when complete. Without force the final name is taken only when it is free, so no
// picture is overwritten even when another run creates it meanwhile.
bool write_picture(const std::filesystem::path& to, const std::string& svg, bool force, std::string& why) {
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
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--kind" || a == "-o") {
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
            return usage(err);
        }
    }
    if (file.empty()) return usage(err);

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
    if (!kind) kind = guess_kind(file, lines);
    if (!kind) {
        err << file << ": not a file that nivplot knows (korval .KVO/.KVR, lobard contours or tables, vistor "
                       ".VSV/.VSH); name the kind with --kind\n";
        return 1;
    }
    std::string svg;
    try {
        svg = render(figure_for(*kind, lines, std::filesystem::path(file).filename().string()));
    } catch (const ParseError& e) {
        err << file << (e.line > 0 ? ":" + std::to_string(e.line) : std::string()) << ": " << e.what() << " (read as "
            << kind_name(*kind) << ")\n";
        return 1;
    } catch (const std::invalid_argument& e) {
        err << file << ": " << e.what() << " (read as " << kind_name(*kind) << ")\n";
        return 1;
    }

    if (out_name == "-") {
        out << svg;
        return 0;
    }
    if (out_name.empty()) out_name = file + ".svg";
    std::error_code ec;
    if (std::filesystem::equivalent(file, out_name, ec)) {
        err << out_name << ": is the input file; not overwritten\n";
        return 1;
    }
    std::string why;
    if (!write_picture(out_name, svg, force, why)) {
        err << out_name << ": " << why << "\n";
        return 1;
    }
    out << out_name << "\n";
    return 0;
}

}  // namespace niv::plot
