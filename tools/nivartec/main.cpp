// nivartec: runs a program of the package on one analysis (nivartec --help lists the commands).
#include <iostream>

#include "driver.hpp"
#include "niv/cli.hpp"
#include "niv/files.hpp"

int main(int argc, char** argv) {
    niv::install_run_signals();  // a file-size limit is a failed write
    try {
        niv::driver::Options o;
        if (const std::string problem = niv::driver::parse(argc, argv, o); !problem.empty()) {
            std::cerr << "nivartec: " << problem << "\n"
                      << "usage: nivartec COMMAND NAME [options]   (nivartec --help lists them)\n";
            return 2;
        }
        if (o.help) {
            std::cout << niv::driver::help_text();
            return 0;
        }
        if (o.version) {
            niv::print_version(std::cout, "nivartec");
            return 0;
        }
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return niv::driver::run(o, ec ? std::filesystem::path(".") : self.parent_path(), std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "nivartec: " << e.what() << "\n";
        return 1;
    }
}
