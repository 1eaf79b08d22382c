// Readers of the option files (DEP, CNY, PTL) and the lines they leave in the additional-options
// file.
#include <cstdint>
#include <string>

#include "niv/files.hpp"
#include "niv/korval/options.hpp"
#include "niv/layout.hpp"

namespace niv::korval::options {

std::string console_line(std::string rendered) {
    // Only one trailing newline is dropped, so one rendered record can sit in a list of lines; an
    // empty string passes through untouched.
    if (!rendered.empty() && rendered.back() == '\n') rendered.pop_back();
    return rendered;
}

// A non-zero return marks an open error, which every reader reports without the file name.
int ValueFile::open(const std::filesystem::path& file) { return file_.open(file, OpenStatus::Old); }

template <class T>
bool ValueFile::read_next(T& v) {
    // The counter advances once per value requested, not once per physical line. A line whose
    // read_free status is Eof is passed over without counting, so an error reports the index of
    // the value that failed.
    ++record_;
    std::string line;
    while (file_.read_line(line) == 0) {
        switch (read_free(line, v)) {
        case FreeStatus::Value:
            return true;
        case FreeStatus::Eof:
            continue;
        // Any of these statuses ends the read with false. The tests show letters, a lone comma, a
        // real where an integer is wanted and 1e40 all failing.
        case FreeStatus::Keep:
        case FreeStatus::NonFinite:
        case FreeStatus::Error:
            return false;
        }
    }
    // Running out of lines also fails, so a short file fails at the first missing record; three
    // values fail at record 4.
    return false;
}

bool ValueFile::next(float& v) { return read_next(v); }
bool ValueFile::next(double& v) { return read_next(v); }
bool ValueFile::next(std::int32_t& v) { return read_next(v); }

std::string read_error_line(std::string_view kind, std::string_view name, int record) {
    std::string s = "Error reading ";
    s += kind;
    s += " file ";
    s += name;
    s += ", record ";
    s += std::to_string(record);
    return s;
}

DepRead read_dep_file(const std::filesystem::path& file, std::string_view name) {
    DepRead r;
    ValueFile f;
    if (f.open(file) != 0) {
        r.failure.lines = {"Error opening DEP file"};
        return r;
    }
    DepData& d = r.data;
    std::int32_t iform = 0;
    // Values must come in this order: ZREF, PDIFF, PDIAM, RHOP, PRECIP, IFORM. The && chain stops
    // at the first failure, so record() still names that value.
    if (!(f.next(d.zref) && f.next(d.pdiff) && f.next(d.pdiam) && f.next(d.rhop) &&
          f.next(d.precip) && f.next(iform))) {
        r.failure.lines = {read_error_line("DEP", name, f.record())};
        return r;
    }
    // IFORM is read into a 32-bit integer first, so a real such as 1.5 is refused at record 6.
    d.iform = iform;
    return r;
}

CnyRead read_cny_file(const std::filesystem::path& file, std::string_view name) {
    CnyRead r;
    ValueFile f;
    if (f.open(file) != 0) {
        r.failure.lines = {"Error opening CNY file"};
        return r;
    }
    // On failure, data keeps the values read before the bad record, and the failure lines name
    // that record.
    if (!(f.next(r.data.bldgh) && f.next(r.data.canyonw)))
        r.failure.lines = {read_error_line("CNY", name, f.record())};
    return r;
}

PtlRead read_ptl_file(const std::filesystem::path& file, std::string_view name) {
    PtlRead r;
    ValueFile f;
    if (f.open(file) != 0) {
        r.failure.lines = {"Error opening PTL file"};
        return r;
    }
    if (!f.next(r.perctile)) r.failure.lines = {read_error_line("PTL", name, f.record())};
    return r;
}

std::string cny_echo(const CnyData& c) {
    // Each format call ends its own line, so concatenating the two gives two lines.
    return format("(2X A11 F12.3)", "BLDGH    = ", c.bldgh) +
           format("(2X A11 F12.3)", "CANYONW  = ", c.canyonw);
}

std::string ptl_echo(float perctile) { return format("(2X A11 F12.3)", "PERCTILE = ", perctile); }

Failure check_canyon(const CnyData& c, std::string_view name) {
    Failure f;
    // Under buildings the cloud's half-width is compared with the canyon width scale and
    // divided by it: a width that is not positive makes the factor meaningless.
    if (c.bldgh > 0.0f && !(c.canyonw > 0.0f))
        f.lines = {"Error in CNY file " + std::string(name) +
                   ", record 2: CANYONW must be greater than zero"};
    return f;
}

Failure check_percentile(float p) {
    Failure f;
    // The negated test rejects NaN too. The bounds are exclusive because merfi has no finite value
    // at y = ±1, which is p = 1 or 0.
    if (!(p > 0.0f && p < 1.0f)) f.lines = {"Error in CONCFLUC: P must be > 0 and < 1", "Execution aborts."};
    return f;
}

Failure check_dep(const DepData& d, std::string_view name) {
    Failure f;
    // Only the first failing rule is reported. ZREF must be positive for log(zref/zr), and a gas
    // (PDIAM <= 0) needs a positive PDIFF because its Schmidt number divides by it.
    if (!(d.zref > 0.0f)) {
        f.lines = {"Error in DEP file " + std::string(name) +
                   ", record 1: ZREF must be greater than zero"};
    } else if (d.pdiam <= 0.0f && !(d.pdiff > 0.0f)) {
        f.lines = {"Error in DEP file " + std::string(name) +
                   ", record 2: PDIFF must be greater than zero for a gas"};
    }
    return f;
}

std::string dep_input_echo(const DepData& d) {
    std::string s = format("(/ A)", " Input to Deposition Initialization Routine:");
    s += format("(2X A11 F12.3)", "ZREF     = ", d.zref);
    s += format("(2X A11 F12.3)", "PDIFF    = ", d.pdiff);
    s += format("(2X A11 F12.3)", "PDIAM    = ", d.pdiam);
    s += format("(2X A11 F12.3)", "RHOP     = ", d.rhop);
    s += format("(2X A11 F12.3)", "PRECIP   = ", d.precip);
    s += format("(2X A11 I12)", "IFORM    = ", d.iform);
    return s;
}

std::string dep_results_echo(float vd, float rlambda) {
    std::string s = format("(/ A)", " Results from Deposition Initialization Routine:");
    s += format("(2X A11 F12.3)", "VD       = ", vd);
    s += format("(2X A11 1P E12.3)", "RLAMBDA  = ", rlambda);
    return s;
}

DepStartup deposition_startup(const std::filesystem::path& file, std::string_view name, float zr,
                              float t, float ustar, float monin, float rhoair) {
    DepStartup s;
    DepRead r = read_dep_file(file, name);
    if (r.failure) {
        s.failure = std::move(r.failure);
        return s;
    }
    // The input echo is written before the check, so s.mmo keeps it even when check_dep or vdcomp
    // then fails.
    s.mmo = dep_input_echo(r.data);
    if (Failure f = check_dep(r.data, name)) {
        s.failure = std::move(f);
        return s;
    }
    const DepData& d = r.data;
    VdResult v = vdcomp(d.zref, zr, t, ustar, monin, d.pdiff, d.pdiam, rhoair, d.rhop, d.precip,
                        d.iform, name);
    // Warnings are moved out before the failure test, so a light-particle warning survives a later
    // resistance failure.
    s.warnings = std::move(v.warnings);
    if (v.failure) {
        s.failure = std::move(v.failure);
        return s;
    }
    s.vd = v.vd;
    s.rlambda = v.rlambda;
    // The results block is added only after a successful computation, directly after the input
    // block in the same string.
    s.mmo += dep_results_echo(s.vd, s.rlambda);
    return s;
}

std::string option_lines(const OptionFlags& f) {
    return format("(2X A8 I5)", "IMETP = ", f.imetp) + format("(2X A8 I5)", "IDEP  = ", f.idep) +
           format("(2X A8 I5)", "ICANY = ", f.icany) + format("(2X A8 I5)", "IFLUC = ", f.ifluc) +
           format("(2X A8 I5)", "IAVG  = ", f.iavg);
}

std::string mmo_heading(int thermod) {
    std::string s = format("(/ A / A / A / A / A /)", "  VD: Dry depostion velocity",
                           "  VW: Wet depostion velocity", "  F1: Correction factor due to canyon",
                           "  F2: Correction factor due to averaging time",
                           "  F3: Correction factor for a given percentile");
    // thermod 3 and 1 add column headings and units. Any other value yields only the five legend
    // lines and a blank line.
    if (thermod == 3) {
        s += format("(9A / 6A)", "        TIME", "        CUF6", "      CUO2F2", "         CHF",
                    "          VD", "          VW", "          F1", "          F2", "          F3",
                    "         (S)", "    (KG/M^3)", "    (KG/M^3)", "    (KG/M^3)", "       (M/S)",
                    "       (M/S)");
    } else if (thermod == 1) {
        s += format("(7A / 4A)", "        TIME", "        CONC", "          VD", "          VW",
                    "          F1", "          F2", "          F3", "         (S)", "     (%MOLE)",
                    "       (M/S)", "       (M/S)");
    }
    return s;
}

void mmo_row_thermod1(std::string& out, float t, float conc, const RowFactors& f) {
    // The layout is parsed once and shared by every call. out is cleared first, so a caller can
    // reuse one buffer across rows.
    static const Layout row("(1P 4E12.3 0P 3F12.4)");
    // The first four values print in 1P E12.3 and the three factors in F12.4.
    const Arg a[] = {t, conc, f.vd, f.vw, f.f1, f.f2, f.f3};
    out.clear();
    row.render_to(out, a);
}

void mmo_row_thermod3(std::string& out, float t, float cuf6, float cuo2f2, float chf,
                      const RowFactors& f) {
    // Same as the thermod 1 row, but with three concentration columns, so six E fields come before
    // the factors.
    static const Layout row("(1P 6E12.3 0P 3F12.4)");
    const Arg a[] = {t, cuf6, cuo2f2, chf, f.vd, f.vw, f.f1, f.f2, f.f3};
    out.clear();
    row.render_to(out, a);
}

std::string mmo_row_thermod1(float t, float conc, const RowFactors& f) {
    std::string out;
    mmo_row_thermod1(out, t, conc, f);
    return out;
}

std::string mmo_row_thermod3(float t, float cuf6, float cuo2f2, float chf, const RowFactors& f) {
    std::string out;
    mmo_row_thermod3(out, t, cuf6, cuo2f2, chf, f);
    return out;
}

}  // namespace niv::korval::options
