// plumegen DESCRIPTION [FOLDER]: plume results files from a described plume.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "niv/cli.hpp"
#include "niv/files.hpp"
#include "plumegen.hpp"

// Entry point of plumegen: a lone --help or --version argument prints the syntax or the version,
// and any other arguments go to run_plumegen, whose collected messages go to stdout on success and
// to stderr otherwise. An exception that escapes is reported on stderr and gives exit status 1.
int main(int argc, char** argv) {
    niv::install_run_signals();  // a file-size limit is a failed write
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 1 && args[0] == "--help") {
            std::fputs(std::string(niv::plumegen::kSyntax).c_str(), stdout);
            return 0;
        }
        if (args.size() == 1 && args[0] == "--version") {
            niv::print_version(std::cout, "plumegen");
            return 0;
        }
        std::string console;
        const int status = niv::plumegen::run_plumegen(args, console);
        std::fputs(console.c_str(), status == 0 ? stdout : stderr);
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plumegen: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "plumegen: unexpected failure\n");
    }
    return 1;
}
