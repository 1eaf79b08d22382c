// lobard: post-processor of the advection model's model-data file for the analysis named in
// NIVART$$.TIT in the current folder.
#include <cstdio>
#include <exception>
#include <iostream>

#include "niv/cli.hpp"
#include "niv/files.hpp"
#include "niv/lobard/lobard.hpp"

namespace {
constexpr std::string_view kHelp =
    "Post-processor of the model-data file NAME.RTM. Reads the analysis name from NIVART$$.TIT in\n"
    "the current folder (and deletes it) and its keyword file NAME.LBU; writes the report\n"
    "NAME.LBR and one file per requested product (error file NAME.LBE when needed).\n"
    "Exit status 0 after a normal end, 1 after an error. The keywords: docs/lobard-keywords.md;\n"
    "the friendly way to run it: nivartec lobard NAME.\n";
}  // namespace

int main(int argc, char** argv) {
    if (const auto done = niv::program_arguments(argc, argv, "lobard", kHelp, std::cout, std::cerr)) return *done;
    niv::install_run_signals();  // a file-size limit is a failed write; SIGINT/SIGTERM tidy up
    try {
        niv::Run run(niv::lobard::catalogue(), ".");
        return niv::lobard::run_lobard(run);
    } catch (const std::exception& e) {
        std::printf(" ERROR: lobard stopped by an unexpected failure: %s\n", e.what());
    } catch (...) {
        std::printf(" ERROR: lobard stopped by an unexpected failure\n");
    }
    return 1;
}
