// The sweep: one analysis run for every combination of the values of some of its keywords (for
// example the two weather cases of a consequence study, PQSTAB D and F with U0 5 and 1.5), each
// scenario in a folder of its own, several at a time, followed by one table of the zone
// distances per scenario and a picture of them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "driver.hpp"
#include "levels.hpp"
#include "niv/files.hpp"
#include "readers.hpp"
#include "svg.hpp"

namespace niv::driver {

namespace {

namespace fs = std::filesystem;

// One parsed --vary option: the key in upper case and its trimmed values in the order given, which
// is also the order the scenarios take them in.
struct Vary {
    std::string key;
    std::vector<std::string> values;
};

// One combination of values. `values` follows the order of the --vary keys. `status` stays -1
// until the child is reaped; a failed fork sets 1, and a signal sets 128 plus its number.
struct Scenario {
    std::string label;   // "PQSTAB=D U0=1.5"
    std::string folder;  // "s0001_PQSTAB-D_U0-1.5"
    std::vector<std::string> values;
    int status = -1;
};

std::string upper(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative
    // values.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Returns an empty string on success, else the message to show. For example, "pqstab= D , F" gives
// key PQSTAB and values D and F. "U0=1,,2" stops at the empty value, and "U0=" gives no value.
std::string parse_vary(const std::string& spec, Vary& v) {
    const auto eq = spec.find('=');
    if (eq == std::string::npos || eq == 0) return "--vary is KEY=V1,V2,... (for example PQSTAB=D,F), not \"" + spec + "\"";
    v.key = upper(spec.substr(0, eq));
    if (v.key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
        return "--vary: \"" + v.key + "\" is not a keyword name";
    std::stringstream ss(spec.substr(eq + 1));
    for (std::string val; std::getline(ss, val, ',');) {
        const auto b = val.find_first_not_of(' '), e = val.find_last_not_of(' ');
        if (b == std::string::npos) return "--vary " + v.key + ": an empty value";
        val = val.substr(b, e - b + 1);
        // A value is written verbatim into keyword lines, where '*' starts the trailing comment,
        // and also into folder names.
        if (val.find_first_of("'\"*\n/\\") != std::string::npos)
            return "--vary " + v.key + ": the value \"" + val + "\" holds a quote, '*', '/' or '\\'";
        v.values.push_back(val);
    }
    if (v.values.empty()) return "--vary " + v.key + ": no value";
    return {};
}

// Sets KEY = value on every keyword line of KEY in a keyword text; returns how many it set.
// A keyword line is the key (after blanks) followed by '='; a comment after the old value goes.
int set_keyword(std::string& text, const std::string& key, const std::string& value) {
    // Matching ignores case only if `key` is already upper case. The rebuilt line keeps the
    // original indentation and spelling of the key. For example, "  u0 = 5.0   * m/s" becomes "
    // u0 = 1.5   * swept".
    std::istringstream in(text);
    std::string out, line;
    int n = 0;
    while (std::getline(in, line)) {
        const auto b = line.find_first_not_of(" \t");
        // This is a prefix test, so "U0X = 1" also passes it. The check for '=' below rejects that
        // line, because 'X' is the first non-blank after the key. Lines starting with '*' never
        // match a keyword name.
        if (b != std::string::npos && upper(line.substr(b, key.size())) == key) {
            const auto eq = line.find_first_not_of(" \t", b + key.size());
            if (eq != std::string::npos && line[eq] == '=') {
                line = line.substr(0, b + key.size()) + " = " + value + "   * swept";
                ++n;
            }
        }
        out += line + "\n";
    }
    // Every line is written back with "\n", so a text without a final newline gains one.
    text = out;
    return n;
}

std::string folder_part(const std::string& s) {
    std::string o;
    // Letters, digits, '.' and '-' are kept and all else becomes '_', so "1.5" stays as it is in
    // the folder name.
    for (char ch : s) o += std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' ? ch : '_';
    return o;
}

std::string fmt(double v, int d) {
    char b[48];
    std::snprintf(b, sizeof b, "%.*f", d, v);
    return b;
}

// The zone rows of one scenario: (source:level) -> (distance text, lower bound).
std::map<std::string, std::pair<std::string, std::string>> zone_rows(const fs::path& csv,
                                                                     std::vector<std::string>& columns) {
    // A missing or unreadable file gives no rows. The header line is skipped. Of the at least 12
    // comma-separated fields, this uses 0 (source), 1 (level), 5 (reached), 6 (distance) and 11
    // (lower bound).
    std::map<std::string, std::pair<std::string, std::string>> rows;
    std::string text;
    if (!plot::read_text_file(csv, text)) return rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string v; std::getline(ss, v, ',');) f.push_back(v);
        if (f.size() < 12) continue;
        const std::string col = f[0] + ":" + f[1];
        // `columns` is shared across all scenarios, so it holds every source:level pair in the
        // order it was first seen.
        if (std::find(columns.begin(), columns.end(), col) == columns.end()) columns.push_back(col);
        // An unreached level keeps an empty distance and "not reached" in place of the lower-bound
        // flag. A repeated source:level pair overwrites the earlier row.
        rows[col] = {f[5] == "yes" ? f[6] : std::string(), f[5] == "yes" ? f[11] : std::string("not reached")};
    }
    return rows;
}

bool levels_given(const Options& o) {
    // Only the literal token "--level" counts; its value is not looked at.
    return std::find(o.zone_args.begin(), o.zone_args.end(), "--level") != o.zone_args.end();
}

// Runs one scenario in its folder (a child process): the chain, then the zones. Everything the
// driver and the programs say goes into the scenario's sweep.log.
int run_scenario(const Options& o, const fs::path& programs, const fs::path& folder) {
    // If the log cannot be opened, the function returns before stdout or stderr is touched. The
    // copies made by dup2 do not carry O_CLOEXEC, so the programs started later still write into
    // the log.
    const int fd = ::open((folder / "sweep.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    // Descriptors 1 and 2 now lead to sweep.log, so both the out and the err streams of the
    // context write there.
    std::ostream& log = std::cout;
    const Context c{programs, log, log};
    Options s = o;
    s.dir = folder;
    // The scenario folder is freshly made and holds only inputs, so nothing needs to be forced.
    s.force = false;
    s.command = "chain";
    int st = run_chain(s, c);
    // The levels of --level when given (as `nivartec zones` takes them), else NAME.zones.txt.
    if (st == 0 && (levels_given(o) || fs::exists(folder / (o.name + ".zones.txt")))) {
        s.command = "zones";
        st = run_zones(s, c);
    }
    log.flush();
    return st;
}

}  // namespace

// The steps run in this order: parse and check the --vary options, check the keyword texts, make
// the sweep folder and one folder per scenario, run the children, then write the CSV table and the
// SVG picture. Nothing is created before all the refusals have been checked.
int run_sweep(const Options& o, const Context& c) {
    if (o.vary.empty()) {
        c.err << "nivartec: sweep needs at least one --vary KEY=V1,V2,...\n";
        return kInputRefused;
    }
    std::vector<Vary> vary;
    std::size_t count = 1;
    for (const auto& spec : o.vary) {
        Vary v;
        if (const std::string why = parse_vary(spec, v); !why.empty()) {
            c.err << "nivartec: " << why << "\n";
            return kInputRefused;
        }
        for (const auto& w : vary)
            if (w.key == v.key) {
                c.err << "nivartec: --vary " << v.key << " is given twice\n";
                return kInputRefused;
            }
        // The product is checked after each multiplication, so it never grows past the 100000
        // limit times one value count. Two keys with two values each give 4 scenarios.
        count *= v.values.size();
        if (count > 100000) {
            c.err << "nivartec: more than 100000 scenarios\n";
            return kInputRefused;
        }
        vary.push_back(std::move(v));
    }
    // The analysis's inputs: keyword texts, levels and the optional korval inputs.
    std::vector<fs::path> inputs;
    std::map<std::string, std::string> texts;  // keyword texts by file name
    // Every file found here is copied into each scenario. Only the ones ending in "u.txt" are read
    // as keyword texts, so only those can receive swept values.
    for (const char* ext : {"kvu.txt", "dru.txt", "lbu.txt", "vsu.txt", "zones.txt", "met", "dep", "cny", "ptl", "frc"}) {
        const fs::path p = o.dir / (o.name + "." + ext);
        if (!fs::exists(p)) continue;
        inputs.push_back(p);
        if (std::string(ext).ends_with("u.txt")) plot::read_text_file(p, texts[p.filename().string()]);
    }
    if (!fs::exists(o.dir / (o.name + ".kvu.txt"))) {
        c.err << "nivartec: the sweep varies the keyword text " << o.name << ".kvu.txt, which is not in "
              << o.dir.string() << "\n";
        return kInputRefused;
    }
    for (const auto& v : vary) {
        int found = 0;
        // `text` is a copy, so this only counts matching lines over all the texts and changes none
        // of them. Each key must appear on a keyword line in at least one text.
        for (auto [name, text] : texts) found += set_keyword(text, v.key, v.values.front());
        if (found == 0) {
            std::string names;
            for (const auto& [name, text] : texts) names += (names.empty() ? "" : ", ") + name;
            c.err << "nivartec: --vary " << v.key << ": no line \"" << v.key << " = ...\" in " << names
                  << "; give it there (with its present value) to sweep it\n";
            return kInputRefused;
        }
    }
    // This is a warning only: the scenarios still run, but they produce no zone distances.
    if (!levels_given(o) && !fs::exists(o.dir / (o.name + ".zones.txt")))
        c.out << "nivartec: no levels of concern (" << o.name << ".zones.txt or --level): the scenarios run, but "
              << o.name << ".sweep.csv holds no zone distances\n";
    const fs::path root = o.dir / (o.name + ".sweep");
    const fs::path csv_path = o.dir / (o.name + ".sweep.csv"), svg_path = o.dir / (o.name + ".sweep.svg");
    // The folder, the table and the picture of an earlier sweep are each refused unless --force is
    // given.
    for (const auto& p : {root, csv_path, svg_path})
        if (fs::exists(p) && !o.force) {
            c.err << "nivartec: " << p.string() << " is there from an earlier sweep; not replaced (use --force)\n";
            return 1;
        }
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    if (ec) {
        c.err << "nivartec: " << root.string() << " cannot be made: " << ec.message() << "\n";
        return 1;
    }

    // The scenarios, the last key varying fastest.
    std::vector<Scenario> scen(count);
    // Index i is read as a mixed-radix number with the last key as the lowest digit. With
    // PQSTAB=D,F and U0=5,1.5, i=1 first gives U0 = values[1%2] = 1.5 with r=0, then PQSTAB = D.
    // Indexes 0 to 3 give D 5, D 1.5, F 5, F 1.5.
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t r = i;
        std::vector<std::string> vals(vary.size());
        for (std::size_t k = vary.size(); k-- > 0;) {
            vals[k] = vary[k].values[r % vary[k].values.size()];
            r /= vary[k].values.size();
        }
        char num[16];
        // Numbers are padded to four digits so folders sort in scenario order up to s9999; past
        // that they grow to five digits.
        std::snprintf(num, sizeof num, "s%04zu", i + 1);
        scen[i].folder = num;
        for (std::size_t k = 0; k < vary.size(); ++k) {
            scen[i].label += (k ? " " : "") + vary[k].key + "=" + vals[k];
            scen[i].folder += "_" + folder_part(vary[k].key) + "-" + folder_part(vals[k]);
        }
        scen[i].values = vals;
        const fs::path f = root / scen[i].folder;
        fs::create_directories(f, ec);
        for (const auto& in : inputs) {
            const std::string fname = in.filename().string();
            if (const auto t = texts.find(fname); t != texts.end()) {
                std::string text = t->second;
                // Each keyword text gets every swept key set to this scenario's value; all other
                // inputs are copied byte for byte.
                for (std::size_t k = 0; k < vary.size(); ++k) set_keyword(text, vary[k].key, vals[k]);
                std::ofstream(f / fname, std::ios::binary) << text;
            } else {
                fs::copy_file(in, f / fname, ec);
            }
        }
    }

    // Several scenarios at a time, each in a child process writing into its own folder.
    const int jobs = o.jobs > 0 ? o.jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    c.out << "nivartec: sweep of " << count << " scenarios in " << root.string() << ", " << jobs << " at a time\n";
    c.out.flush();
    const auto start = std::chrono::steady_clock::now();
    std::map<pid_t, std::size_t> running;
    std::size_t next = 0, done = 0;
    while (done < count) {
        while (next < count && static_cast<int>(running.size()) < jobs) {
            // Both streams are flushed before fork so that buffered text is not written a second
            // time by the child.
            std::cout.flush();
            std::cerr.flush();
            const pid_t pid = ::fork();
            // A failed fork counts the scenario as done with status 1, so the outer loop still
            // ends.
            if (pid < 0) {
                c.err << "nivartec: cannot start scenario " << scen[next].folder << "\n";
                scen[next].status = 1;
                ++next;
                ++done;
                continue;
            }
            // In the child, an exception becomes status 1. `_exit` skips the parent's exit
            // handlers and destructors, and the status is cut to the 8 bits waitpid can report.
            if (pid == 0) {
                int st = 1;
                try {
                    st = run_scenario(o, c.programs, root / scen[next].folder);
                } catch (...) {
                }
                std::cout.flush();
                ::_exit(st & 0xff);
            }
            running[pid] = next++;
        }
        int status = 0;
        // This waits for any child. An error such as "no children left" ends the loop even if
        // `done` is short of `count`.
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) break;
        const auto it = running.find(pid);
        // A pid that is not in `running` is not one of the scenarios and is ignored.
        if (it == running.end()) continue;
        Scenario& s = scen[it->second];
        // A child killed by signal 9 is recorded as 137.
        s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        running.erase(it);
        ++done;
        c.out << "nivartec: " << done << "/" << count << " " << s.label << ": "
              << (s.status == 0 ? "done" : "status " + std::to_string(s.status) + " (see " + s.folder + "/sweep.log)")
              << "\n";
        c.out.flush();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // One row per scenario: the varied values, the status, and per source and level the zone
    // distance (empty when not reached) and whether it is a lower bound.
    std::vector<std::string> columns;
    std::vector<std::map<std::string, std::pair<std::string, std::string>>> rows;
    // One map per scenario, in scenario order. A scenario that wrote no zones.csv gives an empty
    // map.
    for (const auto& s : scen) rows.push_back(zone_rows(root / s.folder / (o.name + ".zones.csv"), columns));
    std::string csv = "scenario";
    for (const auto& v : vary) csv += "," + v.key;
    csv += ",status";
    // Each source:level pair gives two columns, for example "model-data:HIGH distance_m" and
    // "model-data:HIGH lower_bound".
    for (const auto& col : columns) csv += "," + col + " distance_m," + col + " lower_bound";
    csv += "\n";
    for (std::size_t i = 0; i < count; ++i) {
        csv += scen[i].folder;
        for (const auto& v : scen[i].values) csv += "," + v;
        csv += "," + std::to_string(scen[i].status);
        for (const auto& col : columns) {
            const auto it = rows[i].find(col);
            // A pair missing from this scenario leaves both of its fields empty.
            csv += it == rows[i].end() ? ",," : "," + it->second.first + "," + it->second.second;
        }
        csv += "\n";
    }
    // replace_file reports failure as a nonzero errno value, which strerror turns into text.
    if (const int e = niv::replace_file(csv_path, csv); e != 0) {
        c.err << "nivartec: " << csv_path.string() << " cannot be written: " << std::strerror(e) << "\n";
        return 1;
    }

    // The picture: per source, the distance of each level against the scenario.
    plot::Figure f;
    f.title = "Sweep of " + o.name + ": zone distances per scenario";
    // Only the first 16 labels are listed under the title; past that, a single line points to the
    // CSV table.
    for (std::size_t i = 0; i < count && i < 16; ++i) f.subtitles.push_back(std::to_string(i + 1) + ": " + scen[i].label);
    if (count > 16) f.subtitles.push_back("... " + std::to_string(count) + " scenarios in all (" + csv_path.filename().string() + ")");
    std::vector<std::string> sources;
    for (const auto& col : columns) {
        const std::string src = col.substr(0, col.find(':'));
        if (std::find(sources.begin(), sources.end(), src) == sources.end()) sources.push_back(src);
    }
    for (const auto& src : sources) {
        plot::Panel p;
        // The source named "korval" is titled as the korval cloud; any other source is taken as
        // the model-data file.
        p.title = src == "korval" ? "korval cloud" : "model-data file";
        p.x.label = "scenario";
        p.y.label = "distance downwind (m)";
        p.height = 260;
        std::size_t k = 0;
        // lo and hi span every plotted distance of all levels in this panel, for the axis choice
        // below.
        double lo = INFINITY, hi = 0;
        for (const auto& col : columns) {
            if (col.substr(0, col.find(':')) != src) continue;
            plot::Series s;
            s.name = col.substr(col.find(':') + 1);
            s.stroke = plot::series_colour(k++);
            plot::Series bound = s;
            bound.name = s.name + " (at least)";
            bound.style = plot::Style::Markers;
            bound.marker_radius = 4;
            bound.in_legend = false;
            for (std::size_t i = 0; i < count; ++i) {
                const auto it = rows[i].find(col);
                // Unreached levels leave a gap at that scenario instead of a zero.
                if (it == rows[i].end() || it->second.first.empty()) continue;
                const double d = std::strtod(it->second.first.c_str(), nullptr);
                s.points.push_back({static_cast<double>(i + 1), d});
                // A lower-bound point gets an extra larger marker. The bound series enters the
                // legend only once it holds a point.
                if (it->second.second == "yes") bound.points.push_back({static_cast<double>(i + 1), d}), bound.in_legend = true;
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
            if (s.points.empty()) continue;
            s.style = plot::Style::Line;
            s.width = 1.8;
            plot::Series marks = s;
            marks.style = plot::Style::Markers;
            marks.in_legend = false;
            marks.marker_radius = 3;
            p.series.push_back(std::move(s));
            p.series.push_back(std::move(marks));
            if (!bound.points.empty()) p.series.push_back(std::move(bound));
        }
        if (p.series.empty()) continue;
        // A log axis is used only for a positive range wider than a factor of 20. For example, lo
        // 50 and hi 2000 give a ratio of 40, so the axis is logarithmic.
        p.y.log = lo > 0 && hi / lo > 20;
        p.x.lo = 0;  // whole-numbered ticks for the scenario numbers
        // The margin of one on each side keeps scenarios 1 and `count` off the edges.
        p.x.hi = static_cast<double>(count) + 1;
        f.panels.push_back(std::move(p));
    }
    // With no distance anywhere, the picture shows the exit status of each scenario, so that an
    // SVG is still written.
    if (f.panels.empty()) {
        plot::Panel p;
        p.title = "no zone distances (no scenario gave NAME.zones.csv: levels in " + o.name + ".zones.txt?)";
        p.x.label = "scenario";
        p.y.label = "status";
        plot::Series s;
        s.name = "exit status";
        s.style = plot::Style::Markers;
        for (std::size_t i = 0; i < count; ++i) s.points.push_back({static_cast<double>(i + 1), static_cast<double>(scen[i].status)});
        p.series.push_back(std::move(s));
        f.panels.push_back(std::move(p));
    }
    f.notes.push_back("Larger markers: the level is still reached at the last time of the source (a lower bound).");
    if (const int e = niv::replace_file(svg_path, plot::render(f)); e != 0) {
        c.err << "nivartec: " << svg_path.string() << " cannot be written: " << std::strerror(e) << "\n";
        return 1;
    }

    int failed = 0;
    // Any status other than zero counts, including -1 for a scenario that was never reaped; one
    // failure makes the sweep return 1.
    for (const auto& s : scen) failed += s.status != 0;
    c.out << "nivartec: " << count << " scenarios in " << fmt(seconds, 2) << " s (" << fmt(count / seconds, 2)
          << " scenarios per second, " << jobs << " at a time)" << (failed ? ", " + std::to_string(failed) + " failed" : "")
          << "\n";
    c.out << "  " << csv_path.string() << "\n  " << svg_path.string() << "\n";
    return failed ? 1 : 0;
}

}  // namespace niv::driver
