// vistor: vertical and horizontal contours of one concentration from the downwind records of
// a steady plume (near-field plume file and/or far-field Gaussian plume file).
#pragma once

#include <string>
#include <string_view>

#include "niv/run.hpp"

namespace niv::vistor {

// The numbered messages of this build.
const Catalogue& catalogue();

// The console line written when the contour level is not positive.
inline constexpr std::string_view kLevelWarning =
    " WARNING: contour level CMINC must be greater than zero; no contours computed";
// The report and console line written when no results file holds a readable record.
inline constexpr std::string_view kNoRecords =
    " ERROR: no readable downwind record in the plume results files; no contours computed";

// One run on the analysis named by the title file in run.dir(). Returns the exit status:
// 0 after a normal end, 1 when the error flag is set at the end.
int run_vistor(Run& run);

}  // namespace niv::vistor
