// The multi-species model (THERMOD 1).
#pragma once

#include <limits>

#include "niv/korval/thermo.hpp"

namespace niv::korval {

inline constexpr std::size_t kMaxSpecies = 16;

class MultiSpeciesModel final : public ThermoModel {
public:
    // Sets up the species table and fixes the pollutant enthalpy (or the release temperature).
    MultiSpeciesModel(const MixtureInput& in, ThermoFailure& fail);

    ThermoFailure evaluate(float x, float hestar, ThermoState& s) override;
    const Mixture& mixture() const override { return m_; }

private:
    // One evaluation at a trial temperature: phase split, heat capacity, energy with latent heat.
    struct Pass {
        float v[kMaxSpecies];  // vapour amounts per mole of mixture
        float l[kMaxSpecies];  // liquid amounts
        float lf = 0.0f;       // liquid fraction
        float cp = 0.0f;
        float eprime = 0.0f;
    };
    // Saturation pressure (mm Hg) of species j at t degC.
    float psat(int j, float t) const;
    // One evaluation at a trial temperature t (see Pass). False, with `fail` filled in, when
    // the phases cannot be split.
    bool pass(float t, const float* z, float xda, float e, Pass& p, ThermoFailure& fail) const;
    // THRMNO: the mixture state for pollutant fraction x and added heat hestar, iterating the
    // temperature until the energy balances (the first call fixes the pollutant enthalpy).
    ThermoFailure thrmno(float x, float hestar, ThermoState& s);

    Mixture m_;
    int water_ = 0;  // index of water in the sorted table
    // The groups as ranges of the sorted table (the species of a group are consecutive):
    // group g holds the species [first_[g], first_[g + 1]). Read by every pass of the
    // temperature iteration instead of the nested lists of `m_.groups`.
    int first_[kMaxSpecies + 1] = {};
    // The numbers of species and of groups (fixed once the table is sorted).
    std::size_t ns_ = 0, ng_ = 0;
    // The saturation pressures of the last pass and its temperature: the next evaluation of
    // the mixture starts at the temperature the last one ended with, so its first pass needs
    // the same pressures again (the same calls on the same temperature).
    mutable float psat_t_ = std::numeric_limits<float>::quiet_NaN();
    mutable float psat_last_[kMaxSpecies] = {};
    float cpstar_ = 0.0f;
};

}  // namespace niv::korval
