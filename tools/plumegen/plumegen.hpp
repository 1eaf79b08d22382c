// plumegen: writes plume results files (.FPR, .HPR, .BR1) in their exact record layouts from a
// described steady plume, so that vistor analyses and tests have real inputs.
//
// The description syntax: kSyntax below (plumegen --help).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace niv::plumegen {

// The description syntax, as plumegen --help and the reference page show it.
inline constexpr std::string_view kSyntax =
    "usage: plumegen DESCRIPTION [FOLDER]\n"
    "Writes plume results files (.FPR, .HPR, .BR1) in their record layouts from a described steady\n"
    "plume, into FOLDER (default: the current folder).\n"
    "\n"
    "A description is a text of \"key = values\" lines (\"#\" starts a comment):\n"
    "  name   = DEMO          analysis name; the files are DEMO.FPR, DEMO.HPR, DEMO.BR1\n"
    "  write  = FPR BR1       the files to write (any of FPR, HPR, BR1)\n"
    "  header = some text     a text line written first into every file (may be repeated)\n"
    "Near-field plume (FPR, HPR), one record per step, values at the first and last distance:\n"
    "  x = 1 400   steps = 20   z = 2 5   d = 1 30   u = 4 3   phi = 20 0   rho = 1.6 1.2\n"
    "  c = 20 0.05\n"
    "  (x distance m, z height m, d diameter m, u speed m/s, phi inclination degrees,\n"
    "   rho density kg/m3, c concentration volume %)\n"
    "Far-field Gaussian plume (BR1): transition record and downwind records:\n"
    "  xtrans = 400   cmean = 0.04   cgauss = 0.06\n"
    "  bx = 400 5000   bsteps = 20   h = 5 5   sy = 20 200   sz = 8 40   bc = 0.05 0.0005\n"
    "  (bx distance m, h height m, sy and sz sigmas m, bc concentration volume %)\n"
    "Distances, heights, diameter, speed, inclination and density change linearly from the first\n"
    "to the last value; concentrations and sigmas follow a power of the distance through both\n"
    "values (geometric steps when the first distance is 0). A key with one value is constant.\n";

struct Range {
    double first = 0.0;
    double last = 0.0;
    bool given = false;
};

struct Description {
    std::string name;
    bool fpr = false, hpr = false, br1 = false;
    std::vector<std::string> header;
    Range x, z, d, u, phi, rho, c;
    int steps = 0;
    double xtrans = 0.0, cmean = 0.0, cgauss = 0.0;
    bool xtrans_given = false, cmean_given = false, cgauss_given = false;
    Range bx, h, sy, sz, bc;
    int bsteps = 0;
};

// One record of the near-field plume file.
struct NearRecord {
    double x, z, d, u, phi, rho, c;
};
// The transition record and one downwind record of the far-field file.
struct Transition {
    double xtrans, cmean, cgauss;
};
struct FarRecord {
    double x, h, sy, sz, c;
};

// Parses a description; false with a message naming the line when it cannot be used.
bool parse_description(std::string_view text, Description& d, std::string& error);

std::vector<NearRecord> near_records(const Description& d);
std::vector<FarRecord> far_records(const Description& d);

// File texts in the record layouts. False with a message when a value does not fit its field
// (it would be written as asterisks and could not be read back).
bool fpr_text(std::span<const NearRecord> recs, std::span<const std::string> header,
              std::string& out, std::string& error);
bool hpr_text(std::span<const NearRecord> recs, std::span<const std::string> header,
              std::string& out, std::string& error);
bool br1_text(const Transition& t, std::span<const FarRecord> recs,
              std::span<const std::string> header, std::string& out, std::string& error);

// The tool: plumegen DESCRIPTION [FOLDER]. Files are created new; an existing file is never
// overwritten (nothing is written then). Returns the exit status.
int run_plumegen(std::span<const std::string> args, std::string& console);

}  // namespace niv::plumegen
