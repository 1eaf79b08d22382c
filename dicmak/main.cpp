// dicmak: compiles the data dictionary named through the title file in the current folder.
#include <cstdio>
#include <exception>

#include "dicmak.hpp"

int main() {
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
