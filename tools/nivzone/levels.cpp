/*
 * Reads levels of concern and converts them to and from volume percent, the unit the models use.
 * parse_level splits NAME=VALUE UNIT and maps the unit through unit_of. to_vol_percent and
 * from_vol_percent convert ppm and vol% directly, and mass units through kg_per_percent, which
 * needs the molar mass and air temperature of an Ambient. report_ambient fills that Ambient from a
 * report's echo lines with echo_value.
 */
#include "levels.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace niv::zones {

const char* unit_text(Unit u) {
    switch (u) {
        case Unit::Ppm: return "ppm";
        case Unit::MgM3: return "mg/m3";
        case Unit::VolPercent: return "vol%";
        case Unit::KgM3: return "kg/m3";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

namespace {

// The number after "=" on the first line that starts (after blanks) with `key`.
std::optional<double> echo_value(const std::vector<std::string>& lines, const std::string& key) {
    // The key must start at the first non-blank; a matching line whose text after '=' does not
    // read as a finite number is skipped, and the search goes on. strtod skips blanks after '=',
    // so "  MOLECULAR MASS  =  17.03" gives 17.03.
    for (const auto& l : lines) {
        const auto b = l.find_first_not_of(' ');
        if (b == std::string::npos || l.compare(b, key.size(), key) != 0) continue;
        const auto eq = l.find('=', b + key.size());
        if (eq == std::string::npos) continue;
        char* end = nullptr;
        const double v = std::strtod(l.c_str() + eq + 1, &end);
        if (end != l.c_str() + eq + 1 && std::isfinite(v)) return v;
    }
    return std::nullopt;
}

// Only spaces and tabs are stripped.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<Unit> unit_of(std::string u) {
    // Lower case with every space removed, so "MG / M3" matches "mg/m3".
    u = lower(trim(u));
    std::erase(u, ' ');
    if (u == "ppm" || u == "ppmv") return Unit::Ppm;
    if (u == "mg/m3" || u == "mg/m^3" || u == "mg/m\xc2\xb3") return Unit::MgM3;
    if (u == "vol%" || u == "%" || u == "%vol" || u == "vol.%") return Unit::VolPercent;
    if (u == "kg/m3" || u == "kg/m^3" || u == "kg/m\xc2\xb3") return Unit::KgM3;
    return std::nullopt;
}

// Mass concentration (kg/m3) of 1 vol% of the pollutant at the ambient temperature and 1 atm.
std::optional<double> kg_per_percent(const Ambient& a) {
    // Kilograms per cubic metre of 1 vol% from the ideal gas law, 0.01 P M / (R T) with M in
    // kg/mol. For 17.03 g/mol at 20 degC (293.15 K) this is about 0.00708. Temperatures at or
    // below -273.15 degC and non-finite inputs give nothing.
    if (!a.molar_mass || !a.air_temp_c) return std::nullopt;
    const double t = *a.air_temp_c + 273.15;
    if (!(*a.molar_mass > 0) || !(t > 0) || !std::isfinite(*a.molar_mass) || !std::isfinite(t)) return std::nullopt;
    return 0.01 * kAtmosphere * (*a.molar_mass * 1e-3) / (kGasConstant * t);
}

}  // namespace

// For "ERPG-2=20ppm", the name is "ERPG-2", from_chars reads 20 and stops at "ppm", and unit_of
// gives Ppm. The text after '=' is trimmed first, since from_chars skips no blanks and takes no
// leading '+'. `out` is only written on success.
std::string parse_level(std::string_view text, Level& out) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return "a level is NAME=VALUE UNIT (for example ERPG-2=20ppm): no '=' in \"" +
                                             std::string(text) + "\"";
    Level l;
    l.name = trim(text.substr(0, eq));
    if (l.name.empty()) return "the level \"" + std::string(text) + "\" has no name before '='";
    // Commas, quotes and line ends are refused in names.
    if (l.name.find_first_of(",\"\n\r") != std::string::npos)
        return "the level name \"" + l.name + "\" holds a comma, a quote or a line end";
    const std::string rest = trim(text.substr(eq + 1));
    double v = 0;
    const char* b = rest.data();
    const char* e = rest.data() + rest.size();
    const auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p == b) return "the level \"" + l.name + "\" has no number after '='";
    if (!std::isfinite(v) || !(v > 0)) return "the level \"" + l.name + "\" must be a positive number";
    const std::string u(p, e);
    if (trim(u).empty()) return "the level \"" + l.name + "\" has no unit (ppm, mg/m3, vol% or kg/m3)";
    const auto unit = unit_of(u);
    if (!unit) return "the unit \"" + trim(u) + "\" of the level \"" + l.name + "\" is none of ppm, mg/m3, vol%, kg/m3";
    l.value = v;
    l.unit = *unit;
    // The caps apply after the unit is known: 100 vol% and 1e6 ppm are both the pure pollutant.
    if (l.unit == Unit::VolPercent && v > 100) return "the level \"" + l.name + "\" is above 100 vol%";
    if (l.unit == Unit::Ppm && v > 1e6) return "the level \"" + l.name + "\" is above 1000000 ppm";
    out = l;
    return {};
}

// ppm times 1e-4, so 20 ppm is 0.002 vol%. Mass levels go to kg/m3 and are divided by
// kg_per_percent: 20 mg/m3 at 0.00708 kg/m3 per vol% is about 0.0028 vol%. Above 100 vol% would be
// denser than the pure gas.
std::optional<double> to_vol_percent(const Level& l, const Ambient& a, std::string& why) {
    switch (l.unit) {
        case Unit::Ppm: return l.value * 1e-4;
        case Unit::VolPercent: return l.value;
        case Unit::MgM3:
        case Unit::KgM3: {
            const auto k = kg_per_percent(a);
            if (!k) {
                why = "the level \"" + l.name + "\" in " + unit_text(l.unit) +
                      " needs the pollutant's molar mass and the air temperature (from the korval report, or "
                      "--molar-mass and --air-temp)";
                return std::nullopt;
            }
            const double kg = l.unit == Unit::MgM3 ? l.value * 1e-6 : l.value;
            const double v = kg / *k;
            if (v > 100) {
                why = "the level \"" + l.name + "\" is above the density of the pure pollutant (" +
                      std::to_string(100 * *k) + " kg/m3)";
                return std::nullopt;
            }
            return v;
        }
    }
    return std::nullopt;
}

// The inverse of to_vol_percent; a mass unit gives nothing when kg_per_percent cannot be formed.
std::optional<double> from_vol_percent(double vol, Unit u, const Ambient& a) {
    switch (u) {
        case Unit::Ppm: return vol * 1e4;
        case Unit::VolPercent: return vol;
        case Unit::MgM3:
        case Unit::KgM3: {
            const auto k = kg_per_percent(a);
            if (!k) return std::nullopt;
            return vol * *k * (u == Unit::MgM3 ? 1e6 : 1.0);
        }
    }
    return std::nullopt;
}

Ambient report_ambient(const std::vector<std::string>& report_lines) {
    Ambient a;
    a.molar_mass = echo_value(report_lines, "MOLECULAR MASS");
    a.air_temp_c = echo_value(report_lines, "AMB. AIR TEMPERATURE AT ZTAP M");
    return a;
}

}  // namespace niv::zones
