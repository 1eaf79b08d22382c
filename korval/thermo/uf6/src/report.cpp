// What the UF6 box gives the report: the results row, the uranium and fluorine concentrations,
// and the mass concentrations of the additional-options rows.
#include <cmath>

#include "niv/korval/uf6.hpp"
#include "niv/layout.hpp"

namespace niv::korval::uf6 {

UraniumFluorine uranium_fluorine(const Box& b, float l, float h) {
    // The cloud volume with the single-precision pi of the report.
    const float pi = 3.1415925f;
    // The product is formed in float and widened only afterwards, so the volume keeps
    // single-precision rounding.
    const double v = static_cast<double>(pi * l * l * h);
    const double mu = b.mw_uf6;
    UraniumFluorine c;
    // mu - 114 is the uranium left once six fluorines (6 x 19) are removed, and mu - 44 is the
    // UO2F2 molar mass (two fluorines traded for two oxygens); the UF6 mass is divided by the
    // fixed 352.0249938964844, not by mu.
    c.u = (mu - 114.0) * b.m_uo2f2 / (mu - 44.0) + (mu - 114.0) * b.m_uf6 / 352.0249938964844;
    // Fluorine takes 38 of each UO2F2 molar mass, 114 of the fixed UF6 divisor, and 19 of every 20
    // grams of HF.
    c.f = 38.0 * b.m_uo2f2 / (mu - 44.0) + 114.0 * b.m_uf6 / 352.0249938964844 + 19.0 * b.m_hf / 20.0;
    c.u = c.u / v * 1.0e6;
    c.f = c.f / v * 1.0e6;
    return c;
}

double vapour_uf6_percent(const Box& b) {
    // An empty gas phase gives 0 instead of a division by zero; with 1000 mol UF6 at fv 0.5 this
    // is 500 / n_gas * 100.
    return b.n_gas > 0.0 ? b.fv * b.n_uf6 / b.n_gas * 100.0 : 0.0;
}

std::string report_row(const Uf6Row& r, const Box& b) {
    // Built once; its twenty fields take the twenty values of a in order.
    static const Layout row(
        "(2X 5F8.2 1P 5E9.2 0P F8.3 1P E11.3 0P 5F8.2 1P E11.3 2E10.2)");
    const UraniumFluorine uf = uranium_fluorine(b, r.radius, r.height);
    const Arg a[] = {r.time,
                     r.radius,
                     r.centre,
                     r.edge,
                     r.height,
                     b.y_uf6 * 100.0,
                     b.y_uo2f2 * 100.0,
                     b.y_hf * 100.0,
                     b.y_water * 100.0,
                     b.y_air * 100.0,
                     vapour_uf6_percent(b),
                     r.ri,
                     r.tmp,
                     r.hestar,
                     r.rhoma,
                     r.liquid,
                     r.ub,
                     b.mass_kg(),
                     uf.u,
                     uf.f};
    return row.render(a);
}

std::array<float, 3> mass_concentrations(const Box& b, float rhoma, float rho_air) {
    // rhoma is scaled by the air density; with rhoma 2 and rho_air 1.2 each component is 2.4 times
    // its mass fraction.
    const double rho = static_cast<double>(rhoma * rho_air);
    return {static_cast<float>(rho * b.y_uf6), static_cast<float>(rho * b.y_uo2f2),
            static_cast<float>(rho * b.y_hf)};
}

}  // namespace niv::korval::uf6
