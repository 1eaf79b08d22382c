// The cloud model's footprint (.KVO) at the end of its run, and the hand-over state taken from
// it: the first record holds the number of points and the end time TE (I5, 1P E12.5), each
// point record x, half-width, height, pollutant mole fraction, HESTAR and temperature in degC
// (1P 6E12.5). The points run from the leading edge over the centre to the rear edge; the centre
// point is the (first) point of the largest half-width, the cloud at TE, and its half-width is
// the cloud's radius.
#pragma once

#include <string>
#include <vector>

#include "niv/drift/puff.hpp"
#include "niv/files.hpp"

namespace niv::drift {

inline constexpr int kMaxFootprintPoints = 200;

struct FootprintPoint {
    float x = 0.0f, halfwidth = 0.0f, height = 0.0f, molfrac = 0.0f, hestar = 0.0f, tmp = 0.0f;
};

struct Footprint {
    float te = 0.0f;
    std::vector<FootprintPoint> points;
};

// Result of reading: ok, a read failure (IOSTAT, line) or a line that holds no valid record.
struct FootprintRead {
    enum class Status { Ok, ReadFailure, Invalid };
    Status status = Status::Ok;
    int iostat = 0;
    int line = 0;
    std::string problem;  // what is wrong with the line (Invalid)
};

FootprintRead read_footprint(File& in, Footprint& out);

// The hand-over state, or the first problem of the footprint (the centre point's number and
// what is wrong with it).
struct HandoverCheck {
    Handover state;
    int point = 0;
    std::string problem;  // empty when the state is usable
};
HandoverCheck handover_from(const Footprint& f);

}  // namespace niv::drift
