// plumegen: writes plume results files (.FPR, .HPR, .BR1) in their exact record layouts from a
// described steady plume, so that vistor analyses and tests have real inputs.
//
// A description is a text of "key = values" lines ("#" starts a comment):
//   name   = DEMO          analysis name; the files are DEMO.FPR, DEMO.HPR, DEMO.BR1
//   write  = FPR BR1       the files to write (any of FPR, HPR, BR1)
//   header = some text     a text line written first into every file (may be repeated)
// Near-field plume (FPR, HPR), one record per step, values at the first and last distance:
//   x = 1 400   steps = 20   z = 2 5   d = 1 30   u = 4 3   phi = 20 0   rho = 1.6 1.2
//   c = 20 0.05
// Far-field Gaussian plume (BR1): transition record and downwind records:
//   xtrans = 400   cmean = 0.04   cgauss = 0.06
//   bx = 400 5000   bsteps = 20   h = 5 5   sy = 20 200   sz = 8 40   bc = 0.05 0.0005
// Distances, heights, diameter, speed, inclination and density change linearly from the first
// to the last value; concentrations and sigmas follow a power of the distance through both
// values (geometric steps when the first distance is 0). A key with one value is constant.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace niv::plumegen {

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
