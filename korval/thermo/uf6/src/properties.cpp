// Property functions of the UF6 box, the console dialogue on the kind of release and the FRC
// file of a mixed release.
#include <cmath>
#include <cstdint>
#include <string>

#include "detail.hpp"
#include "niv/korval/options.hpp"
#include "niv/layout.hpp"

namespace niv::korval::uf6 {

namespace {

// Temperature in degrees Rankine.
double rankine(double t) { return (t - 273.15) * 1.8 + 32.0 + 459.67; }

}  // namespace

// The enthalpy fits are in BTU/lb of the Rankine temperature; M * 2.326 turns them into J/mol.
double h_solid(double t, double mw) {
    // The fit takes kelvin through the Rankine conversion; the same offset 31588.6021 is
    // subtracted in all three phase fits, so differences between phases, such as the heat of
    // sublimation, come from the brackets alone.
    const double tr = rankine(t);
    return mw * 2.326 * (50.446 - 0.0570531 * tr + 1.27509e-4 * tr * tr - 9645.63 / tr) - 31588.6021;
}

double h_liquid(double t, double mw) {
    const double tr = rankine(t);
    return mw * 2.326 * (30.6133 + 0.0510057 * tr + 5.13165e-5 * tr * tr - 6139.34 / tr) - 31588.6021;
}

double h_vapour(double t, double mw) {
    const double tr = rankine(t);
    return mw * 2.326 * (43.2614 + 0.0921307 * tr + 6.26265e-6 * tr * tr + 2951.71 / tr) - 31588.6021;
}

// Unlike the enthalpy fits this takes degrees Celsius; the tests find it close to 1 at 56.56 degC
// and below 0.2 at 20 degC.
double uf6_saturation(double t_c) {
    // Vapour pressure over the condensed UF6 in psia (t in degF), over 14.71 psia.
    const double tf = 1.8 * t_c + 32.0;
    return std::exp(10.4443 + 0.00964233 * tf - 3907.41 / (tf + 298.149)) / 14.71;
}

double moist_air_enthalpy(double t, double rh) {
    // The water mole fraction is the saturation pressure times rh over kPressure; the ideal-gas
    // densities of air and vapour then weight cp values of 1004 and 1870 J/(kg K), giving enthalpy
    // per kilogram relative to kTref. For example, dry air (rh 0) at kTref + 10 gives 1004 * 10 =
    // 10040, and the result is zero at kTref for any rh.
    const double psat = 100.0 * std::pow(10.0, 23.5518 - 2937.4 / t - 4.9283 * std::log10(t));
    const double xw = psat * rh / kPressure;
    const double pw = xw * kPressure;
    const double pa = (1.0 - xw) * kPressure;
    const double rho_w = pw * kMolarWater / (kGasConstant * t);
    const double rho_a = pa * kMolarAir / (kGasConstant * t);
    return (rho_a * 1004.0 * (t - kTref) + rho_w * 1870.0 * (t - kTref)) / (rho_a + rho_w);
}

std::string release_question() {
    // Each of the four A items is rendered as its own line.
    return format("(A / A / A / A)",
                  "Do you have (0) a pure liquid UF release, or (1) a release of any combination",
                  "of UF6, UO2F2, H2O, HF, and air, but NO liquid UF6?",
                  "If 1 is entered, \"FILNAM\".FRC is also required.", "Enter 0 or 1:  ");
}

CaseAnswer release_case(std::string_view answer) {
    CaseAnswer a;
    std::int32_t v = -1;
    // Only a value that read_free reports as read and that equals 0 or 1 is accepted; "2", an
    // empty answer, "x", "-1" and "1.5" all end in the stop.
    if (read_free(answer, v) == FreeStatus::Value && (v == 0 || v == 1)) {
        a.icase = v;
    } else {
        a.stop.lines = {"Error in INIT: ICASE must be either 0 or 1", "Execution aborts."};
    }
    return a;
}

FrcRead read_frc_file(const std::filesystem::path& file, std::string_view name) {
    FrcRead r;
    options::ValueFile f;
    if (f.open(file) != 0) {
        r.stop.lines = {"Error opening FRC file", "Abort execution."};
        return r;
    }
    // The pointer list fixes the file order, one value per record: air, HF, gaseous UF6, total
    // UF6, UO2F2, water.
    for (double* v : {&r.f.air, &r.f.hf, &r.f.uf6_gas, &r.f.uf6_total, &r.f.uo2f2, &r.f.water}) {
        if (!f.next(*v)) {
            r.stop.lines = {options::read_error_line("FRC", name, f.record()), "Abort execution."};
            return r;
        }
        // Written as a negation so that a NaN fails the range test too.
        if (!(*v >= 0.0 && *v <= 1.0)) {
            r.stop.lines = {"Error in FRC file " + std::string(name) + ", record " +
                                std::to_string(f.record()) + ": mass fraction outside [0, 1]",
                            "Abort execution."};
            return r;
        }
    }
    // Checked only after all six values are read; record 3 is the gaseous UF6 value in the reading
    // order.
    if (r.f.uf6_gas > r.f.uf6_total) {
        r.stop.lines = {"Error in FRC file " + std::string(name) +
                            ", record 3: gaseous UF6 exceeds total UF6",
                        "Abort execution."};
    }
    return r;
}

// The five fractions of a mixture that does not add up to one, with their labels.
std::vector<std::string> fraction_lines(const Fractions& f) {
    // Gaseous UF6 is left out and total UF6 comes third, so five lines result.
    const std::pair<const char*, double> l[] = {{"tcair   = ", f.air},
                                                {"tchf    = ", f.hf},
                                                {"tcuf6t  = ", f.uf6_total},
                                                {"tcuo2f2 = ", f.uo2f2},
                                                {"tch2o   = ", f.water}};
    std::vector<std::string> out;
    // Each value is written as 1P E14.6, so 0.2 becomes "   2.00000E-01" after its label.
    for (const auto& [label, v] : l) out.push_back(options::console_line(format("(A 1P E14.6)", label, v)));
    return out;
}

}  // namespace niv::korval::uf6
