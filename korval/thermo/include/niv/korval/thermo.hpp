// Thermodynamics of the cloud mixture: released pollutant (at its release state) mixed
// adiabatically with moist ambient air, plus the heat taken up from the ground.
//
// Given the pollutant mole fraction X and the heat added per mole of mixture HESTAR, a model
// returns the cloud temperature, the density ratio cloud/ambient air, the molar-volume factor,
// the pollutant concentration, the fog flag, the liquid (aerosol) fraction and the mixture heat
// capacity. The models sit behind one small interface chosen once from THERMOD, so that the cloud
// equations call one function and never branch on the model:
//   1  multi-species pollutant with water; 1-component aerosols or one 2-component aerosol
//   2  hydrogen fluoride with association in the vapour and an HF/water aerosol
//   3  uranium hexafluoride with its chemistry (the UF6 box, niv/korval/uf6.hpp)
//
// Model quantities are 4-byte reals; the pollutant enthalpy and the HF internals are 8-byte.
// Nothing here writes files: a failure comes back as a numbered error with the report lines
// that go before it, and the caller reports it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "niv/korval/failure.hpp"

namespace niv::korval {

namespace uf6 {
struct Box;
}

// Marker of a pollutant enthalpy that is not known yet (it is then fixed from TEMPGAS).
inline constexpr double kEnthalpyUnknown = -1.0e12;
// Marker of a release temperature that was not given.
inline constexpr float kTempNotGiven = -274.0f;

// Thermodynamic data of one species: vapour cp, liquid cp (J/mol/K), latent heat of
// vaporisation (J/mol), critical temperature Tc (K), critical pressure Pc (mm Hg) and the
// vapour-pressure coefficients A, B, C, D.
enum Prop : int { kCpVap = 0, kCpLiq, kLatent, kTc, kPc, kA, kB, kC, kD };
using Properties = std::array<float, 9>;

struct Species {
    std::string name = std::string(12, ' ');  // 12 characters
    float fraction = 0.0f;  // mole fraction in the released (wet) pollutant
    int group = 0;          // aerosol group: -1 never evaporates, 0 always vapour, >0 condenses
    Properties prop{};
};

// Saturation pressure of water (mm Hg) at t degC: over water above 0, over ice below.
float psatw(float t);
// Saturation pressure (mm Hg) of another species at t degC.
float psats(float t, const Properties& prop);

// The pollutant as released and the ambient atmosphere, as the input phase hands them over.
struct MixtureInput {
    int thermod = 1;
    float airtemp = 0.0f;   // ambient air temperature at ground level, degC
    float rh = 0.0f;        // relative humidity, fraction
    float patm = 760.0f;    // atmospheric pressure, mm Hg
    float tground = 0.0f;   // ground surface temperature, degC
    float tempgas = kTempNotGiven;  // release temperature, degC
    double hpol = kEnthalpyUnknown; // molar enthalpy of the pollutant, J/mol
    float waterpol = 0.0f;  // mole water / mole wet pollutant
    float wpickup = 0.0f;   // water taken up from the surface, mole / mole wet pollutant
    float cpgas = 0.0f;     // dry-pollutant molar heat capacity, J/mol/K
    float mmgas = 0.0f;     // dry-pollutant molar mass, g/mol
    float exgaspol = 0.0f;  // extra ideal gas in the pollutant (THERMOD 2)
    float hfliqfr = 0.0f;   // liquid fraction of the HF release (THERMOD 2)
    float xhf = 1.0f;       // HF fraction of the dry pollutant (THERMOD 2)
    // THERMOD 1: the species table (see build_species) and the index of water in it.
    std::vector<Species> species;
    int water = 0;
    // THERMOD 3: the UF6 box as its set-up left it (uf6::initial_box); the model keeps a copy.
    const uf6::Box* uf6_box = nullptr;
};

// The species table of THERMOD 1: "WATER", the user's species and either "IDEAL GAS" (no user
// species) or a trace of dry air, sorted by aerosol group (see sort_by_group). sum_ok is false
// when the fractions do not sum to 1 within 0.001.
struct SpeciesList {
    std::vector<Species> species;
    int water = 0;          // index of water in the sorted table
    bool sum_ok = true;
    float waterpol = 0.0f;  // the water fraction as used (limited to 0.9999 when alone)
};
SpeciesList build_species(float waterpol, float cpgas, const std::vector<Species>& user);

// Group codes -1 (never evaporates: group 100, Pc = -1) and 0 (always vapour: group 101,
// Tc = -1); then a stable sort by group and groups renumbered 1, 2, ... Returns the species
// indices of each group; water (its index on entry) is followed to its new place. A table that
// is already sorted stays as it is.
std::vector<std::vector<int>> sort_by_group(std::vector<Species>& species, int& water);

// Water taken up from the surface, wpickup moles per mole of pollutant: the water fraction
// becomes (wpickup + y1)/(1 + wpickup), every other fraction is divided by 1 + wpickup.
void take_up_water(std::vector<Species>& species, int water, float wpickup);

// The lines written to the console and the report when the fractions do not sum to 1.
extern const char* const kSpeciesSumLines[3];

// One evaluation's results.
struct ThermoState {
    float tmp = 0.0f;     // cloud temperature degC (in: starting guess, the previous result)
    float rhoma = 0.0f;   // cloud density / ambient density
    float vma = 0.0f;     // molar volume / 0.0224 m3/mol
    float conc = 0.0f;    // pollutant concentration, vol%
    int fog = 0;          // 1 = visible fog
    float liquid = 0.0f;  // liquid fraction of the mixture
    float cpstar = 0.0f;  // molar heat capacity of the mixture, J/mol/K
};

// A failure of a model: a numbered error of the program's catalogue with the code it prints and
// the report lines that go before the message (see niv/korval/failure.hpp).
using ThermoFailure = Failure;

// Constants of the ambient air and of the pollutant after set-up.
struct Mixture {
    MixtureInput in;
    float tref = 0.0f;     // reference temperature of the enthalpies, degC
    float xwa = 0.0f;      // water mole fraction of the ambient air
    float rho_air = 0.0f;  // ambient density, kg/m3
    float hair = 0.0f;     // molar enthalpy of the ambient air, J/mol
    // THERMOD 1: species sorted by group, groups renumbered 1..ngroups.
    std::vector<Species> species;
    std::vector<std::vector<int>> groups;  // species indices per group
    // THERMOD 2: the extra ideal gas.
    float cp_extra = 0.0f;
    float m_extra = 0.0f;
};

// What the cloud hands a model after each accepted step, once the cloud height is known.
struct StepEnd {
    float entrainment = 0.0f;  // D(NAW)/DT of the last derivative evaluation, mol/s
    float dt = 0.0f;           // the step taken, s
    float hestar = 0.0f;       // heat from the ground per mole of mixture, J/mol
    float l = 0.0f, h = 0.0f;  // cloud radius and depth, m
};
// A model's answer to the end of a step: whether its own state moved (the cloud then asks for
// the mixture state again), console lines that do not stop the run, and the console lines of a
// stop (empty: the run goes on).
struct StepOutcome {
    bool moved = false;
    std::vector<std::string> warnings;
    std::vector<std::string> stop;
};

// The cloud's values of one results row, for a model that writes its own row.
struct RowValues {
    float time = 0, radius = 0, centre = 0, edge = 0, height = 0;
    float ri = 0, tmp = 0, hestar = 0, rhoma = 0, liquid = 0, ub = 0;
};

class ThermoModel {
public:
    virtual ~ThermoModel() = default;
    // The mixture state for pollutant mole fraction x and added heat hestar (J/mol);
    // s.tmp is the starting guess on entry.
    virtual ThermoFailure evaluate(float x, float hestar, ThermoState& s) = 0;
    virtual const Mixture& mixture() const = 0;

    // Hooks of the time loop. The defaults suit a model whose state is the mixture alone; a
    // model that carries a state of its own through the run (the UF6 box) overrides them.
    // After each accepted step.
    virtual StepOutcome after_step(const StepEnd&) { return {}; }
    // The model's own results row of the report (nothing: the cloud's standard row).
    virtual std::optional<std::string> report_row(const RowValues&) const { return std::nullopt; }
    // Mass concentrations (kg/m3) of the components the additional-options rows list for this
    // model, at density ratio rhoma (nothing: the rows list the concentration in vol%).
    virtual std::optional<std::array<float, 3>> component_concentrations(float /*rhoma*/) const {
        return std::nullopt;
    }
    // The text of the model's state file (extension "lnk"), written at the normal end of the
    // run between the footprint and the link file (nothing: no such file).
    virtual std::optional<std::string> state_file_text() const { return std::nullopt; }
};

// The one factory of the three models: sets the model of in.thermod up (reference enthalpies,
// species table, pollutant enthalpy; for THERMOD 3 the box in.uf6_box) and returns it.
// On failure the model is still returned (it may be unusable) and fail holds the error.
std::unique_ptr<ThermoModel> make_thermo(const MixtureInput& in, ThermoFailure& fail);

// Set-up shared by the models: reference temperature, moist ambient air.
Mixture ambient_mixture(const MixtureInput& in);

}  // namespace niv::korval
