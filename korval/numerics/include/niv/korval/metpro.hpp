// Meteorological pre-processor METPRO: friction velocity, Monin-Obukhov length and
// Pasquill-Gifford class from date, time, place and surface data (file with extension "met"),
// by a surface energy budget (net radiation, sensible heat flux), the flux-gradient relations
// and Golder's nomogram. Single precision throughout, as the cloud model.
//
// For the caller (korval's INIT, with IMETP = 1):
//   1. read_met_file(path, "NAME.met"): on error, print error.text on the console and stop
//      with exit status 1 (nothing else is written).
//   2. Append met_input_echo(data) to the "mmo" file.
//   3. metpro(data, input, state): print result.console lines on the console (warnings), then
//      on error print error.text and stop with exit status 1; otherwise append
//      met_results_echo(...) to the "mmo" file and take USTAR, MONIN and the class.
// `MetproState` lives for the whole run (Golder's range warning is written once per run).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "niv/korval/failure.hpp"

namespace niv::korval::surface {

// The thirteen records of the MET file, in file order.
struct MetData {
    float lat = 0.0f;       // latitude, degrees, north positive
    float lon = 0.0f;       // longitude, degrees, west positive
    float zone = 0.0f;      // hours to add to local time to obtain universal time
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    float hour = 0.0f;      // local time, hours
    float albedo = 0.0f;    // surface albedo r
    float moisture = 0.0f;  // Priestley-Taylor moisture parameter (the file's "ALPHA")
    float xlmin = 0.0f;     // smallest admissible Monin-Obukhov length, m
    float qf = 0.0f;        // anthropogenic heat flux, W/m2
    float grn = 0.0f;       // fraction of the net radiation going into the ground
    float cc = 0.0f;        // cloud cover, 0..1
};

enum class MetErrorKind : std::uint8_t {
    None,
    Open,     // "Error opening MET file"
    Read,     // "Error reading MET file NAME.met, record N"
    Range,    // "Error in MET file NAME.met, record N: value out of range"
    Heights,  // wind reference height not above the roughness length
    Golder,   // zero Monin-Obukhov length given to the nomogram
};

// A failure of the pre-processor: a stop with the console line to print, and what went wrong.
struct MetError : Failure {
    MetErrorKind kind = MetErrorKind::None;
    int record = 0;  // record number for Read and Range
    // The console line.
    std::string line() const { return lines.empty() ? std::string() : lines.front(); }
};
inline MetError met_error(MetErrorKind kind, std::string line, int record = 0) {
    MetError e;
    e.kind = kind;
    e.lines = {std::move(line)};
    e.record = record;
    return e;
}

struct MetReadResult {
    MetData data;
    MetError error;
};

// Reads the MET file (opened OLD). display_name is the file name as shown in messages.
MetReadResult read_met_file(const std::filesystem::path& path, std::string_view display_name);
// The same from the file's lines: each record is read free-format with one value; blank lines
// are passed over as a list-directed read does. Out-of-range values are reported after the
// whole file has been read, the first one in record order.
MetReadResult parse_met_records(std::span<const std::string> lines, std::string_view display_name);

// "mmo" lines: an empty line, " Input to Meteorological Processor:" and the thirteen values.
std::string met_input_echo(const MetData& data);
// "mmo" lines: an empty line, " Results from Meteorological Processor:", USTAR, OBUKL, PG-CLASS.
std::string met_results_echo(float ustar, float monin, int pg_class);

// Day of the year; one more after February in years divisible by 4; day 366 counts as day 1.
int day_number(int year, int month, int day);

struct SolarPosition {
    int day = 0;                // day number
    float noon = 0.0f;          // time of solar noon t0, hours
    float declination = 0.0f;   // radians
    float hour_angle = 0.0f;    // degrees
    float elevation = 0.0f;     // solar elevation, radians
    float half_day = 0.0f;      // half day length, hours (0 polar night, 12 polar day)
    float sunrise = 0.0f;       // local hours
    float sunset = 0.0f;        // local hours
};
SolarPosition solar_position(const MetData& m);

// Pasquill-Gifford class 1..6 (A..F) from Golder's nomogram for 1/L and roughness z0.
int golder_class(float inverse_monin, float z0);

// Physical inputs of the pre-processor besides the MET file.
struct MetproInput {
    float roughness = 0.0f;        // z0 = ZR, m
    float pressure_hpa = 1013.25f; // ambient pressure, hPa
    float temperature = 0.0f;      // ambient temperature T, K
    float wind = 0.0f;             // wind speed u = U0, m/s
    float height = 0.0f;           // height of the wind speed z = Z0, m
};

// Run context of the pre-processor.
struct MetproState {
    bool golder_warned = false;
};

struct MetproResult {
    float ustar = 0.0f;
    float monin = 0.0f;
    int pg_class = 0;
    // Diagnostics of the energy budget.
    SolarPosition sun;
    bool day = false;
    bool unstable = false;
    float net_radiation = 0.0f;   // Q*, W/m2
    float heat_flux = 0.0f;       // sensible heat flux H, W/m2
    // Console lines (warnings) to print, in order, before looking at error.
    std::vector<std::string> console;
    MetError error;
};

MetproResult metpro(const MetData& m, const MetproInput& in, MetproState& state);

// Roots of x^3 + a x^2 + b x + c = 0 by the trigonometric / Cardano form; count 1 or 3.
struct CubicRoots {
    int count = 0;
    float x[3] = {0.0f, 0.0f, 0.0f};
};
CubicRoots solve_cubic(float a, float b, float c);

}  // namespace niv::korval::surface
