// The numbered messages of the cloud model.
#pragma once

#include "niv/run.hpp"

namespace niv::korval {

const Catalogue& catalogue();

}  // namespace niv::korval
