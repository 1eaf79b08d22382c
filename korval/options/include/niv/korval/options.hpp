// The additional options of the cloud model: dry and wet deposition velocities (DEP file),
// the street-canyon factor (CNY file), the averaging-time factor and the concentration-
// percentile factor (PTL file), and the lines they write to the additional-options file "mmo".
//
// Every factor is computed for a unit concentration, so it multiplies the cloud concentration;
// an option that is off leaves its factor at 1 and its velocity at 0. All quantities are
// 4-byte reals.
//
// Nothing here prints or stops: a failure comes back as the console lines to write, and the
// caller writes them and ends the run with exit status 1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "niv/files.hpp"
#include "niv/korval/failure.hpp"

namespace niv::korval::options {

// A failure of the additional options: a stop with console lines (niv/korval/failure.hpp).
using Failure = korval::Failure;
// A line rendered through a layout, as a line of a Failure (its line end dropped).
std::string console_line(std::string rendered);

// ---------------------------------------------------------------------------------------------
// The option files. Each record holds one value, read free-format; blank records are skipped as
// a list-directed read skips them. A file that cannot be opened gives the open-failure text
// ("Error opening DEP file", ...); a missing record, letters or a null value give
// "Error reading DEP file NAME.dep, record N" (N: the number of the value).

// A file of one value per record (the DEP, CNY, PTL files here and the UF6 model's FRC file),
// read in order, each value free-format. Blank records are skipped as a list-directed read skips
// them; a null value, letters, a value that is not finite or the end of the file fail the read:
// no value of an earlier run or a default stands in for a missing one.
class ValueFile {
public:
    // Opens the file OLD; returns the IOSTAT (0 = opened).
    int open(const std::filesystem::path& file);
    // The next value; false when it cannot be read. record() then names it.
    bool next(float& v);
    bool next(double& v);
    bool next(std::int32_t& v);
    // The number of the value asked for last (1 for the first).
    int record() const { return record_; }

private:
    template <class T>
    bool read_next(T& v);
    File file_;
    int record_ = 0;
};
// "Error reading KIND file NAME, record N" (without its line end).
std::string read_error_line(std::string_view kind, std::string_view name, int record);

struct DepData {
    float zref = 0.0f;    // reference height of the aerodynamic resistance, m
    float pdiff = 0.0f;   // molecular diffusivity of the gas, cm2/s
    float pdiam = 0.0f;   // particle diameter, micrometre; <= 0 means a gas
    float rhop = 0.0f;    // particle density, kg/m3
    float precip = 0.0f;  // precipitation rate, mm/h
    int iform = 0;        // form of the wet scavenging law, 0 or 1
};
struct DepRead {
    DepData data;
    Failure failure;
};
// file: the DEP file's path; name: its name as shown in messages ("LEAK1.dep").
DepRead read_dep_file(const std::filesystem::path& file, std::string_view name);

struct CnyData {
    float bldgh = 0.0f;    // building height, m
    float canyonw = 0.0f;  // canyon width, m
};
struct CnyRead {
    CnyData data;
    Failure failure;
};
CnyRead read_cny_file(const std::filesystem::path& file, std::string_view name);

struct PtlRead {
    float perctile = 0.0f;  // percentile, fraction
    Failure failure;
};
PtlRead read_ptl_file(const std::filesystem::path& file, std::string_view name);

// The lines of the option files in the additional-options file.
std::string cny_echo(const CnyData& c);  // "BLDGH    = ", "CANYONW  = "
std::string ptl_echo(float perctile);    // "PERCTILE = "
// The checks made right after those lines: a canyon width <= 0 under buildings (BLDGH > 0),
// a percentile outside (0, 1).
Failure check_canyon(const CnyData& c, std::string_view name);
Failure check_percentile(float perctile);

// ---------------------------------------------------------------------------------------------
// Deposition.

// The DEP file's values in the additional-options file: an empty line, the heading
// " Input to Deposition Initialization Routine:" and one line per value.
std::string dep_input_echo(const DepData& d);
// " Results from Deposition Initialization Routine:" with VD and RLAMBDA, after an empty line.
std::string dep_results_echo(float vd, float rlambda);
// Checks of the DEP values that the resistance formulas need (ZREF > 0, PDIFF > 0 for a gas).
Failure check_dep(const DepData& d, std::string_view name);

struct VdResult {
    float vd = 0.0f;       // dry deposition velocity, m/s
    float vs = 0.0f;       // settling velocity, m/s
    float rlambda = 0.0f;  // wet scavenging coefficient, 1/s
    std::vector<std::string> warnings;  // console lines that do not stop the run
    Failure failure;
};
// VDCOMP. t: ground-level air temperature (K); rhoair: ambient air density (kg/m3);
// name: the DEP file's name, for the message of a total resistance that is not positive.
VdResult vdcomp(float zref, float zr, float t, float ustar, float monin, float pdiff,
                float pdiam, float rhoair, float rhop, float precip, int iform,
                std::string_view name);

// Deposition start-up: reads the DEP file, writes its lines into `mmo` text, checks it, calls
// VDCOMP and writes its results. On failure the file lines written so far stay in `mmo`.
struct DepStartup {
    float vd = 0.0f, rlambda = 0.0f;
    std::string mmo;                     // text for the additional-options file
    std::vector<std::string> warnings;   // console lines
    Failure failure;
};
DepStartup deposition_startup(const std::filesystem::path& file, std::string_view name, float zr,
                              float t, float ustar, float monin, float rhoair);

// VWET: wet deposition velocity RLAMBDA * H (profile 1). Another profile is an error with
// "Execution aborts.".
float vwet(float rlambda, int iprof, float h, Failure& failure);

// ---------------------------------------------------------------------------------------------
// Factors.

// CANYON (F1 for a unit concentration): the cloud is confined by the street canyon.
// sy: lateral spread; hs: release height. Profile other than 1 or 2 is an error.
float canyon(float conc, float bldgh, float canyonw, int iprof, float l, float sy, float h,
             float hs, Failure& failure);

// Averaging-time factor (F2): conc * (600/t)^0.2 with t not below 20 s.
float averaging_time_factor(float conc, float tav);

// CONCFLUC (F3): the concentration not exceeded with probability p (log-normal fluctuations).
float concfluc(float conc, float tav, float p, Failure& failure);

// MERFI: inverse error function. |y| >= 1 gives ier = 129 and sign(y) * 1.7014E38.
float merfi(float y, int& ier);
// The library-style error line for an error code of a routine (empty when ier <= 32):
// "*** TERMINAL ERROR          (IER = 129) FROM IMSL ROUTINE MERFI ".
std::string library_error_line(int ier, std::string_view routine);

// ---------------------------------------------------------------------------------------------
// The rows of the additional-options file.

struct RowFactors {
    float vd = 0.0f, vw = 0.0f, f1 = 1.0f, f2 = 1.0f, f3 = 1.0f;
};

// Which options are on (the MMESOPT flags; IAVG has no keyword and stays 0).
struct OptionFlags {
    int imetp = 0, idep = 0, icany = 0, ifluc = 0, iavg = 0;
    bool any() const { return imetp == 1 || idep == 1 || icany == 1 || ifluc == 1 || iavg == 1; }
};

// The factors of one output row. rlambda: from the deposition start-up; averaging time 20 s.
struct RowInputs {
    float l = 0.0f, h = 0.0f;  // cloud radius and depth
};
struct OptionSettings {
    OptionFlags flags;
    float vd = 0.0f, rlambda = 0.0f;
    float bldgh = 0.0f, canyonw = 0.0f, perctile = 0.5f;
    float tav = 20.0f;  // averaging time handed to the factors: no input sets it
};
RowFactors row_factors(const OptionSettings& s, const RowInputs& row, Failure& failure);

// The option lines ("IMETP = " ...).
std::string option_lines(const OptionFlags& f);
// The legend and the column heading for THERMOD (no heading for THERMOD 2).
std::string mmo_heading(int thermod);
// One row: THERMOD 1 with the concentration (vol%); THERMOD 3 with the mass concentrations of
// UF6, UO2F2 and HF (kg/m3); THERMOD 2 writes no row ("").
std::string mmo_row_thermod1(float t, float conc, const RowFactors& f);
std::string mmo_row_thermod3(float t, float cuf6, float cuo2f2, float chf, const RowFactors& f);
// The same rows written into out (emptied first), so that a caller can keep one text for all rows.
void mmo_row_thermod1(std::string& out, float t, float conc, const RowFactors& f);
void mmo_row_thermod3(std::string& out, float t, float cuf6, float cuo2f2, float chf,
                      const RowFactors& f);

}  // namespace niv::korval::options
