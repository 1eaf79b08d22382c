// The analysis driver: writes the title file, translates readable keyword text, runs a program
// of the package in the analysis folder and reports what it produced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace niv::driver {

struct Options {
    std::string program;  // korval, lobard, vistor, vistorhf, dicmak, or "chain"
    std::string name;     // analysis name (at most 8 characters)
    std::filesystem::path dir = ".";
    bool force = false;
    std::string dict_ext = "DCT";  // dicmak: title record 2 (message file DICT.xyE)
    std::string dict_out;          // dicmak: title record 3 (default NAME.DIC)
};

// Parses the command line; returns an empty string or a usage problem.
std::string parse(int argc, char** argv, Options& o);

// The files a run of the program on the analysis may write (those that exist are outputs of
// an earlier run).
std::vector<std::string> outputs(const Options& o, const std::string& program);

// Files of the folder with their sizes and modification times.
using Listing = std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>;
Listing list_folder(const std::filesystem::path& dir);

// Runs the command (driver mode) and returns the exit status.
int run(const Options& o, const std::filesystem::path& programs, std::ostream& out, std::ostream& err);

}  // namespace niv::driver
