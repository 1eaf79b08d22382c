// nivzone: hazard zones of an analysis (see nivzone.hpp).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "niv/files.hpp"
#include "nivzone.hpp"

int main(int argc, char** argv) {
    niv::install_run_signals();  // a file-size limit is a failed write
    try {
        return niv::zones::run_nivzone(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "nivzone: " << e.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "nivzone: unexpected failure\n";
        return 1;
    }
}
