// The option file of lobard (NAME.LBU): plain keywords TITLE and AVTIMC, and one block keyword
// per product with its sub-keywords. Values left blank keep the defaults set here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "niv/keyword.hpp"
#include "niv/run.hpp"

namespace niv::lobard {

inline constexpr int kSlots = 6;       // blocks kept per slotted product kind
inline constexpr int kMaxPoints = 20;  // points per point list
inline constexpr std::size_t kNameLength = 40;  // output file names

struct Range {
    float lo = 0.0f;
    float hi = 0.0f;
    float step = 0.0f;
};

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline std::string blank_name() { return std::string(kNameLength, ' '); }

struct BoxBlock {          // CONCBOX
    std::string out = blank_name();
    float time = 0.0f;
    Range x{0.0f, 1000.0f, 100.0f};
    Range y{0.0f, 20.0f, 10.0f};
    Range z{0.0f, 10.0f, 5.0f};
};

struct ContourBlock {      // CONTOUR
    std::string out = blank_name();
    float time = 0.0f;
    float cmin = 0.0f;
    float cmax = 99999.0f;
    std::int32_t levels = -1;
    float xc = 99999.0f;
    float yc = 99999.0f;
    float zc = 99999.0f;
};

struct Graph2Block {       // GRAPH2: read and counted, no product
    std::string out = blank_name();
    Range x{};
    std::int32_t horax = 0;
    std::int32_t verax = 0;
};

struct HistoryBlock {      // GRAPHDT
    std::string out = blank_name();
    Range t{0.0f, 3600.0f, 10.0f};
    std::int32_t type = 1;
    float x = 0.0f;
};

struct LineBlock {         // GRAPHDX
    std::string out = blank_name();
    float time = 0.0f;
    std::int32_t type = 1;
    Range x{0.0f, 1000.0f, 10.0f};
};

struct MaximaBlock {       // GRAPHMX
    std::string out = blank_name();
    std::int32_t type = 1;
    Range x{0.0f, 1000.0f, 10.0f};
};

template <class Block>
struct Slots {
    std::array<Block, kSlots> slot{};
    int count = 0;
};

struct PointList {
    std::array<Point, kMaxPoints> point{};
    int count = 0;
};

struct Options {
    std::string title = std::string(60, ' ');
    float avtime = -1.0f;  // averaging time (s); negative = not given

    Slots<BoxBlock> box;
    Slots<ContourBlock> contour;
    Slots<Graph2Block> graph2;
    Slots<HistoryBlock> graphdt;
    Slots<LineBlock> graphdx;
    Slots<MaximaBlock> graphmx;

    struct {  // DOSAGE
        std::string out = blank_name();
        float time = 0.0f;
        PointList points;
    } dosage;
    struct {  // ENVCURVE
        std::string out = blank_name();
        float tmin = 0.0f;
        float tmax = 3600.0f;
    } envelope;
    struct {  // ERRORFUN: only its averaging time has an effect
        float duration = 0.0f;
        std::int32_t stability = -1;
    } errorfun;
    struct {  // PARMSX
        std::string out = blank_name();
        float time = 0.0f;
        Range x{0.0f, 1000.0f, 10.0f};
    } parms;
    struct {  // CONCXYZ
        std::string out = blank_name();
        float time = 0.0f;
        PointList points;
    } xyz;
    struct {  // CONCXYZT
        std::string out = blank_name();
        Range t{0.0f, 3600.0f, 10.0f};
        PointList points;
    } xyzt;
};

// True when an output file name field holds a name (it is not all blanks).
bool named(const std::string& out);

// Reads the option file (the top-level loop of the option reader): fills `opt`, reports an
// inadmissible keyword (console and report, run-abort flag) and slot overflows (input errors
// through `status`).
void lsiall(Run& run, KeywordReader& reader, Options& opt, int& status);

}  // namespace niv::lobard
