// The output files of the programs: what each holds, column by column, with units; written as
// docs/output-files.md. The description syntax of the two file writers comes from their own
// --help texts.
#include "outputs.hpp"

#include <sstream>

#include "niv/rtmgen.hpp"
#include "plumegen.hpp"

namespace niv::keyschema {

namespace {

// Each entry holds the file name pattern, the program or programs that write it, a paragraph on
// what it holds, and column rows of name, unit and meaning. An entry with no columns gets only its
// paragraph on the page. The page lists the entries in the order given here.
std::vector<OutputFile> make() {
    return {
        {"NAME.KVR", "korval",
         "The report: the input echo (physical parameters, pollutant properties and composition, other "
         "parameters), then pages of results rows, one row per output time, with a legend at the foot of each "
         "page. Input errors are listed as \" ERROR: ...\" lines on the first page; a keyword korval did not "
         "expect where it stood gives \"ERROR in input keyword sequence; KEYWORD = ...\" and was skipped. Rows "
         "for THERMOD 1 and 2:",
         {{"TIME", "s", "elapsed time"},
          {"RADIUS", "m", "radius of the cylindrical cloud"},
          {"CENTRE", "m", "downwind position of the cloud centre"},
          {"LEADING EDGE", "m", "downwind position of the leading edge"},
          {"HEIGHT", "m", "cloud height"},
          {"CONC", "volume %", "pollutant concentration"},
          {"Richardson", "-", "cloud Richardson number"},
          {"TEMP.", "degC", "cloud temperature"},
          {"HE*", "J/mole", "heat taken up from the ground per mole of mixture"},
          {"RHOM/RHOA", "-", "cloud density over ambient density"},
          {"WGL", "%", "liquid share of the aerosol"},
          {"VEL", "m/s", "cloud speed"},
          {"VISIB", "0/1", "1: a visible fog"}}},
        {"NAME.KVR (THERMOD 3)", "korval",
         "Rows of a UF6 release replace the concentration by the composition and add mass and element "
         "concentrations:",
         {{"TIME, RADIUS, CENTER, LEADING, HEIGHT", "s, m", "as for THERMOD 1 and 2"},
          {"CUF6", "mass %", "total UF6"},
          {"CUO2F2", "mass %", "UO2F2"},
          {"CHF", "mass %", "total HF"},
          {"CH2O", "mass %", "water vapour"},
          {"CAIR", "mass %", "air"},
          {"FVUF6", "%", "mole fraction of UF6 in the vapour"},
          {"RICHARDSON, TEMP., HE*, RHOM/RHOA, WGL, VEL", "", "as for THERMOD 1 and 2"},
          {"MIX. MASS", "kg", "mixture mass of the cloud"},
          {"U", "mg/m3", "uranium concentration"},
          {"F", "mg/m3", "fluorine concentration"}}},
        {"NAME.KVO", "korval",
         "The footprint at the end of the run, for the advection model: a first record with the number of "
         "points NP (at most 200) and the end time (s), then NP records from the leading edge backwards:",
         {{"x", "m", "position along the wind"},
          {"half-width", "m", "half-width of the footprint at x"},
          {"height", "m", "cloud height"},
          {"mole fraction", "-", "pollutant mole fraction"},
          {"HE*", "J/mole", "heat taken up from the ground per mole of mixture"},
          {"temperature", "degC", "cloud temperature"}}},
        {"NAME.RTL", "korval",
         "The link file: a complete keyword input of the advection model, built from korval's input and its "
         "end state (blocks CONTROL, MMESOPT, AMBIENT, DISP, GASDATA with the species, CALC with suggested "
         "output times after the end time, CLOUD and TIMEDATA). Lines starting with '*' are suggestions that "
         "become active when the asterisk is removed. Values keep the units of korval's keywords (m, s, degC, "
         "m/s, %); TSTAR output times in s; CAMIN, CU, CL in kg/m3.",
         {}},
        {"NAME.lnk", "korval",
         "UF6 releases only: the final state of the UF6 box, four groups of blank-separated values with 17 "
         "significant digits, written through a temporary file and renamed:",
         {
         {"group 1, 1", "mol", "UF6, total of vapour and condensed"},
         {"group 1, 2", "-", "vapour fraction of the UF6 (FV)"},
         {"group 1, 3", "mol", "UO2F2"},
         {"group 1, 4", "mol", "HF, counted as monomer units"},
         {"group 1, 5", "mol", "water, all phases"},
         {"group 1, 6", "mol", "dry air"},
         {"group 1, 7", "mol", "gas total"},
         {"group 1, 8", "mol", "condensed total (solid UF6 and UO2F2)"},
         {"group 1, 9", "mol", "grand total"},
         {"group 1, 10", "K", "temperature"},
         {"group 1, 11", "J", "carried enthalpy, relative to vapour at 25 degC"},
         {"group 1, 12", "g/mol", "molar mass of UF6 (used for the uranium and fluorine concentrations)"},
         {"group 2, 1", "mol", "HF monomer"},
         {"group 2, 2", "mol", "(HF)2"},
         {"group 2, 3", "mol", "(HF)6"},
         {"group 2, 4", "mol", "(HF)8"},
         {"group 2, 5", "mol", "complex HF.H2O"},
         {"group 2, 6", "mol", "free water vapour"},
         {"group 2, 7", "mol", "aqueous (HF/water) phase"},
         {"group 2, 8", "-", "HF mole fraction of the aqueous phase"},
         {"group 2, 9", "atm", "partial pressure of the HF monomer"},
         {"group 2, 10", "J", "heat of reaction of the last step, not yet booked"},
         {"group 2, 11", "J", "heat from the ground of the last step, not yet booked"},
         {"group 2, 12", "J", "enthalpy of the entrained air of the last step, not yet booked"},
         {"group 2, 13", "g", "air brought in during the last step"},
         {"group 2, 14", "g/mol", "molar mass of UO2F2 (UF6 molar mass - 44)"},
         {"group 2, 15", "-", "mass fraction of air"},
         {"group 2, 16", "-", "mass fraction of UF6"},
         {"group 2, 17", "-", "mass fraction of water"},
         {"group 2, 18", "-", "mass fraction of HF"},
         {"group 2, 19", "-", "mass fraction of UO2F2"},
         {"group 2, 20", "kg/m3", "gas density"},
         {"group 3, 1", "kg", "mixture mass"},
         {"group 4, 1", "g/mol", "mixture molar mass"},
         }},
        {"NAME.mmo", "korval",
         "With any additional option (MMESOPT): the option lines, the meteorological processor's results "
         "(USTAR m/s, OBUKL m, PG-CLASS), the deposition results (VD m/s, washout coefficient RLAMBDA), a legend, then one row "
         "per output time (none for THERMOD 2). THERMOD 1:",
         {{"TIME", "s", "elapsed time"},
          {"CONC", "mole %", "pollutant concentration"},
          {"VD", "m/s", "dry deposition velocity"},
          {"VW", "m/s", "wet deposition velocity"},
          {"F1", "-", "street-canyon factor"},
          {"F2", "-", "averaging-time factor"},
          {"F3", "-", "concentration-percentile factor"},
          {"(THERMOD 3) CUF6, CUO2F2, CHF", "kg/m3", "mass concentrations of UF6, UO2F2 and HF in place of CONC"}}},
        {"NAME.KVE, NAME.LBE, NAME.VSE", "korval, lobard, vistor",
         "The error file, created at the first message only: numbered error messages (a file that cannot be "
         "opened, with IOSTAT, the platform's error number) and the premature-end message. nivartec shows its "
         "lines after the run.",
         {}},
        {"NAME.log", "nivartec",
         "korval's console as the program wrote it (banner, one \"Cumulative mass of gas released is\" pair "
         "of lines per time step with the time in s and the released mass in kg, stop texts); nivartec shows "
         "a progress line instead.",
         {}},
        {"NAME.LBR", "lobard",
         "The report: the model-data file read (number of stored times, windspeed exponent ALPHA, per "
         "stored time its first, step and last position), errors of the requested ranges.",
         {{"Time", "s", "stored output time"},
          {"x-start", "m", "first stored position"},
          {"dx", "m", "step of the stored positions"},
          {"x-end", "m", "last stored position"}}},
        {"GRAPHDX file (OUTDX)", "lobard",
         "One quantity along the wind at the output time (header: input, output file, time, averaging time, "
         "range):",
         {{"X", "m", "downwind position"},
          {"quantity", "per TYPEDX", "1 CA volume %, 2 SZ m, 3 SY m, 4 b m, 5 Beff m, 6 Heff m, 7 CA kg/m3"}}},
        {"PARMSX file (OUTSX)", "lobard", "All cross-section parameters along the wind at the output time:",
         {{"X", "m", "downwind position"},
          {"%vol. CA", "volume %", "axis concentration"},
          {"SZ", "m", "vertical scale"},
          {"SY", "m", "cross-wind edge scale"},
          {"b", "m", "core half-width"},
          {"kg/m3 CA", "kg/m3", "axis concentration"}}},
        {"CONCBOX file (OUTB)", "lobard", "Concentration on the box grid (x outermost, then y, then z):",
         {{"X, Y, Z", "m", "grid point"}, {"%vol. (dry) gas fraction", "volume %", "concentration"}}},
        {"CONCXYZ file (OUTXYZ)", "lobard",
         "Concentration at the listed points; a point outside the stored positions gets a warning and 0:",
         {{"X, Y, Z", "m", "point"}, {"%vol. (dry) gas fraction", "volume %", "concentration"}}},
        {"CONTOUR file (OUTC)", "lobard",
         "For each contour level a heading (\"coordinates for contour at ... %vol. (dry) gas fraction\", the "
         "plane) and the points of the contour line:",
         {{"first axis", "m", "Y (plane X), X (planes Y and Z)"},
          {"second axis", "m", "height Z (planes X and Y) or half-width Y (plane Z)"}}},
        {"DOSAGE file (OUTD)", "lobard",
         "Dosage at the points from the first stored time to the dosage time; a point already reached by the "
         "cloud at the first stored time gets a warning:",
         {{"X, Y, Z", "m", "point"}, {"kg.s/m3 dosage", "kg s/m3", "time integral of the mass concentration"}}},
        {"ENVCURVE file (OUTE)", "lobard", "The peak of the cloud at every stored time from TMINE to TMAXE:",
         {{"time", "s", "stored time"},
          {"x", "m", "position of the largest axis concentration"},
          {"%vol.(dry) gas fraction (maximum)", "volume %", "that concentration"}}},
        {"GRAPHDT and CONCXYZT files (OUTDT, OUTXYZT)", "lobard",
         "Time histories at x (GRAPHDT) or at each listed point (CONCXYZT, a heading per point):",
         {{"time", "s", "time"},
          {"quantity", "per TYPEDT", "types of GRAPHDX, and 8: concentration at the point in volume %"}}},
        {"GRAPHMX file (OUTMX)", "lobard", "The largest value over all stored times along the wind:",
         {{"X", "m", "downwind position"}, {"quantity", "per TYPEMX", "types 1 to 7 of GRAPHDX"}}},
        {"NAME.VSR", "vistor",
         "The report: one row per downwind record of the plume results (columns 2-9, 14-18, 23-27, 32-36, "
         "38-45, 47-54, 56-63):",
         {{"Distance", "m", "downwind distance x"},
          {"Height", "m", "height of the Gaussian centre"},
          {"Sy", "m", "cross-wind sigma"},
          {"Sz", "m", "vertical sigma"},
          {"Conc. at z=H", "ppm", "concentration at the plume centre (volume % x 10000)"},
          {"Distance", "m", "where the cross-section plane meets the ground"},
          {"Conc. at z=0", "ppm", "ground-level concentration there (volume % x 10000)"}}},
        {"NAME.VSV", "vistor",
         "The vertical contour of CMINC (volume %, in the heading), upper and lower branch; the closing record "
         "repeats the point where they meet:",
         {{"Distance, Height (A)", "m", "point of the upper branch"},
          {"Distance, Height (B)", "m", "point of the lower branch"}}},
        {"NAME.VSH", "vistor",
         "The horizontal contour of CMINC at height ZC (both in the heading); the closing record has half-width "
         "0:",
         {{"Distance", "m", "downwind distance"}, {"Lateral Displacement", "m", "half-width of the contour"}}},
        {"compiled dictionary (--out, default NAME.DIC)", "dicmak",
         "Written when the source has no error: the numbers of keys and character validations, per key its "
         "level, occurrences, names, panel place and attributes (type, flags, lower and upper limit, panel "
         "place), then the validation strings. Empty after a run with errors.",
         {}},
        {"message file DICT.xyE", "dicmak",
         "One record per error found in the source, then the statistics (records read, errors, character "
         "validations, keys, key status). Created on every run.",
         {}},
    };
}

}  // namespace

const std::vector<OutputFile>& output_files() {
    // Built on the first call only; the function-local static lives to the end of the program, so
    // the returned reference stays valid.
    static const std::vector<OutputFile> files = make();
    return files;
}

std::string output_files_page() {
    std::ostringstream o;
    // The page opens with a title and one paragraph, followed by one section per file.
    o << "# Output files\n\n"
         "Every file the programs write, with its columns and units. NAME is the analysis name; lobard's "
         "product files take the names given by their OUT... keywords.\n";
    for (const auto& f : output_files()) {
        // Each file gets a level-2 heading of its name with its program in brackets, then its
        // paragraph.
        o << "\n## " << f.name << " (" << f.program << ")\n\n" << f.what << "\n";
        if (f.columns.empty()) continue;
        // A Markdown table with one line per column of the file. Cell texts are written as they
        // stand.
        o << "\n| column | unit | meaning |\n|---|---|---|\n";
        for (const auto& c : f.columns) o << "| " << c.name << " | " << c.unit << " | " << c.meaning << " |\n";
    }
    return o.str();
}

std::string file_writers_page() {
    std::ostringstream o;
    // Each syntax text is wrapped in a fenced block that closes right after it, so the texts need
    // a final newline for the closing fence to stand on its own line.
    o << "# File writers: rtmgen and plumegen\n\n"
         "They write the files that the advection model and the plume models outside the package produce, "
         "from a short description, so that lobard and vistor analyses can be tried without those models.\n\n"
         "## rtmgen (model-data file NAME.RTM for lobard)\n\n```\n"
      << rtmgen::kSyntax << "```\n\n## plumegen (plume results NAME.FPR, NAME.HPR, NAME.BR1 for vistor)\n\n```\n"
      << plumegen::kSyntax << "```\n";
    return o.str();
}

}  // namespace niv::keyschema
