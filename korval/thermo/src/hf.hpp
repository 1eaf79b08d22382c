// The hydrogen-fluoride model (THERMOD 2): HF associates in the vapour to (HF)2, (HF)6 and
// (HF)8 and forms the complex HF.H2O with water; HF and water condense together as an aqueous
// HF solution.
#pragma once

#include <array>
#include <limits>

#include "niv/korval/newton_polish.hpp"
#include "niv/korval/nonlinear_solver.hpp"
#include "niv/korval/hf_laws.hpp"
#include "niv/korval/thermo.hpp"

namespace niv::korval {

// One equilibrium state per mole of mixture (8-byte reals).
struct HfSolution {
    double p1 = 0.5;   // partial pressure of the HF monomer, atm
    double t = 0.0;    // temperature, degC
    double xl = 0.5;   // HF mole fraction of the liquid
    double v = 1.0;    // vapour moles
    double l = 0.0;    // liquid moles
    // Vapour mole fractions: monomer, (HF)2, (HF)6, (HF)8, HF.H2O, water, air, extra gas.
    double z1 = 0, z2 = 0, z6 = 0, z8 = 0, zc = 0, zw = 0, za = 0, zx = 0;
    bool liquid = false;  // solved with a liquid phase
};

// The mixture per mole: HF (as monomer), water, extra gas, air, and the enthalpy.
struct HfComposition {
    double yhf = 0, yw = 0, yx = 0, ya = 0;
    double e = 0;              // enthalpy relative to vapour at 25 degC, J/mol
    double cpv = 0;            // heat capacity of the mixture as vapour, J/mol/K
    bool hpol_known = true;    // false: the temperature is the release temperature instead
    double tempgas = 0;
};


// How NAESOL ended.
enum class HfOutcome {
    Solved,             // a solution in the mode tried (liquid, or vapour-only when asked)
    VapourOnly,         // the liquid mode failed: the vapour-only solution is used
    PreviousStands,     // the vapour-only mode failed after an earlier success
    PreviousLiquidStands,  // the liquid mode failed after an earlier solution with liquid
    Failed,             // no solution before any success: error 133 with the code
};
// TERMC of a root that has a negative liquid amount or fraction, or lies below -274 degC.
inline constexpr int kUnphysicalRoot = -5;
struct NaesolResult {
    HfOutcome outcome = HfOutcome::Solved;
    int termc = 0;  // Failed: the solver's termination code, or kUnphysicalRoot
    // The previous solution stands (no new state from this call).
    bool previous_stands() const {
        return outcome == HfOutcome::PreviousStands || outcome == HfOutcome::PreviousLiquidStands;
    }
};

class HfModel final : public ThermoModel {
public:
    HfModel(const MixtureInput& in, ThermoFailure& fail);

    ThermoFailure evaluate(float x, float hestar, ThermoState& s) override;
    const Mixture& mixture() const override { return m_; }

    // The equilibrium found by the last evaluation that solved it.
    const HfSolution& solution() const { return prev_; }
    // Solver iterations of the last evaluation that solved (or tried to).
    int last_iterations() const { return iterations_; }
    // The mixture per mole for a pollutant fraction and added heat.
    HfComposition composition(float x, float hestar) const;
    // Residuals of the equations, liquid (3 unknowns) or vapour-only (2): false when the point
    // cannot be evaluated. sol receives the state the unknowns describe.
    bool residuals(const HfComposition& c, bool liquid, const double* u, double* f,
                   HfSolution& sol) const;

private:
    // The residuals at the pressure p_, or at exactly 1 atm (unit_pressure), where every
    // division and multiplication by the pressure is exact and left out.
    template <bool unit_pressure>
    bool residuals_at(const HfComposition& c, bool liquid, const double* u, double* f,
                      HfSolution& sol) const;

    struct Entry {
        float t = 0, lf = 0, xl = 0;
        double p1 = 0.5;
    };
    // NAESOL: solves the equilibrium, in the liquid mode first unless vapour_only.
    NaesolResult naesol(const HfComposition& c, bool& vapour_only, double t_start, int& iterations);
    bool solve_mode(const HfComposition& c, bool liquid, const HfSolution& start, int max_iter,
                    HfSolution& out, int& termc, int& iterations) const;
    // NAESOL at one composition, then the supersaturation test of a vapour-only result.
    NaesolResult solve_at(const HfComposition& c, bool vapour_only, bool rule_given, double t_start);
    bool could_condense(const HfSolution& s) const;
    static bool same_state(const HfSolution& a, const HfSolution& b);
    // HFTHRM: the mixture state for pollutant fraction x and added heat hestar (from the mixing
    // table when use_table and the state allows, else by solving the equilibrium).
    ThermoFailure hfthrm(float x, float hestar, ThermoState& s, bool use_table);
    void outputs(const HfComposition& c, const HfSolution& sol, float x, ThermoState& s) const;
    ThermoFailure tabulate();
    // Pollutant enthalpy from a state at the release temperature with pollutant fraction x.
    double state_enthalpy(const HfComposition& c, const HfSolution& sol, float x) const;
    // Pollutant enthalpy of a release with a liquid HF share (HFLIQFR > 0).
    ThermoFailure release_enthalpy(ThermoState& s);

    Mixture m_;
    double p_ = 1.0;  // pressure, atm
    HfSolution prev_;
    bool solved_once_ = false;
    HfOutcome last_ = HfOutcome::Solved;
    std::array<Entry, 101> table_{};
    bool table_ready_ = false;
    bool have_prev_ = false;
    int iterations_ = 0;  // solver iterations of the last evaluation
    float prev_x_ = -1.0f, prev_h_ = 0.0f;
    ThermoState prev_out_;
    // The standing state from which the walk in sub-steps last failed to find an equilibrium.
    bool rescue_failed_ = false;
    HfSolution rescue_failed_from_;

    // The last values of the temperature and pressure laws in the residuals, with their
    // arguments. The solver's difference Jacobian, its line search and the polish evaluate
    // many points that share the temperature, the monomer pressure or the liquid fraction with
    // a point shortly before (a difference column moves one unknown and the next column moves
    // it back); the exponentials and powers are then taken from here (the same arguments give
    // the same values, so the results do not change). The oldest entry gives way to a new one.
    template <class Entry, std::size_t N>
    struct Recent {
        std::array<Entry, N> e{};
        std::size_t next = 0;  // the oldest entry
        // The entry whose arguments match; null when none does.
        template <class Match>
        const Entry* find(Match match) const {
            for (const Entry& a : e)
                if (match(a)) return &a;
            return nullptr;
        }
        // The entry for new arguments, in place of the oldest.
        Entry& add() {
            Entry& a = e[next];
            next = next + 1 == N ? 0 : next + 1;
            return a;
        }
    };
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    struct Association {  // association constants at tk
        double tk = kNone;
        double k2 = 0, k6 = 0, k8 = 0, kc = 0;
    };
    struct MonomerPowers {  // powers of the monomer pressure p1
        double p1 = kNone;
        double p1_6 = 0, p1_8 = 0;
    };
    struct SolutionPressures {  // partial pressures over the solution of HF fraction xl at tk
        double xl = kNone, tk = kNone;
        double php = 0, pw = 0;
    };
    struct LawCache {
        Recent<Association, 4> association;
        Recent<MonomerPowers, 4> powers;
        Recent<SolutionPressures, 4> solution;
    };
    mutable LawCache laws_;
    // One solver for every equilibrium solve of this model: its workspace is allocated once
    // instead of at each of the thousands of solves of a run.
    mutable NonlinearSolver solver_;
    PolishOptions polish_;  // the polish settings, made once
};

}  // namespace niv::korval
