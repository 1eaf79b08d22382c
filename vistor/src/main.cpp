// vistor / vistorhf: plume contours of one analysis in the current folder.
#include <cstdio>
#include <exception>

#include "niv/files.hpp"

#include "niv/run.hpp"
#include "niv/vistor/vistor.hpp"

int main() {
    niv::install_run_signals();  // a file-size limit is a failed write; SIGINT/SIGTERM tidy up
    try {
        niv::Run run(niv::vistor::catalogue(), ".");
        return niv::vistor::run_vistor(run);
    } catch (const std::exception& e) {
        std::printf(" ERROR: run terminated: %s\n", e.what());
    } catch (...) {
        std::printf(" ERROR: run terminated by an unexpected failure\n");
    }
    return 1;
}
