// nivartec: runs a program of the package on one analysis.
//   nivartec PROGRAM NAME [--dir D] [--force]      PROGRAM: korval lobard vistor vistorhf dicmak
//   nivartec chain NAME [--dir D] [--force]        korval, then lobard when NAME.RTM is there
//   dicmak only: [--ext XYZ] [--out FILE]          title records 2 and 3
#include <iostream>

#include "driver.hpp"

int main(int argc, char** argv) {
    try {
        niv::driver::Options o;
        if (const std::string problem = niv::driver::parse(argc, argv, o); !problem.empty()) {
            std::cerr << "nivartec: " << problem << "\n"
                      << "usage: nivartec PROGRAM|chain NAME [--dir D] [--force] [--ext XYZ --out FILE]\n";
            return 2;
        }
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return niv::driver::run(o, ec ? std::filesystem::path(".") : self.parent_path(), std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "nivartec: " << e.what() << "\n";
        return 1;
    }
}
