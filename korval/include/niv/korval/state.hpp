// The run state of the cloud model: the input quantities (with their defaults), the quantities
// derived from them by the input phase, and the initial cloud handed to the time loop. The input
// quantities stay as the user gave them once they are read; whatever the input phase derives
// from them (ground-level air temperature, the Monin-Obukhov length and class in use, the
// pollutant as the mixture uses it) lives in SurfaceLayer and Pollutant.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "niv/files.hpp"
#include "niv/korval/thermo.hpp"

namespace niv::korval {

// Model constants (4-byte reals).
struct Constants {
    float g = 9.81f;             // gravity, m/s2
    float patm = 760.0f;         // atmospheric pressure, mm Hg
    float t0 = 273.15f;          // 0 degC in K
    float cp_air = 29.12f;       // molar heat capacity of dry air, J/mol/K
    float cp_water_liq = 75.7f;
    float cp_water_vap = 33.69f;
    float mm_air = 28.848f;      // molar masses, g/mol
    float mm_water = 18.016f;
    float fusion_water = 6010.0f;
    float latent_water = 44017.0f;
    float karman = 0.41f;
    float molar_volume = 0.0224f;  // m3/mol at 0 degC
    float pi = 0.0f;               // 4 atan(1), set at start-up
    float k = 1.32f, ubfac = 0.8f, alphastar = 0.85f, alpha_c = 0.2f, cc = 0.16f, alpha_s = 0.0f,
          emc = 1.0f, alpha_p = 1.3f, d = 2.0e-5f, tdel1 = 0.013f, tdel2 = 1.7f, c45 = 4.5f;
};

inline constexpr int kReleasePoints = 50;
inline constexpr int kMaxSpildataRows = kReleasePoints - 1;
inline constexpr int kMaxUserSpecies = 8;
inline constexpr int kMaxIntegrationsPerStep = 1000;  // NINTSTEP in fixed-step mode

// Everything the keyword file can set, with the defaults stored before it is read.
struct KorvalInput {
    std::string title = std::string(50, ' ');
    int pages = 1;
    // CONTROL
    float t0pool = 0.5f, dtstart = 0.1f, dtmax = 2.0f, toler = 0.01f, tlast = 500.0f,
          rimin = 10.0f;
    int prtcode = 2;
    // AMBIENT
    float z0 = 10.0f, u0 = 0.0f, airtemp = 0.0f, zairtemp = 0.0f, rh = 0.0f, tground = 0.0f;
    // DISP
    float zr = 0.0f, monin = 0.0f;
    int stability = 4;          // 1..6 = A..F; -1 = a letter outside A..F
    char stability_letter = 'D';
    // GASDATA
    int thermod = 1;
    float tempgas = kTempNotGiven, waterpol = 0.0f, wpickup = 0.0f, cpgas = 0.0f, mmgas = 0.0f,
          diffdt2 = 0.0f, viscdt2 = 0.0f, hfliqfr = 0.0f, exgaspol = 0.0f, iniconc = 1.0f;
    std::vector<Species> species;  // the user's rows (the water slot is added at set-up)
    // SPILL
    float spilltot = 0.0f, rstart = 5.0f;
    std::vector<std::array<float, 2>> spildata;  // rate kg/s, duration s
    // MMESOPT
    int imetp = 0, idep = 0, icany = 0, ifluc = 0, iavg = 0;
    float bldgh = 0.0f, canyonw = 0.0f, perctile = 0.0f;
    int uf6_case = -1;  // THERMOD 3: 0 pure liquid UF6, 1 a mixture (answer on the console)
    // Fixed at start-up: no keyword sets them.
    double hpol = kEnthalpyUnknown;
    float hf_fraction = 1.0f;  // HF fraction of the dry pollutant
};

// Cumulative release: time (s) and released mass (kg).
struct ReleasePoint {
    float time = 0.0f;
    float mass = 0.0f;
};
using ReleaseTable = std::array<ReleasePoint, kReleasePoints>;

// Builds the 50-point table from the rate/duration rows (at most 49).
ReleaseTable release_table(const std::vector<std::array<float, 2>>& rows);
// Release rate (kg/s) at time t: the slope of the cumulative table.
float release_rate(const ReleaseTable& table, float t);
// Mass released (kg) up to time t: the cumulative table interpolated linearly.
float released_mass(const ReleaseTable& table, float t);

// Surface layer, computed once by the input phase.
struct SurfaceLayer {
    float ustar = 0.0f;    // friction velocity, m/s
    float thstar = 0.0f;   // temperature scale USTAR^2/(g kappa^2 MONIN)
    float vmair = 0.0f;    // molar volume of the ambient air, m3/mol
    float mmwet = 0.0f;    // molar mass of the wet pollutant, g/mol
    float alpha = 0.0f;    // exponent of the wind-speed power law
    // In use: MONIN as given, from the class and ZR, or from the meteorological processor; the
    // stability class (the processor's replaces PQSTAB's); the air temperature reduced from
    // ZAIRTEMP to ground level (degC).
    float monin = 0.0f;
    int stability = 4;
    char stability_letter = 'D';
    float airtemp = 0.0f;
};

// The released pollutant as the mixture uses it, derived from GASDATA (and for a UF6 mixture
// from the FRC file).
struct Pollutant {
    float waterpol = 0.0f;     // water fraction (limited to 0.9999 when it is the only species)
    float exgaspol = 0.0f;     // extra ideal gas (from the HF fraction when that is below 1)
    float hf_fraction = 1.0f;  // HF fraction of the dry pollutant
    float mmgas = 0.0f;        // dry-pollutant molar mass (UF6 mixture: the box's)
    float wpickup = 0.0f;      // water taken up, moles per mole of dry pollutant after set-up
    float tempgas = kTempNotGiven;  // release temperature after the mixture set-up, degC
    // THERMOD 1: the species table sorted by renumbered group, fractions before the pickup.
    std::vector<Species> species;
};

// The cloud as the time loop starts from it.
struct CloudState {
    float t = 0.0f, h = 0.0f, l = 0.0f, naw = 0.0f, ngw = 0.0f, he = 0.0f, dx = 0.0f, ub = 0.0f;
    float conc = 0.0f;
    int visible = 0;
    float rhoma = 0.0f, tmp = 0.0f, vma = 0.0f, liquid = 0.0f;
};

struct KorvalState {
    Constants c;
    KorvalInput in;
    ReleaseTable release{};
    SurfaceLayer surface;
    Pollutant pollutant;
    std::unique_ptr<ThermoModel> thermo;
    CloudState cloud;
    float vd = 0.0f;       // IDEP = 1: dry deposition velocity, m/s (0 when off)
    float rlambda = 0.0f;  // IDEP = 1: wet scavenging coefficient, 1/s
    File mmo;  // the additional-options file, open for the run when any option is on
};

// Surface-layer functions of the Monin-Obukhov similarity theory.
float psih(float zeta);
float psim(float zeta);
// Relative deviation of the ambient temperature at height z from the ground-level value.
float tpfac(const KorvalInput& in, const SurfaceLayer& s, float z);

}  // namespace niv::korval
