// Whole korval runs (input phase, cloud phase, end files) of a UF6 release and of a dense gas
// with every additional option, checked file by file: the UF6 rows of the report, the UF6 state
// file, the link file, and the rows of the additional-options file against the factors computed
// here from the cloud's own rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "fixture.hpp"

namespace niv::korval::testing {
namespace {

constexpr double kMu = 352.02;  // molar mass of UF6 in these analyses

// A fixed-column field as a number; nullopt when it is not one.
std::optional<double> number(const std::string& line, std::size_t at, std::size_t width) {
    if (line.size() < at + width) return std::nullopt;
    const std::string f = line.substr(at, width);
    char* end = nullptr;
    const double v = std::strtod(f.c_str(), &end);
    if (end == f.c_str()) return std::nullopt;
    for (; *end != '\0'; ++end)
        if (*end != ' ') return std::nullopt;
    return v;
}

// Whitespace-separated numbers of a line.
std::vector<double> numbers(const std::string& line) {
    std::vector<double> v;
    std::istringstream s(line);
    for (double x; s >> x;) v.push_back(x);
    return v;
}

// The results rows of a THERMOD 3 report: (2X 5F8.2 1P 5E9.2 0P F8.3 1P E11.3 0P 5F8.2 1P E11.3
// 2E10.2), twenty values.
struct Uf6ReportRow {
    double time, radius, centre, edge, height;
    double cuf6, cuo2f2, chf, ch2o, cair, fvuf6, ri;
    double temp, hestar, rhoma, wgl, vel, mass, u, f;
};
std::vector<Uf6ReportRow> uf6_rows(const std::vector<std::string>& report) {
    static const std::size_t widths[] = {8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 8, 11, 8, 8, 8, 8, 8, 11, 10, 10};
    std::vector<Uf6ReportRow> rows;
    for (const auto& l : report) {
        if (l.size() != 177) continue;
        double v[20];
        std::size_t at = 2;
        bool ok = true;
        for (int i = 0; i < 20 && ok; ++i) {
            const auto x = number(l, at, widths[i]);
            ok = x.has_value();
            if (ok) v[i] = *x;
            at += widths[i];
        }
        if (ok)
            rows.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                            v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19]});
    }
    return rows;
}

// The results rows of a THERMOD 1 report by time: radius and height.
struct CloudSize {
    double radius, height;
};
std::map<double, CloudSize> thermod1_rows(const std::vector<std::string>& report) {
    std::map<double, CloudSize> rows;
    for (const auto& l : report) {
        if (l.size() != 122 || (l.back() != '0' && l.back() != '1')) continue;
        const auto t = number(l, 4, 7), r = number(l, 14, 7), h = number(l, 42, 6);
        if (t && r && h) rows[*t] = {*r, *h};
    }
    return rows;
}

// The numeric rows of an additional-options file (all values of the line).
std::vector<std::vector<double>> mmo_rows(const std::vector<std::string>& mmo, std::size_t values) {
    std::vector<std::vector<double>> rows;
    for (const auto& l : mmo) {
        if (l.size() != 12 * values) continue;
        std::vector<double> v;
        for (std::size_t i = 0; i < values; ++i)
            if (const auto x = number(l, 12 * i, 12)) v.push_back(*x);
        if (v.size() == values) rows.push_back(v);
    }
    return rows;
}

std::size_t find_line(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text) return i;
    return lines.size();
}

// The molar mass of the link file's MWGAS line.
std::optional<double> mwgas_line(const std::vector<std::string>& rtl) {
    for (const auto& l : rtl)
        if (l.rfind("    MWGAS=  ", 0) == 0) return number(l, 12, 10);
    return std::nullopt;
}

// A UF6 release of 1000 kg into a humid neutral atmosphere, 60 s of cloud.
std::vector<KeywordRecord> uf6_input(float tempgas) {
    auto r = base_input();
    set(r, key("TITLE", text("UF6 release")));
    put(r, key("THERMOD", integer(3)));
    put(r, key("TEMPGAS", tempgas));
    put(r, key("MMGAS", static_cast<float>(kMu)));
    put(r, key("CPGAS", 129.0f));
    put(r, key("DIFFDT2", 1.0e-10f));
    put(r, key("VISCDT2", 1.0e-10f));
    put(r, key("SPILLTOT", 1000.0f));
    put(r, key("RSTART", 3.0f));
    put(r, rows("SPILDATA", {{real(50.0f), real(20.0f)}}));
    put(r, key("DTMAX", 2.0f));
    put(r, key("TOLER", 0.01f));
    put(r, key("TLAST", 60.0f));
    put(r, key("PRTCODE", integer(1)));
    return r;
}

// The UF6 state file: four groups of 12, 20, 1 and 1 values.
struct Lnk {
    std::vector<double> g1, g2;
    double mass = 0, molar_mass = 0;
};
Lnk read_lnk_groups(const std::string& text) {
    const auto l = lines_of(text);
    Lnk k;
    if (l.size() != 4) return k;
    k.g1 = numbers(l[0]);
    k.g2 = numbers(l[1]);
    const auto g3 = numbers(l[2]), g4 = numbers(l[3]);
    if (g3.size() == 1) k.mass = g3[0];
    if (g4.size() == 1) k.molar_mass = g4[0];
    return k;
}

class Uf6Run : public KorvalRun {
protected:
    // The heading of the THERMOD 3 results table and the checks every UF6 run must pass:
    // rows whose uranium and fluorine concentrations follow from their own mass fractions, a
    // state file that keeps the uranium and fluorine of the initial box, and the link file's
    // THERMOD 3 lines.
    void check_uf6_run(double n_u, double n_f) {
        const auto kvr = report();
        const std::string rule = " " + std::string(176, '=');
        std::string titles = "  ", units = "  ";
        for (const char* t : {"    TIME", "  RADIUS", "  CENTER", " LEADING", "  HEIGHT", "     CUF6",
                              "   CUO2F2", "      CHF", "     CH2O", "     CAIR", "   FVUF6",
                              " RICHARDSON", "   TEMP.", "     HE*", "   RHOM/", "     WGL", "     VEL",
                              "  MIX. MASS", "      U   ", "      F   "})
            titles += t;
        for (const char* u : {"      s ", "     m  ", "     m  ", "  EDGE m", "     m  ", "    %mass",
                              "    %mass", "    %mass", "    %mass", "    %mass", "     %  ",
                              "   NUMBER  ", "   degC ", "  J/mole", "   RHOA ", "      % ", "     m/s",
                              "        kg ", "  (mg/m^3)", "  (mg/m^3)"})
            units += u;
        const std::size_t head = find_line(kvr, titles);
        ASSERT_LT(head, kvr.size()) << "no THERMOD 3 column titles";
        ASSERT_GT(head, 0u);
        EXPECT_EQ(kvr[head - 1], rule);
        ASSERT_LT(head + 2, kvr.size());
        EXPECT_EQ(kvr[head + 1], units);
        EXPECT_EQ(kvr[head + 2], rule);
        // The interpretation legend: two texts a line, at columns 2 and 75.
        const auto legend_line = [](std::string a, const std::string& b) {
            a.insert(0, " ");
            a.resize(74, ' ');
            return a + b;
        };
        EXPECT_TRUE(report_has(legend_line("HEIGHT:     height of (cylindrical) cloud (m)",
                                           "CUF6:       mass fraction of total UF6 (%)")));
        EXPECT_TRUE(report_has(legend_line("U:          uranium concentration (mg/m^3)",
                                           "F:          fluorine concentration (mg/m^3)")));

        const auto rows = uf6_rows(kvr);
        ASSERT_GE(rows.size(), 5u);
        EXPECT_EQ(rows.front().time, 0.0);
        for (const auto& r : rows) {
            SCOPED_TRACE("row at t = " + std::to_string(r.time));
            // Mass fractions of all components (printed with three digits) add up to 100 %.
            EXPECT_NEAR(r.cuf6 + r.cuo2f2 + r.chf + r.ch2o + r.cair, 100.0, 1.5);
            // Uranium and fluorine follow from the row's own composition: their ratio does not
            // depend on the cloud's volume. Values carry two digits (1P E9.2 and E10.2).
            const double u = (kMu - 114.0) * r.cuo2f2 / (kMu - 44.0) + (kMu - 114.0) * r.cuf6 / 352.025;
            const double f = 38.0 * r.cuo2f2 / (kMu - 44.0) + 114.0 * r.cuf6 / 352.025 + 19.0 * r.chf / 20.0;
            ASSERT_GT(r.u, 0.0);
            EXPECT_NEAR((r.f / r.u) / (f / u), 1.0, 0.08);
            // Every fluorine atom stays in the cloud, whatever share has hydrolysed: the atom
            // ratio of the initial box.
            EXPECT_NEAR((r.f / 19.0) / (r.u / (kMu - 114.0)), n_f / n_u, 0.08 * n_f / n_u);
            EXPECT_GE(r.fvuf6, 0.0);
            EXPECT_LE(r.fvuf6, 100.0);
        }

        // The state file: four groups, uranium and fluorine atoms of the initial box kept.
        ASSERT_TRUE(exists("CASE1.lnk"));
        EXPECT_FALSE(exists("CASE1.lnk.tmp"));
        const Lnk k = read_lnk_groups(read("CASE1.lnk"));
        ASSERT_EQ(k.g1.size(), 12u);
        ASSERT_EQ(k.g2.size(), 20u);
        const double n_uf6 = k.g1[0], n_uo2f2 = k.g1[2], n_hf = k.g1[3], n_w = k.g1[4], n_air = k.g1[5];
        EXPECT_EQ(k.g1[11], static_cast<double>(static_cast<float>(kMu)));  // member 12: MMGAS
        EXPECT_EQ(k.g2[13], k.g1[11] - 44.0);
        EXPECT_NEAR(n_uf6 + n_uo2f2, n_u, 1.0e-9 * n_u);
        EXPECT_NEAR(6.0 * n_uf6 + 2.0 * n_uo2f2 + n_hf, n_f, 1.0e-9 * n_f);
        // The hydrolysis has run: some UO2F2, and more air than at the start.
        EXPECT_GT(n_uo2f2, 0.0);
        EXPECT_GT(n_air, 0.0);
        // Totals, mass and molar mass agree with the amounts.
        const double n_tot = n_uf6 + n_uo2f2 + n_hf + n_w + n_air;
        EXPECT_NEAR(k.g1[8], n_tot, 1.0e-9 * n_tot);
        EXPECT_NEAR(k.g1[6] + k.g1[7], n_tot, 1.0e-9 * n_tot);
        const double mass = (n_air * 28.966 + n_w * 18.016 + n_hf * 20.008 + n_uf6 * k.g1[11] +
                             n_uo2f2 * (k.g1[11] - 44.0)) / 1000.0;
        EXPECT_NEAR(k.mass, mass, 1.0e-9 * mass);
        EXPECT_NEAR(k.molar_mass, mass * 1000.0 / n_tot, 1.0e-9 * k.molar_mass);
        // The last row is the state of the file at the end of the run (the last step was output).
        EXPECT_NEAR(k.g1[9] - 273.15, rows.back().temp, 0.006);
        // Group 2 ends with the mass fractions of air, UF6, water, HF and UO2F2 and the gas
        // density; the UF6 share is that of the amounts of group 1.
        EXPECT_NEAR(k.g2[14] + k.g2[15] + k.g2[16] + k.g2[17] + k.g2[18], 1.0, 1.0e-12);
        EXPECT_NEAR(k.g2[15], n_uf6 * k.g1[11] / 1000.0 / mass, 1.0e-9);
        EXPECT_NEAR(k.g2[18], n_uo2f2 * (k.g1[11] - 44.0) / 1000.0 / mass, 1.0e-9);
        EXPECT_GT(k.g2[19], 0.0);
        EXPECT_GE(k.g1[1], 0.0);
        EXPECT_LE(k.g1[1], 1.0);
        // The heats of the last step are booked into the carried enthalpy.
        EXPECT_EQ(k.g2[9], 0.0);
        EXPECT_EQ(k.g2[10], 0.0);
        EXPECT_EQ(k.g2[11], 0.0);

        // The link file: THERMOD 3 and the cloud temperature at the end as the pollutant's.
        const auto rtl = lines_of(read("CASE1.RTL"));
        std::string thermod_line = "    THERMOD=   3";
        thermod_line.resize(29, ' ');
        const std::size_t thermod = find_line(rtl, thermod_line + "* thermodynamic model flag (-).");
        ASSERT_LT(thermod + 2, rtl.size());
        const std::string tg = rtl[thermod + 2];
        ASSERT_EQ(tg.substr(0, 12), "    TEMPGAS=");
        EXPECT_EQ(tg.substr(29), "* pollutant temperature (degC).");
        const auto t_end = number(tg, 12, 10);
        ASSERT_TRUE(t_end.has_value()) << tg;
        EXPECT_NEAR(*t_end, k.g1[9] - 273.15, 0.006 * std::fabs(k.g1[9] - 273.15) + 1.0e-3);
    }
};

TEST_F(Uf6Run, LiquidReleaseCase0) {
    const int status = run(uf6_input(80.0f), "0\n");
    ASSERT_EQ(status, 0) << console_;
    EXPECT_FALSE(exists("CASE1.KVE"));
    EXPECT_NE(console_.find("Enter 0 or 1:"), std::string::npos);
    // 1000 kg of pure UF6: six fluorine atoms per uranium atom.
    const double n_u = 1.0e6 / static_cast<double>(static_cast<float>(kMu));
    check_uf6_run(n_u, 6.0 * n_u);
    // Pure UF6 at the start, flashed to the sublimation point: part vapour, part solid, so the
    // vapour is all UF6; air comes in with the entrainment and dilutes it.
    const auto rows = uf6_rows(report());
    EXPECT_NEAR(rows.front().cuf6, 100.0, 0.5);
    EXPECT_NEAR(rows.front().temp, 329.71 - 273.15, 0.01);
    EXPECT_EQ(rows.front().fvuf6, 100.0);
    EXPECT_GT(rows.back().fvuf6, 0.0);
    EXPECT_LT(rows.back().fvuf6, 100.0);
    // The water of the entrained air hydrolyses UF6: UO2F2 and HF appear; each HF unit comes
    // from the water, four per UO2F2 (no HF in the release).
    EXPECT_GT(rows.back().cuo2f2, 0.0);
    EXPECT_GT(rows.back().chf, 0.0);
    const Lnk k = read_lnk_groups(read("CASE1.lnk"));
    EXPECT_NEAR(k.g1[3], 4.0 * k.g1[2], 1.0e-9 * k.g1[3]);
    const auto mwgas = mwgas_line(lines_of(read("CASE1.RTL")));
    ASSERT_TRUE(mwgas.has_value());
    EXPECT_NEAR(*mwgas, kMu, 0.5);
}

TEST_F(Uf6Run, MixtureFromFrcFileCase1WithDeposition) {
    // Mass fractions: air, HF, gaseous UF6, total UF6, UO2F2, water.
    write("CASE1.frc", "0.30\n0.05\n0.20\n0.45\n0.15\n0.05\n");
    write("CASE1.dep", "10.0\n0.1\n0.0\n0.0\n1.0\n0\n");
    auto recs = uf6_input(40.0f);
    put(recs, key("IDEP", integer(1)));
    const int status = run(recs, "1\n");
    ASSERT_EQ(status, 0) << console_;
    EXPECT_FALSE(exists("CASE1.KVE"));
    const double m = 1.0e6;  // g
    const double mu = static_cast<double>(static_cast<float>(kMu));
    const double n_u = m * 0.45 / mu + m * 0.15 / (mu - 44.0);
    const double n_f = 6.0 * m * 0.45 / mu + 2.0 * m * 0.15 / (mu - 44.0) + m * 0.05 / 20.008;
    check_uf6_run(n_u, n_f);
    // The first row is the mixture of the file, at its release temperature.
    const auto rows = uf6_rows(report());
    EXPECT_NEAR(rows.front().cuf6, 45.0, 0.5);
    EXPECT_NEAR(rows.front().cuo2f2, 15.0, 0.5);
    EXPECT_NEAR(rows.front().cair, 30.0, 0.5);
    EXPECT_NEAR(rows.front().temp, 40.0, 0.05);
    // The link file carries the mixture's molar mass in place of MMGAS.
    const double mw = 1.0 / (0.30 / 28.966 + 0.05 / 20.008 + 0.45 / mu + 0.15 / (mu - 44.0) + 0.05 / 18.016);
    const auto mwgas = mwgas_line(lines_of(read("CASE1.RTL")));
    ASSERT_TRUE(mwgas.has_value());
    EXPECT_NEAR(*mwgas, mw, 0.005 * mw);

    // The additional-options file: THERMOD 3 heading and one row per results row, with the
    // mass concentrations of UF6, UO2F2 and HF and the deposition velocities.
    const auto mmo = lines_of(read("CASE1.mmo"));
    const std::size_t head = find_line(
        mmo, "        TIME        CUF6      CUO2F2         CHF          VD          VW          F1          F2          F3");
    ASSERT_LT(head + 1, mmo.size());
    EXPECT_EQ(mmo[head + 1], "         (S)    (KG/M^3)    (KG/M^3)    (KG/M^3)       (M/S)       (M/S)");
    const auto r = mmo_rows(mmo, 9);
    ASSERT_EQ(r.size(), rows.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE("mmo row " + std::to_string(i));
        EXPECT_NEAR(r[i][0], rows[i].time, 0.01 + 0.001 * rows[i].time);
        // The mass concentrations are in the proportions of the row's mass fractions.
        ASSERT_GT(r[i][1], 0.0);
        EXPECT_NEAR(r[i][2] / r[i][1], rows[i].cuo2f2 / rows[i].cuf6, 0.1 * r[i][2] / r[i][1] + 1e-3);
        EXPECT_NEAR(r[i][3] / r[i][1], rows[i].chf / rows[i].cuf6, 0.1 * r[i][3] / r[i][1] + 1e-3);
        EXPECT_GT(r[i][4], 0.0);  // dry deposition of a gas
        // 1 mm/h of rain: RLAMBDA = 4.0E-4 1/s, VW = RLAMBDA * H.
        // (the height has two decimals in the report row)
        EXPECT_NEAR(r[i][5], 4.0e-4 * rows[i].height, 4.0e-4 * 0.005 + 0.005 * r[i][5]);
        EXPECT_EQ(r[i][6], 1.0);
        EXPECT_EQ(r[i][7], 1.0);
        EXPECT_EQ(r[i][8], 1.0);
    }
}

TEST_F(KorvalRun, EveryAdditionalOptionWritesItsFactorsOnEveryRow) {
    auto recs = base_input();
    put(recs, rows("SPILDATA", {{real(10.0f), real(60.0f)}}));
    put(recs, key("TLAST", 100.0f));
    put(recs, key("DTMAX", 2.0f));
    put(recs, key("ZR", 0.3f));
    for (const char* k : {"IMETP", "IDEP", "ICANY", "IFLUC"}) put(recs, key(k, integer(1)));
    // Summer noon at 52 N; a gas (no particle diameter) under 1 mm/h of rain; buildings 12 m
    // high along a canyon 20 m wide; the 95th percentile.
    write("CASE1.met", "52.0\n-4.5\n-1.0\n2026\n6\n21\n14.0\n0.2\n1.0\n10.0\n0.0\n0.1\n0.3\n");
    write("CASE1.dep", "10.0\n0.1\n0.0\n0.0\n1.0\n0\n");
    write("CASE1.cny", "12.0\n20.0\n");
    write("CASE1.ptl", "0.95\n");
    ASSERT_EQ(run(recs), 0) << console_;
    EXPECT_FALSE(exists("CASE1.KVE"));

    const auto mmo = lines_of(read("CASE1.mmo"));
    // The option lines, the files' values, the results of the processors.
    const std::vector<std::string> start = {"  IMETP =     1", "  IDEP  =     1", "  ICANY =     1",
                                            "  IFLUC =     1", "  IAVG  =     0",
                                            "  BLDGH    =       12.000", "  CANYONW  =       20.000",
                                            "  PERCTILE =        0.950"};
    ASSERT_GE(mmo.size(), start.size());
    for (std::size_t i = 0; i < start.size(); ++i) EXPECT_EQ(mmo[i], start[i]);
    EXPECT_LT(find_line(mmo, " Results from Meteorological Processor:"), mmo.size());
    const std::size_t dep = find_line(mmo, " Results from Deposition Initialization Routine:");
    ASSERT_LT(dep + 2, mmo.size());
    const auto vd = number(mmo[dep + 1], 13, 12);
    const auto rlambda = number(mmo[dep + 2], 13, 12);
    ASSERT_TRUE(vd && rlambda);
    EXPECT_EQ(mmo[dep + 1].substr(0, 13), "  VD       = ");
    EXPECT_GT(*vd, 0.0);
    EXPECT_NEAR(*rlambda, 4.0e-4, 1.0e-7);
    // The legend and the THERMOD 1 heading.
    const std::vector<std::string> legend = {
        "",
        "  VD: Dry depostion velocity",
        "  VW: Wet depostion velocity",
        "  F1: Correction factor due to canyon",
        "  F2: Correction factor due to averaging time",
        "  F3: Correction factor for a given percentile",
        "",
        "        TIME        CONC          VD          VW          F1          F2          F3",
        "         (S)     (%MOLE)       (M/S)       (M/S)"};
    const std::size_t at = find_line(mmo, legend[1]);
    ASSERT_GT(at, 0u);
    ASSERT_LE(at - 1 + legend.size(), mmo.size());
    for (std::size_t i = 0; i < legend.size(); ++i) EXPECT_EQ(mmo[at - 1 + i], legend[i]);

    // One row per results row of the report, with the factors of that row's cloud.
    const auto cloud = thermod1_rows(report());
    const auto rows = mmo_rows(mmo, 7);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows.size(), cloud.size());
    // Log-normal fluctuations of intensity 1: F3 = exp(z s + m), z the 95th percentile of the
    // standard normal distribution, s = sqrt(ln 2), m = -ln(2)/2.
    const double f3 = std::exp(1.6448536 * std::sqrt(std::log(2.0)) - std::log(2.0) / 2.0);
    const double c = 20.0 / std::sqrt(12.0);  // canyon width scale
    bool wider_than_canyon = false;
    for (const auto& r : rows) {
        SCOPED_TRACE("mmo row at t = " + std::to_string(r[0]));
        const auto it = cloud.lower_bound(r[0] - 0.06);
        ASSERT_NE(it, cloud.end());
        ASSERT_NEAR(it->first, r[0], 0.06);
        const double l = it->second.radius, h = it->second.height;
        EXPECT_NEAR(r[2], *vd, 0.0005);
        EXPECT_NEAR(r[3], *rlambda * h, *rlambda * 0.005 + 0.005 * r[3]);
        // The cloud below the roofs: F1 = L/c once it is wider than the canyon scale.
        ASSERT_LE(h, 12.0);
        const double f1 = l <= c ? 1.0 : l / c;
        wider_than_canyon = wider_than_canyon || l > c;
        EXPECT_NEAR(r[4], f1, 0.002 * f1 + 0.0001);
        EXPECT_EQ(r[5], 1.0);  // no averaging time: F2 stays 1
        EXPECT_NEAR(r[6], f3, 0.0002);
    }
    EXPECT_TRUE(wider_than_canyon);
}

TEST_F(KorvalRun, CanyonFactorThatOverflowsStopsTheRun) {
    // A positive canyon width passes the file check, but 2.0E-38 m leaves no finite factor for
    // a cloud wider than a few metres: the run stops there, no row of overflowed values.
    auto recs = base_input();
    put(recs, key("ICANY", integer(1)));
    write("CASE1.cny", "12.0\n2.0E-38\n");
    EXPECT_EQ(run(recs), 1);
    EXPECT_NE(console_.find("Error in CANYON: no finite canyon factor for CANYONW =    2.000E-38\n"
                            "Execution aborts.\n"),
              std::string::npos)
        << console_;
    EXPECT_EQ(console_.find(" Normal end of KORVAL run"), std::string::npos);
    const auto mmo = lines_of(read("CASE1.mmo"));
    for (const auto& l : mmo) EXPECT_EQ(l.find('*'), std::string::npos) << l;
    EXPECT_FALSE(exists("CASE1.RTL"));
}

}  // namespace
}  // namespace niv::korval::testing
