// Helpers shared by the sources of the UF6 box.
#pragma once

#include <string>
#include <vector>

#include "niv/korval/uf6.hpp"

namespace niv::korval::uf6 {

// The five labelled fractions of the "do not add up to one" stop.
std::vector<std::string> fraction_lines(const Fractions& f);
// Totals, component masses, mass fractions, mixture molar mass and gas density of the box.
void update_mixture(Box& box);

}  // namespace niv::korval::uf6
