/*
 * Answers --help and --version on the command line, writing usage or version text to out, and
 * rejects any other arguments with a message and usage line on err.
 */
#include "niv/cli.hpp"

#include <string>

namespace niv {

void print_version(std::ostream& out, std::string_view name) {
    out << name << " (NIVARTEC) " << kPackageVersion << "\n";
}

std::optional<int> program_arguments(int argc, const char* const* argv, std::string_view name,
                                     std::string_view help, std::ostream& out, std::ostream& err) {
    // Without arguments the result is nullopt; otherwise it is 0 after help or version, and 1 for
    // anything else, including a flag followed by more arguments.
    if (argc <= 1) return std::nullopt;
    const std::string a = argv[1];
    if (argc == 2 && a == "--help") {
        out << "usage: " << name << "\n" << help;
        return 0;
    }
    if (argc == 2 && a == "--version") {
        print_version(out, name);
        return 0;
    }
    err << name << ": takes no arguments (it reads the analysis name from NIVART$$.TIT in the current folder)\n"
        << "usage: " << name << " [--help | --version]\n";
    return 1;
}

}  // namespace niv
