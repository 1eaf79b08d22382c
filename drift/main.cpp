// drift: carries the final cloud of the dense-cloud model downwind as a passive puff and writes
// the model-data file for the analysis named in NIVART$$.TIT in the current folder.
#include <cstdio>
#include <cstring>
#include <exception>

#include "niv/drift/drift.hpp"
#include "niv/files.hpp"

namespace {

constexpr const char* kUsage =
    "usage: drift            (no arguments; run in the analysis folder)\n"
    "Reads the analysis name from NIVART$$.TIT, the link file NAME.RTL, the footprint NAME.KVO\n"
    "and, when present, NAME.DRU (keyword text whose keywords replace or add to the link\n"
    "file's); writes the model-data file NAME.RTM, the report NAME.DRR and, only when something\n"
    "went wrong, NAME.DRE. Exit status 0 after a normal end, 1 after an error.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::printf("drift %.*s\n", static_cast<int>(niv::drift::kVersion.size()),
                        niv::drift::kVersion.data());
            return 0;
        }
        std::fputs(kUsage, stderr);
        return 1;
    }
    niv::install_run_signals();  // a file-size limit is a failed write; SIGINT/SIGTERM tidy up
    try {
        niv::Run run(niv::drift::catalogue(), ".");
        return niv::drift::run_drift(run);
    } catch (const std::exception& e) {
        std::printf(" ERROR: drift stopped by an unexpected failure: %s\n", e.what());
    } catch (...) {
        std::printf(" ERROR: drift stopped by an unexpected failure\n");
    }
    return 1;
}
