/*
 * Runs the nivzone program from an argument list. It parses the options and level texts into Args,
 * checks that the chosen inputs (NAME.KVR, NAME.RTM) exist and that the outputs are free, and only
 * then reads anything. The korval report's ambient, overridden by --molar-mass and --air-temp, is
 * settled before the levels are converted to vol%, because mass levels depend on it. Each usable
 * source yields a Result, a ViewLayer and a MapLayer, which feed the printed tables, the CSV, the
 * SVG and, with --origin, the GeoJSON and KML. Every file's text is built in memory before the
 * first one is written.
 */
#include "nivzone.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "geo.hpp"
#include "model_field.hpp"
#include "niv/files.hpp"
#include "readers.hpp"
#include "view.hpp"

namespace niv::zones {

namespace fs = std::filesystem;

namespace {

// Fixed-point text with d decimals, for example fixed(12.345, 1) gives "12.3".
std::string fixed(double v, int d) {
    char b[48];
    std::snprintf(b, sizeof b, "%.*f", d, v);
    return b;
}

// Four significant digits, with %g switching to exponent form for large or small values: sig(2500)
// gives "2500", sig(123456) gives "1.235e+05".
std::string sig(double v) {
    char b[48];
    std::snprintf(b, sizeof b, "%.4g", v);
    return b;
}

// Writes through a temporary file in the same folder, which takes the final name only when
// complete (a full disk leaves nothing); without `force` the final name is taken only when it
// is free, so nothing is overwritten.
bool write_file(const fs::path& to, const std::string& text, bool force, std::string& why) {
    // The result is an errno value (0 on success), as its use with strerror shows. EEXIST without
    // force gets its own message pointing to --force.
    const int e = force ? replace_file(to, text) : create_file(to, text);
    if (e == EEXIST && !force) why = "exists already; not overwritten (use --force)";
    else if (e != 0) why = std::string("cannot be written: ") + std::strerror(e);
    return e == 0;
}

// Returns the wrong-usage status 2, so callers can write `return usage(err)`. For --help,
// parse_args prints to out and ignores the 2.
int usage(std::ostream& err) {
    err << "usage: nivzone NAME LEVEL... [--levels FILE] [--dir DIR] [--source auto|korval|rtm] [--average S]\n"
           "               [--molar-mass G_PER_MOL] [--air-temp DEGC] [--origin LAT,LON --wind-from DEG] [--force]\n"
           "  LEVEL: NAME=VALUE UNIT with UNIT ppm, mg/m3, vol% or kg/m3 (e.g. ERPG-2=20ppm \"ERPG-3=50 ppm\")\n";
    return 2;
}

// Tries the word as the unit of a dummy level "x=1 WORD". parse_level returns an empty message on
// success, so "ppm" counts as a unit word and "foo" does not.
bool is_unit_word(const std::string& a) {
    Level l;
    return parse_level("x=1 " + a, l).empty();
}

// Raw command-line values. Levels stay text until run_nivzone parses them, and an empty optional
// means the option was not given.
struct Args {
    std::string name;
    std::vector<std::string> levels;
    fs::path dir = ".";
    std::string source = "auto";
    double average = 0;
    std::optional<double> molar_mass, air_temp;
    std::optional<std::string> origin;
    std::optional<double> wind_from;
    bool force = false;
};

// The whole text must be consumed and the value finite. "12x" stops at n = 2 of 3 and is refused;
// "inf" fails isfinite; "1e999" makes stod throw and is refused through the catch.
bool number_arg(const std::string& opt, const std::string& v, double& out, std::ostream& err) {
    try {
        std::size_t n = 0;
        out = std::stod(v, &n);
        if (n == v.size() && std::isfinite(out)) return true;
    } catch (const std::exception&) {
    }
    err << "nivzone: " << opt << " needs a number, not \"" << v << "\"\n";
    return false;
}

// 0 when parsed, else the exit status.
int parse_args(const std::vector<std::string>& args, Args& a, std::ostream& out, std::ostream& err) {
    // Returns -1 after --help or --version, meaning "stop with status 0"; run_nivzone maps any
    // negative value to 0.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        // Advances i past the option's value so the loop does not see it again. It returns false
        // when the option is the last argument, which leads to usage.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        double d = 0;
        if (s == "-h" || s == "--help") {
            usage(out);
            return -1;
        } else if (s == "--version") {
            out << "nivzone 1.0\n";
            return -1;
        } else if (s == "--force") {
            a.force = true;
        } else if (s == "--dir" || s == "--source" || s == "--average" || s == "--molar-mass" || s == "--air-temp" ||
                   s == "--origin" || s == "--wind-from" || s == "--level" || s == "--levels") {
            if (!value(v)) return usage(err);
            if (s == "--dir") a.dir = v;
            else if (s == "--levels") {
                // One level a line; blank lines and lines starting with '#' or '*' are skipped.
                std::string text;
                // Levels read from the file are appended in order alongside command-line levels,
                // so a name repeated across both is caught by the duplicate check in run_nivzone.
                if (!plot::read_text_file(v, text)) {
                    err << "nivzone: " << v << ": cannot be read\n";
                    return 1;
                }
                std::istringstream in(text);
                for (std::string l; std::getline(in, l);) {
                    // Drops the carriage return left by CRLF line ends, so "A=1ppm\r" parses.
                    if (!l.empty() && l.back() == '\r') l.pop_back();
                    const auto b = l.find_first_not_of(" \t");
                    if (b == std::string::npos || l[b] == '#' || l[b] == '*') continue;
                    a.levels.push_back(l.substr(b));
                }
            }
            else if (s == "--source") {
                if (v != "auto" && v != "korval" && v != "rtm") {
                    err << "nivzone: --source is auto, korval or rtm\n";
                    return 2;
                }
                a.source = v;
            } else if (s == "--level") a.levels.push_back(v);
            else if (s == "--origin") a.origin = v;
            else {
                // The options left here are --average, --molar-mass, --air-temp and --wind-from,
                // all numeric.
                if (!number_arg(s, v, d, err)) return 2;
                if (s == "--average") {
                    if (d < 0) {
                        err << "nivzone: --average must not be negative\n";
                        return 2;
                    }
                    a.average = d;
                } else if (s == "--molar-mass") a.molar_mass = d;
                else if (s == "--air-temp") a.air_temp = d;
                else a.wind_from = d;
            }
        } else if (!s.empty() && s[0] == '-' && s.size() > 1 && !std::isdigit(static_cast<unsigned char>(s[1]))) {
            err << "nivzone: unknown option \"" << s << "\"\n";
            return usage(err);
        } else if (a.name.empty()) {
            a.name = s;
        } else if (s.find('=') != std::string::npos) {
            a.levels.push_back(s);
        } else if (!a.levels.empty() && is_unit_word(s)) {
            a.levels.back() += " " + s;  // ERPG-2=20 ppm given as two words
        } else {
            err << "nivzone: \"" << s << "\" is neither a level (NAME=VALUE UNIT) nor an option\n";
            return usage(err);
        }
    }
    if (a.name.empty()) return usage(err);
    if (a.levels.empty()) {
        err << "nivzone: give at least one level of concern, for example ERPG-2=20ppm\n";
        return usage(err);
    }
    // Either both options are set or neither is; one alone is an error.
    if (a.origin.has_value() != a.wind_from.has_value()) {
        err << "nivzone: --origin and --wind-from go together\n";
        return 2;
    }
    // The name builds NAME.KVR, NAME.RTM and the output names inside --dir, so it is kept to at
    // most 8 characters with no separator, dot or blank.
    if (a.name.size() > 8 || a.name.find_first_of("/\\. ") != std::string::npos) {
        err << "nivzone: \"" << a.name << "\" is not an analysis name (at most 8 characters, no '/', '\\', '.' or blank)\n";
        return 2;
    }
    return 0;
}

// For example, "12.0-48.5": the first and last times at the zone's far end.
std::string times_text(const Zone& z) { return fixed(z.t_first, 1) + "-" + fixed(z.t_last, 1); }

// One line per level. For an unreached level, the peak is converted back into the level's unit, or
// shown in vol% when that conversion gives nothing, such as a mass unit without an ambient.
void print_table(std::ostream& out, const std::string& what, const std::vector<Zone>& zones, const Ambient& amb) {
    out << "\n" << what << "\n";
    char b[256];
    std::snprintf(b, sizeof b, "  %-14s %16s %14s %12s %14s %18s\n", "level", "value", "distance (m)", "half-width",
                  "area (m2)", "time at far end (s)");
    out << b;
    for (const Zone& z : zones) {
        std::ostringstream v;
        v << z.level.value << " " << unit_text(z.level.unit);
        if (!z.reached) {
            const auto peak = from_vol_percent(z.peak, z.level.unit, amb);
            std::snprintf(b, sizeof b, "  %-14s %16s   not reached (largest ground concentration %s %s)\n",
                          z.level.name.c_str(), v.str().c_str(), peak ? sig(*peak).c_str() : sig(z.peak).c_str(),
                          peak ? unit_text(z.level.unit) : "vol%");
            out << b;
            continue;
        }
        // ">=" marks open_end: the distance is only a lower bound.
        std::snprintf(b, sizeof b, "  %-14s %16s %s%12s %12s %14s %18s\n", z.level.name.c_str(), v.str().c_str(),
                      z.open_end ? ">=" : "  ", fixed(z.distance, 1).c_str(), fixed(z.half_width, 1).c_str(),
                      fixed(z.area, 0).c_str(), times_text(z).c_str());
        out << b;
    }
    // The footnote explaining ">=" is printed at most once per table.
    for (const Zone& z : zones)
        if (z.reached && z.open_end) {
            out << "  >= : the level is still reached at the last time of the source; the cloud may reach farther.\n";
            break;
        }
}

}  // namespace

// Turns a ParseError into a std::runtime_error carrying the line number when that number is
// positive. The ambient is read separately from the raw lines.
KorvalCloud read_korval(const std::vector<std::string>& lines) {
    KorvalCloud k;
    plot::CloudReport r;
    try {
        r = plot::read_kvr(lines);
    } catch (const plot::ParseError& e) {
        throw std::runtime_error(std::string(e.what()) + (e.line > 0 ? " (line " + std::to_string(e.line) + ")" : ""));
    }
    k.uf6 = r.uf6;
    k.title = r.title;
    for (const auto& row : r.rows) k.rows.push_back({row.time, row.radius, row.centre, row.height, row.concentration});
    k.ambient = report_ambient(lines);
    return k;
}

// Uses precision 8 for the level value and vol%. peak_in_unit is left empty when the peak cannot
// be converted into the level's unit.
std::string csv(const std::vector<Result>& results, const Ambient& a) {
    std::string o =
        "source,level,value,unit,level_vol_percent,reached,distance_m,half_width_m,area_m2,t_first_s,t_last_s,"
        "lower_bound,peak_in_unit\n";
    for (const Result& r : results)
        for (const Zone& z : r.zones) {
            std::ostringstream s;
            s.precision(8);
            const auto peak = from_vol_percent(z.peak, z.level.unit, a);
            s << r.source << "," << z.level.name << "," << z.level.value << "," << unit_text(z.level.unit) << ","
              << z.vol_percent << "," << (z.reached ? "yes" : "no") << ",";
            // Reached zones fill six fields (five numbers and lower_bound). Unreached zones write
            // six empty fields, so every row keeps the header's 13 columns.
            if (z.reached)
                s << fixed(z.distance, 2) << "," << fixed(z.half_width, 2) << "," << fixed(z.area, 1) << ","
                  << fixed(z.t_first, 2) << "," << fixed(z.t_last, 2) << "," << (z.open_end ? "yes" : "no") << ",";
            else
                s << ",,,,,,";
            s << (peak ? sig(*peak) : std::string()) << "\n";
            o += s.str();
        }
    return o;
}

int run_nivzone(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Args a;
    if (const int st = parse_args(args, a, out, err); st != 0) return st < 0 ? 0 : st;
    std::vector<Level> levels;
    for (const auto& t : a.levels) {
        Level l;
        if (const std::string why = parse_level(t, l); !why.empty()) {
            err << "nivzone: " << why << "\n";
            return 2;
        }
        // A name already taken is refused even when the two values differ, for example "A=1ppm
        // A=2ppm".
        for (const Level& o : levels)
            if (o.name == l.name) {
                err << "nivzone: the level name \"" << l.name << "\" is given twice\n";
                return 2;
            }
        levels.push_back(l);
    }
    std::optional<Placement> place;
    if (a.origin) {
        Placement p;
        if (const std::string why = parse_origin(*a.origin, p.origin); !why.empty()) {
            err << "nivzone: " << why << "\n";
            return 2;
        }
        // Normalises the bearing to [0, 360), with negative input handled by the added 360: -90
        // gives 270 and 450 gives 90.
        p.wind_from = std::fmod(std::fmod(*a.wind_from, 360.0) + 360.0, 360.0);
        place = p;
    }

    const fs::path kvr = a.dir / (a.name + ".KVR"), rtm = a.dir / (a.name + ".RTM");
    // With "auto", both sources are evaluated when both files exist.
    const bool use_korval = a.source != "rtm" && fs::exists(kvr);
    const bool use_rtm = a.source != "korval" && fs::exists(rtm);
    if (a.source == "korval" && !use_korval) {
        err << "nivzone: " << kvr.string() << " not found: run korval on the analysis first\n";
        return 1;
    }
    if (a.source == "rtm" && !use_rtm) {
        err << "nivzone: " << rtm.string() << " not found\n";
        return 1;
    }
    if (!use_korval && !use_rtm) {
        err << "nivzone: neither " << kvr.string() << " nor " << rtm.string()
            << " is there: run korval (and the advection model) on the analysis first\n";
        return 1;
    }

    // Outputs: refuse before any work when one exists and --force is not given.
    const std::string stem = (a.dir / a.name).string();
    // The order matters: outputs[0] to outputs[3] are indexed as CSV, SVG, GeoJSON and KML when
    // the files are built below.
    std::vector<fs::path> outputs = {stem + ".zones.csv", stem + ".zones.svg"};
    if (place) {
        outputs.push_back(stem + ".zones.geojson");
        outputs.push_back(stem + ".zones.kml");
    }
    // Checked before any reading so that a refusal costs no work; write_file refuses again at
    // write time without --force.
    if (!a.force)
        for (const auto& p : outputs)
            if (fs::exists(p)) {
                err << "nivzone: " << p.string() << " exists already; not overwritten (use --force)\n";
                return 1;
            }

    Ambient amb;
    std::optional<KorvalCloud> cloud;
    std::vector<std::string> notes;
    if (use_korval) {
        std::string text;
        if (!plot::read_text_file(kvr, text)) {
            err << "nivzone: " << kvr.string() << ": cannot be read\n";
            return 1;
        }
        try {
            cloud = read_korval(plot::split_lines(text));
        } catch (const std::exception& e) {
            err << "nivzone: " << kvr.string() << ": " << e.what() << "\n";
            return 1;
        }
        // The report's ambient comes first, then the command-line values override it.
        amb = cloud->ambient;
        if (cloud->uf6) {
            notes.push_back("korval's UF6 rows give mass fractions, not a volume concentration: no zones from them.");
            out << "nivzone: " << kvr.filename().string()
                << " holds UF6 rows (mass fractions): zones are taken from the model-data file only\n";
            // The UF6 rows are dropped, but the ambient read from the report stays in amb.
            cloud.reset();
        }
    }
    if (a.molar_mass) amb.molar_mass = a.molar_mass;
    if (a.air_temp) amb.air_temp_c = a.air_temp;
    std::vector<double> vols;
    for (const Level& l : levels) {
        std::string why;
        // A mass level fails here when the molar mass or the air temperature is still unknown.
        // This is the case for a model-data file alone without --molar-mass.
        const auto v = to_vol_percent(l, amb, why);
        if (!v) {
            err << "nivzone: " << why << "\n";
            return 1;
        }
        vols.push_back(*v);
    }

    std::vector<Result> results;
    std::vector<ViewLayer> views;
    std::vector<MapLayer> maps;
    out << "nivzone: " << a.name << ", levels of concern at ground level";
    if (amb.molar_mass && amb.air_temp_c)
        out << " (mass levels at " << sig(*amb.air_temp_c) << " degC, 1 atm, molar mass " << sig(*amb.molar_mass)
            << " g/mol)";
    out << "\n";
    // A report with no rows is dropped, because front() and back() of the rows are used below.
    if (cloud && cloud->rows.empty()) cloud.reset();
    if (cloud) {
        TrackField field(cloud->rows);
        Result r{"korval", {}};
        for (std::size_t i = 0; i < levels.size(); ++i) r.zones.push_back(compute(field, levels[i], vols[i]));
        const auto& rows = field.rows();
        print_table(out, "korval cloud (" + kvr.filename().string() + ", " + std::to_string(rows.size()) +
                             " rows, " + fixed(rows.front().time, 1) + "-" + fixed(rows.back().time, 1) + " s)",
                    r.zones, amb);
        // 0.005 vol% is half the report's 0.01 vol% step, so such levels are noted as below
        // resolution.
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (vols[i] < 0.005)
                notes.push_back("korval's report gives concentrations to 0.01 vol% (100 ppm): the level " +
                                levels[i].name + " lies below that resolution; take it from a model-data file.");
        ViewLayer v{"korval cloud: " + kvr.filename().string(), r.zones, {}, {}};
        MapLayer m{"korval", r.zones, {}};
        for (const Row& row : rows) {
            v.track.push_back({row.time, row.centre});
            m.track.push_back({row.time, row.centre});
        }
        // The cloud at six times spread over the run.
        for (int k = 0; k <= 5; ++k) {
            // Picks six row indices spread evenly over the rows. With 11 rows they are 0, 2, 4, 6,
            // 8 and 10. With 3 rows, (2k)/5 gives 0, 0, 0, 1, 1 and 2, so discs can repeat.
            const std::size_t i = (rows.size() - 1) * static_cast<std::size_t>(k) / 5;
            // A disc is drawn only for rows with positive height and radius.
            if (rows[i].height > 0 && rows[i].radius > 0) v.discs.push_back({rows[i].centre, rows[i].radius});
        }
        views.push_back(std::move(v));
        maps.push_back(std::move(m));
        results.push_back(std::move(r));
    }
    if (use_rtm) {
        std::string why;
        // A null result carries the reader's messages in why.
        const auto field = ModelField::read(rtm, a.average, why);
        if (!field) {
            err << "nivzone: " << why << "\n";
            return 1;
        }
        Result r{"model-data", {}};
        for (std::size_t i = 0; i < levels.size(); ++i) r.zones.push_back(compute(*field, levels[i], vols[i]));
        const auto& t = field->base_times();
        print_table(out, "model-data file (" + rtm.filename().string() + ", " + std::to_string(t.size()) +
                             " stored times, " + fixed(t.front(), 1) + "-" + fixed(t.back(), 1) + " s" +
                             (a.average > 0 ? ", averaged over " + sig(a.average) + " s" : std::string(", unaveraged")) +
                             ")",
                    r.zones, amb);
        ViewLayer v{"model-data file: " + rtm.filename().string() +
                        (a.average > 0 ? " (averaged over " + sig(a.average) + " s)" : ""),
                    r.zones, {}, {}};
        MapLayer m{"model-data", r.zones, {}};
        // The track takes the field's centre at each stored time.
        for (std::size_t i = 0; i < t.size(); ++i) {
            v.track.push_back({t[i], field->centre(t[i])});
            m.track.push_back({t[i], field->centre(t[i])});
        }
        views.push_back(std::move(v));
        maps.push_back(std::move(m));
        results.push_back(std::move(r));
    }
    // This happens when the korval cloud was dropped (UF6 or no rows) and no model-data file is
    // used.
    if (results.empty()) {
        err << "nivzone: nothing to evaluate (korval's report holds no rows and there is no model-data file)\n";
        return 1;
    }
    // The largest relative change over all zones and sources is printed as a percentage, for
    // example 0.00042 prints as 0.042 %.
    double worst = 0;
    for (const Result& r : results)
        for (const Zone& z : r.zones) {
            if (!z.reached)
                notes.push_back("Level " + z.level.name + " (" + sig(z.level.value) + " " + unit_text(z.level.unit) +
                                ") is not reached by the " + r.source + " source.");
            worst = std::max(worst, z.last_change);
        }
    out << "\nDistances, widths and areas changed by at most " << fixed(100 * worst, 3)
        << " % in the last halving of the time and distance steps.\n";
    // Only the "Level ... not reached" notes go to the terminal; every note goes to the SVG
    // figure.
    for (const auto& n : notes)
        if (n.starts_with("Level ")) out << "nivzone: " << n << "\n";

    // Files.
    std::vector<std::pair<fs::path, std::string>> files;
    files.push_back({outputs[0], csv(results, amb)});
    // Rendering can throw; in that case the program returns before any file is written.
    try {
        files.push_back({outputs[1], plot::render(zone_figure("Hazard zones: " + a.name, views, notes))});
        if (place) {
            files.push_back({outputs[2], geojson(*place, maps, a.name)});
            files.push_back({outputs[3], kml(*place, maps, a.name)});
        }
    } catch (const std::exception& e) {
        err << "nivzone: " << e.what() << "\n";
        return 1;
    }
    int status = 0;
    out << "\n";
    // A file that fails to write does not stop the remaining ones; the status becomes 1.
    for (const auto& [p, text] : files) {
        std::string why;
        if (!write_file(p, text, a.force, why)) {
            err << "nivzone: " << p.string() << ": " << why << "\n";
            status = 1;
            continue;
        }
        out << "  " << p.string() << "  " << text.size() << " bytes\n";
    }
    return status;
}

}  // namespace niv::zones
