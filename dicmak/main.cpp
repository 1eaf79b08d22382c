// dicmak: compiles the data dictionary named through the title file in the current folder.
#include <cstdio>
#include <exception>
#include <iostream>

#include "niv/cli.hpp"
#include "niv/files.hpp"
#include "dicmak.hpp"

namespace {
constexpr std::string_view kHelp =
    "Data-dictionary compiler. Reads three records from NIVART$$.TIT in the current folder: the\n"
    "source name, the source extension (message file DICT.xyE) and the name of the compiled\n"
    "dictionary; writes the dictionary, or the errors with statistics into the message file.\n"
    "Exit status 0 after a normal end, 1 after an error. The friendly way to run it:\n"
    "nivartec dicmak NAME --ext DCT --out NAME.DIC.\n";
}  // namespace

int main(int argc, char** argv) {
    if (const auto done = niv::program_arguments(argc, argv, "dicmak", kHelp, std::cout, std::cerr)) return *done;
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
