// The input phase of the cloud model (INIT).
#include "niv/korval/input.hpp"
#include "niv/korval/uf6.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "niv/korval/alpha_fit.hpp"
#include "niv/korval/metpro.hpp"
#include "niv/korval/options.hpp"
#include "niv/layout.hpp"

namespace niv::korval {

namespace {

// Value readers that only look at values the record actually holds: a position beyond the
// record's rows or values reads as not given (the store may still hold an older record there).
bool holds(const KeywordReader& r, int row, int index) {
    return row >= 1 && row <= r.nrec() && index >= 1 && index <= r.nval();
}

// The record being read, with the run for the message of a value that cannot be used: a text
// where a number belongs is an input error naming the keyword, and the default stays.
struct Values {
    Run& run;
    KeywordReader& r;
    int& flag;
    bool number_given(int row, int index) {
        if (!holds(r, row, index) || !r.given(row, index)) return false;
        if (r.type(row, index) != 'C') return true;
        std::string key = r.key();
        key.erase(key.find_last_not_of(' ') + 1);
        run.error(49, flag, {std::string_view(key)});
        return false;
    }
    void get(float& v, int row = 1, int index = 1) {
        if (number_given(row, index)) r.ffrin(v, row, index);
    }
    void get(int& v, int row = 1, int index = 1) {
        if (number_given(row, index)) r.ffiin(v, row, index);
    }
    void get(std::string& v, int row = 1, int index = 1) {
        if (holds(r, row, index)) r.ffcin(v, row, index);
    }
};

bool is(std::string_view key, std::string_view name) { return keyword_is(key, name); }

void read_control(Values& x, KorvalInput& in) {
    const auto key = x.r.key();
    if (is(key, "T0POOL")) x.get(in.t0pool);
    else if (is(key, "DTSTART")) x.get(in.dtstart);
    else if (is(key, "DTMAX")) x.get(in.dtmax);
    else if (is(key, "NINTSTEP")) {
        // The number of integrations per step of the fixed-step mode shares DTMAX.
        int n = 0;
        if (x.number_given(1, 1)) {
            x.r.ffiin(n, 1, 1);
            in.dtmax = static_cast<float>(n);
        }
    } else if (is(key, "TOLER")) x.get(in.toler);
    else if (is(key, "TLAST")) x.get(in.tlast);
    else if (is(key, "RIMIN")) x.get(in.rimin);
    else if (is(key, "PRTCODE")) x.get(in.prtcode);
}

void read_ambient(Values& x, KorvalInput& in) {
    const auto key = x.r.key();
    if (is(key, "Z0")) x.get(in.z0);
    else if (is(key, "U0")) x.get(in.u0);
    else if (is(key, "AIRTEMP")) x.get(in.airtemp);
    else if (is(key, "ZAIRTEMP")) x.get(in.zairtemp);
    else if (is(key, "RHPERC")) {
        if (x.number_given(1, 1)) {
            float percent = 0.0f;
            x.r.ffrin(percent, 1, 1);
            in.rh = percent / 100.0f;
        }
    } else if (is(key, "TGROUND")) x.get(in.tground);
}

void read_disp(Values& x, KorvalInput& in) {
    const auto key = x.r.key();
    if (is(key, "ZR")) x.get(in.zr);
    else if (is(key, "MONIN")) x.get(in.monin);
    else if (is(key, "PQSTAB")) {
        if (holds(x.r, 1, 1) && x.r.given(1, 1)) {
            std::string text(12, ' ');
            x.get(text);
            // Upper-case letters only: "d" is no class.
            const auto pos = std::string_view("ABCDEF").find(text[0]);
            in.stability = pos == std::string_view::npos ? -1 : static_cast<int>(pos) + 1;
            in.stability_letter = text[0];
        }
    }
}

void read_gasdata(Values& x, KorvalInput& in) {
    const auto key = x.r.key();
    if (is(key, "THERMOD")) x.get(in.thermod);
    else if (is(key, "TEMPGAS")) x.get(in.tempgas);
    else if (is(key, "WATERPOL")) x.get(in.waterpol);
    else if (is(key, "WPICKUP")) x.get(in.wpickup);
    else if (is(key, "CPGAS")) x.get(in.cpgas);
    else if (is(key, "MMGAS")) x.get(in.mmgas);
    else if (is(key, "DIFFDT2")) x.get(in.diffdt2);
    else if (is(key, "VISCDT2")) x.get(in.viscdt2);
    else if (is(key, "HFLIQFR")) x.get(in.hfliqfr);
    else if (is(key, "EXGASPOL")) x.get(in.exgaspol);
    else if (is(key, "INICONC")) x.get(in.iniconc);
    else if (is(key, "SPECIES")) {
        // One species per row: name, mole fraction, group code, nine constants (the fifth, the
        // critical pressure, given in atm and kept in mm Hg).
        for (int row = 1; row <= x.r.nrec(); ++row) {
            Species s;
            x.get(s.name, row, 1);
            x.get(s.fraction, row, 2);
            x.get(s.group, row, 3);
            for (int i = 0; i < 9; ++i) x.get(s.prop[static_cast<std::size_t>(i)], row, 4 + i);
            s.prop[kPc] = s.prop[kPc] * 760.0f;
            in.species.push_back(s);
        }
    }
}

void read_spill(Values& x, KorvalInput& in) {
    const auto key = x.r.key();
    if (is(key, "SPILLTOT")) x.get(in.spilltot);
    else if (is(key, "RSTART")) x.get(in.rstart);
    else if (is(key, "SPILDATA")) {
        for (int row = 1; row <= x.r.nrec(); ++row) {
            std::array<float, 2> v{0.0f, 0.0f};
            x.get(v[0], row, 1);
            x.get(v[1], row, 2);
            in.spildata.push_back(v);
        }
    }
}

// The additional-options block (KVIOPT): a keyword it does not know is reported on the console
// and ends the block; the top-level loop then meets it.
bool read_mmesopt(Values& x, KorvalInput& in) {
    Run& run = x.run;
    KeywordReader& r = x.r;
    for (int i = 0; i < kMaxKeywordRecords; ++i) {
        const std::string next = r.nextkey();
        int* dest = is(next, "IMETP") ? &in.imetp
                    : is(next, "IDEP") ? &in.idep
                    : is(next, "ICANY") ? &in.icany
                    : is(next, "IFLUC") ? &in.ifluc
                                        : nullptr;
        if (dest != nullptr) {
            if (!r.ffuin()) return false;
            x.get(*dest);
        } else if (is(next, "ENDLEV")) {
            return r.ffuin();
        } else {
            run.console().write(format(
                "(/ A / A / A / A / A / A /)", " Inadmissable keyword (", std::string_view(next), ")",
                " found within the input sequence.", " Allowed values are as follows:",
                " IMETP, IDEP, ICANY,", " IFLUC and ENDLEV.", " Routine \"KVIOPT\": error exit."));
            return true;
        }
    }
    return true;
}

}  // namespace

void read_keywords(Run& run, KeywordReader& r, KorvalInput& in, int& flag) {
    Values x{run, r, flag};
    bool readable = true;
    for (int i = 0; i < kMaxKeywordRecords && readable; ++i) {
        if (!r.ffuin()) {
            readable = false;
            break;
        }
        const std::string key = r.key();
        if (is(key, "LAST") || is(key, "PROJECT")) break;
        if (is(key, "TITLE")) {
            if (r.nrec() >= 1 && r.nval() >= 1) r.fflin(in.title, 1);
        } else if (is(key, "PAGES")) {
            x.get(in.pages);
        } else if (is(key, "CONTROL")) {
            readable = read_block(r, {"T0POOL", "DTSTART", "DTMAX", "NINTSTEP", "TOLER", "TLAST",
                                      "RIMIN", "PRTCODE"},
                                  [&](std::string_view) { read_control(x, in); return true; });
        } else if (is(key, "AMBIENT")) {
            readable = read_block(r, {"Z0", "U0", "AIRTEMP", "ZAIRTEMP", "RHPERC", "TGROUND"},
                                  [&](std::string_view) { read_ambient(x, in); return true; });
        } else if (is(key, "DISP")) {
            readable = read_block(r, {"ZR", "MONIN", "PQSTAB"},
                                  [&](std::string_view) { read_disp(x, in); return true; });
        } else if (is(key, "GASDATA")) {
            in.species.clear();  // a new GASDATA block starts its species list again
            readable = read_block(r, {"THERMOD", "TEMPGAS", "WATERPOL", "WPICKUP", "CPGAS", "MMGAS",
                                      "DIFFDT2", "VISCDT2", "HFLIQFR", "EXGASPOL", "INICONC",
                                      "SPECIES"},
                                  [&](std::string_view) { read_gasdata(x, in); return true; });
        } else if (is(key, "SPILL")) {
            readable = read_block(r, {"SPILLTOT", "RSTART", "SPILDATA"},
                                  [&](std::string_view) { read_spill(x, in); return true; });
        } else if (is(key, "MMESOPT")) {
            readable = read_mmesopt(x, in);
        } else {
            // Out of place: reported, but not an input error.
            run.report().write(format("(A A8)", "ERROR in input keyword sequence; KEYWORD = ", key));
        }
    }
    if (!readable || r.broken()) {
        std::string key = r.key();
        key.erase(key.find_last_not_of(' ') + 1);
        run.error(49, flag, {std::string_view(key)});
    }
}

bool check_input(Run& run, const KorvalInput& in, const Pollutant& pol, int& flag) {
    bool echo_stops = false;
    const auto err = [&](bool cond, int number, bool stops_echo = false) {
        if (!cond) return;
        run.error(number, flag);
        echo_stops = echo_stops || stops_echo;
    };
    err(in.waterpol + pol.exgaspol > 1.0000009536743164f, 46);
    err(in.thermod == 2 && in.wpickup > 0.0f, 44);
    // korval has no keyword for the pollutant enthalpy, so TEMPGAS must be given; a release
    // temperature at or below absolute zero counts as not given.
    err(in.hpol <= kEnthalpyUnknown && in.tempgas <= -273.15f, 50);
    err(in.thermod == 1 && in.hfliqfr > 0.0f, 53);
    err(in.thermod == 2 && in.hfliqfr > 0.0f && in.tempgas == kTempNotGiven, 54);

    const bool fixed_step = std::fabs(in.toler) < 1.0e-8f;
    err(in.thermod < 1 || in.thermod > 3, 45);
    err(in.thermod == 3 && pol.mmgas <= 44.0f, 51);
    // The cloud's moles are its mass over the wet molar mass, which MMGAS weighs: a molar mass
    // of zero (the keyword not given) makes them infinite and every state of the run NaN.
    err(in.thermod != 3 && !(pol.mmgas > 0.0f), 59);
    err(in.diffdt2 <= 0.0f || in.viscdt2 <= 0.0f, 39);
    err(in.iniconc <= 0.0f || in.iniconc > 1.0f, 38);
    err(static_cast<int>(in.species.size()) > kMaxUserSpecies, 41, true);
    err(in.z0 <= 0.0f, 33, true);
    err(in.u0 == 0.0f, 32);
    err(in.u0 < 0.0f, 36);
    err((in.toler >= 1.0e-6f && in.dtmax <= 0.0f) || (fixed_step && in.dtmax < 1.0f), 48);
    // The first step (the step of the fixed-step mode) must be a normal positive number: a zero,
    // negative, infinite or denormal step never moves the time on.
    err(!(std::isnormal(in.dtstart) && in.dtstart > 0.0f), 55);
    // A fixed-step run takes at most 201 steps (every step is an output row), each split into
    // NINTSTEP integrations: at most 1000 keeps the work of a run bounded and the sub-step above
    // the spacing of 4-byte reals at any time such a run reaches (201 DTSTART 2^-24 < DTSTART/1000).
    err(fixed_step && in.dtmax > static_cast<float>(kMaxIntegrationsPerStep), 56);
    // A sub-step below the integrator's shortest step (1.0E-6 s) would not be integrated at all
    // while the time moves on.
    err(fixed_step && in.dtmax >= 1.0f && std::isnormal(in.dtstart) && in.dtstart > 0.0f &&
            in.dtstart / in.dtmax < 1.0e-6f,
        57);
    err(in.toler <= -1.0e-6f, 47);
    err(in.zr == 0.0f, 34, true);
    err(in.zr < 0.0f, 37, true);
    err(in.stability < 1 || in.stability > 6, 35, true);
    err(in.thermod == 3 && in.spilltot <= 0.0f, 52);
    err(static_cast<int>(in.spildata.size()) > kMaxSpildataRows, 42);
    bool rows_ok = !in.spildata.empty() && in.spildata.front()[1] > 0.0f;
    for (const auto& row : in.spildata) rows_ok = rows_ok && row[0] >= 0.0f && row[1] >= 0.0f;
    err(!rows_ok, 43);
    // The initial cloud is what the first interval of the release puts out: with no mass at
    // the start the cloud would hold no moles and its state would be undefined (0/0).
    err(rows_ok && in.spildata.front()[0] <= 0.0f, 58);
    return echo_stops;
}

namespace {

void write_physical_parameters(File& rep, const KorvalInput& in, char stability_letter, float patm) {
    rep.write(format_once("(2/ 20X \"PHYSICAL PARAMETERS\" / 20X \"-------------------\")"));
    rep.write(format_once("(5X \"Finite Spill size not applicable in Korval\")"));
    rep.write(format_once("(5X \"INITIAL POOL RADIUS             = \" F9.1 \" m\")", in.rstart));
    rep.write(format_once(
        "(5X \"INIT. ENTRAINMENT WITH AMB. AIR = \" F9.4 \" (mole amb. air/mole total mixture)\")",
        1.0f - in.iniconc));
    rep.write(format_once("(5X \"EARTH SURFACE TEMPERATURE       = \" F9.2 \" degC\")", in.tground));
    rep.write(format_once(
        "(5X \"WATER PICKUP FROM SURFACE       = \" F9.4 \" (mole water/mole wet pollutant)\")",
        in.wpickup));
    rep.write(format_once("(5X \"WIND SPEED AT HEIGHT OF Z0 M    = \" F9.2 \" m/s\")", in.u0));
    rep.write(format_once("(5X \"WIND SPEED REFERENCE HEIGHT Z0  = \" F9.2 \" m\")", in.z0));
    rep.write(format_once("(5X \"SURFACE ROUGHNESS LENGTH        = \" F9.4 \" m\")", in.zr));
    rep.write(format_once("(5X \"PASQUILL STABILITY CLASS        = \" 6X A1 2X \" (A-F)\")",
                     std::string_view(&stability_letter, 1)));
    rep.write(format_once("(5X \"AMB. AIR TEMPERATURE AT ZTAP M  = \" F9.2 \" degC\")", in.airtemp));
    rep.write(format_once("(5X \"TEMP. REFERENCE HEIGHT ZTAP     = \" F9.2 \" m\")", in.zairtemp));
    rep.write(format_once("(5X \"AMBIENT AIR RELATIVE HUMIDITY   = \" F9.2 \" %\")", in.rh * 100.0f));
    rep.write(format_once("(5X \"ATM. PRESSURE (fixed)           = \" F9.2 \" mm HG\")", patm));
}

void write_pollutant_properties(File& rep, const KorvalInput& in, const Pollutant& pol) {
    rep.write(format_once("(2/ 21X \"POLLUTANT PHYSICAL PROPERTIES\" / 21X \"-----------------------------\")"));
    rep.write(format_once("(5X \"CLOUD TEMPERATURE  = \" F9.2 \" degC\")", in.tempgas));
    rep.write(format_once("(5X \"WATER IN POLLUTANT = \" F9.2 \" mole water/mole wet poll.\")", in.waterpol));
    rep.write(format_once("(5X \"MOLECULAR MASS     = \" F9.2 \" g/mole\")", pol.mmgas));
    rep.write(format_once("(5X \"CPGAS              = \" F9.2 \" J/mol/K\")", in.cpgas));
    rep.write(format_once("(5X \"DIFFDT2            = \" 1P E9.3 \" m2/s/K2\")", in.diffdt2));
    rep.write(format_once("(5X \"VISCDT2            = \" 1P E9.3 \" m2/s/K2\")", in.viscdt2));
}

// The composition as the mixture holds it: THERMOD 1 lists the species table in its sorted
// order with the water taken up from the surface.
void write_composition(File& rep, int thermod, const Pollutant& pol, const std::vector<Species>& species) {
    if (thermod == 1) {
        rep.write(format_once("(2/ 21X \"POLLUTANT COMPOSITION (COMPOUND NAMES PLUS MOLAR FRACTION)\" / 21X 58(\"-\"))"));
        for (const Species& s : species)
            if (s.fraction > 0.0f) rep.write(format("(5X A 2X F6.2 \" %\")", s.name, s.fraction * 100.0f));
        if (species.size() > 2)
            rep.write(format_once("(5X \"(Small amount of dry air (always vapour) added for \" \"numerical reasons)\" 2/)"));
        else
            rep.write(format_once("(2/)"));
    } else if (thermod == 2) {
        rep.write(format_once("(2/ 21X \"HF POLLUTANT MIXTURE COMPOSITION\" / 21X 32(\"-\"))"));
        rep.write(format_once("(5X \"HF (equivalent HF monomer)\" 2X F6.2 \" % (molar fraction)\")",
                         std::max(0.0f, (1.0f - pol.exgaspol - pol.waterpol) * 100.0f)));
        rep.write(format_once("(5X \"extra ideal gas (EXGASPOL)\" 2X F6.2 \" % (molar fraction)\" / "
                         "5X \"water (WATERPOL)          \" 2X F6.2 \" % (molar fraction)\")",
                         pol.exgaspol * 100.0f, pol.waterpol * 100.0f));
    }
}

// Asks whether a UF6 release is pure liquid (0) or a mixture (1). No answer, or any other
// answer, is refused.
bool ask_uf6_case(Run& run, Answers& answers, int& icase) {
    run.console().write(format(
        "(A / A / A / A)",
        "Do you have (0) a pure liquid UF release, or (1) a release of any combination",
        "of UF6, UO2F2, H2O, HF, and air, but NO liquid UF6?",
        "If 1 is entered, \"FILNAM\".FRC is also required.", "Enter 0 or 1:  "));
    std::string line;
    while (answers.line(line)) {
        std::int32_t v = -1;
        const FreeStatus st = read_free(line, v);
        if (st == FreeStatus::Eof) continue;
        if (st == FreeStatus::Value && (v == 0 || v == 1)) {
            icase = v;
            return true;
        }
        break;
    }
    run.console().write(format("(A / A)", "Error in INIT: ICASE must be either 0 or 1",
                               "Execution aborts."));
    run.abort();
    return false;
}

// The input phase's working set: the run with its report, the run state being filled, the
// page state of the report and the input error flag (2 once an input error was raised).
struct InputPhase {
    Run& run;
    KorvalState& st;
    PageHeader& page;
    int flag = 0;

    File& report() { return run.report(); }
    // A stop with a console text: the run ends without the cloud phase.
    InputEnd stop(std::string_view text) {
        run.console().write(format("(A)", text));
        run.abort();
        return InputEnd::Stopped;
    }
    // A failure: a numbered error goes to the report with its lines before it; a stop writes
    // its console lines.
    InputEnd stop(Failure f) {
        if (f.number == 0) {
            run.console().write(f.text());
            run.abort();
            return InputEnd::Stopped;
        }
        report().write(f.report);
        run.error(f.number, f.code);
        return InputEnd::Stopped;
    }
};

// Steps 4-6: the additional-options file with the option lines, then the canyon and percentile
// files echoed into it.
std::optional<InputEnd> open_option_files(InputPhase& p) {
    KorvalInput& in = p.st.in;
    const options::OptionFlags flags{in.imetp, in.idep, in.icany, in.ifluc, in.iavg};
    if (!flags.any()) return std::nullopt;
    File& mmo = p.st.mmo;
    if (p.run.open(mmo, "mmo", OpenStatus::Unknown) != 0) return p.stop("Error opening MMO file");
    mmo.write(options::option_lines(flags));
    if (in.icany == 1) {
        const std::string name = file_name(p.run.name(), "cny").value_or("cny");
        const options::CnyRead cny = options::read_cny_file(p.run.path("cny"), name);
        if (cny.failure) return p.stop(cny.failure);
        mmo.write(options::cny_echo(cny.data));
        if (const auto f = options::check_canyon(cny.data, name)) return p.stop(f);
        in.bldgh = cny.data.bldgh;
        in.canyonw = cny.data.canyonw;
    }
    if (in.ifluc == 1) {
        const std::string name = file_name(p.run.name(), "ptl").value_or("ptl");
        const options::PtlRead ptl = options::read_ptl_file(p.run.path("ptl"), name);
        if (ptl.failure) return p.stop(ptl.failure);
        mmo.write(options::ptl_echo(ptl.perctile));
        if (const auto f = options::check_percentile(ptl.perctile)) return p.stop(f);
        in.perctile = ptl.perctile;
    }
    return std::nullopt;
}

// Step 7: a UF6 release asks for the kind of release and sets its box up; a mixture from the
// FRC file brings its own molar mass.
std::optional<InputEnd> set_up_uf6_release(InputPhase& p, Answers& answers,
                                           uf6::InitialBox& uf6box) {
    KorvalInput& in = p.st.in;
    if (in.thermod != 3) return std::nullopt;
    if (!ask_uf6_case(p.run, answers, in.uf6_case)) return InputEnd::Stopped;
    // The box is set up only from usable values: a molar mass above 44 (UO2F2 = UF6 - 44), a
    // released mass and a release state (errors 50 to 52, listed with the checks).
    const bool usable = in.mmgas > 44.0f && in.spilltot > 0.0f &&
                        !(in.hpol <= kEnthalpyUnknown && in.tempgas <= -273.15f);
    if (!usable) return std::nullopt;
    const std::string fname = file_name(p.run.name(), "frc").value_or("frc");
    uf6box = uf6::initial_box(in.uf6_case, in.mmgas, in.spilltot, in.tempgas + 273.15,
                              p.run.path("frc"), fname);
    for (const auto& l : uf6box.warnings) p.run.console().write(format("(A)", l));
    if (uf6box.stop) return p.stop(uf6box.stop);
    if (in.uf6_case == 1) p.st.pollutant.mmgas = static_cast<float>(uf6box.box.mw_mix);
    return std::nullopt;
}

// Step 8: the extra ideal gas and the HF fraction of the dry pollutant.
void derive_pollutant_fractions(const KorvalInput& in, Pollutant& pol) {
    pol.waterpol = in.waterpol;
    pol.exgaspol = in.exgaspol;
    pol.hf_fraction = in.hf_fraction;
    if (pol.hf_fraction < 1.0f) pol.exgaspol = (1.0f - pol.waterpol) * (1.0f - pol.hf_fraction);
    pol.hf_fraction = 1.0f - pol.waterpol > 0.0f
                          ? std::clamp((1.0f - pol.exgaspol - pol.waterpol) / (1.0f - pol.waterpol),
                                       0.0f, 1.0f)
                          : 0.0f;
}

// Step 10, with IMETP = 1: the surface layer from the energy budget of the day; its class
// replaces PQSTAB's.
std::optional<InputEnd> run_met_processor(InputPhase& p) {
    const KorvalInput& in = p.st.in;
    SurfaceLayer& sl = p.st.surface;
    const std::string met_name = file_name(p.run.name(), "met").value_or("met");
    const surface::MetReadResult met = surface::read_met_file(p.run.path("met"), met_name);
    if (met.error) return p.stop(met.error);
    p.st.mmo.write(surface::met_input_echo(met.data));
    surface::MetproInput mi;
    mi.roughness = in.zr;
    mi.pressure_hpa = 1013.25f;
    mi.temperature = in.airtemp + 273.15f;
    mi.wind = in.u0;
    mi.height = in.z0;
    surface::MetproState ms;
    const surface::MetproResult r = surface::metpro(met.data, mi, ms);
    for (const auto& line : r.console) p.run.console().write(format("(A)", line));
    if (r.error) return p.stop(r.error);
    p.st.mmo.write(surface::met_results_echo(r.ustar, r.monin, r.pg_class));
    sl.ustar = r.ustar;
    sl.monin = r.monin;
    sl.stability = r.pg_class;
    sl.stability_letter = "ABCDEF"[std::clamp(r.pg_class, 1, 6) - 1];
    return std::nullopt;
}

// Steps 11-12: the Monin-Obukhov length from the class and the roughness (unless given or
// from the processor), the friction velocity, the temperature scale, the air temperature
// reduced to ground level and the molar volume of the ambient air; the release table.
void set_up_surface_layer(KorvalState& st) {
    const KorvalInput& in = st.in;
    const Constants& c = st.c;
    SurfaceLayer& sl = st.surface;
    if (in.imetp != 1 && sl.monin == 0.0f) {
        static constexpr float a[6] = {0.1028f, 0.1715f, 0.3044f, 0.0f, 0.3044f, 0.1715f};
        static constexpr float b[6] = {-11.43f, -25.97f, -123.5f, 100000.0f, 123.5f, 25.97f};
        const auto k = static_cast<std::size_t>(sl.stability - 1);
        sl.monin = b[k] * std::pow(in.zr, a[k]);
    }
    if (in.imetp != 1)
        sl.ustar = c.karman * in.u0 / (std::log((in.z0 + in.zr) / in.zr) - psim(in.z0 / sl.monin));
    sl.thstar = sl.ustar * sl.ustar / (c.g * (c.karman * c.karman) * sl.monin);
    sl.airtemp = (in.airtemp + 273.15f) / (1.0f + tpfac(in, sl, in.zairtemp)) - 273.15f;
    sl.vmair = (sl.airtemp + 273.15f) * 0.0224f / 273.15f;
    if (static_cast<int>(in.spildata.size()) <= kMaxSpildataRows) st.release = release_table(in.spildata);
}

// Step 12, THERMOD 1: the species table sorted by group. The sum of the fractions must be 1.
std::optional<InputEnd> set_up_species(InputPhase& p, int& water) {
    const KorvalInput& in = p.st.in;
    Pollutant& pol = p.st.pollutant;
    if (in.thermod != 1) return std::nullopt;
    SpeciesList list = build_species(pol.waterpol, in.cpgas, in.species);
    if (!list.sum_ok) {
        std::string lines;
        for (const char* l : kSpeciesSumLines) lines += format("(A)", l);
        p.run.console().write(lines);
        p.report().write(lines);
        p.run.abort();
        return InputEnd::Stopped;
    }
    pol.waterpol = list.waterpol;
    pol.species = std::move(list.species);
    water = list.water;
    return std::nullopt;
}

// The rest of the echo: composition (with the water taken up from the surface), control
// options, the long-print initialisation lines, the surface layer.
void echo_mixture_and_surface(InputPhase& p, int water) {
    const KorvalInput& in = p.st.in;
    const Pollutant& pol = p.st.pollutant;
    const SurfaceLayer& sl = p.st.surface;
    File& rep = p.report();
    std::vector<Species> shown = pol.species;
    if (in.thermod == 1 && in.wpickup > 0.0f) take_up_water(shown, water, in.wpickup);
    write_composition(rep, in.thermod, pol, shown);
    rep.write(format_once("(2/ 21X \"CONTROL OPTIONS\" / 21X \"---------------\")"));
    if (in.prtcode == 2) {
        rep.write(format(
            "(/ \" INITIALISE\" / \" MSPILL= \" F7.1 \" X0= \" F6.4 \" U0= \" F6.2 / "
            "\" ZR= \" F6.4 \" STABILITY= \" A1 \" TAP= \" F6.2 / "
            "\" R= \" F6.2 \" TW2P= \" F6.2 \" W2P= \" F6.2 / \" PATM= \" F6.2)",
            {in.spilltot, in.iniconc, in.u0, in.zr, std::string_view(&sl.stability_letter, 1),
             sl.airtemp, in.rh, in.tground, in.wpickup, p.st.c.patm}));
    }
    rep.write(format_once("(2/ 21X \"OTHER PARAMETERS\" / 20X \" ----------------\")"));
    rep.write(format_once("(5X \"MONIN-OBUKHOV LENGTH = \" 1P E10.3)", sl.monin));
    rep.write(format_once("(5X \"U* = \" F8.3 / 5X \"AIR TEMP.(Z=0) = \" F8.3)", sl.ustar, sl.airtemp));
}

// The mixture model: reference enthalpies, the species table, the pollutant enthalpy, the
// water taken up from the surface.
std::optional<InputEnd> set_up_mixture(InputPhase& p, int water, const uf6::InitialBox& uf6box) {
    KorvalState& st = p.st;
    const KorvalInput& in = st.in;
    Pollutant& pol = st.pollutant;
    MixtureInput mi;
    mi.thermod = in.thermod;
    mi.airtemp = st.surface.airtemp;
    mi.rh = in.rh;
    mi.patm = st.c.patm;
    mi.tground = in.tground;
    mi.tempgas = in.tempgas;
    mi.hpol = in.hpol;
    mi.waterpol = pol.waterpol;
    mi.wpickup = in.wpickup;
    mi.cpgas = in.cpgas;
    mi.mmgas = pol.mmgas;
    mi.exgaspol = pol.exgaspol;
    mi.hfliqfr = in.hfliqfr;
    mi.xhf = pol.hf_fraction;
    mi.species = pol.species;
    mi.water = water;
    mi.uf6_box = &uf6box.box;
    ThermoFailure fail;
    st.thermo = make_thermo(mi, fail);
    if (fail) return p.stop(fail);
    pol.wpickup = st.thermo->mixture().in.wpickup;  // water per mole of dry pollutant
    pol.tempgas = st.thermo->mixture().in.tempgas;
    return std::nullopt;
}

// Steps 14-16: the initial cloud, what is released during a very short first interval; only a
// cloud heavier than the air goes on.
std::optional<InputEnd> set_up_initial_cloud(InputPhase& p) {
    KorvalState& st = p.st;
    const KorvalInput& in = st.in;
    const Constants& c = st.c;
    const Pollutant& pol = st.pollutant;
    File& rep = p.report();
    st.surface.mmwet = (1.0f - pol.waterpol) * pol.mmgas + pol.waterpol * 18.016f;
    CloudState& cl = st.cloud;
    const float amount = release_rate(st.release, 0.0f) * in.dtmax * 1.0e-6f / st.surface.mmwet * 1000.0f;
    cl.ngw = (1.0f + pol.wpickup) * (1.0f - pol.waterpol) * amount;
    cl.naw = (1.0f - in.iniconc) * cl.ngw / in.iniconc;
    cl.he = 0.0f;
    ThermoState ts;
    ts.tmp = pol.tempgas;
    if (const ThermoFailure fail = st.thermo->evaluate(in.iniconc, 0.0f, ts)) return p.stop(fail);
    cl.tmp = ts.tmp;
    cl.rhoma = ts.rhoma;
    cl.vma = ts.vma;
    cl.conc = ts.conc;
    cl.visible = ts.fog;
    cl.liquid = ts.liquid;
    const float v0 = (cl.naw + cl.ngw) * ts.vma * 0.0224f;
    cl.l = in.rstart;
    cl.h = v0 / (c.pi * cl.l * cl.l);
    cl.dx = 0.0f;
    cl.ub = 0.0f;
    cl.t = 0.0f;

    const float gp0 = (cl.rhoma - 1.0f) * c.g;
    if (gp0 <= 0.0f) {
        const std::string lines = format(
            "(2/ \" Initial density ratio implies a buoyant cloud.\" / "
            "\" KORVAL only suitable for heavy gas dispersion.\" / \" Please check input data.\" / "
            "\" Error in routine INIT.\")");
        rep.write(lines);
        p.run.console().write(lines);
        return p.stop("Error exit in routine INIT.");
    }

    if (in.prtcode == 2) {
        const float hestar0 = cl.he / (cl.naw + cl.ngw);
        rep.write(format("(\" L0= \" G15.10 \" NAW0= \" G15.10 \" NGW0= \" G15.10)", cl.l, cl.naw,
                         cl.ngw));
        rep.write(format("(\" HESTAR0= \" G15.10 \" U0= \" G15.10 \" V0= \" G15.10)", hestar0,
                         in.u0, v0));
        rep.write(format("(\" TMP= \" G15.10 \" RHOMA= \" G15.10 \" VMA= \" G15.10)", cl.tmp,
                         cl.rhoma, cl.vma));
    }
    return std::nullopt;
}

// The exponent of the wind-speed power law, fitted to the logarithmic profile.
std::optional<InputEnd> fit_wind_exponent(InputPhase& p) {
    const KorvalInput& in = p.st.in;
    SurfaceLayer& sl = p.st.surface;
    const surface::AlphaFitResult fit = surface::fit_wind_exponent({in.u0, in.z0, in.zr, sl.monin});
    if (fit.error != 0) {
        p.run.error(fit.error);
        if (fit.premature_end) p.run.error(998);
        if (p.run.aborted()) return InputEnd::Stopped;
    }
    sl.alpha = fit.alpha;
    return std::nullopt;
}

// Step 17: the deposition velocities from the deposition file.
std::optional<InputEnd> start_deposition(InputPhase& p) {
    KorvalState& st = p.st;
    const KorvalInput& in = st.in;
    if (in.idep != 1) return std::nullopt;
    const SurfaceLayer& sl = st.surface;
    const std::string name = file_name(p.run.name(), "dep").value_or("dep");
    const options::DepStartup d =
        options::deposition_startup(p.run.path("dep"), name, in.zr, sl.airtemp + 273.15f, sl.ustar,
                                    sl.monin, st.thermo->mixture().rho_air);
    st.mmo.write(d.mmo);
    for (const auto& l : d.warnings) p.run.console().write(format("(A)", l));
    if (d.failure) return p.stop(d.failure);
    st.vd = d.vd;
    st.rlambda = d.rlambda;
    return std::nullopt;
}

}  // namespace

InputEnd init(Run& run, File& kvu, KorvalState& st, PageHeader& page, Answers answers) {
    InputPhase p{run, st, page};
    const KorvalInput& in = st.in;

    // 1-3. The keyword file.
    KeywordReader reader(kvu);
    read_keywords(run, reader, st.in, p.flag);
    kvu.close(CloseStatus::Keep);
    st.surface.monin = in.monin;
    st.surface.stability = in.stability;
    st.surface.stability_letter = in.stability_letter;
    st.pollutant.mmgas = in.mmgas;
    st.pollutant.tempgas = in.tempgas;

    // 4-7. Additional options and their files; the kind of a UF6 release.
    if (auto end = open_option_files(p)) return *end;
    uf6::InitialBox uf6box;
    if (auto end = set_up_uf6_release(p, answers, uf6box)) return *end;

    // 8-9. Derived pollutant fractions; the checks.
    derive_pollutant_fractions(in, st.pollutant);
    const bool echo_stops = check_input(run, in, st.pollutant, p.flag);

    // 10. Header of the input pages, the meteorological processor, the first echo sections.
    page.set_title(in.title);
    page.header_block(run.report());
    run.report().write(format_once("(2/ 1X 128(\"=\") / T36 \"KORVAL INPUT DATA\" / 1X 128(\"=\"))"));
    if (in.imetp == 1 && !echo_stops)
        if (auto end = run_met_processor(p)) return *end;
    write_physical_parameters(run.report(), in, st.surface.stability_letter, st.c.patm);
    write_pollutant_properties(run.report(), in, st.pollutant);
    if (echo_stops) {
        run.error(1, p.flag);
        return InputEnd::InputErrors;
    }

    // 11-12. Surface layer and species; the rest of the echo.
    set_up_surface_layer(st);
    int water = 0;
    if (auto end = set_up_species(p, water)) return *end;
    echo_mixture_and_surface(p, water);

    // 13. Input errors end the input phase here.
    if (p.flag == 2) {
        run.error(1, p.flag);
        return InputEnd::InputErrors;
    }

    // 14-17. The mixture, the initial cloud, the wind profile, the deposition velocities.
    if (auto end = set_up_mixture(p, water, uf6box)) return *end;
    if (auto end = set_up_initial_cloud(p)) return *end;
    if (auto end = fit_wind_exponent(p)) return *end;
    if (auto end = start_deposition(p)) return *end;
    return InputEnd::Ready;
}

}  // namespace niv::korval
