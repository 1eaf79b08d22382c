// korval: the dense-cloud box model.
#include <ext/stdio_sync_filebuf.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <string>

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

// The standard output and error as C++ streams writing straight through the C ones (as the
// standard std::cout and std::cerr do), each made when first used: only the arguments and an
// internal failure need one. The program writes its files and console through the C streams
// and reads the UF6 answer from the C standard input; setting up the eight standard C++ streams
// and their locale at every start (about 80 000 instructions, with the page faults of that code)
// is left out.
std::ostream& standard_output() {
    static __gnu_cxx::stdio_sync_filebuf<char> buf(stdout);
    static std::ostream out(&buf);
    return out;
}
std::ostream& standard_error() {
    static __gnu_cxx::stdio_sync_filebuf<char> buf(stderr);
    static std::ostream err(&buf);
    return err;
}

// The next line of standard input without its line end (what std::getline on std::cin gives).
bool standard_input_line(std::string& line) {
    char* text = nullptr;
    std::size_t room = 0;
    const ssize_t n = ::getline(&text, &room, stdin);
    if (n < 0) {
        std::free(text);
        return false;
    }
    std::size_t len = static_cast<std::size_t>(n);
    if (len > 0 && text[len - 1] == '\n') --len;
    line.assign(text, len);
    std::free(text);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (const auto done = niv::program_arguments(argc, argv, "korval", kHelp, standard_output(),
                                                     standard_error()))
            return *done;
    }
    niv::install_run_signals();  // a file-size limit is a failed write; SIGINT/SIGTERM tidy up
    try {
        int status = 0;
        {
            niv::Run run(niv::korval::catalogue(), ".");
            status = niv::korval::run_korval(run, niv::korval::Answers(standard_input_line));
        }  // the run's files are closed here
#if defined(__SANITIZE_ADDRESS__)
        return status;  // the sanitizer's leak check runs at the normal end of the process
#else
        // The run is over and its files are closed: the process ends without taking apart what
        // it kept for the run (the parsed layouts of every line it wrote), which the system
        // frees at once.
        std::fflush(nullptr);
        std::_Exit(status);
#endif
    } catch (const std::exception& e) {
        standard_output() << " KORVAL: internal error: " << e.what() << '\n';
    } catch (...) {
        standard_output() << " KORVAL: internal error\n";
    }
    return 1;
}
