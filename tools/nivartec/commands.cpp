// The driver's tables: the programs it runs and its subcommands.
//
// To add a program: one line in kPrograms (its keyword-file extension and its outputs) and a
// command that runs it (`run_<name>` below, one line in kCommands). To add a sequence or a
// subcommand of its own: a function `int f(const Options&, const Context&)` and a line in
// kCommands; --help lists it.
#include <array>

#include "driver.hpp"
#include "niv/files.hpp"

namespace niv::driver {

namespace {

namespace fs = std::filesystem;

// The "lnk" state file is written through a temporary and renamed, and the "mmo" file is opened
// with status UNKNOWN: korval replaces both, they never stop a run.
const std::array<Program, 5> kPrograms = {{
    {"korval", "KVU", {"KVR", "KVE", "KVO", "RTL", "lnk", "mmo"}, {"lnk", "mmo"}},
    {"lobard", "LBU", {"LBR", "LBE"}, {}},  // plus the product files named by its OUT... keywords
    {"vistor", "VSU", {"VSR", "VSE", "VSH", "VSV"}, {}},
    {"vistorhf", "VSU", {"VSR", "VSE", "VSH", "VSV"}, {}},
    {"dicmak", "", {}, {}},  // message file and compiled dictionary from --ext / --out
}};

int run_korval(const Options& o, const Context& c) { return run_program(o, c, "korval"); }
int run_lobard(const Options& o, const Context& c) { return run_program(o, c, "lobard"); }
int run_vistor(const Options& o, const Context& c) { return run_program(o, c, "vistor"); }
int run_vistorhf(const Options& o, const Context& c) { return run_program(o, c, "vistorhf"); }
int run_dicmak(const Options& o, const Context& c) { return run_program(o, c, "dicmak"); }

// korval, then lobard on the model-data file that the advection model wrote from korval's link
// file (when it is there).
int run_chain(const Options& o, const Context& c) {
    const int status = run_program(o, c, "korval");
    if (status != 0) return status;
    const std::string rtm = *file_name(o.name, "RTM");
    if (!fs::exists(o.dir / rtm)) {
        c.out << "nivartec: no model-data file " << rtm << ": lobard is not run\n";
        return 0;
    }
    return run_program(o, c, "lobard");
}

const std::array<Command, 6> kCommands = {{
    {"korval", "dense-cloud box model: NAME.kvu.txt (or NAME.KVU) to report, footprint, link file", run_korval},
    {"lobard", "post-processor of the model-data file NAME.RTM: NAME.lbu.txt (or NAME.LBU)", run_lobard},
    {"vistor", "plume contours from NAME.FPR and NAME.BR1: NAME.vsu.txt (or NAME.VSU)", run_vistor},
    {"vistorhf", "plume contours from NAME.HPR and NAME.BR1: NAME.vsu.txt (or NAME.VSU)", run_vistorhf},
    {"dicmak", "data-dictionary compiler: NAME.<--ext> to <--out> (default NAME.DIC)", run_dicmak},
    {"chain", "korval, then lobard when NAME.RTM is there", run_chain},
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
