// rtmgen DESCRIPTION OUTPUT: writes the model-data file of the cloud described in DESCRIPTION.
// The output file must not exist yet.
//
// The description syntax: niv::rtmgen::kSyntax (rtmgen --help).
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "niv/cli.hpp"
#include "niv/files.hpp"
#include "niv/rtmgen.hpp"

int main(int argc, char** argv) {
    niv::install_run_signals();  // a file-size limit is a failed write
    try {
        if (argc == 2 && std::string_view(argv[1]) == "--help") {
            std::cout << niv::rtmgen::kSyntax;
            return 0;
        }
        if (argc == 2 && std::string_view(argv[1]) == "--version") {
            niv::print_version(std::cout, "rtmgen");
            return 0;
        }
        if (argc != 3) {
            std::cerr << "usage: rtmgen DESCRIPTION OUTPUT.RTM\n";
            return 2;
        }
        std::ifstream in(argv[1]);
        if (!in) {
            std::cerr << "rtmgen: cannot open " << argv[1] << "\n";
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        niv::rtmgen::Cloud cloud;
        if (const std::string err = niv::rtmgen::parse_description(text.str(), cloud); !err.empty()) {
            std::cerr << "rtmgen: " << argv[1] << ": " << err << "\n";
            return 1;
        }
        const auto data = niv::rtmgen::build(cloud);
        if (const int e = niv::rtmgen::write_rtm(argv[2], data.records); e != 0) {
            std::cerr << "rtmgen: cannot write " << argv[2] << ": " << std::strerror(e) << "\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "rtmgen: " << e.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "rtmgen: unexpected failure\n";
        return 1;
    }
}
