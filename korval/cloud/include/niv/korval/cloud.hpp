// The dense cloud: one well-mixed cylindrical cloud on the ground that spreads under gravity,
// entrains air through its top, takes up heat from the ground and is carried downwind.
//
// State (six 4-byte reals, integrated together, in this order):
//   L    cloud radius (m)                 NAW  moles of ambient air (with its water)
//   NGW  moles of released pollutant      HE   heat added to the cloud (J)
//   DX   downwind position of the centre  UB   cloud bulk velocity (m/s)
//
// This unit holds the cloud equations, the release table, the surface-layer functions, the
// initial cloud, the step-doubling Runge-Kutta integrator, the time loop with its report rows,
// and the writers of the footprint file (.KVO) and the link file for TRAMOSA-T (.RTL).
// All model arithmetic is single precision, in the order of the formulas.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "niv/files.hpp"
#include "niv/page.hpp"
#include "niv/run.hpp"

namespace niv::korval {

// Model constants (4-byte reals).
namespace cloudc {
inline constexpr float kG = 9.81f;          // gravity, m/s2
inline constexpr float kKappa = 0.41f;      // von Karman constant
inline constexpr float kMolVol = 0.0224f;   // molar volume of an ideal gas at 0 degC, m3/mol
inline constexpr float kT0 = 273.15f;       // 0 degC in K
inline constexpr float kCpAir = 29.12f;     // molar heat capacity of dry air, J/mol/K
inline constexpr float kMmWater = 18.016f;  // molar mass of water, g/mol
inline constexpr float kPatm = 760.0f;      // atmospheric pressure, mm Hg
inline constexpr float kK = 1.32f;          // gravity-spreading constant
inline constexpr float kUbFac = 0.8f;
inline constexpr float kAlphaStar = 0.85f;
inline constexpr float kAlphaC = 0.2f;      // convective entrainment coefficient
inline constexpr float kCC = 0.16f;         // free-convection heat-transfer coefficient
inline constexpr float kAlphaS = 0.0f;      // spreading-induced entrainment coefficient
inline constexpr float kEmc = 1.0f;         // upper limit of the convective term
inline constexpr float kAlphaP = 1.3f;      // molecular-diffusion entrainment coefficient
inline constexpr float kD = 2.0e-5f;        // molecular diffusivity in the cloud Reynolds number
inline constexpr float kThird = 0.33333334f;
}  // namespace cloudc

// pi as the model computes it, 4*atan(1) in single precision.
float model_pi();

// The program's version text, printed in the banner and the page header.
inline constexpr const char* kKorvalVersion = "0.0 Beta";

// ---------------------------------------------------------------------------------------------
// Release table: 50 points (time s, cumulative released mass kg). The release rate is the slope
// of this piecewise-linear curve, 0 after the last point.
struct ReleaseTable {
    std::array<float, 50> time{};
    std::array<float, 50> mass{};
};
// One release period: rate (kg/s) and duration (s).
struct ReleasePeriod {
    float rate = 0.0f;
    float duration = 0.0f;
};
// Point 1 is (0, 0); each period adds a point; the points after the last one filled keep the
// released mass and their times grow in steps of the time of that last point. At most 49
// periods fit (further ones are ignored; the input phase rejects them).
ReleaseTable build_release_table(const std::vector<ReleasePeriod>& periods);
// Release rate at time t (kg/s).
float srcrat(const ReleaseTable& table, float t);

// Stability functions of the surface layer, for heat and momentum (zeta = z/MONIN).
float psih(float zeta);
float psim(float zeta);

// ---------------------------------------------------------------------------------------------
// The thermodynamics of the cloud mixture, seen from the cloud equations: one call with the
// pollutant mole fraction and the heat added per mole of mixture.
struct CloudThermoState {
    float tmp = 0.0f;     // cloud temperature degC (in: starting guess, the previous result)
    float rhoma = 0.0f;   // cloud density / ambient density
    float vma = 0.0f;     // molar-volume factor (molar volume / 0.0224 m3/mol)
    float conc = 0.0f;    // pollutant concentration, vol%
    int fog = 0;          // 1 = visible fog
    float liquid = 0.0f;  // liquid fraction of the aerosol, 0..1
    float cpstar = 0.0f;  // molar heat capacity of the mixture, J/mol/K
};
// A failure of the thermodynamics: the error number of the catalogue (0 = success), the value
// its message prints, and the report lines written before the numbered message.
struct CloudThermoFailure {
    int number = 0;
    int code = 0;
    std::string report;
    explicit operator bool() const { return number != 0; }
};
using CloudThermo = std::function<CloudThermoFailure(float x, float hestar, CloudThermoState& s)>;

// Factors of the additional options for one results row (deposition velocities, canyon factor,
// averaging-time factor, percentile factor). A factor whose option is off is 1, a velocity 0.
struct RowFactors {
    float vd = 0.0f;
    float vw = 0.0f;
    float f1 = 1.0f;
    float f2 = 1.0f;
    float f3 = 1.0f;
};
using RowFactorFn = std::function<RowFactors(float t, float l, float h, float conc)>;

// A user species of THERMOD 1 as given in the input (for the SPECIES lines of the link file):
// the mole fraction as stored (scaled by 0.9999) and the nine constants as stored (the fifth,
// the critical pressure, in mm Hg).
struct LinkSpecies {
    std::string name;  // 12 characters
    float fraction = 0.0f;
    int type = 0;
    std::array<float, 9> constants{};
};

// Everything the cloud needs from the input phase. Defaults are those of the keyword input.
struct CloudInput {
    std::string title;  // report title, up to 50 characters
    int thermod = 1;
    int prtcode = 2;
    // AMBIENT
    float z0 = 10.0f;
    float u0 = 0.0f;
    float airtemp_given = 0.0f;  // as given, at height ZAIRTEMP (degC)
    float zairtemp = 0.0f;
    float rh = 0.0f;  // relative humidity, fraction
    float tground = 0.0f;
    // DISP
    float zr = 0.0f;
    float monin = 0.0f;  // 0: derived from the class and ZR
    int stability = 4;   // 1..6 = A..F
    // GASDATA
    float tempgas = -274.0f;
    float waterpol = 0.0f;
    float wpickup = 0.0f;  // after the thermodynamic set-up: moles of water per mole of dry pollutant
    float cpgas = 0.0f;
    float mmgas = 0.0f;
    float diffdt2 = 0.0f;
    float viscdt2 = 0.0f;
    float exgaspol = 0.0f;
    float iniconc = 1.0f;
    std::vector<LinkSpecies> species;  // user species (THERMOD 1), in input order
    // SPILL
    float rstart = 5.0f;
    ReleaseTable release;
    // CONTROL
    float dtstart = 0.1f;
    float dtmax = 2.0f;  // in fixed-step mode (TOLER = 0): the number of integrations per step
    float toler = 0.01f;
    float tlast = 500.0f;
    // MMESOPT
    int imetp = 0;
    int idep = 0;
    int icany = 0;
    int ifluc = 0;
    // Surface layer (set by surface_layer, or by the meteorological pre-processor for USTAR,
    // MONIN and the class), and the fitted exponent of the wind-speed power law.
    bool met_processor = false;  // USTAR, MONIN and the class come from the pre-processor
    float ustar = 0.0f;
    float thstar = 0.0f;
    float airtemp = 0.0f;  // reduced to ground level
    float alpha = 0.0f;
};

// Relative deviation of the ambient air temperature at height z from the ground-level value.
float tpfac(const CloudInput& in, float z);

// Surface layer, once after the input: MONIN from the class and ZR when it is 0 and the
// pre-processor is not used; USTAR from the logarithmic law (unless the pre-processor gave it);
// THSTAR; the air temperature reduced to ground level.
void surface_layer(CloudInput& in);

// ---------------------------------------------------------------------------------------------
// The right-hand side of the six cloud equations and the thermodynamic state of the cloud.
class CloudModel {
public:
    using State = std::array<float, 6>;

    // run may be null (no diagnostics, console lines dropped).
    CloudModel(const CloudInput& in, CloudThermo thermo, Run* run);

    // One evaluation at time t. Sets n to 0 to stop the run (the cloud is no longer heavy, or it
    // lies below the minimum depth after the release has stopped, or the thermodynamics failed).
    void deriv(const State& y, float t, int& n, State& dy);

    // The thermodynamic state, for mole fraction x and heat per mole hestar; the previous
    // temperature is the starting guess. Returns false after a failure (reported, run aborted).
    bool thermo(float x, float hestar);

    const CloudThermoState& ts() const { return ts_; }
    CloudThermoState& ts() { return ts_; }
    float ri() const { return ri_; }  // Richardson number of the last evaluation
    float mmwet() const { return mmwet_; }
    float vmair() const { return vmair_; }
    bool failed() const { return failed_; }
    void clear_options() { options_.fill("      "); }
    const std::array<std::string, 7>& options() const { return options_; }
    const CloudInput& input() const { return in_; }

private:
    void report(const std::string& text);
    void console(std::string_view text);

    const CloudInput& in_;
    CloudThermo thermo_;
    Run* run_;
    CloudThermoState ts_;
    float ri_ = 1.0e30f;
    float mmwet_;
    float vmair_;
    float pi_;
    bool failed_ = false;
    std::array<std::string, 7> options_;
};

// ---------------------------------------------------------------------------------------------
// Integration. INTEGRATION advances y from time a towards b by classical fourth-order
// Runge-Kutta with step doubling: passes with halved steps until two passes agree within the
// relative bound toler (|toler| < 1.0E-6: one pass, no error control).
using DerivFn = std::function<void(const CloudModel::State&, float, int&, CloudModel::State&)>;

enum class IntegrationStatus { Ok, Stopped, DirectionError };

// n: in 6, out 0 when the derivative routine asked to stop (then y is unchanged);
// h: in the first step, out the suggested next step; b: in the requested end, out the end
// reached; m: out the number of steps of the last pass. A step argument whose sign does not
// match the direction writes the three report lines (when report is given) and returns
// DirectionError.
IntegrationStatus integration(const DerivFn& f, int& n, float a, float& h, float& b,
                              CloudModel::State& y, float toler, int& m, File* report);

// One Runge-Kutta pass from a to b with step h (the last step shortened to end at b); stops
// when the remaining step is below 1.0E-6 s, or at once when f sets n <= 0 (the result then
// holds the last completed step).
CloudModel::State rkstep(const DerivFn& f, int& n, float a, float h, float b,
                         const CloudModel::State& y);

// ---------------------------------------------------------------------------------------------
// The initial cloud (after the surface layer and the thermodynamic set-up).
struct InitialCloud {
    CloudModel::State y{};
    float h = 0.0f;       // cloud height
    float v0 = 0.0f;      // initial volume
    bool buoyant = false; // the initial density ratio implies a buoyant cloud
};
InitialCloud initial_cloud(const CloudInput& in, CloudModel& model);

// ---------------------------------------------------------------------------------------------
// Results of the time loop.
struct ResultRow {
    float time = 0, radius = 0, centre = 0, edge = 0, height = 0, conc = 0, tmp = 0;
    float visib = -1.0f;  // +1 visible fog, -1 not
    float molfrac = 0, hestar = 0;
};
struct FootprintPoint {
    float x = 0, halfwidth = 0, height = 0, molfrac = 0, hestar = 0, tmp = 0;
};

enum class CloudEnd {
    Velocity,     // the cloud moves with the wind
    Buoyant,      // RHOM/RHOA <= 1.0005
    LastTime,     // TLAST reached
    TableFull,    // more than 200 output rows
    Integration,  // the derivative routine asked to stop inside a step
    Direction,    // step argument of the wrong sign
    Error,        // a numbered error ended the run (thermodynamics, file open)
    InitialBuoyant,
};

struct CloudResult {
    CloudEnd end = CloudEnd::LastTime;
    std::vector<ResultRow> rows;  // stored output rows (at most 200)
    ResultRow end_row;            // the state at the final time TE
    float te = 0.0f;
    std::vector<FootprintPoint> footprint;
    CloudModel::State final_state{};
    float final_tmp = 0.0f;
};

// The footprint from the stored rows and the end row (front half, centre points, rear half).
std::vector<FootprintPoint> build_footprint(const std::vector<ResultRow>& rows,
                                            const ResultRow& end_row, float te, float dtmax,
                                            float u0);

// .KVO: the number of points and the end time, then one record of six values per point.
void write_kvo(File& f, const std::vector<FootprintPoint>& points, float tend);
// .RTL: the keyword input for TRAMOSA-T. tend: time of the last stored row; tmp_end: the cloud
// temperature at the end (THERMOD 3).
void write_rtl(File& f, const CloudInput& in, float tend, float tmp_end);

// The files and helpers the time loop writes to, besides the run's report and console.
struct CloudOutputs {
    PageHeader* page = nullptr;  // page state of the report (shared with the input echo)
    File* mmo = nullptr;         // additional-options file, when any option is 1
    RowFactorFn factors;         // the factors of the additional options, per row
};

// The whole cloud phase after the input: initial cloud, time loop with report rows, footprint,
// .KVO and .RTL. Returns the exit status (0 normal end, 1 a run that ended through an error).
// Console stop texts and the numbered errors 107/108 are issued here; the caller closes the
// run's files. result (optional) receives the rows and the footprint.
int run_cloud(Run& run, CloudInput& in, CloudThermo thermo, CloudOutputs out,
              CloudResult* result = nullptr);

// The results-table heading for the output mode of THERMOD (written after each page header).
void write_results_heading(File& report, int thermod);
// The interpretation legend for THERMOD.
void write_legend(File& report, int thermod);

}  // namespace niv::korval
