// lobard: post-processor of the advection model's model-data file for the analysis named in
// NIVART$$.TIT in the current folder.
#include <cstdio>
#include <exception>

#include "niv/files.hpp"

#include "niv/lobard/lobard.hpp"

int main() {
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
