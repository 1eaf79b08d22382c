// The UF6 box (THERMOD = 3): a well-mixed box of uranium hexafluoride (vapour and condensed),
// uranyl fluoride UO2F2, hydrogen fluoride (monomer, the associated forms (HF)2, (HF)6, (HF)8 and
// the complex HF.H2O), water (vapour and aqueous solution) and air. The water brought in by the
// entrained air hydrolyses the UF6 vapour,
//     UF6 + 2 H2O -> UO2F2 + 4 HF,
// at a rate limited by mixing (UF6CHEM), and the phase and energy equilibrium gives the box
// temperature (UF6THRM, residuals UF6VEC, solved with the nonlinear solver).
//
// Units inside the box: moles, grams for the masses that the chemistry turns into moles (the
// release mass and the entrained air), kg for the mixture mass and the component masses of the
// report, J for energies, K for the box temperature (degC for the solver's temperature
// variable). All box arithmetic is double precision.
//
// Nothing here prints or stops: a stop comes back as its console lines ("Abort execution." last)
// and the caller writes them and ends the run with exit status 1; warnings are handed over as
// console lines that do not stop the run.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "niv/korval/nonlinear_solver.hpp"
#include "niv/korval/options.hpp"
#include "niv/korval/thermo.hpp"

namespace niv::korval::uf6 {

// Molar masses (g/mol), gas constant (J/kmol/K), pressure (Pa), reference temperature (K).
inline constexpr double kMolarAir = 28.966;
inline constexpr double kMolarWater = 18.016;
inline constexpr double kMolarHf = 20.008;
inline constexpr double kGasConstant = 8314.3;
inline constexpr double kPressure = 101325.0;
inline constexpr double kTref = 298.15;
inline constexpr double kSublimation = 329.71;  // UF6 sublimes at this temperature at 1 atm
inline constexpr double kCpUo2f2 = 106.0;       // J/mol/K, in the set-up and in every step

// A stop of the run: its console lines (without line ends); empty = no stop. The same kind of
// result as a failure of the additional options.
using Stop = options::Failure;

// ---------------------------------------------------------------------------------------------
// The box state.
struct Box {
    double mw_uf6 = 352.02;   // molar mass of UF6 (input), g/mol
    double mw_uo2f2 = 308.02; // UF6 molar mass - 44
    // Amounts (mol). UF6 is the total (vapour and condensed), fv its vapour fraction; HF counts
    // HF units (monomer equivalents), water all water (vapour, complex and solution).
    double n_uf6 = 0, fv = 1, n_uo2f2 = 0, n_hf = 0, n_w = 0, n_air = 0;
    // The association state of the vapour (mol): monomer, (HF)2, (HF)6, (HF)8, HF.H2O; free
    // water vapour; the aqueous phase and its HF mole fraction.
    double n_m = 0, n_d = 0, n_h = 0, n_o = 0, n_c = 0, n_wv = 0, n_liq = 0, xl = 1;
    double p1 = 0;  // partial pressure of the HF monomer, atm
    // Totals: gas, condensed (UF6 solid and UO2F2), grand total.
    double n_gas = 0, n_cond = 0, n_tot = 0;
    double t = kSublimation;  // temperature, K
    double h_total = 0;       // carried enthalpy relative to vapour at 25 degC, J
    // The step's heat of reaction, heat added from the ground, enthalpy of the entrained air
    // (J), and the air brought in (g).
    double q_react = 0, q_added = 0, h_entrained = 0, air_in = 0;
    // After each equilibrium: mixture molar mass (g/mol), gas density (kg/m3), mass fractions
    // and the component masses in the cloud (kg).
    double mw_mix = 0, rho_gas = 0;
    double y_air = 0, y_uf6 = 0, y_water = 0, y_hf = 0, y_uo2f2 = 0;
    double m_air = 0, m_uf6 = 0, m_water = 0, m_hf = 0, m_uo2f2 = 0;
    // While the box is set up from an FRC file, the temperature is held at the release
    // temperature (K) instead of balancing the energy.
    bool initialising = false;
    double t_release = 0;

    double mass_kg() const;  // mixture mass, kg
};

// ---------------------------------------------------------------------------------------------
// Property functions.

// Enthalpies of UF6 (J/mol) at t (K): solid, liquid, vapour.
double h_solid(double t, double mw);
double h_liquid(double t, double mw);
double h_vapour(double t, double mw);
// Saturation mole fraction of UF6 vapour at 1 atm over the condensed UF6, t in degC.
double uf6_saturation(double t_c);
// Enthalpy of moist air (J/kg) at t (K) and relative humidity rh, relative to 298.15 K.
double moist_air_enthalpy(double t, double rh);

// ---------------------------------------------------------------------------------------------
// The console dialogue of the input phase: the kind of UF6 release.
// The question, four lines (each ending with '\n').
std::string release_question();
// The answer (one line of the console): 0 pure liquid UF6, 1 a mixture read from the FRC file.
// Any other answer, or none, gives the stop "Error in INIT: ICASE must be either 0 or 1",
// "Execution aborts.".
struct CaseAnswer {
    int icase = -1;
    Stop stop;
};
CaseAnswer release_case(std::string_view answer);

// ---------------------------------------------------------------------------------------------
// The FRC file: six mass fractions, one per record: air, HF, gaseous UF6, total UF6, UO2F2,
// water.
struct Fractions {
    double air = 0, hf = 0, uf6_gas = 0, uf6_total = 0, uo2f2 = 0, water = 0;
};
struct FrcRead {
    Fractions f;
    Stop stop;
};
// file: its path; name: as shown in messages ("LEAK1.frc"). Each fraction must lie in [0, 1]
// and the gaseous UF6 may not exceed the total.
FrcRead read_frc_file(const std::filesystem::path& file, std::string_view name);

// ---------------------------------------------------------------------------------------------
// The box routines.

// UF6BOX_INIT. icase 0: pure liquid UF6 at t_release (K) flashes to 329.71 K; icase 1: the
// mixture of the FRC fractions at t_release, its HF association solved there.
// release_kg: the released mass. warnings receives console lines that do not stop the run.
Stop box_init(Box& box, int icase, double mw_uf6, double release_kg, double t_release,
              const Fractions* frc, std::vector<std::string>& warnings);

// One step of the chemistry. The entrained air mass rate is in g/s (moles of moist air per
// second times its molar mass); xwa: water mole fraction of the ambient air; t_air (K) and rh:
// ambient temperature and relative humidity; rho_air: ambient density (kg/m3); l, h: cloud
// radius and depth (m); dt: the step (s).
struct ChemStep {
    double air_rate = 0, dt = 0, xwa = 0, t_air = kTref, rh = 0, rho_air = 1.2, l = 1, h = 1;
};
// UF6CHEM: brings in the air and its water, lets the UF6 vapour react and books the heat of
// reaction and the enthalpy of the air. r3 receives the accepted mean reaction rate (mol/s).
// `passes`, when given, brings the number of passes the step is expected to need (the last
// step's, say) and receives the number it needed; the expectation only orders the work, the
// results are the same whatever it is.
Stop uf6chem(Box& box, const ChemStep& s, double* r3 = nullptr, int* passes = nullptr);

// The solved variables of the four cases of UF6THRM.
enum class Case : int { LiquidCondensed = 1, LiquidVapour = 2, Condensed = 3, Vapour = 4 };
Case choose_case(const Box& box);
int case_size(Case c);

// UF6VEC: the residuals of a case at x (p1 atm, T degC, then xL and/or FV); when `state` is
// given it receives the box as x describes it. clipped is set when the temperature guard
// clipped the trial temperature. Returns false when the point cannot be evaluated.
bool uf6vec(const Box& box, Case c, std::span<const double> x, std::span<double> f,
            Box* state = nullptr, bool* clipped = nullptr);

// UF6THRM: chooses the case, solves it and updates the box (a case-1 or case-3 solve that fails
// or ends all vapour is solved again as case 2 or 4 with FV = 1). termc receives the solver's
// code of the accepted or failing solve. solver, when given, does the solves and keeps its
// workspace for the next call (without it each solve sets up a workspace of its own).
Stop uf6thrm(Box& box, std::vector<std::string>& warnings, int* termc = nullptr,
             NonlinearSolver* solver = nullptr);

// Outputs to the cloud model.
struct Outputs {
    double rhoma = 0;   // cloud density / ambient density
    double vma = 0;     // molar volume factor (ngas/ntot) T/273.15
    double conc = 0;    // (UF6 + UO2F2) mole %
    double liquid = 0;  // liquid moles / total
    int fog = 0;        // 1 when the liquid moles exceed 1.0E-5 of the total
    double cpstar = 0;  // mole-weighted heat capacity, J/mol/K
};
Outputs outputs(const Box& box, double rho_air, double cpgas);

// Uranium and fluorine concentrations (mg/m3) in a cylinder of radius l and depth h.
struct UraniumFluorine {
    double u = 0, f = 0;
};
UraniumFluorine uranium_fluorine(const Box& box, float l, float h);

// ---------------------------------------------------------------------------------------------
// The report (THERMOD = 3): one results row.
using Uf6Row = RowValues;
std::string report_row(const Uf6Row& row, const Box& box);
// The FVUF6 column: the mole fraction of UF6 in the vapour phase, FV nUF6/ngas, in %.
double vapour_uf6_percent(const Box& box);
// The mass concentrations (kg/m3) of UF6, UO2F2 and HF for the additional-options row.
std::array<float, 3> mass_concentrations(const Box& box, float rhoma, float rho_air);

// ---------------------------------------------------------------------------------------------
// The UF6 state file (extension "lnk"): four groups, one record each, free format. The
// members of each group are listed in kLnkGroups (the order is fixed: readers rely on it).
struct LnkMember {
    const char* name;
    double Box::*field;  // null for the members computed from the box (the mixture mass)
};
struct LnkGroups {
    std::array<LnkMember, 12> g1;
    std::array<LnkMember, 20> g2;
    std::array<LnkMember, 1> g3;
    std::array<LnkMember, 1> g4;
};
extern const LnkGroups kLnkGroups;
// The four records as text.
std::string lnk_text(const Box& box);
// Writes the file through a temporary file in the same folder and renames it, so a failure
// never leaves a half-written state file. Returns the stop "Error opening LNK file" when the
// file cannot be written.
Stop write_lnk(const std::filesystem::path& file, const Box& box);
// Reads a state file back (false when it does not hold four complete groups).
bool read_lnk(const std::filesystem::path& file, Box& box);

// ---------------------------------------------------------------------------------------------
// The UF6 model behind THERMO's interface. evaluate() returns the current box state; advance()
// is the second THERMO call of a step (after the height): the chemistry, then the equilibrium.
struct StepInput {
    double air_rate = 0;  // mass rate of the entrained air left by the last derivative
                          // evaluation, D(NAW)/DT * 0.001 * 28.966, kg/s (see entrained_air)
    double dt = 0;        // the step, s
    double hestar = 0;    // heat from the ground per mole of cloud mixture, J/mol
    double l = 0, h = 0;  // cloud radius and depth, m
};

// The box of the input phase (UF6BOX_INIT): icase 0 pure liquid UF6, 1 a mixture from the FRC
// file (file: its path, name: as shown in messages). mw_uf6: MMGAS; release_kg: SPILLTOT;
// t_release: TEMPGAS + 273.15. With icase 1 the box's mixture molar mass (box.mw_mix) replaces
// MMGAS.
struct InitialBox {
    Box box;
    Stop stop;
    std::vector<std::string> warnings;
};
InitialBox initial_box(int icase, double mw_uf6, double release_kg, double t_release,
                       const std::filesystem::path& frc_file, std::string_view frc_name);

// The mass rate of entrained air (kg/s) handed to the chemistry for an entrainment of
// dnaw_dt moles per second; the chemistry gives the box that mass as moles of moist air.
inline double entrained_air(float dnaw_dt) { return static_cast<double>(dnaw_dt) * 0.001 * kMolarAir; }

class Uf6Model final : public ThermoModel {
public:
    // in: the mixture input (ambient air, CPGAS). The box must have been set up by box_init.
    Uf6Model(const MixtureInput& in, const Box& box);

    ThermoFailure evaluate(float x, float hestar, ThermoState& s) override;
    const Mixture& mixture() const override { return m_; }

    // The second THERMO call of a step. From the second call on, the air rate, HESTAR and the
    // cloud radius and depth are averaged with the previous call's values; the heat added is the
    // change of HESTAR since the previous call times the box's total moles.
    Stop advance(const StepInput& in);

    // The hooks of the time loop: advance() after each step, the THERMOD 3 results row, the mass
    // concentrations of UF6, UO2F2 and HF, and the state file (extension "lnk") at the end.
    StepOutcome after_step(const StepEnd& e) override;
    std::optional<std::string> report_row(const RowValues& r) const override;
    std::optional<std::array<float, 3>> component_concentrations(float rhoma) const override;
    std::optional<std::string> state_file_text() const override;

    const Box& box() const { return box_; }
    // Console lines of warnings since the last call (the temperature guard).
    std::vector<std::string> take_warnings();

private:
    Mixture m_;
    Box box_;
    bool have_prev_ = false;
    StepInput prev_;
    double hestar_prev_ = 0;
    std::vector<std::string> warnings_;
    // The box solves of every step: its workspace is set up once, not per solve.
    NonlinearSolver solver_;
    // The number of hydrolysis passes the last step needed (the next one usually needs as many).
    int chem_passes_ = 0;
};

}  // namespace niv::korval::uf6
