// The laws of hydrogen fluoride shared by the HF model (THERMOD 2) and the UF6 box (THERMOD 3):
// the association of the monomer in the vapour to (HF)2, (HF)6, (HF)8 and the complex HF.H2O,
// and the partial pressures and heat capacity of an aqueous HF solution. 8-byte reals.
#pragma once

namespace niv::korval {

// Association reactions from the monomer: enthalpy (J/mol) and entropy (J/mol/K) of formation.
inline constexpr double kHfDh2 = 53458.697, kHfS2 = 200.76387;  // (HF)2
inline constexpr double kHfDh6 = 175448.07, kHfS6 = 579.77837;  // (HF)6
inline constexpr double kHfDh8 = 209734.2, kHfS8 = 694.02013;   // (HF)8
inline constexpr double kHfDhc = 26220.0, kHfSc = 94.989;       // HF.H2O

// Equilibrium constants K = exp((dH/Tk - S)/R) of the association reactions.
double hf_k(double dh, double s, double tk);
// Partial pressures (atm) over an HF/water solution of HF fraction xl at tk, not limited.
double hf_liquid_php(double xl, double tk);
double hf_liquid_pw(double xl, double tk);
// Molar heat capacity of the liquid solution at t degC.
double hf_liquid_cp(double t, double xl);

// Enthalpy released when the monomer associates, per HF unit in the vapour (J/mol, negative),
// from the amounts (or mole fractions) of monomer, (HF)2, (HF)6, (HF)8 and complex; a vapour
// without HF counts as 1.0E-20 units.
inline double hf_association_enthalpy(double m, double d, double h, double o, double c) {
    double count = m + 2.0 * d + 6.0 * h + 8.0 * o + c;
    if (!(count > 1.0e-20)) count = 1.0e-20;
    return -(53458.0 * d + 175448.0 * h + 209734.0 * o + 26220.0 * c) / count;
}

}  // namespace niv::korval
