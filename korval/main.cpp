// korval: the dense-cloud box model.
#include <exception>
#include <iostream>

#include "niv/files.hpp"
#include "niv/korval/catalogue.hpp"
#include "niv/korval/input.hpp"

int main() {
    niv::install_run_signals();  // a file-size limit is a failed write; SIGINT/SIGTERM tidy up
    try {
        niv::Run run(niv::korval::catalogue(), ".");
        return niv::korval::run_korval(run, std::cin);
    } catch (const std::exception& e) {
        std::cout << " KORVAL: internal error: " << e.what() << '\n';
    } catch (...) {
        std::cout << " KORVAL: internal error\n";
    }
    return 1;
}
