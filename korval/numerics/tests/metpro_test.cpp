// Meteorological pre-processor: MET file reading and echo, solar position, energy budget,
// surface-layer scales and Golder's nomogram.
#include "niv/korval/metpro.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>
#include <string>
#include <vector>

namespace niv::korval::surface {
namespace {

using Lines = std::vector<std::string>;

// Latitude, longitude (west positive), zone, year, month, day, hour, albedo, moisture, XLMIN,
// QF, GRN, CC.
Lines met_lines(float lat, float lon, float zone, int y, int mo, int d, float hr, float cc = 0.0f) {
    // Records come back in file order as strings, so a test can replace or drop one by index. The
    // fixed albedo 0.2, moisture 1.0, XLMIN 2.0, QF 0.0 and GRN 0.1 are shared by every test built
    // on this helper; the calm-night test relies on XLMIN being 2.0.
    return {std::to_string(lat), std::to_string(lon), std::to_string(zone), std::to_string(y),
            std::to_string(mo), std::to_string(d), std::to_string(hr), "0.2", "1.0", "2.0",
            "0.0", "0.1", std::to_string(cc)};
}

MetData met(float lat, float lon, float zone, int y, int mo, int d, float hr, float cc = 0.0f) {
    // EXPECT rather than ASSERT, so a parse failure is reported but the (possibly partial) data is
    // still returned. The name "T.met" only appears in error messages.
    const MetReadResult r = parse_met_records(met_lines(lat, lon, zone, y, mo, d, hr, cc), "T.met");
    EXPECT_FALSE(r.error) << r.error.line();
    return r.data;
}

// Solar elevation (degrees) by the NOAA general solar position formulas (fractional-year
// Fourier series for the equation of time and the declination), independent of METPRO's.
double reference_elevation(double lat, double lon_west, double zone, int doy, double hr) {
    const double pi = std::numbers::pi;
    // gamma is the fractional year in radians, taken at universal time hr + zone. With zone
    // west-positive, CET is zone -1, so 12:00 local becomes 11:00 UT.
    const double gamma = 2.0 * pi / 365.0 * (doy - 1 + (hr + zone - 12.0) / 24.0);
    const double eqtime = 229.18 * (0.000075 + 0.001868 * std::cos(gamma) - 0.032077 * std::sin(gamma) -
                                    0.014615 * std::cos(2 * gamma) - 0.040849 * std::sin(2 * gamma));
    const double decl = 0.006918 - 0.399912 * std::cos(gamma) + 0.070257 * std::sin(gamma) -
                        0.006758 * std::cos(2 * gamma) + 0.000907 * std::sin(2 * gamma) -
                        0.002697 * std::cos(3 * gamma) + 0.00148 * std::sin(3 * gamma);
    // The signs follow the west-positive convention for longitude and zone. For lon -5, zone -1
    // and hr 12: tst = 720 + eqtime + 20 - 60 = 680 + eqtime minutes.
    const double tst = hr * 60.0 + eqtime - 4.0 * lon_west + 60.0 * zone;  // true solar time, min
    // Hour angle is zero at true solar noon (720 min) and changes by one degree every four
    // minutes.
    const double ha = (tst / 4.0 - 180.0) * pi / 180.0;
    const double la = lat * pi / 180.0;
    const double cz = std::sin(la) * std::sin(decl) + std::cos(la) * std::cos(decl) * std::cos(ha);
    // The elevation is 90 degrees minus the zenith angle whose cosine is cz.
    return 90.0 - std::acos(cz) * 180.0 / pi;
}

// The blank line inserted before record 4 must not shift the record count, so all thirteen values
// still land in their fields.
TEST(MetFile, ReadsThirteenRecordsAndEchoesThem) {
    Lines lines = met_lines(52.1f, -5.0f, -1.0f, 1994, 6, 21, 12.5f, 0.25f);
    lines.insert(lines.begin() + 3, "   ");  // blank lines are passed over
    const MetReadResult r = parse_met_records(lines, "TEST.met");
    ASSERT_FALSE(r.error) << r.error.line();
    EXPECT_FLOAT_EQ(r.data.lat, 52.1f);
    EXPECT_FLOAT_EQ(r.data.lon, -5.0f);
    EXPECT_EQ(r.data.year, 1994);
    EXPECT_EQ(r.data.month, 6);
    EXPECT_EQ(r.data.day, 21);
    EXPECT_FLOAT_EQ(r.data.cc, 0.25f);
    const std::string echo = met_input_echo(r.data);
    // 37 is the length of the header: two newlines around the 35-character title.
    EXPECT_EQ(echo.substr(0, 37), "\n Input to Meteorological Processor:\n");
    EXPECT_NE(echo.find("\n  LAT      =       52.100\n  LONG     =       -5.000\n"), std::string::npos);
    EXPECT_NE(echo.find("\n  IYR      =         1994\n"), std::string::npos);
    EXPECT_NE(echo.find("\n  CC       =        0.250\n"), std::string::npos);
    // Two newlines come from the header and one from each of the thirteen echoed records. Each
    // record is an eight-character name followed by a right-aligned value.
    EXPECT_EQ(std::count(echo.begin(), echo.end(), '\n'), 15);
    // Reals are rounded to three decimals, so 0.3456 shows as 0.346. The class is printed as an
    // integer.
    EXPECT_EQ(met_results_echo(0.3456f, -12.5f, 2),
              "\n Results from Meteorological Processor:\n  USTAR    =        0.346\n"
              "  OBUKL    =      -12.500\n  PG-CLASS =            2\n");
}

// Record numbers in messages are 1-based. Index c.record - 1 addresses the record itself.
TEST(MetFile, ReadFailuresNameTheRecord) {
    struct Case {
        const char* what;
        int record;
        std::string value;  // replaces the record; "<cut>" drops it and all after it
    };
    const Case cases[] = {
        {"letters in the month", 5, "June"},
        {"real in an integer record", 4, "1994.5"},
        {"null value", 9, ","},
        {"file ends early", 13, "<cut>"},
        {"file ends after 6 records", 7, "<cut>"},
    };
    for (const Case& c : cases) {
        Lines lines = met_lines(52.0f, 0.0f, 0.0f, 1994, 6, 21, 12.0f);
        if (c.value == "<cut>") {
            // Keeping c.record - 1 lines makes the named record the first one missing. For
            // example, record 7 keeps six lines, and the error must name record 7.
            lines.resize(static_cast<size_t>(c.record - 1));
        } else {
            lines[static_cast<size_t>(c.record - 1)] = c.value;
        }
        const MetReadResult r = parse_met_records(lines, "RUN1.met");
        EXPECT_EQ(r.error.kind, MetErrorKind::Read) << c.what;
        EXPECT_EQ(r.error.line(), "Error reading MET file RUN1.met, record " + std::to_string(c.record)) << c.what;
    }
}

// Each case breaks exactly one record of an otherwise valid file, so the range error can only come
// from that record.
TEST(MetFile, ValuesOutOfRange) {
    struct Case {
        int record;
        std::string value;
    };
    const Case cases[] = {{1, "90.5"}, {1, "-91"}, {5, "0"}, {5, "13"}, {6, "0"}, {6, "32"}, {7, "-0.5"},
                          {7, "24.01"}, {8, "1.2"}, {9, "-0.1"}, {12, "1.5"}, {13, "-0.2"}};
    for (const Case& c : cases) {
        Lines lines = met_lines(52.0f, 0.0f, 0.0f, 1994, 6, 21, 12.0f);
        lines[static_cast<size_t>(c.record - 1)] = c.value;
        const MetReadResult r = parse_met_records(lines, "RUN1.met");
        EXPECT_EQ(r.error.kind, MetErrorKind::Range) << c.record << " " << c.value;
        EXPECT_EQ(r.error.line(),
                  "Error in MET file RUN1.met, record " + std::to_string(c.record) + ": value out of range");
    }
    // Limits themselves are admissible.
    Lines lines = met_lines(-90.0f, 0.0f, 0.0f, 1994, 12, 31, 24.0f, 1.0f);
    // Index 7 is record 8 (albedo), set to its upper limit 1.
    lines[7] = "1";
    // Index 8 is record 9 (moisture), set to its lower limit 0.
    lines[8] = "0";
    EXPECT_FALSE(parse_met_records(lines, "RUN1.met").error);
}

TEST(MetFile, FromDisk) {
    // The process id keeps concurrent test runs from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() / ("metpro_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "CASE.met";
    {
        std::ofstream out(path);
        // CRLF line ends must be read like plain newlines.
        for (const std::string& l : met_lines(-33.9f, -18.4f, -2.0f, 2001, 1, 15, 13.0f)) out << l << "\r\n";
    }
    MetReadResult r = read_met_file(path, "CASE.met");
    EXPECT_FALSE(r.error) << r.error.line();
    EXPECT_FLOAT_EQ(r.data.lat, -33.9f);
    EXPECT_TRUE(std::filesystem::exists(path));  // the user's file stays
    r = read_met_file(dir / "NONE.met", "NONE.met");
    EXPECT_EQ(r.error.kind, MetErrorKind::Open);
    // Open failures carry no file name or record, unlike read and range errors.
    EXPECT_EQ(r.error.line(), "Error opening MET file");
    {
        std::ofstream out(path, std::ios::trunc);
        out << "10.0\n";
    }
    r = read_met_file(path, "CASE.met");
    // A file truncated to a single value fails on the first missing record, which is record 2.
    EXPECT_EQ(r.error.line(), "Error reading MET file CASE.met, record 2");
    std::filesystem::remove_all(dir);
}

TEST(SolarPosition, DayNumber) {
    EXPECT_EQ(day_number(1993, 1, 1), 1);
    EXPECT_EQ(day_number(1993, 3, 1), 60);
    // 1996 is a leap year, so every date from March on is one day later than in 1993.
    EXPECT_EQ(day_number(1996, 3, 1), 61);
    EXPECT_EQ(day_number(1996, 2, 29), 60);
    EXPECT_EQ(day_number(1993, 12, 31), 365);
    EXPECT_EQ(day_number(1996, 12, 31), 1);  // day 366 counts as day 1
}

// A one-degree tolerance allows for the two formulas' different series. sp.day is passed on so
// that both compute from the same day number, including the day-366 wrap.
TEST(SolarPosition, ElevationAgreesWithAnIndependentFormula) {
    struct Case {
        float lat, lon, zone;
        int y, mo, d;
        float hr;
    };
    const Case cases[] = {
        {52.0f, -5.0f, -1.0f, 1994, 6, 21, 12.0f},   // central Europe, summer noon (CET)
        {52.0f, -5.0f, -1.0f, 1994, 12, 21, 9.5f},   // winter morning
        {52.0f, -5.0f, -1.0f, 1994, 3, 20, 17.0f},   // equinox afternoon
        {-33.9f, -18.4f, -2.0f, 2001, 1, 15, 13.0f}, // southern hemisphere summer
        {-33.9f, -18.4f, -2.0f, 2001, 7, 15, 8.0f},  // southern winter morning
        {40.7f, 74.0f, 5.0f, 2003, 9, 1, 15.0f},     // western hemisphere
        {1.3f, -103.8f, -8.0f, 2010, 4, 4, 11.0f},   // near the equator
        {69.6f, -18.9f, -1.0f, 2000, 6, 21, 0.5f},   // midnight sun
    };
    for (const Case& c : cases) {
        const MetData m = met(c.lat, c.lon, c.zone, c.y, c.mo, c.d, c.hr);
        const SolarPosition sp = solar_position(m);
        const double ref = reference_elevation(c.lat, c.lon, c.zone, sp.day, c.hr);
        EXPECT_NEAR(sp.elevation * 180.0 / std::numbers::pi, ref, 1.0)
            << c.lat << " " << c.mo << "/" << c.d << " " << c.hr;
        // Sunrise and sunset lie symmetric about solar noon and the sun is up between them.
        if (sp.half_day > 0.0f && sp.half_day < 12.0f) {
            // hr, sunrise and sunset are compared directly, so sunrise and sunset are taken to be
            // in the same local clock hours as the input hour.
            const bool up = c.hr > sp.sunrise && c.hr < sp.sunset;
            EXPECT_EQ(up, sp.elevation > 0.0f) << c.lat << " " << c.hr;
        }
    }
}

// At these latitudes the sun stays above the horizon all day at the June solstice and below it all
// day at the December solstice. The opposite hemisphere must mirror this.
TEST(SolarPosition, PolarDayAndNight) {
    for (float lat : {90.0f, 89.99f, 80.0f}) {
        const SolarPosition summer = solar_position(met(lat, 0.0f, 0.0f, 1995, 6, 21, 12.0f));
        const SolarPosition winter = solar_position(met(lat, 0.0f, 0.0f, 1995, 12, 21, 12.0f));
        EXPECT_FLOAT_EQ(summer.half_day, 12.0f) << lat;
        EXPECT_FLOAT_EQ(winter.half_day, 0.0f) << lat;
        EXPECT_GT(summer.elevation, 0.0f);
        EXPECT_LT(winter.elevation, 0.0f);
        const SolarPosition south = solar_position(met(-lat, 0.0f, 0.0f, 1995, 6, 21, 12.0f));
        EXPECT_FLOAT_EQ(south.half_day, 0.0f) << lat;
        // Even with no sunrise, the times must be finite numbers rather than NaN or infinity.
        EXPECT_TRUE(std::isfinite(south.sunrise) && std::isfinite(south.sunset));
    }
}

MetproInput surface_input(float u = 5.0f, float zr = 0.1f) {
    // Only roughness, temperature, wind and reference height are set. All other MetproInput fields
    // keep their defaults. The default roughness 0.1 m is the z0 used by the golder_class checks
    // below.
    MetproInput in;
    in.roughness = zr;
    in.temperature = 288.15f;
    in.wind = u;
    in.height = 10.0f;
    return in;
}

TEST(Metpro, DayIsUnstableNightIsStable) {
    struct Case {
        const char* what;
        MetData m;
        bool day;
        int min_class, max_class;
    };
    const Case cases[] = {
        {"summer noon, north", met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 13.0f), true, 1, 3},
        {"summer noon, south", met(-33.9f, -18.4f, -2.0f, 2001, 1, 15, 13.0f), true, 1, 3},
        {"clear night, north", met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 1.0f), false, 5, 6},
        {"clear night, south", met(-33.9f, -18.4f, -2.0f, 2001, 7, 15, 23.0f), false, 5, 6},
    };
    // A single state is shared by every case, so the results must not depend on the order of
    // calls.
    MetproState state;
    for (const Case& c : cases) {
        const MetproResult r = metpro(c.m, surface_input(3.0f), state);
        ASSERT_FALSE(r.error) << c.what << ": " << r.error.line();
        EXPECT_EQ(r.day, c.day) << c.what;
        EXPECT_EQ(r.unstable, c.day) << c.what;
        EXPECT_GT(r.ustar, 0.0f) << c.what;
        if (c.day) {
            EXPECT_GT(r.net_radiation, 200.0f) << c.what;
            EXPECT_GT(r.heat_flux, 0.0f) << c.what;
            EXPECT_LT(r.monin, 0.0f) << c.what;
        } else {
            EXPECT_LT(r.net_radiation, 0.0f) << c.what;
            EXPECT_LT(r.heat_flux, 0.0f) << c.what;
            // Night lengths are bounded below by XLMIN from the MET records (2.0 m here).
            EXPECT_GE(r.monin, c.m.xlmin) << c.what;
        }
        EXPECT_GE(r.pg_class, c.min_class) << c.what;
        EXPECT_LE(r.pg_class, c.max_class) << c.what;
        // The class must equal the nomogram at the same 1/L and roughness 0.1 m, so metpro adds
        // nothing beyond golder_class.
        EXPECT_EQ(r.pg_class, golder_class(1.0f / r.monin, 0.1f)) << c.what;
        // Obukhov length consistent with the returned fluxes: L = -rho cp T u*^3 / (kappa g H).
        const float rho = 101325.0f / (287.0f * 288.15f);
        // The tolerance is 0.1 % of |L| plus 1 mm, so lengths near zero are not held to an
        // impossible relative accuracy.
        EXPECT_NEAR(r.monin, -rho * 1004.0f * 288.15f * r.ustar * r.ustar * r.ustar / (0.4f * 9.80655f * r.heat_flux),
                    1e-3f * std::fabs(r.monin) + 1e-3f)
            << c.what;
    }
}

TEST(Metpro, StrongerWindMeansLongerObukhovLength) {
    MetproState state;
    const MetData noon = met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 13.0f);
    const MetData night = met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 1.0f);
    // Starting both at 0 makes the first day length pass only if negative and the first night
    // length only if non-negative.
    float prev_day = 0.0f, prev_night = 0.0f;
    // Class bounds start at the extremes A (1) and F (6), so the first wind speed is
    // unconstrained.
    int prev_class_day = 1, prev_class_night = 6;
    for (float u : {1.0f, 3.0f, 6.0f, 10.0f, 15.0f}) {
        const MetproResult d = metpro(noon, surface_input(u), state);
        const MetproResult n = metpro(night, surface_input(u), state);
        EXPECT_LT(d.monin, prev_day) << u;   // unstable: -L grows with the wind
        EXPECT_GE(n.monin, prev_night) << u; // stable: L grows with the wind
        EXPECT_GE(d.pg_class, prev_class_day) << u;
        EXPECT_LE(n.pg_class, prev_class_night) << u;
        prev_day = d.monin;
        prev_night = n.monin;
        prev_class_day = d.pg_class;
        prev_class_night = n.pg_class;
    }
}

TEST(Metpro, HeavyCloudAtMiddayIsStillDay) {
    // Full cloud, an albedo of 0.9 and QF of -200 push the December midday budget down. The test
    // expects net radiation of exactly 0.001, a small positive value, so the hour is still classed
    // as day.
    MetData m = met(52.0f, -5.0f, -1.0f, 1994, 12, 21, 13.0f, 1.0f);
    m.albedo = 0.9f;
    m.qf = -200.0f;
    MetproState state;
    const MetproResult r = metpro(m, surface_input(), state);
    ASSERT_FALSE(r.error);
    EXPECT_FLOAT_EQ(r.net_radiation, 0.001f);
    EXPECT_TRUE(r.day);
}

TEST(Metpro, ZeroWindUnstable) {
    MetproState state;
    const MetproResult r = metpro(met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 13.0f), surface_input(0.0f), state);
    ASSERT_FALSE(r.error);
    EXPECT_TRUE(r.unstable);
    EXPECT_EQ(r.ustar, 0.0f);
    // With no wind the test expects u* of 0 and the fixed length -999 exactly, not a division by
    // zero.
    EXPECT_EQ(r.monin, -999.0f);
}

TEST(Metpro, CalmNightTakesTheSmallestLength) {
    // No wind at night: no temperature scale, the length is limited by XLMIN (not 0/0).
    MetproState state;
    const MetproResult r = metpro(met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 1.0f), surface_input(0.0f), state);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.ustar, 0.0f);
    // 2.0 is the XLMIN set by met_lines.
    EXPECT_EQ(r.monin, 2.0f);
    EXPECT_EQ(r.pg_class, 6);
}

TEST(Metpro, StrongWindAtNightLimitsTheHeatFlux) {
    MetproState state;
    const MetproResult r = metpro(met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 1.0f), surface_input(15.0f), state);
    ASSERT_FALSE(r.error);
    const float rho = 101325.0f / (287.0f * 288.15f);
    // With rho about 1.225 this is about -61.5 W/m2, the most negative flux the expected limit u*
    // theta* = 0.05 allows.
    EXPECT_NEAR(r.heat_flux, -rho * 1004.0f * 0.05f, 0.01f);  // u* theta* = 0.05
    // u* is the root of x^3 - C u x^2 + 4.7 z g 0.05 C / T near C u.
    const float c = 0.4f / std::log(10.0f / 0.1f);
    const float x = r.ustar;
    // The constant term is about 0.00695, so the root near C u lies at about 1.303 - 0.00695 /
    // 1.303^2, roughly 1.299.
    EXPECT_NEAR(x * x * x - c * 15.0f * x * x + 4.7f * 10.0f * 9.80655f * 0.05f * c / 288.15f, 0.0f, 1e-4f);
    // The cubic can also have a small positive root. Requiring more than half of C u (about 0.65)
    // shows that the root near C u is the one chosen.
    EXPECT_GT(x, 0.5f * c * 15.0f);
}

TEST(Metpro, WindHeightMustExceedRoughness) {
    MetproState state;
    MetproInput in = surface_input();
    // Roughness equal to the 10 m wind height must be rejected: the height has to be strictly
    // greater.
    in.roughness = 10.0f;
    const MetproResult r = metpro(met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 13.0f), in, state);
    EXPECT_EQ(r.error.kind, MetErrorKind::Heights);
    EXPECT_EQ(r.error.line(), "Error in METPRO: wind reference height Z0 must be greater than roughness length ZR");
}

TEST(Metpro, ZeroLengthIsAGolderError) {
    MetData m = met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 1.0f);
    // A calm night takes its length from XLMIN, so setting XLMIN to 0 is a way to feed a zero
    // length to the nomogram.
    m.xlmin = 0.0f;
    MetproState state;
    const MetproResult r = metpro(m, surface_input(0.0f), state);
    EXPECT_EQ(r.error.kind, MetErrorKind::Golder);
    EXPECT_EQ(r.error.line(), "Error in golder:  zero Monin-Obukhov length is input");
}

TEST(Metpro, GolderRangeWarningOncePerRun) {
    const MetData m = met(52.0f, -5.0f, -1.0f, 1994, 6, 21, 13.0f);
    for (float zr : {0.01f, 0.5f, 0.1f}) {
        // A fresh state per roughness value means any warning would show here, so these three must
        // lie inside the nomogram's range.
        MetproState state;
        EXPECT_TRUE(metpro(m, surface_input(3.0f, zr), state).console.empty()) << zr;
    }
    MetproState state;
    const MetproResult first = metpro(m, surface_input(3.0f, 0.005f), state);
    ASSERT_EQ(first.console.size(), 4u);
    // The roughness is printed in exponent form with two significant digits.
    EXPECT_EQ(first.console[0], "Warning in golder:  z0 =   5.0E-03 m is out of the range of Golder's");
    EXPECT_EQ(first.console[1], "nomogram, calculation of P-G category may not be correct.");
    EXPECT_EQ(first.console[2], "This warning message, not a severe one, will appear only once.");
    EXPECT_EQ(first.console[3], "Execution continues...");
    // The same state has already issued the warning, so this call prints nothing.
    EXPECT_TRUE(metpro(m, surface_input(3.0f, 0.9f), state).console.empty());
}

TEST(Golder, NomogramBands) {
    // z0 = 0.1 m: log10(100 z0) = 1, so c = a + b.
    EXPECT_EQ(golder_class(0.0f, 0.1f), 4);       // neutral: D
    EXPECT_EQ(golder_class(-0.2f, 0.1f), 1);      // c below 0.5: A
    EXPECT_EQ(golder_class(0.2f, 0.1f), 6);       // c above 6: F
    EXPECT_EQ(golder_class(-0.05f, 0.1f), 2);     // a = -0.48, b = 2.4165: c = 1.94, B
    EXPECT_EQ(golder_class(0.01f, 1.0f), 5);      // a = 0.300, b = 3.717, log10(100) = 2: c = 4.32, E
    EXPECT_EQ(golder_class(-0.01f, 0.01f), 4);    // log10(1) = 0: c = b = 3.283, D
    // Classes never decrease with 1/L and cover A..F.
    for (float z0 : {0.01f, 0.1f, 0.5f}) {
        int prev = 1;
        // Repeated float additions of 0.001 drift, so the loop may stop just short of 0.2. The end
        // classes are checked exactly below.
        for (float i = -0.2f; i <= 0.2f; i += 0.001f) {
            const int k = golder_class(i, z0);
            EXPECT_GE(k, prev) << z0 << " " << i;
            EXPECT_GE(k, 1);
            EXPECT_LE(k, 6);
            prev = k;
        }
        EXPECT_EQ(golder_class(-0.2f, z0), 1);
        EXPECT_EQ(golder_class(0.2f, z0), 6);
    }
}

TEST(Cubic, ThreeRootsAndOne) {
    // The coefficients are for x^3 - 6x^2 + 11x - 6 = (x-1)(x-2)(x-3).
    CubicRoots r = solve_cubic(-6.0f, 11.0f, -6.0f);
    ASSERT_EQ(r.count, 3);
    std::vector<float> v(r.x, r.x + 3);
    // Roots are returned in no guaranteed order, so they are sorted before comparing.
    std::sort(v.begin(), v.end());
    EXPECT_NEAR(v[0], 1.0f, 1e-4f);
    EXPECT_NEAR(v[1], 2.0f, 1e-4f);
    EXPECT_NEAR(v[2], 3.0f, 1e-4f);
    // x^3 + x + 1 is strictly increasing, so it has exactly one real root, near -0.6823.
    r = solve_cubic(0.0f, 1.0f, 1.0f);
    ASSERT_EQ(r.count, 1);
    EXPECT_NEAR(r.x[0], -0.6823278f, 1e-5f);
}

}  // namespace
}  // namespace niv::korval::surface
