// vistor / vistorhf: plume contours of one analysis in the current folder.
#include <cstdio>
#include <exception>
#include <iostream>

#include "niv/cli.hpp"
#include "niv/files.hpp"
#include "niv/run.hpp"
#include "niv/vistor/vistor.hpp"

namespace {
#ifdef VISTORHF
// The VISTORHF build names itself vistorhf and reads .HPR plume results; the macro only fills in
// the help text.
constexpr std::string_view kName = "vistorhf";
#define NIV_PLUME_FILE "NAME.HPR"
#else
constexpr std::string_view kName = "vistor";
#define NIV_PLUME_FILE "NAME.FPR"
#endif
constexpr std::string_view kHelp =
    "Plume contours. Reads the analysis name from NIVART$$.TIT in the current folder (and deletes\n"
    "it), its keyword file NAME.VSU and the plume results " NIV_PLUME_FILE " and NAME.BR1; writes the\n"
    "report NAME.VSR and the contours NAME.VSV (vertical) and NAME.VSH (horizontal), error file\n"
    "NAME.VSE when needed. Exit status 0 after a normal end, 1 after an error.\n"
    "The keywords: docs/vistor-keywords.md; the friendly way to run it: nivartec vistor NAME.\n";
#undef NIV_PLUME_FILE
}  // namespace

int main(int argc, char** argv) {
    // A value back from program_arguments is the exit status, and the run does not start.
    if (const auto done = niv::program_arguments(argc, argv, kName, kHelp, std::cout, std::cerr)) return *done;
    niv::install_run_signals();  // a file-size limit is a failed write; SIGINT/SIGTERM tidy up
    try {
        // The run's files are looked up in the current folder; run_vistor's result is the exit
        // status.
        niv::Run run(niv::vistor::catalogue(), ".");
        return niv::vistor::run_vistor(run);
    } catch (const std::exception& e) {
        // Any exception ends here with a message on standard output, and the program then falls
        // through to exit status 1.
        std::printf(" ERROR: run terminated: %s\n", e.what());
    } catch (...) {
        std::printf(" ERROR: run terminated by an unexpected failure\n");
    }
    return 1;
}
