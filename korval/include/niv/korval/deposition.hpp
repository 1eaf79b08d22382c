// Dry deposition velocity and wet scavenging coefficient of the released material, computed
// once at start-up from the deposition data (file with extension "dep") and the surface layer.
#pragma once

#include <string>
#include <vector>

namespace niv::korval {

// The six records of the deposition file.
struct DepositionData {
    float zref = 0.0f;    // reference height of the aerodynamic resistance, m
    float pdiff = 0.0f;   // molecular diffusivity of a gas, cm2/s
    float pdiam = 0.0f;   // particle diameter, micrometres; <= 0 for a gas
    float rhop = 0.0f;    // particle density, kg/m3
    float precip = 0.0f;  // precipitation rate, mm/h
    int iform = 0;        // 0 or 1: form of the wet scavenging law
};

struct DepositionResult {
    float vd = 0.0f;       // dry deposition velocity, m/s
    float vs = 0.0f;       // settling velocity, m/s
    float rlambda = 0.0f;  // wet scavenging coefficient, 1/s
    std::vector<std::string> console;  // warnings, then the error line when failed
    bool failed = false;
};

// VDCOMP: resistances in series (aerodynamic, quasi-laminar, surface 0.02 s/m) plus settling.
// t is the ground-level air temperature in K, rho_air the ambient density in kg/m3.
DepositionResult vdcomp(const DepositionData& d, float zr, float t, float ustar, float monin,
                        float rho_air);

}  // namespace niv::korval
