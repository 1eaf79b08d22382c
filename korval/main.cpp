// korval: the dense-cloud box model.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "niv/cli.hpp"
#include "niv/files.hpp"
#include "niv/korval/catalogue.hpp"
#include "niv/korval/input.hpp"

namespace {
constexpr std::string_view kHelp =
    "Dense-cloud box model. Reads the analysis name from NIVART$$.TIT in the current folder and\n"
    "its keyword file NAME.KVU; writes the report NAME.KVR, the footprint NAME.KVO, the link file\n"
    "NAME.RTL (and NAME.lnk, NAME.mmo, the error file NAME.KVE when asked for or needed).\n"
    "A UF6 release (THERMOD = 3) asks for its case on standard input.\n"
    "Exit status 0 after a normal end, 1 after an error. The keywords: docs/korval-keywords.md;\n"
    "the friendly way to run it: nivartec korval NAME.\n";
}  // namespace

int main(int argc, char** argv) {
    if (const auto done = niv::program_arguments(argc, argv, "korval", kHelp, std::cout, std::cerr)) return *done;
    niv::install_run_signals();  // a file-size limit is a failed write; SIGINT/SIGTERM tidy up
    try {
        int status = 0;
        {
            niv::Run run(niv::korval::catalogue(), ".");
            status = niv::korval::run_korval(run, std::cin);
        }  // the run's files are closed here
        // The run is over and its files are closed: the process ends without taking apart what
        // it kept for the run (the parsed layouts of every line it wrote, the locale), which
        // the system frees at once.
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    } catch (const std::exception& e) {
        std::cout << " KORVAL: internal error: " << e.what() << '\n';
    } catch (...) {
        std::cout << " KORVAL: internal error\n";
    }
    return 1;
}
