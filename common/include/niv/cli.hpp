// The command line of the package's programs and tools: every one answers --help and --version
// (exit status 0, nothing read or written). The programs work in the current folder and take
// no other argument.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace niv {

inline constexpr std::string_view kPackageVersion = "1.0";

// The version line of a program or tool: "NAME (NIVARTEC) 1.0".
void print_version(std::ostream& out, std::string_view name);

// For a program that takes no arguments: nullopt when there are none (run); 0 after --help or
// --version (written to out); 1 after any other argument (the programs end with 0 or 1 only),
// with a usage line on err.
std::optional<int> program_arguments(int argc, const char* const* argv, std::string_view name,
                                     std::string_view help, std::ostream& out, std::ostream& err);

}  // namespace niv
