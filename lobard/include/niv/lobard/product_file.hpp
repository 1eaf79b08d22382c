// What every product routine shares: its output file, the header lines of product files, the
// clamping of an output time, and the tests of a requested range.
#pragma once

#include <string>
#include <string_view>

#include "niv/files.hpp"
#include "niv/lobard/concentration.hpp"
#include "niv/lobard/model_data.hpp"
#include "niv/lobard/options.hpp"
#include "niv/run.hpp"

namespace niv::lobard {

// More points than this along one axis of a product's grid (or times of a history), or in the
// whole grid of a box, is a range error: it would make a file of gigabytes.
inline constexpr int kMaxGrid = 1000000;

// A product's output file, named by the user (40-character field; trailing blanks are not part
// of the name). Opened NEW in the working folder: an existing file is never touched, and a
// name that would leave the folder cannot be opened. The failure is error 107.
class ProductFile {
public:
    bool open(Run& run, const std::string& out);
    void write(std::string_view text) { f_.write(text); }
    // Kept when the run goes on; a file cut short by an error that ended the run is removed,
    // so that it cannot be mistaken for a result (a file left empty is removed anyway).
    void close(Run& run);
    // After a product's tests: when they ended in status 2 (an error that stops the run), the
    // stop message and the file closed (and so removed). True when the product goes on.
    bool go_on(Run& run, int status);

private:
    File f_;
};

// Lines 1 to 3 of every product file: program line, input file, output file.
std::string common_header(const Run& run, const std::string& out);

// "Output time: " line, and the "Averaging time: " line when averaging is on.
std::string output_time_line(float t);
std::string averaging_line(float avtime);

// The selected quantity (types 1 to 7) of a cross-section.
float quantity(int type, const Params& q, const Shape& s);

// The number of steps of a range, computed in floating point; false beyond kMaxGrid points.
bool grid_count(const Range& r, int& n);
bool range_ok(const Range& r);
float clamp_time(const ModelData& d, float t);
// A range lying wholly outside [xs, xe] is moved onto the window's nearest end.
void move_into_window(float xs, float xe, Range& r);

}  // namespace niv::lobard
