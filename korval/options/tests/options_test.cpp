// Tests of the additional options: deposition velocities against the resistance formulas
// computed here in double precision, the factors at the ends of their ranges, the option-file
// readers with their messages, and the rows of the additional-options file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "niv/korval/options.hpp"

namespace fs = std::filesystem;
using namespace niv::korval::options;

namespace {

// A file in a fresh temporary folder.
struct TempFile {
    fs::path dir;
    fs::path path;
    explicit TempFile(const std::string& text, const char* name = "T.dep") {
        // Each instance gets its own folder named from the process id and a shared counter, so
        // files in one test or in parallel test processes do not collide. The destructor removes
        // the whole folder.
        static std::atomic<int> n{0};
        dir = fs::temp_directory_path() /
              ("niv_options_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir);
        path = dir / name;
        std::ofstream(path) << text;
    }
    ~TempFile() { fs::remove_all(dir); }
};

// The resistance model written out independently, in double precision.
double vd_reference(double zref, double zr, double t, double ustar, double monin, double pdiff,
                    double pdiam, double rhoair, double rhop) {
    double cc = 1.0, vs = 0.0;
    if (pdiam > 0) {
        cc = 1 + 0.13 / pdiam * (1.257 + 0.4 * std::exp(-8.5 * pdiam));
        // The reference converts the diameter explicitly, where vdcomp folds the same step into
        // its 1e-8 factor; the two must agree within the tolerance below.
        const double dcm = pdiam * 1.0e-4;  // micrometre -> cm
        const double g = 981.0, mu = 1.81e-4;
        if (rhop >= rhoair) vs = (rhop - rhoair) * 1.0e-3 * g * dcm * dcm * cc / (18 * mu) / 100.0;
    }
    double psi = 0;
    // The same 9990 cutoff as psi_dep: beyond it psi stays 0.
    if (std::fabs(monin) < 9990) {
        const double zeta = zref / monin;
        psi = monin < 0 ? 2 * std::log((1 + std::sqrt(1 + 16 * std::min(-zeta, 1.0))) / 2)
                        : -5 * std::min(zeta, 1.0);
    }
    const double ra = (std::log(zref / zr) - psi) / (0.4 * ustar);
    const double diff = pdiam > 0 ? t * 8.1e-10 * cc / pdiam : pdiff;
    const double st = pdiam > 0 ? vs * ustar * ustar / (0.15 * 9.81) : 0.0;
    // The Schmidt exponent is chosen by ZR exactly as in vdcomp, and the impaction term vanishes
    // for gases because st is 0.
    const double rb = 1 / ((st / (st * st + 1) + std::pow(0.15 / diff, zr < 0.1 ? -0.5 : -0.7)) * ustar);
    return 1 / (ra + rb + 0.02) + vs;
}

}  // namespace

TEST(Deposition, VelocityFollowsTheResistanceModel) {
    struct Case {
        float zref, zr, ustar, monin, pdiff, pdiam, rhop;
    };
    const Case cases[] = {
        {10.0f, 0.03f, 0.3f, 1.0e5f, 0.1f, 0.0f, 0.0f},      // gas, neutral, smooth ground
        {10.0f, 0.3f, 0.5f, -20.0f, 0.15f, 0.0f, 0.0f},      // gas, unstable, rough
        {2.0f, 0.1f, 0.2f, 5.0f, 0.1f, 0.0f, 0.0f},          // gas, stable, zeta capped at 1
        {10.0f, 0.1f, 0.4f, 50.0f, 0.0f, 5.0f, 2000.0f},     // settling particle
        {10.0f, 0.05f, 0.4f, -100.0f, 0.0f, 0.5f, 1500.0f},  // small particle
    };
    for (const Case& c : cases) {
        // Precipitation 0 with IFORM 0 keeps washout out of the comparison; only vd and vs are
        // checked.
        const VdResult r = vdcomp(c.zref, c.zr, 288.0f, c.ustar, c.monin, c.pdiff, c.pdiam, 1.2f,
                                  c.rhop, 0.0f, 0, "T.dep");
        ASSERT_FALSE(r.failure) << r.failure.text();
        const double ref = vd_reference(c.zref, c.zr, 288.0, c.ustar, c.monin, c.pdiff, c.pdiam, 1.2, c.rhop);
        // The relative tolerance 2e-5 leaves room for vdcomp's single precision against the double
        // reference.
        EXPECT_NEAR(r.vd, ref, 2.0e-5 * ref) << "zref " << c.zref << " pdiam " << c.pdiam;
        // Gases must never settle, and these particles, being denser than air, must.
        if (c.pdiam <= 0) EXPECT_EQ(r.vs, 0.0f);
        else EXPECT_GT(r.vs, 0.0f);
    }
}

TEST(Deposition, LightParticlesDoNotSettleAndWarn) {
    // RHOP 0.5 is below RHOAIR 1.2, so vs is 0 and vd reduces to the resistance term alone. The
    // warnings still carry both densities in the G12.5 layout.
    const VdResult r = vdcomp(10.0f, 0.1f, 288.0f, 0.3f, 1.0e5f, 0.0f, 2.0f, 1.2f, 0.5f, 0.0f, 0, "T.dep");
    ASSERT_FALSE(r.failure);
    EXPECT_EQ(r.vs, 0.0f);
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(r.warnings[0], "Warning in VDCOMP: RHOP < RHOAIR, set VS = 0");
    EXPECT_EQ(r.warnings[1], "RHOP   =  0.50000    ");
    EXPECT_EQ(r.warnings[2], "RHOAIR =   1.2000    ");
    EXPECT_NEAR(r.vd, vd_reference(10, 0.1, 288, 0.3, 1e5, 0, 2, 1.2, 0.5), 1e-6);
}

TEST(Deposition, WashoutCoefficientAndWetVelocity) {
    struct Case {
        float precip;
        int iform;
        double expected;
    };
    // The cases cover each washout branch: negative precipitation, zero, the IFORM 0 power law and
    // the IFORM 1 linear law (6e-5*2 = 1.2e-4).
    const Case cases[] = {{-1.0f, 0, 0.001}, {0.0f, 1, 0.0}, {2.0f, 0, 4.0e-4 * std::pow(2.0, 0.75)},
                          {2.0f, 1, 1.2e-4}};
    for (const Case& c : cases) {
        const VdResult r = vdcomp(10, 0.1f, 288, 0.3f, 1e5f, 0.1f, 0, 1.2f, 0, c.precip, c.iform, "T.dep");
        EXPECT_NEAR(r.rlambda, c.expected, 1e-9) << c.precip << " " << c.iform;
        Failure f;
        // With profile 1 the wet velocity is rlambda*h, so h = 3 triples the coefficient.
        EXPECT_NEAR(vwet(r.rlambda, 1, 3.0f, f), 3.0 * c.expected, 1e-8);
        EXPECT_FALSE(f);
    }
    Failure f;
    vwet(0.001f, 2, 3.0f, f);
    EXPECT_EQ(f.text(), "Error in VWET: IPROF must be either 1 or 2\nExecution aborts.\n");
}

TEST(Deposition, FormulaFailuresStop) {
    VdResult r = vdcomp(10, 0.1f, 288, 0.3f, 1e5f, 0.1f, 0, 1.2f, 0, 1.0f, 2, "T.dep");
    // IFORM is printed in I4, which right-aligns the 2 behind three spaces.
    EXPECT_EQ(r.failure.text(), "Error in VDCOMP: IFORM =    2 not understood\n");
    // ZREF far below the roughness length: a negative aerodynamic resistance that outweighs rb.
    r = vdcomp(1.0e-6f, 1.0f, 288, 5.0f, 1e5f, 10.0f, 0, 1.2f, 0, 0, 0, "T.dep");
    // Traced: ra = ln(1e-6)/(0.4*5) ≈ -6.91. Sc = 0.015 and the exponent is -0.7, so Sc^e ≈ 18.9
    // and rb ≈ 0.0106. The total is about -6.88.
    EXPECT_EQ(r.failure.text(),
              "Error in VDCOMP: total resistance is not greater than zero (DEP file T.dep)\n");
    // ZREF is checked before PDIFF, so only the first failing rule is ever reported.
    EXPECT_EQ(check_dep({0.0f, 0.1f, 0, 0, 0, 0}, "T.dep").text(),
              "Error in DEP file T.dep, record 1: ZREF must be greater than zero\n");
    EXPECT_EQ(check_dep({10.0f, 0.0f, 0, 0, 0, 0}, "T.dep").text(),
              "Error in DEP file T.dep, record 2: PDIFF must be greater than zero for a gas\n");
    EXPECT_FALSE(check_dep({10.0f, 0.0f, 1.0f, 1000, 0, 0}, "T.dep"));  // particles need no PDIFF
}

TEST(DepFile, StartupWritesInputAndResults) {
    // There are seven lines for six values because the blank third line is passed over. This
    // leaves PDIAM 0.0, PRECIP 1.5 and IFORM 1, so rlambda = 6e-5*1.5 = 9e-5.
    TempFile f("10.0\n0.1\n\n0.0\n0.0\n1.5\n1\n");  // a blank record is skipped
    const DepStartup s = deposition_startup(f.path, "T.dep", 0.1f, 288.0f, 0.3f, 1.0e5f, 1.2f);
    ASSERT_FALSE(s.failure) << s.failure.text();
    EXPECT_NEAR(s.vd, vd_reference(10, 0.1, 288, 0.3, 1e5, 0.1, 0, 1.2, 0), 1e-6);
    EXPECT_FLOAT_EQ(s.rlambda, 9.0e-5f);
    // VD prints in F12.3 and RLAMBDA in 1P E12.3, and the results block follows the input block in
    // the same string.
    EXPECT_EQ(s.mmo,
              "\n Input to Deposition Initialization Routine:\n"
              "  ZREF     =       10.000\n  PDIFF    =        0.100\n  PDIAM    =        0.000\n"
              "  RHOP     =        0.000\n  PRECIP   =        1.500\n  IFORM    =            1\n"
              "\n Results from Deposition Initialization Routine:\n"
              "  VD       =        0.023\n  RLAMBDA  =     9.00E-05\n");
}

TEST(DepFile, BrokenFilesNameFileAndRecord) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"10.0\n0.1\n0.0\n", "Error reading DEP file T.dep, record 4"},           // short
        {"10.0\nabc\n0\n0\n0\n0\n", "Error reading DEP file T.dep, record 2"},     // letters
        {"10.0\n0.1\n,\n0\n0\n0\n", "Error reading DEP file T.dep, record 3"},     // null value
        {"10.0\n0.1\n0\n0\n0\n1.5\n", "Error reading DEP file T.dep, record 6"},   // real IFORM
        {"1e40\n0.1\n0\n0\n0\n0\n", "Error reading DEP file T.dep, record 1"},     // overflow
    };
    for (const Case& c : cases) {
        TempFile f(c.text);
        const DepRead r = read_dep_file(f.path, "T.dep");
        EXPECT_EQ(r.failure.text(), std::string(c.message) + "\n") << c.text;
    }
    // A missing file gives the open error, which names no file.
    const DepStartup s = deposition_startup(fs::temp_directory_path() / "niv_no_such.dep", "X.dep",
                                            0.1f, 288, 0.3f, 1e5f, 1.2f);
    EXPECT_EQ(s.failure.text(), "Error opening DEP file\n");
}

TEST(CanyonFactor, RangeEnds) {
    Failure f;
    // Width scale c = 34.64102/3.464102 = 10 m.
    EXPECT_FLOAT_EQ(canyon(1.0f, 20.0f, 34.64102f, 1, 8.0f, 0.0f, 5.0f, 0.0f, f), 1.0f);   // w <= c
    // w equal to c still returns conc, because the early return uses w <= c.
    EXPECT_FLOAT_EQ(canyon(1.0f, 20.0f, 34.64102f, 1, 10.0f, 0.0f, 5.0f, 0.0f, f), 1.0f);  // w = c
    // h 5 lies within the canyon depth 20, so the factor is w/c = 30/10 = 3.
    EXPECT_NEAR(canyon(1.0f, 20.0f, 34.64102f, 1, 30.0f, 0.0f, 5.0f, 0.0f, f), 3.0f, 1e-5);  // H <= dBLDGH
    // Cloud above the roofs: m = (30/50)*30 + (20/50)*10 = 22.
    EXPECT_NEAR(canyon(1.0f, 20.0f, 34.64102f, 1, 30.0f, 0.0f, 50.0f, 0.0f, f), 30.0f / 22.0f, 1e-5);
    // BLDGH 0 with release height 0 returns before the zero width is ever used.
    EXPECT_FLOAT_EQ(canyon(1.0f, 0.0f, 0.0f, 1, 30.0f, 0.0f, 5.0f, 0.0f, f), 1.0f);  // no buildings
    EXPECT_FALSE(f);
    // Profile 3 is refused. f is reused, so its lines are replaced by this message.
    canyon(1.0f, 20.0f, 10.0f, 3, 30.0f, 0.0f, 5.0f, 0.0f, f);
    EXPECT_EQ(f.text(), "Error in CANYON: IPROF must be either 1 or 2\nExecution aborts.\n");
    // A canyon width of 2.0E-38 m (positive, so the file check passes) would make the factor
    // of a 10 m cloud overflow: it is refused, the concentration left as it is (a fuzz finding).
    Failure tiny;
    EXPECT_FLOAT_EQ(canyon(1.0f, 5.0f, 2.0e-38f, 1, 10.0f, 0.0f, 2.0f, 0.0f, tiny), 1.0f);
    // c ≈ 5.8e-39, so w/c ≈ 1.7e39, which is beyond the float range and not finite. The width
    // prints as 2.000E-38 under 1P E12.4.
    EXPECT_EQ(tiny.text(),
              "Error in CANYON: no finite canyon factor for CANYONW =    2.000E-38\nExecution aborts.\n");
}

TEST(AveragingAndPercentile, RangeEnds) {
    // Below the 20 s floor the factor equals the one at 20 s, (600/20)^0.2, and at 600 s conc
    // passes unchanged.
    EXPECT_NEAR(averaging_time_factor(1.0f, 5.0f), std::pow(30.0, 0.2), 1e-6);   // 20 s floor
    EXPECT_NEAR(averaging_time_factor(1.0f, 20.0f), std::pow(30.0, 0.2), 1e-6);
    EXPECT_FLOAT_EQ(averaging_time_factor(2.0f, 600.0f), 2.0f);
    Failure f;
    // At the median the quantile is 0, so the result is exp(m) = 1/sqrt(1+1).
    EXPECT_NEAR(concfluc(1.0f, 20.0f, 0.5f, f), 1.0 / std::sqrt(2.0), 1e-6);
    // log-normal quantile with s = sqrt(ln 2), m = -ln(2)/2 at i = 1.
    for (double p : {0.001, 0.1, 0.9, 0.99, 0.9999}) {
        const double s = std::sqrt(std::log(2.0)), m = -0.5 * std::log(2.0);
        const float got = concfluc(1.0f, 20.0f, static_cast<float>(p), f);
        // Independent check: the log-normal distribution function at the result is p.
        const double cdf = 0.5 * std::erfc(-(std::log(got) - m) / (s * std::sqrt(2.0)));
        // The tolerance tightens toward the tails in proportion to min(p, 1-p).
        EXPECT_NEAR(cdf, p, 2e-6 + 1e-5 * std::min(p, 1 - p)) << p;
    }
    EXPECT_FALSE(f);
    // Both ends of the range and values beyond them are refused with the same message.
    for (float p : {0.0f, 1.0f, -0.2f, 1.5f}) {
        Failure g;
        concfluc(1.0f, 20.0f, p, g);
        EXPECT_EQ(g.text(), "Error in CONCFLUC: P must be > 0 and < 1\nExecution aborts.\n") << p;
    }
    // A longer averaging time lowers the fluctuation intensity: i = sqrt(1/(1200/600 + 1)).
    const double i = std::sqrt(1.0 / 3.0), m = -0.5 * std::log(i * i + 1);
    // At p 0.5 the quantile is 0, so the result is exp(m) with the reduced intensity.
    EXPECT_NEAR(concfluc(1.0f, 1200.0f, 0.5f, f), std::exp(m), 1e-6);
}

TEST(InverseErrorFunction, InvertsErfOverItsBranches) {
    // 0.85 and 0.86 straddle the first split. 0.9999 gives z ≈ 2.9, in the middle tail piece,
    // while 0.99 gives z ≈ 2.0.
    for (float y : {-0.99999f, -0.999f, -0.9f, -0.5f, 0.0f, 0.1f, 0.85f, 0.86f, 0.99f, 0.9999f}) {
        int ier = -1;
        const float x = merfi(y, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_NEAR(std::erf(static_cast<double>(x)), y, 2e-6) << y;
    }
    int ier = 0;
    // At |y| >= 1 the large value keeps y's sign, and ier 129 falls in library_error_line's top
    // band.
    EXPECT_EQ(merfi(1.0f, ier), 1.7014e38f);
    EXPECT_EQ(ier, 129);
    EXPECT_EQ(merfi(-1.5f, ier), -1.7014e38f);
    EXPECT_EQ(library_error_line(129, "MERFI "), "*** TERMINAL ERROR          (IER = 129) FROM IMSL ROUTINE MERFI ");
    EXPECT_EQ(library_error_line(70, "X"), "*** WARNING WITH FIX ERROR  (IER =  70) FROM IMSL ROUTINE X");
    EXPECT_EQ(library_error_line(40, "X"), "*** WARNING ERROR           (IER =  40) FROM IMSL ROUTINE X");
    // An IER of 32 or less yields an empty string.
    EXPECT_EQ(library_error_line(5, "X"), "");
}

TEST(CanyonAndPercentileFiles, ReadEchoAndCheck) {
    {
        // BLDGH 12 with CANYONW 0 reads without error; only check_canyon refuses the width.
        TempFile f("12.0\n0.0\n", "T.cny");
        const CnyRead r = read_cny_file(f.path, "T.cny");
        ASSERT_FALSE(r.failure);
        EXPECT_EQ(cny_echo(r.data), "  BLDGH    =       12.000\n  CANYONW  =        0.000\n");
        EXPECT_EQ(check_canyon(r.data, "T.cny").text(),
                  "Error in CNY file T.cny, record 2: CANYONW must be greater than zero\n");
        EXPECT_FALSE(check_canyon({0.0f, 0.0f}, "T.cny"));  // no buildings: width not used
    }
    {
        TempFile f("12.0\n", "T.cny");
        // One value short: the counter has reached record 2 when the read runs out of lines.
        EXPECT_EQ(read_cny_file(f.path, "T.cny").failure.text(), "Error reading CNY file T.cny, record 2\n");
        EXPECT_EQ(read_cny_file(f.dir / "none.cny", "none.cny").failure.text(), "Error opening CNY file\n");
    }
    {
        TempFile f("0.95\n", "T.ptl");
        const PtlRead r = read_ptl_file(f.path, "T.ptl");
        ASSERT_FALSE(r.failure);
        EXPECT_EQ(ptl_echo(r.perctile), "  PERCTILE =        0.950\n");
        EXPECT_FALSE(check_percentile(r.perctile));
        // check_percentile returns a failure that converts to true, and it does so for P = 1.
        EXPECT_TRUE(check_percentile(1.0f));
    }
    {
        TempFile f("x\n", "T.ptl");
        EXPECT_EQ(read_ptl_file(f.path, "T.ptl").failure.text(), "Error reading PTL file T.ptl, record 1\n");
        EXPECT_EQ(read_ptl_file(f.dir / "n.ptl", "n.ptl").failure.text(), "Error opening PTL file\n");
    }
}

TEST(OptionsFile, LinesHeadingsAndRows) {
    // The braces follow the printed order IMETP, IDEP, ICANY, IFLUC, IAVG.
    EXPECT_EQ(option_lines({0, 1, 1, 0, 0}),
              "  IMETP =     0\n  IDEP  =     1\n  ICANY =     1\n  IFLUC =     0\n  IAVG  =     0\n");
    const std::string h3 = mmo_heading(3);
    // The legend starts with the blank line made by the leading slash.
    EXPECT_EQ(h3.substr(0, 31), "\n  VD: Dry depostion velocity\n ");
    EXPECT_NE(h3.find("\n\n        TIME        CUF6      CUO2F2         CHF          VD          VW"
                      "          F1          F2          F3\n         (S)    (KG/M^3)    (KG/M^3)"
                      "    (KG/M^3)       (M/S)       (M/S)\n"),
              std::string::npos);
    // thermod 2 adds no column headings, so only the legend and the trailing blank line remain.
    EXPECT_EQ(mmo_heading(2), "\n  VD: Dry depostion velocity\n  VW: Wet depostion velocity\n"
                              "  F1: Correction factor due to canyon\n"
                              "  F2: Correction factor due to averaging time\n"
                              "  F3: Correction factor for a given percentile\n\n");
    // The fields are vd, vw, f1, f2, f3. The first four row values print in 1P E12.3 and the
    // factors in F12.4.
    const RowFactors f{0.0123f, 0.00045f, 1.5f, 1.0f, 0.7071f};
    EXPECT_EQ(mmo_row_thermod1(10.0f, 2.5f, f),
              "    1.00E+01    2.50E+00    1.23E-02    4.50E-04      1.5000      1.0000      0.7071\n");
    EXPECT_EQ(mmo_row_thermod3(10.0f, 0.012f, 3.0e-4f, 5.0e-5f, f),
              "    1.00E+01    1.20E-02    3.00E-04    5.00E-05    1.23E-02    4.50E-04      1.5000"
              "      1.0000      0.7071\n");
}

TEST(OptionsFile, RowFactorsFollowTheFlags) {
    OptionSettings s;
    Failure f;
    // With every flag 0, each field keeps its default: 0 for vd and vw, 1 for the factors.
    RowFactors r = row_factors(s, {30.0f, 5.0f}, f);
    EXPECT_EQ(r.vd, 0.0f);
    EXPECT_EQ(r.vw, 0.0f);
    EXPECT_EQ(r.f1, 1.0f);
    EXPECT_EQ(r.f2, 1.0f);
    EXPECT_EQ(r.f3, 1.0f);
    s.flags = {0, 1, 1, 1, 0};
    s.vd = 0.01f;
    s.rlambda = 1.0e-4f;
    s.bldgh = 20.0f;
    s.canyonw = 34.64102f;
    s.perctile = 0.5f;
    // IDEP, ICANY and IFLUC are on. vw = 1e-4*5 = 5e-4, f1 = 30/10 = 3 because h 5 lies within the
    // 20 m canyon, and f3 is the median 1/sqrt(2).
    r = row_factors(s, {30.0f, 5.0f}, f);
    EXPECT_FALSE(f);
    EXPECT_FLOAT_EQ(r.vd, 0.01f);
    EXPECT_FLOAT_EQ(r.vw, 5.0e-4f);
    EXPECT_NEAR(r.f1, 3.0f, 1e-5);
    EXPECT_EQ(r.f2, 1.0f);  // IAVG stays 0
    EXPECT_NEAR(r.f3, 1.0 / std::sqrt(2.0), 1e-6);
}
