// The driver's tables: the programs it runs and its subcommands.
//
// To add a program: one line in kPrograms (its keyword-file extension and its outputs) and a
// command that runs it (`run_<name>` below, one line in kCommands). To add a sequence or a
// subcommand of its own: a function `int f(const Options&, const Context&)` and a line in
// kCommands; --help lists it.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "driver.hpp"
#include "niv/files.hpp"
#include "nivzone.hpp"
#include "report.hpp"

namespace niv::driver {

namespace {

namespace fs = std::filesystem;

// The "lnk" state file is written through a temporary and renamed, and the "mmo" file is opened
// with status UNKNOWN: korval replaces both, they never stop a run.
const std::array<Program, 6> kPrograms = {{
    {"korval", "KVU", {"KVR", "KVE", "KVO", "RTL", "lnk", "mmo"}, {"lnk", "mmo"}},
    {"lobard", "LBU", {"LBR", "LBE"}, {}},  // plus the product files named by its OUT... keywords
    {"vistor", "VSU", {"VSR", "VSE", "VSH", "VSV"}, {}},
    {"vistorhf", "VSU", {"VSR", "VSE", "VSH", "VSV"}, {}},
    {"dicmak", "", {}, {}},  // message file and compiled dictionary from --ext / --out
    {"drift", "DRU", {"DRR", "DRE", "RTM"}, {}, true},  // NAME.DRU is optional keyword text
}};

int run_korval(const Options& o, const Context& c) { return run_program(o, c, "korval"); }
int run_lobard(const Options& o, const Context& c) { return run_program(o, c, "lobard"); }
int run_vistor(const Options& o, const Context& c) { return run_program(o, c, "vistor"); }
int run_vistorhf(const Options& o, const Context& c) { return run_program(o, c, "vistorhf"); }
int run_dicmak(const Options& o, const Context& c) { return run_program(o, c, "dicmak"); }
int run_drift(const Options& o, const Context& c) { return run_program(o, c, "drift"); }

// True when the analysis has a lobard option file (its text or the parsed file).
bool has_lobard_options(const Options& o) {
    const std::string lbu = *file_name(o.name, "LBU");
    return fs::exists(o.dir / lbu) || fs::exists(o.dir / (lbu + ".txt")) ||
           fs::exists(o.dir / (fs::path(lbu).stem().string() + ".lbu.txt"));
}

}  // namespace

// From a release to concentrations: korval, then drift on korval's link file and footprint
// (the model-data file), then lobard when the analysis has a lobard option file.
int run_chain(const Options& o, const Context& c) {
    int status = run_program(o, c, "korval");
    if (status != 0) return status;
    status = run_program(o, c, "drift");
    if (status != 0) return status;
    if (!has_lobard_options(o)) {
        c.out << "nivartec: no lobard option file (" << *file_name(o.name, "LBU") << " or its text): lobard is not run\n";
        return 0;
    }
    return run_program(o, c, "lobard");
}

// Hazard zones of the analysis from korval's report and the model-data file: the levels of
// --level, else those of NAME.zones.txt (one NAME=VALUE UNIT a line).
int run_zones(const Options& o, const Context& c) {
    std::vector<std::string> args{o.name};
    args.insert(args.end(), o.zone_args.begin(), o.zone_args.end());
    const bool levels_given = std::find(o.zone_args.begin(), o.zone_args.end(), "--level") != o.zone_args.end();
    const fs::path levels = o.dir / (o.name + ".zones.txt");
    if (!levels_given) {
        if (!fs::exists(levels)) {
            c.err << "nivartec: give the levels of concern with --level NAME=VALUE UNIT or in " << levels.filename().string()
                  << "\n";
            return kInputRefused;
        }
        args.insert(args.end(), {"--levels", levels.string()});
    }
    args.insert(args.end(), {"--dir", o.dir.string()});
    if (o.force) args.push_back("--force");
    const int status = zones::run_nivzone(args, c.out, c.err);
    if (status != 0) return status;
    // Levels that no source reaches, said once more at the end.
    std::ifstream csv(o.dir / (o.name + ".zones.csv"));
    std::string line, missing;
    std::getline(csv, line);
    while (std::getline(csv, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string v; std::getline(ss, v, ',');) f.push_back(v);
        if (f.size() > 5 && f[5] == "no") missing += "  " + f[1] + " (" + f[2] + " " + f[3] + ") from " + f[0] + "\n";
    }
    if (!missing.empty()) c.out << "nivartec: levels of concern not reached:\n" << missing;
    return 0;
}

// The report page NAME.html of the analysis (zones first when NAME.zones.txt gives levels and
// they have not been computed yet). An existing page is replaced only with --force.
int run_report(const Options& o, const Context& c) {
    if (fs::exists(o.dir / (o.name + ".zones.txt")) && !fs::exists(o.dir / (o.name + ".zones.csv"))) {
        Options z = o;
        z.force = false;
        if (const int st = run_zones(z, c); st != 0) return st;
    }
    std::string generated;
    char when[32];
    std::time_t now = std::time(nullptr);
    if (const char* e = std::getenv("SOURCE_DATE_EPOCH")) now = static_cast<std::time_t>(std::strtoll(e, nullptr, 10));
    std::tm tm{};
    if (::gmtime_r(&now, &tm) && std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &tm)) generated = when;
    const std::string page = report_page(o.dir, o.name, generated);
    const fs::path to = o.dir / (o.name + ".html");
    if (fs::exists(to) && !o.force) {
        c.err << "nivartec: " << to.filename().string() << " exists already; not overwritten (use --force)\n";
        return 1;
    }
    if (const int e = niv::replace_file(to, page); e != 0) {
        c.err << "nivartec: " << to.string() << " cannot be written: " << std::strerror(e) << "\n";
        return 1;
    }
    c.out << "nivartec: report page " << to.string() << "  " << page.size() << " bytes\n";
    return 0;
}

namespace {

const std::array<Command, 10> kCommands = {{
    {"korval", "dense-cloud box model: NAME.kvu.txt (or NAME.KVU) to report, footprint, link file", run_korval},
    {"lobard", "post-processor of the model-data file NAME.RTM: NAME.lbu.txt (or NAME.LBU)", run_lobard},
    {"vistor", "plume contours from NAME.FPR and NAME.BR1: NAME.vsu.txt (or NAME.VSU)", run_vistor},
    {"vistorhf", "plume contours from NAME.HPR and NAME.BR1: NAME.vsu.txt (or NAME.VSU)", run_vistorhf},
    {"dicmak", "data-dictionary compiler: NAME.<--ext> to <--out> (default NAME.DIC)", run_dicmak},
    {"drift", "passive far-field puff from NAME.RTL and NAME.KVO to NAME.RTM; NAME.dru.txt (or NAME.DRU) optional", run_drift},
    {"chain", "korval, then drift, then lobard when the analysis has a lobard option file", run_chain},
    {"zones", "hazard zones of the levels of concern: table, NAME.zones.csv, .svg (and maps)", run_zones},
    {"report", "one self-contained page NAME.html: inputs, key results, zones, every plot, files", run_report},
    {"sweep", "the chain and zones for every combination of --vary KEY=V1,V2 values: NAME.sweep.csv, .svg", run_sweep},
}};

}  // namespace

std::span<const Program> programs() { return kPrograms; }
std::span<const Command> commands() { return kCommands; }

const Program* find_program(std::string_view name) {
    for (const auto& p : kPrograms)
        if (p.name == name) return &p;
    return nullptr;
}

const Command* find_command(std::string_view name) {
    for (const auto& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace niv::driver
