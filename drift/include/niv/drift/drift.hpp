// drift: the passive far-field model that carries korval's final cloud downwind and writes the
// model-data file (.RTM) that lobard reads.
//
// Reads NAME.RTL (the link file), NAME.KVO (the footprint) and, when present, NAME.DRU (keyword
// text whose keywords replace or add to the link file's); writes NAME.RTM, the report NAME.DRR
// and, only when something went wrong, the error file NAME.DRE.
#pragma once

#include "niv/run.hpp"

namespace niv::drift {

inline constexpr std::string_view kVersion = "1.0";

const Catalogue& catalogue();

// The whole run in the run's folder; returns the exit status (0 normal end, 1 after an error).
int run_drift(Run& run);

}  // namespace niv::drift
