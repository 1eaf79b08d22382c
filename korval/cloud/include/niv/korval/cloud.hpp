// The dense cloud: one well-mixed cylindrical cloud on the ground that spreads under gravity,
// entrains air through its top, takes up heat from the ground and is carried downwind.
//
// State (six 4-byte reals, integrated together, in this order):
//   L    cloud radius (m)                 NAW  moles of ambient air (with its water)
//   NGW  moles of released pollutant      HE   heat added to the cloud (J)
//   DX   downwind position of the centre  UB   cloud bulk velocity (m/s)
//
// This unit holds the cloud equations, the step-doubling Runge-Kutta integrator, the time loop
// with its report rows, and the writers of the footprint file (.KVO) and of the link file for
// TRAMOSA-T (.RTL). It starts from the run state left by the input phase: input quantities,
// surface layer, release table, the mixture model and the initial cloud.
// All model arithmetic is single precision, in the order of the formulas.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "niv/files.hpp"
#include "niv/page.hpp"
#include "niv/run.hpp"
#include "niv/korval/options.hpp"
#include "niv/korval/state.hpp"
#include "niv/korval/thermo.hpp"

namespace niv::korval {

// The program's version text, printed in the banner and the page header.
inline constexpr const char* kKorvalVersion = "0.0 Beta";

// Factors of the additional options for one results row (deposition velocities, canyon factor,
// averaging-time factor, percentile factor). A factor whose option is off is 1, a velocity 0.
using RowFactors = options::RowFactors;
using RowFactorFn = std::function<RowFactors(float t, float l, float h, float conc)>;

// ---------------------------------------------------------------------------------------------
// The right-hand side of the six cloud equations and the thermodynamic state of the cloud.
class CloudModel {
public:
    using State = std::array<float, 6>;

    // run may be null (no diagnostics, console lines dropped). The state must outlive the model.
    CloudModel(const KorvalState& st, ThermoModel& thermo, Run* run);

    // One evaluation at time t. Sets n to 0 to stop the run (the cloud is no longer heavy, or it
    // lies below the minimum depth after the release has stopped, or the thermodynamics failed).
    void deriv(const State& y, float t, int& n, State& dy);

    // The thermodynamic state for mole fraction x and heat per mole hestar; the previous
    // temperature is the starting guess. After a failure the failure is reported (report lines
    // and numbered error), the run is aborted and false is returned.
    bool thermo(float x, float hestar);

    const ThermoState& ts() const { return ts_; }
    ThermoState& ts() { return ts_; }
    float ri() const { return ri_; }
    float entrainment() const { return entrainment_; }  // Richardson number of the last evaluation
    bool failed() const { return failed_; }
    void clear_options() { options_.fill("      "); }
    const std::array<std::string_view, 7>& options() const { return options_; }

private:
    void report(const std::string& text);
    void console(std::string_view text);

    const KorvalState& st_;
    ThermoModel& thermo_;
    Run* run_;
    ThermoState ts_;
    float ri_ = 1.0e30f;
    float entrainment_ = 0.0f;
    bool failed_ = false;
    // The max/min options in effect (literals of 6 characters): views, so that setting one
    // in every evaluation of the equations copies no text.
    std::array<std::string_view, 7> options_;
};

// ---------------------------------------------------------------------------------------------
// Integration. INTEGRATION advances y from time a towards b by classical fourth-order
// Runge-Kutta with step doubling: passes with halved steps until two passes agree within the
// relative bound toler (|toler| < 1.0E-6: one pass, no error control).
using DerivFn = std::function<void(const CloudModel::State&, float, int&, CloudModel::State&)>;

// NoProgress: a Runge-Kutta step too small to move the time on (below half the spacing of
// 4-byte reals at t); the state holds the last step that did.
enum class IntegrationStatus { Ok, Stopped, DirectionError, NoProgress };

// n: in 6, out 0 when the derivative routine asked to stop (then y is unchanged);
// h: in the first step, out the suggested next step; b: in the requested end, out the end
// reached; m: out the number of steps of the last pass. A step argument whose sign does not
// match the direction writes the three report lines (when report is given) and returns
// DirectionError.
IntegrationStatus integration(const DerivFn& f, int& n, float a, float& h, float& b,
                              CloudModel::State& y, float toler, int& m, File* report);
// The same on the cloud model's own equations (CloudModel::deriv), called directly.
IntegrationStatus integration(CloudModel& model, int& n, float a, float& h, float& b,
                              CloudModel::State& y, float toler, int& m, File* report);

// One Runge-Kutta pass from a to b with step h (the last step shortened to end at b); stops
// when the remaining step is below 1.0E-6 s, or at once when f sets n <= 0 (the result then
// holds the last completed step), or when a step would not move the time on (*stalled is set).
CloudModel::State rkstep(const DerivFn& f, int& n, float a, float h, float b,
                         const CloudModel::State& y, bool* stalled = nullptr);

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
    NoProgress,   // a step too small to move the time on
    Error,        // a numbered error ended the run (thermodynamics, wind fit, file open)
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

// Step control with error control, after a pass of M <= 2 steps: the step doubles (up to DTMAX
// when M > 0) and is shortened so that it ends on a multiple of DTMAX; never to a step of
// rounding size, which would stop the run in the integrator.
float control_step(float t, float dt, float dtmx, int m);

// The state at the end time te: interpolated between the stored rows that enclose it, or the
// current state itself when no pair of stored rows encloses te.
ResultRow end_state_row(const std::vector<ResultRow>& rows, const ResultRow& current, float te);

// The footprint from the stored rows and the end row (front half, centre points, rear half).
std::vector<FootprintPoint> build_footprint(const std::vector<ResultRow>& rows,
                                            const ResultRow& end_row, float te, float dtmax,
                                            float u0);

// .KVO: the number of points and the end time, then one record of six values per point.
void write_kvo(File& f, const std::vector<FootprintPoint>& points, float tend);

// .RTL: the keyword input for TRAMOSA-T, from the input as given and the quantities in use
// (class, Monin-Obukhov length, the pollutant and its species table). tend: time of the last
// stored row; tmp_end: the cloud temperature at the end (THERMOD 3).
void write_rtl(File& f, const KorvalState& st, float tend, float tmp_end);

// What the time loop needs besides the run and the run state.
struct CloudOutputs {
    PageHeader* page = nullptr;  // page state of the report (shared with the input echo)
    // Additional-options file (extension "mmo"): null for the run state's file, which the input
    // phase opens when any option is 1. No rows are written when it is not open.
    File* mmo = nullptr;
    bool mmo_heading = true;  // write the legend and column heading before the first row
    RowFactorFn factors;      // the factors of the additional options, per row
};

// The cloud phase after the input phase (InputEnd::Ready): the time loop with its report rows, the footprint (.KVO) and the link file (.RTL). Returns the exit
// status (0 normal end, 1 a run that ended through an error or a stop). Console stop texts and
// the numbered errors are issued here; the caller closes the run's files. result (optional)
// receives the rows and the footprint.
int run_cloud(Run& run, KorvalState& st, CloudOutputs out, CloudResult* result = nullptr);

// The results-table heading for the output mode of THERMOD (written after each page header).
void write_results_heading(File& report, int thermod);
// The interpretation legend for THERMOD.
void write_legend(File& report, int thermod);

}  // namespace niv::korval
