/*
 * Builds one self-contained HTML page that summarizes an analysis folder. report_page lists the
 * folder once into a name-to-size map, and every section reads only the files that map holds:
 * korval's report and keyword text, the zone CSV and SVG, every file nivplot can draw, the input
 * texts and the programs' error files. Each section is built as its own string. The page then
 * joins them in a fixed order, with messages first when a non-empty error file exists and zones
 * before key results when a zones CSV exists. Inline SVGs get prefixed ids so that many figures
 * can share one document.
 */
#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "keytext.hpp"
#include "levels.hpp"
#include "nivplot.hpp"
#include "readers.hpp"
#include "svg.hpp"

namespace niv::driver {

namespace fs = std::filesystem;

namespace {

// Page text: a form feed of a report starts a new line, the rest as in the plots' SVG.
std::string esc(std::string_view s) {
    // Form feeds become newlines before the XML escaping, so a report's page breaks show as line
    // breaks inside a pre block.
    std::string t(s);
    std::replace(t.begin(), t.end(), '\f', '\n');
    return plot::xml_text(t);
}

// Fixed decimals, rounded by printf: fmt(12.345, 1) gives "12.3" and fmt(5000.4, 0) gives "5000".
std::string fmt(double v, int digits) {
    char b[48];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// The unit changes at ten of the next unit down, and integer division rounds down: 10239 bytes
// gives "10239 B", 10240 gives "10 KiB", and 15.9 MiB gives "15 MiB".
std::string size_text(std::uintmax_t n) {
    if (n < 10 * 1024) return std::to_string(n) + " B";
    if (n < 10 * 1024 * 1024) return std::to_string(n / 1024) + " KiB";
    return std::to_string(n / (1024 * 1024)) + " MiB";
}

// Embedded in the page's style element, so the page needs no other file. tr.not-reached greys the
// zone rows whose level is never reached, and print media hides the nav bar.
const char* kStyle = R"CSS(
body { font-family: "DejaVu Sans", Arial, sans-serif; margin: 2em auto; max-width: 1000px; color: #222; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.25em; border-bottom: 2px solid #c0141c; padding-bottom: 0.2em; margin-top: 2em; }
h3 { font-size: 1.05em; margin-bottom: 0.3em; }
.meta { color: #555; }
table { border-collapse: collapse; margin: 0.5em 0 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: right; white-space: nowrap; }
td.text:last-child { white-space: normal; min-width: 9em; }
th { background: #f0f0f0; white-space: normal; vertical-align: bottom; }
td.text, th.text { text-align: left; }
tr.not-reached td { color: #777; }
figure { margin: 1em 0 2em 0; page-break-inside: avoid; }
figure svg { max-width: 100%; height: auto; border: 1px solid #ddd; }
figcaption { color: #555; font-size: 0.9em; }
pre { background: #f7f7f7; border: 1px solid #ddd; padding: 0.6em; overflow-x: auto; font-size: 0.85em; }
nav a { margin-right: 1em; }
section.messages pre { background: #fff4e5; border-color: #e67e00; }
@media print { nav { display: none; } h2 { page-break-after: avoid; } }
)CSS";

// The files of the folder that the page lists and draws, by name.
std::map<std::string, std::uintmax_t> folder_files(const fs::path& dir) {
    // Only regular files are kept, keyed by bare file name. The std::map keeps them sorted, so
    // every later loop over it runs in name order. The error_code overloads keep a failing folder
    // or entry from throwing.
    std::map<std::string, std::uintmax_t> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file(ec)) continue;
        files[e.path().filename().string()] = e.file_size(ec);
    }
    return files;
}

// Reads NAME.zones.txt and skips blank lines and lines whose first non-blank character is # or *.
// An empty string from parse_level means the line parsed. Rejected lines are dropped without
// notice, and a missing file yields no levels.
std::vector<zones::Level> levels_of(const fs::path& file) {
    std::vector<zones::Level> out;
    std::string text;
    if (!plot::read_text_file(file, text)) return out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        const auto b = l.find_first_not_of(" \t\r");
        if (b == std::string::npos || l[b] == '#' || l[b] == '*') continue;
        zones::Level lv;
        if (zones::parse_level(l.substr(b), lv).empty()) out.push_back(lv);
    }
    return out;
}

// The cloud's end state and the arrival of its front at round distances, from korval's rows.
std::string korval_results(const plot::CloudReport& r) {
    std::string o;
    // With no rows the result is empty, so report_page shows its "No korval report" paragraph.
    if (r.rows.empty()) return o;
    const auto& e = r.rows.back();
    o += "<h3>End state of the dense cloud (korval)</h3>\n<table class=\"end-state\">\n<tbody>\n";
    auto row = [&](const std::string& k, const std::string& v) {
        o += "<tr><th class=\"text\">" + esc(k) + "</th><td>" + esc(v) + "</td></tr>\n";
    };
    row("time of the last results row", fmt(e.time, 1) + " s");
    row("cloud radius", fmt(e.radius, 2) + " m");
    row("cloud centre downwind", fmt(e.centre, 2) + " m");
    row("leading edge downwind", fmt(e.leading_edge, 2) + " m");
    row("cloud height", fmt(e.height, 2) + " m");
    // A UF6 report gives a mass fraction. Otherwise the volume percent is also shown in ppm by
    // multiplying by 1e4, so 0.5 vol% gives 5000 ppm.
    if (r.uf6) {
        row("mass fraction of total UF6", fmt(e.cuf6, 2) + " %");
    } else {
        row("concentration", fmt(e.concentration, 2) + " vol% (" + fmt(e.concentration * 1e4, 0) + " ppm)");
    }
    row("cloud temperature", fmt(e.temperature, 2) + " degC");
    o += "</tbody>\n</table>\n";
    // Arrival of the leading edge: the first time it reaches each round distance.
    std::vector<std::pair<double, double>> arrivals;
    // For each round distance, the first pair of consecutive rows where the leading edge goes from
    // below d to at least d gives the time by linear interpolation. For example, rows at 8 m / 4 s
    // and 12 m / 6 s with d = 10 give 4 + 2 * 2/4 = 5 s. The divisor is positive because b's edge
    // is at least d and a's is below it. A distance the edge already exceeds in the first row, or
    // never reaches, is left out.
    for (double d : {10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
        for (std::size_t i = 1; i < r.rows.size(); ++i) {
            const auto& a = r.rows[i - 1];
            const auto& b = r.rows[i];
            if (a.leading_edge < d && b.leading_edge >= d) {
                const double t = a.time + (b.time - a.time) * (d - a.leading_edge) / (b.leading_edge - a.leading_edge);
                arrivals.push_back({d, t});
                break;
            }
        }
    }
    // The arrival table appears only when at least one distance was crossed.
    if (!arrivals.empty()) {
        o += "<h3>Arrival of the cloud's leading edge</h3>\n<table class=\"arrivals\">\n<thead><tr><th>distance "
             "downwind (m)</th><th>time (s)</th></tr></thead>\n<tbody>\n";
        for (const auto& [d, t] : arrivals) o += "<tr><td>" + fmt(d, 0) + "</td><td>" + fmt(t, 1) + "</td></tr>\n";
        o += "</tbody>\n</table>\n";
    }
    return o;
}

// The release and the weather at a glance: the keywords of korval's keyword text that define
// the scenario, each with its value and the note written beside it. The whole text is under
// Inputs.
std::string scenario_table(const std::string& kvu_text) {
    // Rows follow this array's order, not the order of the text, and a key missing from the text
    // gets no row.
    static const std::pair<const char*, const char*> kKeys[] = {
        {"SPILDATA", "release"},         {"RSTART", "initial cloud radius (m)"},
        {"MMGAS", "molar mass (g/mol)"}, {"TEMPGAS", "release temperature (degC)"},
        {"U0", "wind speed (m/s)"},      {"Z0", "height of the wind speed (m)"},
        {"PQSTAB", "stability class"},   {"MONIN", "Monin-Obukhov length (m)"},
        {"ZR", "surface roughness (m)"}, {"AIRTEMP", "air temperature (degC)"},
        {"RHPERC", "relative humidity (%)"}, {"TLAST", "end of korval's run (s)"},
    };
    // A key given twice keeps its last value, since later lines overwrite the map entry.
    std::map<std::string, std::pair<std::string, std::string>> found;  // key -> value, note
    std::istringstream in(kvu_text);
    for (std::string line; std::getline(in, line);) {
        const auto b = line.find_first_not_of(" \t");
        const auto eq = line.find('=');
        // Comment lines, blank lines and lines without '=' are skipped. The search for '*' starts
        // at '=', so an asterisk after the value begins the note.
        if (b == std::string::npos || line[b] == '*' || eq == std::string::npos) continue;
        const auto star = line.find('*', eq);
        auto trim = [](std::string t) {
            const auto i = t.find_first_not_of(" \t\r"), j = t.find_last_not_of(" \t\r");
            return i == std::string::npos ? std::string() : t.substr(i, j - i + 1);
        };
        // Upper-casing lets a lower-case keyword match kKeys. For example, "  u0 = 3.5  * at 10 m"
        // gives key U0, value "3.5" and note "at 10 m".
        std::string key = trim(line.substr(b, eq - b));
        for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        found[key] = {trim(line.substr(eq + 1, star == std::string::npos ? std::string::npos : star - eq - 1)),
                      star == std::string::npos ? std::string() : trim(line.substr(star + 1))};
    }
    std::string rows;
    for (const auto& [key, meaning] : kKeys) {
        const auto it = found.find(key);
        if (it == found.end()) continue;
        rows += "<tr><th class=\"text\">" + esc(meaning) + "</th><td class=\"text\">" + esc(it->second.first) +
                "</td><td class=\"text\"><code>" + esc(key) + "</code>" +
                (it->second.second.empty() ? "" : " &middot; " + esc(it->second.second)) + "</td></tr>\n";
    }
    // When no known keyword is found, the empty result makes report_page drop the scenario section
    // and its nav link.
    if (rows.empty()) return {};
    return "<table class=\"scenario\">\n<tbody>\n" + rows +
           "</tbody>\n</table>\n";
}

// The zone table from NAME.zones.csv.
std::string zone_table(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    // The first line is the CSV header and is not shown. An empty CSV gives no table.
    if (!std::getline(in, line)) return {};
    std::string o =
        "<table class=\"zones\">\n<thead><tr><th class=\"text\">source</th><th class=\"text\">level</th>"
        "<th>value</th><th>distance (m)</th><th>half-width (m)</th><th>area (m&#178;)</th>"
        "<th>reached at the far end (s)</th><th class=\"text\">note</th></tr></thead>\n<tbody>\n";
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string v; std::getline(ss, v, ',');) f.push_back(v);
        // Fields are taken by position: source, level, value, unit, then the reached flag (5),
        // distance, half-width, area, first and last times (9, 10), the lower-bound flag (11) and
        // an optional largest value (12). Lines split into fewer than 12 fields are skipped.
        if (f.size() < 12) continue;
        // Only the exact text "yes" counts as reached. Anything else greys the row and leaves its
        // numeric cells blank.
        const bool reached = f[5] == "yes";
        o += std::string("<tr") + (reached ? "" : " class=\"not-reached\"") + "><td class=\"text\">" + esc(f[0]) +
             "</td><td class=\"text\">" + esc(f[1]) + "</td><td>" + esc(f[2] + " " + f[3]) + "</td>";
        if (reached) {
            // When field 11 is "yes", the distance is prefixed with ≥ because the cloud still
            // reached the level at the end of the run.
            o += "<td>" + std::string(f[11] == "yes" ? "&ge; " : "") + esc(f[6]) + "</td><td>" + esc(f[7]) + "</td><td>" +
                 esc(f[8]) + "</td><td>" + esc(f[9] + " to " + f[10]) + "</td><td class=\"text\">" +
                 (f[11] == "yes" ? "lower bound: still reached at the end" : "") + "</td>";
        } else {
            // For an unreached level, the largest value, when given, is shown with the level's
            // unit from field 3.
            o += "<td></td><td></td><td></td><td></td><td class=\"text\">not reached" +
                 (f.size() > 12 && !f[12].empty() ? esc(" (largest " + f[12] + " " + f[3] + ")") : std::string()) +
                 "</td>";
        }
        o += "</tr>\n";
    }
    o += "</tbody>\n</table>\n";
    return o;
}

}  // namespace

// Drops a leading XML declaration line, which may not appear inside an HTML page. It then prefixes
// every id and url(#...) reference so that two figures' ids cannot clash. For example, with prefix
// fig2, id="clip1" becomes id="fig2-clip1" and url(#clip1) becomes url(#fig2-clip1). Advancing k
// past the inserted text keeps the replacement, which contains the search text again, from being
// matched twice.
std::string inline_svg(const std::string& svg, const std::string& prefix) {
    std::string s = svg;
    if (s.starts_with("<?xml")) s.erase(0, s.find('\n') + 1);
    auto replace_all = [&](const std::string& from, const std::string& to) {
        for (std::size_t k = 0; (k = s.find(from, k)) != std::string::npos; k += to.size()) s.replace(k, from.size(), to);
    };
    // The leading space means an attribute such as data-id, where a hyphen comes before id, is not
    // rewritten.
    replace_all(" id=\"", " id=\"" + prefix + "-");
    replace_all("url(#", "url(#" + prefix + "-");
    return s;
}

// An empty generated string leaves out the "page made" note.
std::string report_page(const fs::path& dir, const std::string& name, const std::string& generated) {
    const auto files = folder_files(dir);
    std::string title;
    plot::PlotOptions popts;
    // The levels are read once and are given to every plot through the copies of popts made below.
    popts.levels = levels_of(dir / (name + ".zones.txt"));

    std::string results, zones, plots, inputs;
    // korval's report: key results, and the ambient for mass units.
    std::optional<plot::CloudReport> cloud;
    // A KVR that is listed but cannot be parsed becomes a paragraph with the parse error, and the
    // rest of the page is still built.
    if (std::string text; files.count(name + ".KVR") && plot::read_text_file(dir / (name + ".KVR"), text)) {
        try {
            const auto lines = plot::split_lines(text);
            cloud = plot::read_kvr(lines);
            title = cloud->title;
            // The report's ambient serves the mass units of every plot of the analysis.
            popts.ambient = zones::report_ambient(lines);
            results += korval_results(*cloud);
        } catch (const plot::ParseError& e) {
            results += "<p>The korval report " + esc(name) + ".KVR cannot be read: " + esc(e.what()) + "</p>\n";
        }
    }
    // Covers a missing or unreadable KVR and also a KVR without result rows.
    if (results.empty()) results = "<p>No korval report (" + esc(name) + ".KVR) in the folder.</p>\n";
    std::string scenario;
    if (std::string kvu; files.count(name + ".kvu.txt") && plot::read_text_file(dir / (name + ".kvu.txt"), kvu))
        scenario = scenario_table(kvu);

    // Hazard zones.
    const bool have_zones = files.count(name + ".zones.csv") > 0;
    // have_zones depends only on the CSV being listed. It also chooses the section order, even
    // when the file then cannot be read.
    if (std::string csv; have_zones && plot::read_text_file(dir / (name + ".zones.csv"), csv)) {
        zones += zone_table(csv);
        zones += "<p class=\"meta\">Distance: the farthest point downwind of the source where the ground-level "
                 "concentration reaches the level at some time; half-width: the largest distance across the wind; "
                 "area: the ground where the level is reached at some time; the times: when the level is first and "
                 "last reached near that farthest point. Source korval: the dense cloud until korval's end time "
                 "(a lower bound when the cloud still reaches the level then); model-data: the far-field cloud "
                 "that follows it.</p>\n";
        // The zone picture is added only next to a readable zone CSV.
        if (std::string svg; files.count(name + ".zones.svg") && plot::read_text_file(dir / (name + ".zones.svg"), svg))
            zones += "<figure>\n" + inline_svg(svg, "zones") + "<figcaption>" + esc(name) +
                     ".zones.svg: ground where each level is reached during the run</figcaption>\n</figure>\n";
    } else {
        zones = "<p>No hazard zones: give levels of concern in " + esc(name) +
                ".zones.txt and run <code>nivartec zones " + esc(name) + "</code>.</p>\n";
    }

    // Every result file that nivplot draws: the korval report and footprint first.
    std::vector<std::string> order;
    // The korval report and footprint come first, then the other files in name order, each once.
    for (const char* ext : {".KVR", ".KVO"})
        if (files.count(name + ext)) order.push_back(name + ext);
    for (const auto& [f, size] : files) {
        if (std::find(order.begin(), order.end(), f) != order.end()) continue;
        // Pictures, pages, LBR files, texts, logs, files named expected*, and files over 20 MiB
        // are not offered to nivplot.
        if (f.starts_with("expected") || f.ends_with(".svg") || f.ends_with(".html") || f.ends_with(".png") ||
            f.ends_with(".LBR") || f.ends_with(".txt") || f.ends_with(".log") || size > 20 * 1024 * 1024)
            continue;
        order.push_back(f);
    }
    int figures = 0;
    for (const auto& f : order) {
        std::string text;
        if (!plot::read_text_file(dir / f, text)) continue;
        const auto lines = plot::split_lines(text);
        // A file whose kind nivplot cannot tell is skipped without a message.
        const auto kind = plot::guess_kind(f, lines);
        if (!kind) continue;
        plot::PlotOptions o = popts;
        // A footprint plot also gets korval's report lines. The per-file copy o keeps them from
        // reaching other plots.
        if (*kind == plot::Kind::Kvo && files.count(name + ".KVR")) {
            std::string kvr;
            if (plot::read_text_file(dir / (name + ".KVR"), kvr)) o.report = plot::split_lines(kvr);
        }
        try {
            // figures counts only successful renders, so the ids figure-1, figure-2 and so on and
            // the prefixes fig1, fig2 and so on stay contiguous and unique. A render that throws
            // becomes a paragraph instead.
            const std::string svg = plot::render(plot::figure_for(*kind, lines, f, o));
            ++figures;
            plots += "<figure id=\"figure-" + std::to_string(figures) + "\">\n" +
                     inline_svg(svg, "fig" + std::to_string(figures)) + "<figcaption>" + esc(f) + " (" +
                     plot::kind_name(*kind) + ")</figcaption>\n</figure>\n";
        } catch (const std::exception& e) {
            plots += "<p>" + esc(f) + ": no picture (" + esc(e.what()) + ")</p>\n";
        }
    }
    // Reached both when no file was drawable and when every render threw.
    if (figures == 0) plots += "<p>No result file to draw.</p>\n";
    // The summary of a sweep over this analysis (nivartec sweep), when there is one.
    if (std::string svg; files.count(name + ".sweep.svg") && plot::read_text_file(dir / (name + ".sweep.svg"), svg) &&
                         svg.find("<svg") != std::string::npos)
        plots += "<figure id=\"figure-sweep\">\n" + inline_svg(svg, "sweep") + "<figcaption>" + esc(name) +
                 ".sweep.svg: zone distances of every scenario of the sweep (values in " + esc(name) +
                 ".sweep.csv)</figcaption>\n</figure>\n";

    // Inputs: the readable keyword texts and descriptions of the folder; a parsed keyword file
    // without its text is shown through the translator.
    for (const auto& [f, size] : files) {
        // Each keyword text or description up to 256 KiB is shown whole, except files named
        // expected*.
        if (!f.ends_with(".txt") || f.starts_with("expected") || size > 256 * 1024) continue;
        std::string text;
        if (!plot::read_text_file(dir / f, text)) continue;
        inputs += "<h3>" + esc(f) + "</h3>\n<pre>" + esc(text) + "</pre>\n";
    }
    // A parsed keyword file without its readable text, such as NAME.KVU without NAME.kvu.txt, is
    // read back and dumped as keyword text. If reading reports a problem, the file is skipped.
    for (const char* ext : {"KVU", "LBU", "VSU", "DRU"}) {
        const std::string parsed = name + "." + ext;
        std::string lower_ext(ext);
        for (char& ch : lower_ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The text file name uses the lower-case extension, matching the NAME.<ext lower>.txt form
        // the driver uses.
        if (!files.count(parsed) || files.count(name + "." + lower_ext + ".txt")) continue;
        const auto p = keytext::read_records(dir / parsed);
        if (!p.problem.empty()) continue;
        inputs += "<h3>" + esc(parsed) + " (parsed keyword file, shown as text)</h3>\n<pre>" +
                  esc(keytext::dump(p.records)) + "</pre>\n";
    }
    if (inputs.empty()) inputs = "<p>No readable input in the folder.</p>\n";

    // Messages of runs that went wrong (a program writes its error file only then): shown first,
    // since they change what the results mean.
    std::string messages;
    for (const auto& [f, size] : files) {
        const auto dot = f.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : f.substr(dot + 1);
        // Extensions are compared case-sensitively against the upper-case error-file extensions.
        // Empty error files and files named expected* are ignored.
        if (size == 0 || f.starts_with("expected") ||
            (ext != "KVE" && ext != "DRE" && ext != "LBE" && ext != "VSE" && ext != "DCE"))
            continue;
        std::string text;
        // Error files over 256 KiB are left off the page.
        if (size > 256 * 1024 || !plot::read_text_file(dir / f, text)) continue;
        messages += "<h3>" + esc(f) + "</h3>\n<pre>" + esc(text) + "</pre>\n";
    }

    std::string list = "<table class=\"files\">\n<thead><tr><th class=\"text\">file</th><th>size</th></tr></thead>\n<tbody>\n";
    for (const auto& [f, size] : files) {
        // The HTML page for the analysis is not listed among its own files.
        if (f == name + ".html") continue;
        list += "<tr><td class=\"text\">" + esc(f) + "</td><td>" + size_text(size) + "</td></tr>\n";
    }
    list += "</tbody>\n</table>\n";

    std::string o = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    o += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // The korval title, when present, follows the analysis name in both the browser title and the
    // heading.
    o += "<title>" + esc(name + (title.empty() ? "" : ": " + title)) + "</title>\n<style>" + kStyle + "</style>\n";
    o += "</head>\n<body>\n<header>\n<h1>" + esc(name) + (title.empty() ? "" : ": " + esc(title)) + "</h1>\n";
    o += "<p class=\"meta\">Analysis " + esc(name) + (generated.empty() ? "" : ", page made " + esc(generated)) +
         ".</p>\n";
    // The answer to "how far must we protect?" comes first when the analysis has zones.
    const std::string results_section = "<section id=\"results\">\n<h2>Key results</h2>\n" + results + "</section>\n";
    const std::string zones_section = "<section id=\"zones\">\n<h2>Hazard zones</h2>\n" + zones + "</section>\n";
    // The nav links follow the same order as the sections written below, including the
    // zones/results swap.
    o += std::string("<nav>") + (messages.empty() ? "" : "<a href=\"#messages\">Messages</a>") +
         (scenario.empty() ? "" : "<a href=\"#scenario\">Scenario</a>") +
         (have_zones ? "<a href=\"#zones\">Hazard zones</a><a href=\"#results\">Key results</a>"
                     : "<a href=\"#results\">Key results</a><a href=\"#zones\">Hazard zones</a>") +
         "<a href=\"#plots\">Plots</a><a href=\"#inputs\">Inputs</a><a href=\"#files\">Files</a></nav>\n</header>\n<main>\n";
    if (!messages.empty())
        o += "<section id=\"messages\" class=\"messages\">\n<h2>Messages of the programs</h2>\n" + messages + "</section>\n";
    if (!scenario.empty())
        o += "<section id=\"scenario\">\n<h2>The scenario: release and weather</h2>\n" + scenario + "</section>\n";
    // have_zones puts the hazard zones ahead of the key results, matching the nav order above.
    o += have_zones ? zones_section + results_section : results_section + zones_section;
    o += "<section id=\"plots\">\n<h2>Plots</h2>\n" + plots + "</section>\n";
    o += "<section id=\"inputs\">\n<h2>Inputs</h2>\n" + inputs + "</section>\n";
    o += "<section id=\"files\">\n<h2>Files</h2>\n" + list + "</section>\n";
    o += "</main>\n</body>\n</html>\n";
    return o;
}

}  // namespace niv::driver
