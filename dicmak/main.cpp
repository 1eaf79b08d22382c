// dicmak: compiles the data dictionary named through the title file in the current folder.
#include <cstdio>
#include <exception>

#include "niv/files.hpp"

#include "dicmak.hpp"

int main() {
    niv::install_run_signals();  // a file-size limit is a failed write; SIGINT/SIGTERM tidy up
    try {
        niv::Console console;
        return niv::dicmak::run_dicmak(".", console);
    } catch (const std::exception& e) {
        std::printf(" DICMAK: run stopped by an internal failure: %s\n", e.what());
    } catch (...) {
        std::printf(" DICMAK: run stopped by an internal failure\n");
    }
    return 1;
}
