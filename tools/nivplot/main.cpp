// nivplot: SVG pictures of the result files of korval, lobard and vistor (see nivplot.hpp).
#include <iostream>
#include <string>
#include <vector>

#include "niv/cli.hpp"
#include "niv/files.hpp"
#include "nivplot.hpp"

int main(int argc, char** argv) {
    niv::install_run_signals();  // a file-size limit is a failed write
    try {
        if (argc == 2 && std::string(argv[1]) == "--version") {
            niv::print_version(std::cout, "nivplot");
            return 0;
        }
        return niv::plot::run_nivplot(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "nivplot: " << e.what() << "\n";
        return 1;
    }
}
