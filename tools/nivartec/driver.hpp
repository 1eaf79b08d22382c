// The analysis driver: writes the title file, translates readable keyword text, runs a program
// of the package in the analysis folder and reports what it produced.
//
// The driver is two tables (commands.cpp):
//   - kPrograms: every program it can run, with the extension of its keyword file and of the
//     files a run writes;
//   - kCommands: every subcommand (`nivartec COMMAND NAME [options]`), each a name, a one-line
//     summary and a function. A subcommand that runs one program is `run_program` with the
//     program's name; a sequence of programs is a function that calls `run_program` in turn.
// The options are a third table (kOptionTable in driver.cpp); --help lists all three.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace niv::driver {

struct Options {
    std::string command;  // a subcommand of kCommands
    std::string name;     // analysis name (at most 8 characters)
    std::filesystem::path dir = ".";
    bool force = false;              // remove outputs of an earlier run first
    bool check = true;               // check the keyword text against the keyword schema first
    std::optional<int> uf6_case;     // korval: the answer to the UF6 case question (0 or 1)
    std::string dict_ext = "DCT";    // dicmak: title record 2 (message file DICT.xyE)
    std::string dict_out;            // dicmak: title record 3 (default NAME.DIC)
    std::vector<std::string> zone_args;  // zones: --level, --origin, --wind-from, --average as given
    std::vector<std::string> vary;       // sweep: KEY=v1,v2,... as given
    int jobs = 0;                        // sweep: runs at a time (0: one per processor)
    bool help = false;               // --help: usage and the command list, nothing run
    bool version = false;            // --version
};

// Where the programs are and where the driver talks to.
struct Context {
    std::filesystem::path programs;  // folder of the package's programs (else found on PATH)
    std::ostream& out;
    std::ostream& err;
};

// A program the driver can run.
struct Program {
    std::string_view name;
    std::string_view input_ext;                 // keyword file (text NAME.<ext lower>.txt); "" = none
    std::vector<std::string_view> output_exts;  // files NAME.<ext> a run may write
    std::vector<std::string_view> replaced_exts;  // of these, the ones the program replaces itself
    bool text_input = false;  // the keyword file is keyword text itself: NAME.<ext lower>.txt is
                              // checked and copied, not translated into records
};

// A subcommand: `nivartec NAME ANALYSIS [options]`.
struct Command {
    std::string_view name;
    std::string_view summary;
    int (*run)(const Options&, const Context&);
};

std::span<const Program> programs();
std::span<const Command> commands();
const Program* find_program(std::string_view name);
const Command* find_command(std::string_view name);

// Parses the command line; returns an empty string or a usage problem.
std::string parse(int argc, char** argv, Options& o);

// The usage text with the commands and options.
std::string help_text();

// The chain (korval, drift, lobard when it has options) on the analysis (commands.cpp).
int run_chain(const Options& o, const Context& c);
// Hazard zones of the analysis (commands.cpp).
int run_zones(const Options& o, const Context& c);
// The sweep: the chain and the zones of every combination of the varied keyword values, in
// parallel folders, with one CSV of the zone distances per scenario and a summary plot (sweep.cpp).
int run_sweep(const Options& o, const Context& c);

// Runs one program of kPrograms on the analysis: translates (and checks) its keyword text,
// refuses to run over outputs of an earlier run unless --force, runs it and reports. Returns the
// exit status of the command.
int run_program(const Options& o, const Context& c, std::string_view program);

// The files a run of the program on the analysis may write (those that exist are outputs of
// an earlier run).
std::vector<std::string> outputs(const Options& o, std::string_view program);

// Files of the folder with their sizes and modification times.
using Listing = std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>;
Listing list_folder(const std::filesystem::path& dir);

// Runs the command (driver mode) and returns the exit status.
int run(const Options& o, const std::filesystem::path& programs, std::ostream& out, std::ostream& err);

// Exit status of the driver when it stops before running a program because the keyword text
// holds errors (the programs themselves end with 0 or 1).
inline constexpr int kInputRefused = 2;

}  // namespace niv::driver
