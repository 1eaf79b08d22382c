// korval: the dense-cloud box model.
#include <exception>
#include <iostream>

#include "niv/korval/catalogue.hpp"
#include "niv/korval/input.hpp"

int main() {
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
