// lobard: the post-processor of the advection model's model-data file. It reads its option
// file NAME.LBU and the model-data file NAME.RTM, writes the run summary into NAME.LBR, and one
// output file, named in the option file, per requested product.
#pragma once

#include "niv/run.hpp"

namespace niv::lobard {

// Numbers of lobard's catalogue used by the code.
inline constexpr int kErrKeywordFile = 2;     // a keyword record cannot be read
inline constexpr int kErrAvtime = 22;         // averaging time negative
inline constexpr int kErrXRange = 31;
inline constexpr int kErrYRange = 32;
inline constexpr int kErrZRange = 33;
inline constexpr int kErrType = 34;           // quantity type outside its range
inline constexpr int kErrTooMany = 35;        // more blocks or points than slots
inline constexpr int kErrLevels = 36;         // more contour levels than the file can hold
inline constexpr int kErrLevelRange = 37;     // contour levels that would give no finite contour
inline constexpr int kErrPrintXRange = 41;
inline constexpr int kErrTimeRange = 52;
inline constexpr int kErrTitle = 101;
inline constexpr int kErrInput = 103;
inline constexpr int kErrReport = 104;
inline constexpr int kErrRtmOpen = 106;
inline constexpr int kErrOutput = 107;
inline constexpr int kErrRtmRead = 111;
inline constexpr int kErrWrite = 108;         // an output file cannot be written (full disk)
inline constexpr int kErrRtmInvalid = 112;
inline constexpr int kErrTime = 121;
inline constexpr int kErrTimeIndex = 122;
inline constexpr int kErrPosition = 123;
inline constexpr int kErrStop = 998;

// lobard's catalogue of numbered messages.
const Catalogue& catalogue();

// Reports an internal-consistency failure (121-129): three empty lines and the message into
// the report, the premature-end message into the error file; the run ends.
void internal_error(Run& run, int number);

// The whole run on the analysis named in the title file of run.dir(). Returns the exit status:
// 0 after a normal end, 1 after a run that ended through an error.
int run_lobard(Run& run);

}  // namespace niv::lobard
