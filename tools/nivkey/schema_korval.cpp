// The keywords of korval's keyword file (.KVU): the dense-cloud box model.
#include <cstdio>

#include "schema.hpp"

// The tables give each entry's leading fields only; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace niv::keyschema {

namespace {

// Formats one or two doubles into a message through the printf-style f. Every caller here passes a
// single %g, so b stays unused, and snprintf cuts off text beyond 199 characters.
std::string fmt(const char* f, double a, double b = 0.0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// The rows of SPILDATA as korval sees them: every row of every SPILDATA keyword.
const Given::Entry* spildata(const Given& g) { return g.find("SPILDATA"); }

// Builds korval's schema for korval_schema(). Keywords are aggregate-initialised by position in
// Keyword's field order (name, kind, block, meaning, values, rows, required, needed,
// ordered_range, example, note, stored_as, most), and each Value likewise (name, type, unit,
// fallback, admissible, usual, choices, width); trailing fields keep their defaults.
Schema make() {
    Schema s;
    // program must equal the name find_schema() compares against; file_ext names the parsed
    // keyword file.
    s.program = "korval";
    s.file_ext = "KVU";
    s.purpose =
        "korval follows one well-mixed cylindrical cloud of a dense gas from its release: it spreads "
        "under gravity, entrains air, takes up heat (and water) from the ground and drifts downwind. "
        "Its keyword file names the release (SPILL), the pollutant and its thermodynamics (GASDATA), "
        "the atmosphere (AMBIENT, DISP), the time integration (CONTROL) and the additional options "
        "(MMESOPT). Every data keyword belongs to a block: it follows its block keyword directly, and "
        "ENDLEV (or any keyword not of the block) closes the block. A keyword that korval does not "
        "expect where it stands is skipped with the report line \"ERROR in input keyword sequence\", "
        "and the run goes on without it.";
    using enum Type;
    using enum Kind;
    // Block keywords come directly before their members, which name the block in their third
    // field. Worked reading: SPILDATA has rows 10 per record, required 2 (rate and duration in
    // every row), needed true (input refused without it) and most 49 (rows across all SPILDATA
    // keywords). Its rate is admissible from 0 to 1E6 kg/s but warns above 1E4. NINTSTEP's
    // stored_as "DTMAX" is why the rules below read the step count from DTMAX.
    s.keywords = {
        {"TITLE", Plain, "", "title of the analysis, shown on every report page",
         {{"title", Line, "", "blank", kAny, kAny, "", 50}}, 1, 0, false, false,
         "TITLE = 'Continuous release of a cold dense gas'", "At most 50 characters are kept."},
        {"PAGES", Plain, "", "read and kept, no further effect", {{"pages", Integer, "", "1"}}, 1, 0, false, false,
         "PAGES = 1", ""},

        {"CONTROL", Block, "", "time integration", {}, 1, 0, false, false, "CONTROL", ""},
        {"T0POOL", Plain, "CONTROL", "start time of the pool calculation (stored, not used)",
         {{"time", Real, "s", "0.5", kNonNegative}}, 1, 0, false, false, "T0POOL = 0.5", ""},
        {"DTSTART", Plain, "CONTROL", "initial time step; the step of the fixed-step mode",
         {{"step", Real, "s", "0.1", kPositive, at_most(60.0)}}, 1, 0, false, false, "DTSTART = 0.1", ""},
        {"DTMAX", Plain, "CONTROL", "largest time step",
         {{"step", Real, "s", "2.0", kPositive, at_most(600.0)}}, 1, 0, false, false, "DTMAX = 2.0",
         "NINTSTEP shares this value: the later of DTMAX and NINTSTEP counts."},
        {"NINTSTEP", Plain, "CONTROL", "integrations per step in the fixed-step mode (TOLER = 0); stored into DTMAX",
         {{"count", Integer, "", "none", at_least(1.0)}}, 1, 0, false, false, "NINTSTEP = 5",
         "In the fixed-step mode (TOLER = 0) the count must be 1 to 1000.", "DTMAX"},
        {"TOLER", Plain, "CONTROL", "relative error of the integration; 0 selects fixed steps",
         {{"tolerance", Real, "", "0.01", kNonNegative, at_most(0.1)}}, 1, 0, false, false, "TOLER = 0.01", ""},
        {"TLAST", Plain, "CONTROL", "last simulated time",
         {{"time", Real, "s", "500.0", kPositive, at_most(86400.0)}}, 1, 0, false, false, "TLAST = 1800", ""},
        {"RIMIN", Plain, "CONTROL", "final Richardson number (stored, not used)", {{"Ri", Real, "", "10.0"}}, 1, 0,
         false, false, "RIMIN = 10", ""},
        {"PRTCODE", Plain, "CONTROL", "print level of the report: 0 none, 1 short, 2 long (with the solver's lines)",
         {{"level", Integer, "", "2", kAny, kAny, "0 1 2"}}, 1, 0, false, false, "PRTCODE = 1", ""},

        {"AMBIENT", Block, "", "ambient atmosphere", {}, 1, 0, false, false, "AMBIENT", ""},
        {"Z0", Plain, "AMBIENT", "height of the wind-speed measurement",
         {{"height", Real, "m", "10.0", kPositive, at_most(200.0)}}, 1, 0, false, false, "Z0 = 10", ""},
        {"U0", Plain, "AMBIENT", "ambient wind speed at Z0",
         {{"speed", Real, "m/s", "none", kPositive, at_most(30.0)}}, 1, 0, true, false, "U0 = 2.5",
         "Must be given and greater than 0."},
        {"AIRTEMP", Plain, "AMBIENT", "ambient air temperature at ZAIRTEMP",
         {{"temperature", Real, "degC", "0", kAboveAbsoluteZero, between(-60.0, 60.0)}}, 1, 0, false, false,
         "AIRTEMP = 15", ""},
        {"ZAIRTEMP", Plain, "AMBIENT", "height of the temperature measurement",
         {{"height", Real, "m", "0", kNonNegative, at_most(200.0)}}, 1, 0, false, false, "ZAIRTEMP = 2", ""},
        {"RHPERC", Plain, "AMBIENT", "relative humidity of the ambient air",
         {{"humidity", Real, "%", "0", between(0.0, 100.0)}}, 1, 0, false, false, "RHPERC = 70", ""},
        {"TGROUND", Plain, "AMBIENT", "temperature of the ground surface",
         {{"temperature", Real, "degC", "0", kAboveAbsoluteZero, between(-60.0, 80.0)}}, 1, 0, false, false,
         "TGROUND = 15", ""},

        {"DISP", Block, "", "dispersion data", {}, 1, 0, false, false, "DISP", ""},
        {"ZR", Plain, "DISP", "surface roughness length",
         {{"length", Real, "m", "none", kPositive, at_most(3.0)}}, 1, 0, true, false, "ZR = 0.1",
         "Must be given and greater than 0."},
        {"MONIN", Plain, "DISP", "Monin-Obukhov length; 0: derived from the stability class and ZR",
         {{"length", Real, "m", "0"}}, 1, 0, false, false, "MONIN = 0", ""},
        {"PQSTAB", Plain, "DISP", "Pasquill-Gifford stability class, an upper-case letter A to F",
         {{"class", Text, "", "D", kAny, kAny, "A B C D E F"}}, 1, 0, false, false, "PQSTAB = D",
         "Only the first letter counts, in upper case (\"d\" is no class)."},

        {"GASDATA", Block, "", "the released pollutant", {}, 1, 0, false, false, "GASDATA",
         "A new GASDATA block starts its species list again."},
        {"THERMOD", Plain, "GASDATA", "thermodynamic model: 1 multi-species (ideal gases, water), 2 HF, 3 UF6",
         {{"model", Integer, "", "1", kAny, kAny, "1 2 3"}}, 1, 0, false, false, "THERMOD = 1",
         "THERMOD = 3 makes korval ask on the console for the UF6 case (0 pure liquid UF6, 1 mixture "
         "from NAME.frc); nivartec --uf6-case N gives the answer."},
        {"TEMPGAS", Plain, "GASDATA", "temperature of the released pollutant",
         {{"temperature", Real, "degC", "none", kAboveAbsoluteZero, between(-200.0, 500.0)}}, 1, 0, true, false,
         "TEMPGAS = -40", "Must be given (korval has no keyword for the pollutant enthalpy)."},
        {"WATERPOL", Plain, "GASDATA", "water in the pollutant",
         {{"fraction", Real, "mol water/mol wet pollutant", "0", kFraction}}, 1, 0, false, false, "WATERPOL = 0", ""},
        {"WPICKUP", Plain, "GASDATA", "water picked up from the surface",
         {{"fraction", Real, "mol water/mol wet pollutant", "0", kFraction}}, 1, 0, false, false, "WPICKUP = 0.1",
         "Not an option with THERMOD = 2."},
        {"CPGAS", Plain, "GASDATA", "molar heat capacity of the dry pollutant",
         {{"cp", Real, "J/mol/K", "0", kNonNegative, at_most(1000.0)}}, 1, 0, false, false, "CPGAS = 29.1", ""},
        {"MMGAS", Plain, "GASDATA", "molar mass of the dry pollutant",
         {{"molar mass", Real, "g/mol", "none", kPositive, between(2.0, 1000.0)}}, 1, 0, true, false,
         "MMGAS = 44.0", "Greater than 44 for THERMOD = 3."},
        {"DIFFDT2", Plain, "GASDATA", "diffusivity coefficient of the pollutant",
         {{"coefficient", Real, "m2/s/K2", "none", kPositive}}, 1, 0, true, false, "DIFFDT2 = 1.7E-10",
         "Must be given and greater than 0."},
        {"VISCDT2", Plain, "GASDATA", "viscosity coefficient of the pollutant",
         {{"coefficient", Real, "m2/s/K2", "none", kPositive}}, 1, 0, true, false, "VISCDT2 = 1.5E-10",
         "Must be given and greater than 0."},
        {"HFLIQFR", Plain, "GASDATA", "liquid fraction of HF in the release (THERMOD = 2)",
         {{"fraction", Real, "", "0", kFraction}}, 1, 0, false, false, "HFLIQFR = 0.2",
         "Only with THERMOD = 2 (and TEMPGAS given)."},
        {"EXGASPOL", Plain, "GASDATA", "extra ideal gas in the pollutant",
         {{"fraction", Real, "mol/mol", "0", kFraction}}, 1, 0, false, false, "EXGASPOL = 0",
         "WATERPOL + EXGASPOL must not exceed 1."},
        {"INICONC", Plain, "GASDATA", "initial pollutant mole fraction in the cloud (1 - INICONC: air entrained at once)",
         {{"fraction", Real, "", "1.0", {0.0, 1.0, true, false}}}, 1, 0, false, false, "INICONC = 1", ""},
        {"SPECIES", Plain, "GASDATA", "one species of the pollutant per row (THERMOD = 1)",
         {{"name", Text, "", "none"},
          {"mole fraction", Real, "", "none", kFraction},
          {"group", Integer, "", "none", at_least(-1.0)},
          {"cp vapour", Real, "J/mol/K", "none", kNonNegative},
          {"cp liquid", Real, "J/mol/K", "none", kNonNegative},
          {"latent heat", Real, "J/mol", "none", kNonNegative},
          {"Tc", Real, "K", "none"},
          {"Pc", Real, "atm", "none"},
          {"A", Real, "", "none"},
          {"B", Real, "", "none"},
          {"C", Real, "", "none"},
          {"D", Real, "", "none"}},
         10, 3, false, false, "SPECIES = 'AMMONIA', 0.5, 2, 35.1, 80.8, 23350, 405.6, 111.3, 7.5, -1000, 0, 0",
         "Group -1: never evaporates; 0: always vapour. Several SPECIES keywords add their rows; at most 8 "
         "species in all. The fractions (with WATERPOL) must add up to 1.", "", 8},

        {"SPILL", Block, "", "the release", {}, 1, 0, false, false, "SPILL", ""},
        {"SPILLTOT", Plain, "SPILL", "total mass released",
         {{"mass", Real, "kg", "0", kNonNegative, at_most(1.0e7)}}, 1, 0, false, false, "SPILLTOT = 1000",
         "Greater than 0 for THERMOD = 3."},
        {"RSTART", Plain, "SPILL", "initial radius of the pool (cloud)",
         {{"radius", Real, "m", "5.0", kPositive, at_most(1000.0)}}, 1, 0, false, false, "RSTART = 5", ""},
        {"SPILDATA", Plain, "SPILL", "release periods, one per row: release rate and duration",
         {{"rate", Real, "kg/s", "none", between(0.0, 1.0e6), at_most(1.0e4)},
          {"duration", Real, "s", "none", kNonNegative, at_most(86400.0)}},
         10, 2, true, false, "SPILDATA = 10, 600",
         "Several SPILDATA keywords add their rows; at most 49 rows in all; the first duration must be "
         "greater than 0. Rates above 1E6 kg/s are refused (no release of that size exists).", "", 49},

        {"MMESOPT", Block, "", "additional modelling options (0 off, 1 on)", {}, 1, 0, false, false, "MMESOPT", ""},
        {"IMETP", Plain, "MMESOPT", "run the meteorological pre-processor on NAME.met",
         {{"switch", Integer, "", "0", kAny, kAny, "0 1"}}, 1, 0, false, false, "IMETP = 1", ""},
        {"IDEP", Plain, "MMESOPT", "deposition velocities from NAME.dep",
         {{"switch", Integer, "", "0", kAny, kAny, "0 1"}}, 1, 0, false, false, "IDEP = 1", ""},
        {"ICANY", Plain, "MMESOPT", "street-canyon factor from NAME.cny",
         {{"switch", Integer, "", "0", kAny, kAny, "0 1"}}, 1, 0, false, false, "ICANY = 1", ""},
        {"IFLUC", Plain, "MMESOPT", "concentration-percentile factor from NAME.ptl",
         {{"switch", Integer, "", "0", kAny, kAny, "0 1"}}, 1, 0, false, false, "IFLUC = 1", ""},

        {"LAST", End, "", "end of the input (added by nivkey when missing)", {}, 1, 0, false, false, "LAST", ""},
        {"PROJECT", End, "", "ends the input like LAST", {}, 1, 0, false, false, "PROJECT", ""},
    };
    // Each rule reports on the keyword named first and returns an empty string when nothing is
    // wrong; the captureless lambdas convert to Rule's function pointer. The fallbacks given to
    // number() equal the keyword defaults above (THERMOD 1, TOLER 0.01, DTMAX 2.0, DTSTART 0.1),
    // so an absent keyword is judged as its default.
    s.rules = {
        {"EXGASPOL", true, "WATERPOL + EXGASPOL must not exceed 1",
         [](const Given& g) {
             // Absent keywords count as 0. Example: WATERPOL 0.5 and EXGASPOL 0.6 give 1.1 and a
             // finding, while 0.4 and 0.6 give 1 and none.
             const double sum = g.number("WATERPOL", 0.0) + g.number("EXGASPOL", 0.0);
             // The limit sits a little above 1, so a sum that exceeds 1 by less than that margin
             // passes.
             return sum > 1.0000009536743164 ? fmt("WATERPOL + EXGASPOL = %g exceeds 1", sum) : std::string();
         }},
        {"WPICKUP", true, "no water pickup (WPICKUP > 0) with THERMOD = 2",
         [](const Given& g) {
             // THERMOD falls back to 1, so without a THERMOD keyword this rule never fires; a
             // WPICKUP of exactly 0 passes with any model.
             return g.number("THERMOD", 1) == 2 && g.number("WPICKUP", 0) > 0
                        ? std::string("WPICKUP > 0 is no option with THERMOD = 2 (HF)")
                        : std::string();
         }},
        {"HFLIQFR", true, "HFLIQFR > 0 only with THERMOD = 2",
         [](const Given& g) {
             // The test is THERMOD == 1, with an absent THERMOD counted as 1; a THERMOD of 2 or 3
             // never triggers it.
             return g.number("THERMOD", 1) == 1 && g.number("HFLIQFR", 0) > 0
                        ? std::string("HFLIQFR > 0 needs THERMOD = 2 (HF); THERMOD is 1")
                        : std::string();
         }},
        {"MMGAS", true, "MMGAS greater than 44 for THERMOD = 3",
         [](const Given& g) {
             // An absent MMGAS falls back to 0, so THERMOD = 3 without MMGAS is reported here too;
             // MMGAS = 44 exactly also fails.
             return g.number("THERMOD", 1) == 3 && g.number("MMGAS", 0) <= 44
                        ? std::string("THERMOD = 3 (UF6) needs MMGAS greater than 44")
                        : std::string();
         }},
        {"SPILLTOT", true, "SPILLTOT greater than 0 for THERMOD = 3",
         [](const Given& g) {
             // Same pattern as MMGAS: under THERMOD = 3 an absent SPILLTOT counts as 0 and is
             // reported.
             return g.number("THERMOD", 1) == 3 && g.number("SPILLTOT", 0) <= 0
                        ? std::string("THERMOD = 3 (UF6) needs SPILLTOT greater than 0")
                        : std::string();
         }},
        {"SPILDATA", true, "the first SPILDATA duration greater than 0",
         [](const Given& g) {
             // Reads the raw entry rather than number(), which returns the last row; this rule and
             // the next judge the first row of all SPILDATA keywords taken together.
             const auto* e = spildata(g);
             // With no SPILDATA rows there is nothing to judge here; a missing SPILDATA is left to
             // the keyword's needed flag.
             if (!e || e->rows.empty()) return std::string();
             const auto& first = e->rows.front();
             // The negated comparison also catches a NaN duration (not given, or given as text),
             // whether the row is short or holds NaN there. Example: SPILDATA = 10, 600 passes; a
             // duration of 0 is reported.
             return first.size() < 2 || !(first[1] > 0) ? std::string("the first SPILDATA duration must be greater than 0")
                                                        : std::string();
         }},
        {"SPILDATA", true, "the first SPILDATA rate greater than 0 (it forms the initial cloud)",
         [](const Given& g) {
             const auto* e = spildata(g);
             // An empty first row is skipped, so front()[0] is never read out of range.
             if (!e || e->rows.empty() || e->rows.front().empty()) return std::string();
             // A NaN rate fails the > 0 test and is reported along with 0 or negative rates.
             return e->rows.front()[0] > 0 ? std::string()
                                            : std::string("the first SPILDATA rate must be greater than 0: it forms the "
                                                          "initial cloud");
         }},
        {"SPECIES", true, "with SPECIES rows, WATERPOL and the species' fractions add up to 1 (within 0.001)",
         [](const Given& g) {
             const auto* e = g.find("SPECIES");
             // Only THERMOD 1, also when THERMOD is absent, sums the fractions; with THERMOD 2 or
             // 3 the SPECIES rows are not checked here.
             if (!e || e->rows.empty() || g.number("THERMOD", 1) != 1) return std::string();
             // Starts from WATERPOL (0 when absent); rows from several SPECIES keywords all count.
             double sum = g.number("WATERPOL", 0.0);
             // A row lacking a fraction, or holding NaN there, adds 0.
             for (const auto& r : e->rows) sum += r.size() > 1 && !std::isnan(r[1]) ? r[1] : 0.0;
             // The sum is scaled and shifted before the comparison with 1. Example: 1.002 becomes
             // 1.0019998, off by about 0.002, and is reported; 0.999 becomes 0.9990001, off by
             // 0.0009999, and passes.
             return std::fabs(sum * 0.9999 + 1.0e-4 - 1.0) > 0.001
                        ? fmt("WATERPOL and the SPECIES fractions add up to %g, not 1", sum)
                        : std::string();
         }},
        {"NINTSTEP", true, "in the fixed-step mode (TOLER = 0) NINTSTEP (or DTMAX) is at most 1000",
         [](const Given& g) {
             // TOLER counts as zero below 1E-8 in magnitude. With TOLER absent it falls back to
             // 0.01 and none of the fixed-step rules apply. DTMAX stands for NINTSTEP here because
             // NINTSTEP is stored into DTMAX; example: TOLER = 0 with NINTSTEP = 5000 is reported.
             return std::fabs(g.number("TOLER", 0.01)) < 1.0e-8 && g.number("DTMAX", 2.0) > 1000.0
                        ? std::string("TOLER = 0 (fixed steps) takes NINTSTEP (or DTMAX) of at most 1000")
                        : std::string();
         }},
        {"DTSTART", true, "in the fixed-step mode (TOLER = 0) the sub-step DTSTART/NINTSTEP is at least 1E-6 s",
         [](const Given& g) {
             // The step count as held in DTMAX, 2.0 when neither DTMAX nor NINTSTEP is given.
             const double n = g.number("DTMAX", 2.0);
             const double dt = g.number("DTSTART", 0.1);
             // The n >= 1 guard leaves counts below 1 to the TOLER rule and keeps the division
             // away from 0. Example: DTSTART = 0.1 with NINTSTEP = 1000 gives 1E-4 and passes;
             // DTSTART = 0.0001 with NINTSTEP = 1000 gives 1E-7 and a finding.
             return std::fabs(g.number("TOLER", 0.01)) < 1.0e-8 && n >= 1.0 && dt > 0.0 && dt / n < 1.0e-6
                        ? fmt("TOLER = 0 (fixed steps): the sub-step DTSTART/NINTSTEP = %g s is below 1E-6 s and is not integrated",
                              dt / n)
                        : std::string();
         }},
        {"TOLER", true, "in the fixed-step mode (TOLER = 0) DTMAX (or NINTSTEP) is at least 1",
         [](const Given& g) {
             // Counterpart of the NINTSTEP rule: under TOLER = 0, a DTMAX or NINTSTEP below 1,
             // such as 0.5, is reported.
             return std::fabs(g.number("TOLER", 0.01)) < 1.0e-8 && g.number("DTMAX", 2.0) < 1.0
                        ? std::string("TOLER = 0 (fixed steps) needs NINTSTEP (or DTMAX) of at least 1")
                        : std::string();
         }},
    };
    return s;
}

}  // namespace

// The function-local static builds the schema on the first call and initialises it only once, even
// across threads. The returned reference stays valid for the rest of the run, so schema.cpp can
// keep its address in all().
const Schema& korval_schema() {
    static const Schema s = make();
    return s;
}

}  // namespace niv::keyschema
