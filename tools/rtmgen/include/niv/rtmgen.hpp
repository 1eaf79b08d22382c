// Model-data writer: builds the model-data file of a moving, spreading dense cloud.
//
// The file is a direct-access file of 20-byte records, five little-endian 4-byte reals each:
//   record 1          number of output times, averaging time (s), windspeed exponent, 0, 0
//   record 1 + i      T(i), X0(i), first data record R(i), number of positions N(i), DX(i)
//   record R(i)+j-1   CA (volume %), SZ, SY, b (m), CA (kg/m3) at x = X0(i) + (j-1) DX(i)
//
// The cloud: an axis concentration profile of fixed shape that moves downwind at a constant
// speed while its amplitude, length and cross-section scales follow linear laws in time.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace niv::rtmgen {

// The description syntax, as rtmgen --help and the reference page show it.
inline constexpr std::string_view kSyntax =
    "usage: rtmgen DESCRIPTION OUTPUT.RTM\n"
    "Writes the model-data file of the cloud described in DESCRIPTION (OUTPUT must not exist yet).\n"
    "\n"
    "DESCRIPTION holds lines \"key value\" (\"=\" and \",\" may separate; \"#\" or \"*\" starts a comment):\n"
    "  times N, t0 T, dt DT          stored times T, T+DT, ... (s)\n"
    "  avtime A, alpha ALPHA         header: averaging time of the model run (s), windspeed exponent\n"
    "  xc0 X, speed U                cloud centre at t0 (m) and its downwind speed (m/s)\n"
    "  positions N, dx DX [RATE]     stored positions per time and their step (m), growing by RATE m/s\n"
    "  x0 X                          first position fixed at X (default: centred on the cloud)\n"
    "  shape gauss|triangle|flat     axis profile along the wind\n"
    "  ca, length, sz, sy, b  Q0 [RATE]\n"
    "                                peak concentration (volume %), half-length of the profile,\n"
    "                                vertical scale, edge scale, core half-width (m):\n"
    "                                Q0 + RATE (t - t0), never below 0\n"
    "  kg_per_percent K              kg/m3 per volume %\n";

using Record = std::array<float, 5>;

// A linear law q(t) = q0 + rate (t - t0), never below 0.
struct Law {
    float q0 = 0.0f;
    float rate = 0.0f;
};

enum class Shape { Gauss, Triangle, Flat };

struct Cloud {
    int times = 10;          // number of stored times
    float t0 = 0.0f;         // first stored time (s)
    float dt = 60.0f;        // time step between stored times (s)
    float avtime = 0.0f;     // averaging time of the model run, written to the header (s)
    float alpha = 0.2f;      // windspeed exponent
    float xc0 = 50.0f;       // cloud centre at t0 (m)
    float speed = 2.0f;      // downwind speed of the centre (m/s)
    int positions = 41;      // stored positions per time
    float dx = 5.0f;         // position step (m)
    Law dx_law{0.0f, 0.0f};  // growth of the step: dx + dx_law.rate (t - t0) when rate != 0
    // The first position: centred on the cloud (xc - (N-1)/2 dx) unless `fixed_x0` is set.
    bool fixed_x0 = false;
    float x0 = 0.0f;
    Shape shape = Shape::Gauss;
    Law ca{5.0f, 0.0f};      // peak axis concentration (volume %)
    Law length{40.0f, 0.0f}; // half-length of the profile along the wind (m)
    Law sz{2.0f, 0.0f};      // vertical length scale (m)
    Law sy{10.0f, 0.0f};     // cross-wind length scale of the edges (m)
    Law b{20.0f, 0.0f};      // half-width of the uniform core (m)
    float kg_per_percent = 0.012f;  // kg/m3 for 1 volume %
};

// The whole content of a model-data file, record by record (record 1 first).
struct RtmData {
    std::vector<Record> records;
};

// Time i (0-based) of the cloud and its field at a downwind position.
float stored_time(const Cloud& c, int i);
float law(const Law& l, const Cloud& c, float t);
Record field(const Cloud& c, float t, float x);

// Builds the records of the cloud.
RtmData build(const Cloud& c);

// Writes records as 20-byte little-endian records; returns 0 or the platform's error number.
// The file must not exist yet unless `overwrite` is set.
int write_rtm(const std::filesystem::path& path, const std::vector<Record>& records,
              bool overwrite = false);

// Reads a cloud description: lines "key value" (or "key = value"), '#' or '*' starts a comment.
// Returns an empty string or the text of the first problem.
std::string parse_description(std::string_view text, Cloud& c);

}  // namespace niv::rtmgen
