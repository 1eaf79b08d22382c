// nivzone: hazard zones of an analysis.
//   nivzone NAME LEVEL... [--levels FILE] [--dir DIR] [--source auto|korval|rtm] [--average S]
//           [--molar-mass M] [--air-temp T] [--origin LAT,LON --wind-from DEG] [--force]
// LEVEL is NAME=VALUE UNIT (ppm, mg/m3, vol%, kg/m3), for example ERPG-2=20ppm or
// "AEGL-3=620 mg/m3"; --levels reads one a line from FILE. For every level and source it finds the largest downwind distance and
// half-width at which the ground-level concentration reaches the level at some time, the area
// of ground where it does, and when it does at the farthest point; it prints a table and writes
// NAME.zones.csv and the plan view NAME.zones.svg (and, with --origin and --wind-from,
// NAME.zones.geojson and NAME.zones.kml).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "zones.hpp"

namespace niv::zones {

// What korval's report tells about the analysis: its rows and the ambient of the conversion.
struct KorvalCloud {
    std::vector<Row> rows;
    Ambient ambient;
    bool uf6 = false;
    std::string title;
};
// Reads a korval report (.KVR); throws std::runtime_error with the problem.
KorvalCloud read_korval(const std::vector<std::string>& lines);

// The CSV of zones: a header row, then one row per source and level.
struct Result {
    std::string source;
    std::vector<Zone> zones;
};
std::string csv(const std::vector<Result>& results, const Ambient& a);

// The program: exit status 0 (zones written), 1 (the analysis cannot be evaluated or a file not
// written), 2 (wrong usage).
int run_nivzone(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace niv::zones
