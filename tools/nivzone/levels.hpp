// Levels of concern: NAME=VALUE UNIT in ppm, mg/m3, vol% or kg/m3, and their conversion to
// the volume concentration (vol%) that the models give. Mass concentrations are converted at
// the ambient air temperature and one standard atmosphere with the pollutant's molar mass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace niv::zones {

enum class Unit { Ppm, MgM3, VolPercent, KgM3 };

struct Level {
    std::string name;
    double value = 0;  // in `unit`
    Unit unit = Unit::Ppm;
};

const char* unit_text(Unit u);  // "ppm", "mg/m3", "vol%", "kg/m3"

// Reads "NAME=VALUE UNIT" (the unit may follow the number without a blank). Returns an empty
// string or the problem.
std::string parse_level(std::string_view text, Level& out);

// What the conversion of mass levels needs: the pollutant's molar mass (g/mol) and the
// ambient air temperature (degC). Pressure is one standard atmosphere.
struct Ambient {
    std::optional<double> molar_mass;
    std::optional<double> air_temp_c;
};

// The molar mass and the ambient air temperature that korval's report echoes from its input
// (the lines MOLECULAR MASS and AMB. AIR TEMPERATURE AT ZTAP M); each is empty when the report
// does not hold it as a finite number.
Ambient report_ambient(const std::vector<std::string>& report_lines);

inline constexpr double kGasConstant = 8.314462618;  // J/(mol K)
inline constexpr double kAtmosphere = 101325.0;      // Pa

// The level as a volume concentration (vol%); an empty optional with `why` set when a mass
// level cannot be converted (molar mass or temperature unknown, or not physical).
std::optional<double> to_vol_percent(const Level& l, const Ambient& a, std::string& why);
// A volume concentration (vol%) in the unit of a level (mass units need the ambient).
std::optional<double> from_vol_percent(double vol, Unit u, const Ambient& a);

}  // namespace niv::zones
