// Whole runs of drift: a normal run and its report, the partial input's override, lobard reading
// the model-data file, and every error with its message and the files it leaves.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sstream>

#include <sys/resource.h>

#include "fixture.hpp"
#include "niv/drift/handover.hpp"
#include "niv/keyword.hpp"
#include "niv/korval/alpha_fit.hpp"
#include "niv/lobard/lobard.hpp"

using namespace drifttest;
namespace nd = niv::drift;

namespace {

// Runs drift end to end in scratch directories and checks what it leaves: the model-data file
// CASE.RTM read back with read_rtm, the report CASE.DRR, the error file CASE.DRE and the captured
// console. Each test prepares a link file and a footprint, sometimes adds a partial input
// CASE.DRU, runs drift, and compares the stored numbers with formulas worked out separately (the
// alpha fit, the reference puff) or compares exact report lines. One test passes the written file
// on to lobard through a generated keyword file. The Errors table pairs a change to the inputs
// with the file whose consecutive lines must hold the message.
constexpr float kC0 = 0.02f;

// Default footprint, in the argument order that HandOverTakesTheCloudRadius confirms: TE 300 s,
// centre 100 m, radius 10 m, height 2 m, molar fraction kC0, cloud temperature 15 °C.
std::string default_kvo() { return kvo_text(300.0f, 100.0f, 10.0f, 2.0f, kC0, 15.0f); }

// The line of the report that shows a keyword's value and source.
std::string value_line(const std::string& report, const std::string& key) {
    // The report's value lines start with three blanks, the key and a blank, so a prefix test
    // finds U0 without also matching a longer key that starts with U0.
    for (const std::string& l : lines_of(report))
        if (l.rfind("   " + key + " ", 0) == 0) return l;
    // A placeholder instead of an empty string, so a failed EXPECT_EQ shows which key had no line.
    return "<no line for " + key + ">";
}

}  // namespace

TEST(Run, NormalRunWritesModelDataAndReport) {
    ScratchDir d;
    prepare(d, Link{}, default_kvo());
    const Outcome o = run_drift_in(d);
    ASSERT_EQ(o.status, 0) << d.get("CASE.DRR");
    EXPECT_NE(o.console.find(" Normal end of DRIFT run"), std::string::npos);
    EXPECT_FALSE(d.has("CASE.DRE"));
    EXPECT_TRUE(d.has("NIVART$$.TIT"));  // kept for the next program of the chain

    const Stored s = read_rtm(d);
    // header[0] is the number of stored times: all five link-file times here, and 2 in
    // TimesBelowCaminAreNotWritten.
    EXPECT_EQ(s.header[0], 5.0f);
    EXPECT_EQ(s.header[1], 0.0f);  // AVTIMC not given: instantaneous concentrations
    niv::korval::surface::AlphaFitInput fit{5.0f, 10.0f, 0.1f, 1.0e5f};
    // Exact equality holds because the test repeats the same float fit from U0 5, Z0 10, ZR 0.1
    // and MONIN 1e5.
    EXPECT_EQ(s.header[2], niv::korval::surface::fit_wind_exponent(fit).alpha);
    ASSERT_EQ(s.times.size(), 5u);
    float first = 7.0f;  // data records follow the header and the five time records
    float xc_before = 100.0f;
    for (std::size_t i = 0; i < 5; ++i) {
        const StoredTime& t = s.times[i];
        // The default Link gives the times 320 to 400 s in steps of 20 s.
        EXPECT_EQ(t.t, 320.0f + 20.0f * static_cast<float>(i));
        EXPECT_EQ(t.first, first);
        // Each time's data records follow the previous time's records with no gap, so the next
        // first record is this one plus n.
        first += t.n;
        EXPECT_EQ(t.dx, 25.0f);  // XSTEP default while 8 sigma-x/499 is smaller
        // An odd count of positions gives a single middle position, index (n-1)/2, which the next
        // lines treat as the centre.
        EXPECT_EQ(static_cast<int>(t.n) % 2, 1);
        // The centre position holds the peak, and it moves downwind.
        const float xc = t.x0 + (t.n - 1.0f) / 2.0f * t.dx;
        const auto& mid = t.rows[static_cast<std::size_t>(t.n - 1.0f) / 2];
        for (const auto& r : t.rows) EXPECT_LE(r[4], mid[4]);
        EXPECT_GT(xc, xc_before);
        xc_before = xc;
        // Volume % from kg/m3 at the ambient temperature: R Ta / (p MWp/1000) 100.
        EXPECT_NEAR(mid[0], mid[4] * 8.314 * 288.15 / (101325.0 * 0.0709) * 100.0, 1e-5 * mid[0]);
    }
    // The file holds exactly first-1 records of 20 bytes, five 4-byte floats, so no data is
    // written after the last time's rows.
    EXPECT_EQ(static_cast<std::size_t>(first) - 1, d.get("CASE.RTM").size() / 20);

    const std::string r = d.get("CASE.DRR");
    // The line numbers come from the layout rtl_text writes; the source column shows where each
    // value came from.
    EXPECT_EQ(value_line(r, "U0"), "   U0           5.0000      CASE.RTL line 16");
    EXPECT_EQ(value_line(r, "XSTEP"), "   XSTEP        25.000      default");
    EXPECT_EQ(value_line(r, "PQSTAB"), "   PQSTAB                D  CASE.RTL line 19");
    EXPECT_NE(r.find(" Model:"), std::string::npos);
    EXPECT_NE(r.find("Hand-over state at TE =     300.0 s:"), std::string::npos);
    EXPECT_NE(r.find(" Model data file CASE.RTM:  5 output time(s) written."), std::string::npos);
    EXPECT_EQ(r.find("WARNING"), std::string::npos);
}

// The partial input replaces the link file's values; the report names the source of each.
TEST(Run, PartialInputOverridesLinkFile) {
    ScratchDir d;
    prepare(d, Link{}, default_kvo());
    d.put("CASE.DRU", "* partial input\n"
                      " U0= 2.0\n"
                      " AVTIMC= 60.\n"
                      " XSTEP= 4.0\n"
                      " TSTAR= 400, 600\n"
                      " TSTAR= 900\n"
                      " COLOUR= 3       * not a keyword of the link file\n");
    ASSERT_EQ(run_drift_in(d).status, 0) << d.get("CASE.DRR");
    const Stored s = read_rtm(d);
    // AVTIMC reaches the file only through the partial input, because the link file's "*AVTIMC="
    // is inactive.
    EXPECT_EQ(s.header[1], 60.0f);
    // The wind exponent is fitted again with the overriding U0 of 2 m/s, so the override reaches
    // the fit as well as the header.
    niv::korval::surface::AlphaFitInput fit{2.0f, 10.0f, 0.1f, 1.0e5f};
    EXPECT_EQ(s.header[2], niv::korval::surface::fit_wind_exponent(fit).alpha);
    // The two TSTAR lines of CASE.DRU give three times together and replace the link file's five.
    ASSERT_EQ(s.times.size(), 3u);
    EXPECT_EQ(s.times[0].t, 400.0f);
    EXPECT_EQ(s.times[2].t, 900.0f);
    EXPECT_EQ(s.times[0].dx, 4.0f);
    const std::string r = d.get("CASE.DRR");
    EXPECT_EQ(value_line(r, "U0"), "   U0           2.0000      CASE.DRU line 2");
    // ZR is not named in CASE.DRU, so its value and source stay those of the link file.
    EXPECT_EQ(value_line(r, "ZR"), "   ZR          0.10000      CASE.RTL line 18");
    EXPECT_EQ(value_line(r, "TSTAR"), "   TSTAR          3 times   CASE.DRU");
    EXPECT_TRUE(has_line(r, " WARNING: unknown keyword COLOUR in CASE.DRU line    7 is ignored")) << r;
}

// lobard reads the file and gives the puff's analytic concentration at ground level, on the
// axis and off it, at the stored times.
TEST(Run, LobardGivesTheAnalyticGroundLevelValue) {
    ScratchDir d;
    Link l;
    l.tstar = {600.0f, 1200.0f};
    const float c0 = molfrac_for_mass(100.0, 10.0, 2.0, 15.0, 70.9);
    prepare(d, l, kvo_text(300.0f, 100.0f, 10.0f, 2.0f, c0, 15.0f));
    // A fine XSTEP and CAMIN 0 keep every position, so lobard interpolates on a dense grid and no
    // far time is dropped.
    d.put("CASE.DRU", " XSTEP= 2.0\n CAMIN= 0.0\n");
    ASSERT_EQ(run_drift_in(d).status, 0) << d.get("CASE.DRR");

    niv::korval::surface::AlphaFitInput fit{5.0f, 10.0f, 0.1f, 1.0e5f};
    const double alpha = niv::korval::surface::fit_wind_exponent(fit).alpha;
    const double vol_per_kg = 8.314 * 288.15 / (101325.0 * 0.0709) * 100.0;
    for (const float t : l.tstar) {
        SCOPED_TRACE(testing::Message() << "t = " << t);
        // The reference puff starts at TE = 300 s, so it runs for t - 300 s.
        const auto ref = reference::puff_after(t - 300.0, 4, 10.0, 2.0, 100.0, 5.0, 10.0, 0.1, alpha);
        const double xc = 100.0 + ref.travel;
        // Points: the centre, half a sigma-x ahead, a sigma-y aside.
        const std::vector<std::array<double, 2>> pts = {
            {xc, 0.0}, {xc + 0.5 * ref.sy, 0.0}, {xc - 0.3 * ref.sy, ref.sy}};
        std::vector<niv::KeywordRecord> recs;
        // Builds a real keyword value of type 'R' whose text is cut to 12 characters and which
        // also carries the float.
        auto real = [](double v) { return niv::KeywordValue{'R', std::to_string(v).substr(0, 12), static_cast<float>(v)}; };
        // One XYZ record with a row per point and three columns, x, y and z, all at ground level.
        niv::KeywordRecord xyz{"XYZ", static_cast<int>(pts.size()), 3, {}, ""};
        for (const auto& p : pts) {
            xyz.values.push_back(real(p[0]));
            xyz.values.push_back(real(p[1]));
            xyz.values.push_back(real(0.0));
        }
        recs.push_back({"CONCXYZ", 0, 0, {}, ""});
        recs.push_back({"OUTXYZ", 1, 1, {{'C', "points.dat", 0.0f}}, ""});
        recs.push_back({"TIMEXYZ", 1, 1, {real(t)}, ""});
        recs.push_back(xyz);
        recs.push_back({"ENDLEV", 0, 0, {}, ""});
        recs.push_back({"LAST", 0, 0, {}, ""});
        d.put("CASE.LBU", niv::render_keyword_file(recs));
        // Clears what the previous loop pass wrote, so each pass reads only its own points.dat and
        // report.
        std::filesystem::remove(d / "points.dat");
        std::filesystem::remove(d / "CASE.LBR");
        d.put("NIVART$$.TIT", "CASE\n");  // lobard consumes the title file
        niv::Run run(niv::lobard::catalogue(), d.path());
        std::string console;
        // The console is captured into a string so lobard's screen output does not reach the test
        // log.
        run.console().capture(&console);
        ASSERT_EQ(niv::lobard::run_lobard(run), 0) << d.get("CASE.LBR");

        std::vector<double> got;
        bool table = false;
        for (const std::string& line : lines_of(d.get("points.dat"))) {
            // The table starts at the line that begins with " X "; after it, only lines that parse
            // as four numbers give a concentration.
            if (line.rfind(" X ", 0) == 0) table = true;
            std::istringstream in(line);
            double x, y, z, c;
            if (table && (in >> x >> y >> z >> c)) got.push_back(c);
        }
        ASSERT_EQ(got.size(), pts.size()) << d.get("points.dat");
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double dx = pts[i][0] - xc, y = pts[i][1];
            // The expected value applies ref.sy in both exponents, so the check takes sigma-x
            // equal to sigma-y.
            const double want = ref.peak_kg * vol_per_kg * std::exp(-dx * dx / (2 * ref.sy * ref.sy)) *
                                std::exp(-y * y / (2 * ref.sy * ref.sy));
            EXPECT_NEAR(got[i], want, 0.005 * want) << "point " << i;
        }
    }
}

// The hand-over state comes from the centre point, and its half-width is the cloud's radius
// (the outermost footprint points stand inside the edge); the mass follows from it.
TEST(Run, HandOverTakesTheCloudRadius) {
    // The seventh argument makes a footprint of 17 points, whose middle point, number 9, is the
    // centre.
    std::string kvo = kvo_text(450.0f, 120.0f, 22.0f, 1.5f, 0.01f, 5.0f, 8);
    ScratchDir d;
    niv::File f;
    d.put("f.kvo", kvo);
    ASSERT_EQ(f.open(d / "f.kvo", niv::OpenStatus::Old), 0);
    nd::Footprint fp;
    ASSERT_EQ(nd::read_footprint(f, fp).status, nd::FootprintRead::Status::Ok);
    ASSERT_EQ(fp.points.size(), 17u);
    const nd::HandoverCheck hc = nd::handover_from(fp);
    EXPECT_TRUE(hc.problem.empty());
    EXPECT_EQ(hc.point, 9);
    EXPECT_DOUBLE_EQ(hc.state.te, 450.0);
    EXPECT_DOUBLE_EQ(hc.state.xc0, 120.0);
    EXPECT_DOUBLE_EQ(hc.state.l0, 22.0);
    EXPECT_NEAR(hc.state.half_length, 22.0 * 8.0 / 9.0, 1e-2);  // positions of 5 digits
    EXPECT_NEAR(hc.state.h0, 1.5, 1e-6);
    EXPECT_NEAR(hc.state.c0, 0.01, 1e-8);
    EXPECT_NEAR(hc.state.t0, 5.0, 1e-6);

    nd::Ambient a;
    a.mwgas = 40.0;
    a.waterpol = 0.25;  // MWp = 0.75 40 + 0.25 18.016 = 34.504
    a.airtemp = 20.0;
    const auto p = nd::start_puff(hc.state, a);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->mwp, 34.504, 1e-9);
    // Moles in the cylinder, p V / (R T), at the cloud temperature of 5 °C (278.15 K): 101325 × π
    // × 22² × 1.5 / (8.314 × 278.15) ≈ 99,900 mol, which gives a mass of about 34.5 kg at MWp
    // 34.504.
    const double moles = 101325.0 * nd::kPi * 22.0 * 22.0 * 1.5 / (8.314 * 278.15);
    EXPECT_NEAR(p->mass, 0.01 * moles * 34.504 / 1000.0, 1e-6 * p->mass);
    // The density ratio is the mixture's molar mass over that of air (28.966), times the ambient
    // 293.15 K over the cloud's 278.15 K.
    EXPECT_NEAR(p->density_ratio, (0.01 * 34.504 + 0.99 * 28.966) / 28.966 * 293.15 / 278.15, 1e-9);
}

// Times whose peak has fallen below CAMIN are not written, and the report says so; when no
// time is left, no model-data file is written and the run fails.
TEST(Run, TimesBelowCaminAreNotWritten) {
    ScratchDir d;
    Link l;
    // With CAMIN 1e-4 the two early times stay above it and the two late ones fall below, so
    // header[0] becomes 2.
    l.tstar = {320.0f, 400.0f, 2000.0f, 5000.0f};
    prepare(d, l, default_kvo());
    d.put("CASE.DRU", " CAMIN= 1.0E-4\n");
    ASSERT_EQ(run_drift_in(d).status, 0) << d.get("CASE.DRR");
    const Stored s = read_rtm(d);
    EXPECT_EQ(s.header[0], 2.0f);
    const std::string r = d.get("CASE.DRR");
    EXPECT_TRUE(has_line(r, " From TSTAR =    2000.0 s on, the peak concentration is below CAMIN =  1.000E-04 kg/m3:")) << r;
    EXPECT_TRUE(has_line(r, "   2 output time(s) not written.")) << r;

    ScratchDir d2;
    prepare(d2, l, default_kvo());
    // CAMIN 1.0 kg/m3 lies above the peak at every time, which leaves nothing to write.
    d2.put("CASE.DRU", " CAMIN= 1.0\n");
    EXPECT_EQ(run_drift_in(d2).status, 1);
    EXPECT_FALSE(d2.has("CASE.RTM"));
    EXPECT_TRUE(has_line(d2.get("CASE.DRR"), " ERROR: the peak concentration is below CAMIN at every output time;"));
    EXPECT_TRUE(has_line(d2.get("CASE.DRE"), " ERROR: Premature end of DRIFT run because of errors;"));
}

TEST(Run, StillDenseCloudIsReported) {
    ScratchDir d;
    // A molar fraction of 0.5 makes the handed-over cloud denser than the 1.05 ratio, yet the run
    // still succeeds and only warns.
    prepare(d, Link{}, kvo_text(300.0f, 100.0f, 10.0f, 2.0f, 0.5f, 15.0f));
    ASSERT_EQ(run_drift_in(d).status, 0);
    EXPECT_TRUE(has_line(d.get("CASE.DRR"),
                         " WARNING: the cloud was still dense when handed over (density ratio above 1.05);"));
}

// Every error: its message in its file, exit status 1, and no model-data file.
TEST(Run, Errors) {
    struct Case {
        const char* what;
        // setup changes the directory, the Link or the footprint text before the loop writes the
        // input files.
        std::function<void(const ScratchDir&, Link&, std::string& kvo)> setup;
        const char* file;  // where the message is: DRR, DRE or console
        std::vector<std::string> lines;
    };
    // Builds the setup for the common case that only writes a partial input.
    const auto dru = [](const char* text) {
        return [text](const ScratchDir& d, Link&, std::string&) { d.put("CASE.DRU", text); };
    };
    const std::vector<Case> cases = {
        {"no title file", [](const ScratchDir& d, Link&, std::string&) { std::filesystem::remove(d / "NIVART$$.TIT"); },
         "console",
         {" ERROR: file NIVART$$.TIT containing name of analysis cannot be opened;",
          "        error number IOSTAT =    2; run terminated"}},
        {"no link file", [](const ScratchDir& d, Link&, std::string&) { std::filesystem::remove(d / "CASE.RTL"); },
         "DRE",
         {" ERROR: CASE.RTL link file cannot be opened;", "        error number IOSTAT =    2; run terminated"}},
        {"no footprint", [](const ScratchDir& d, Link&, std::string&) { std::filesystem::remove(d / "CASE.KVO"); },
         "DRE",
         {" ERROR: CASE.KVO footprint file cannot be opened;", "        error number IOSTAT =    2; run terminated"}},
        {"report left from an earlier run", [](const ScratchDir& d, Link&, std::string&) { d.put("CASE.DRR", "old\n"); },
         "DRE",
         {" ERROR: CASE.DRR report file cannot be opened; error number IOSTAT =  17",
          "        file probably already exists; delete and retry"}},
        {"model-data file left from an earlier run",
         [](const ScratchDir& d, Link&, std::string&) { d.put("CASE.RTM", "old"); }, "DRE",
         {" ERROR: CASE.RTM model data file cannot be opened; error number IOSTAT =  17",
          "        file probably already exists; delete and retry"}},
        {"footprint shorter than announced",
         [](const ScratchDir&, Link&, std::string& kvo) { kvo = kvo.substr(0, kvo.find('\n', 30) + 1); }, "DRE",
         {" ERROR: CASE.KVO cannot be read at line     3;", "        error number IOSTAT =   -1; run terminated"}},
        {"footprint line that is no record",
         [](const ScratchDir&, Link&, std::string& kvo) { kvo.replace(kvo.find('\n') + 3, 5, "x.yz+"); }, "DRE",
         {" ERROR: CASE.KVO line     2: footprint point cannot be read; run terminated"}},
        {"footprint with too many points",
         [](const ScratchDir&, Link&, std::string& kvo) { kvo.replace(0, 5, "  201"); }, "DRE",
         {" ERROR: CASE.KVO line     1: number of points must be 1 to 200; run terminated"}},
        {"value that is no number", dru(" U0= fast\n"), "DRR",
         {" ERROR: CASE.DRU line    1: value of keyword U0 cannot be read: fast"}},
        {"keyword without value", dru("\n XSTEP\n"), "DRR",
         {" ERROR: CASE.DRU line    2: keyword XSTEP needs a value (KEY= value)"}},
        {"keyword with '=' and no value", dru(" CAMIN=   * none\n"), "DRR",
         {" ERROR: CASE.DRU line    1: keyword CAMIN needs a value (KEY= value)"}},
        {"line that is no keyword line", dru(" = 3\n"), "DRR",
         {" ERROR: CASE.DRU line    1: not a keyword line: = 3"}},
        {"missing keyword",
         [](const ScratchDir& d, Link& l, std::string&) {
             // Erases from " MWGAS=" up to its newline and leaves an empty line, so the keyword
             // appears in neither file.
             std::string t = rtl_text(l);
             const auto p = t.find(" MWGAS=");
             d.put("CASE.RTL", t.erase(p, t.find('\n', p) - p));
         },
         "DRR", {" ERROR: missing keyword MWGAS (neither in CASE.RTL nor in CASE.DRU)"}},
        {"wind speed zero", dru(" U0= 0.0\n"), "DRR",
         {" ERROR: value of keyword U0 must be greater than 0:   0.0000E+00 (CASE.DRU line 1)"}},
        {"water fraction above 1", dru(" WATERPOL= 1.5\n"), "DRR",
         {" ERROR: value of keyword WATERPOL must be 0 to 1:   1.5000     (CASE.DRU line 1)"}},
        {"Monin-Obukhov length zero", dru(" MONIN= 0\n"), "DRR",
         {" ERROR: value of keyword MONIN must not be 0:   0.0000E+00 (CASE.DRU line 1)"}},
        {"wind profile without a power-law fit", dru(" MONIN= -0.01\n"), "DRR",
         {" ERROR: the windspeed exponent ALPHA cannot be fitted to the wind profile",
          "        of U0, Z0, ZR and MONIN: no root between 0 and 1"}},
        {"class not A to F", dru(" PQSTAB= G\n"), "DRR",
         {" ERROR: value of keyword PQSTAB must be A, B, C, D, E or F: G (CASE.DRU line 1)"}},
        {"51 output times",
         [](const ScratchDir&, Link& l, std::string&) {
             // 51 times, one more than the limit of 50, all after TE so that only the count is
             // wrong.
             l.tstar.clear();
             for (int k = 1; k <= 51; ++k) l.tstar.push_back(300.0f + 10.0f * static_cast<float>(k));
         },
         "DRR", {" ERROR: at most 50 output times (TSTAR);   51 are given"}},
        {"output time not after the hand-over", dru(" TSTAR= 300\n"), "DRR",
         {" ERROR: output time TSTAR=     300.0 s is not after the hand-over time TE=     300.0 s (CASE.DRU line 1)"}},
        {"output times not increasing", dru(" TSTAR= 500, 400\n"), "DRR",
         {" ERROR: output times must increase: TSTAR=     400.0 s follows     500.0 s (CASE.DRU line 1)"}},
        {"output time more than a day after the hand-over", dru(" TSTAR= 1000, 1.0E9\n"), "DRR",
         {" ERROR: output time TSTAR=  1.0000E+09 s is more than a day (86400 s) after the hand-over time (CASE.DRU line 1)"}},
        {"no output time", [](const ScratchDir&, Link& l, std::string&) { l.tstar.clear(); }, "DRR",
         {" ERROR: no output time (keyword TSTAR) is given"}},
        {"centre point with no height",
         [](const ScratchDir&, Link&, std::string& kvo) { kvo = kvo_text(300.0f, 100.0f, 10.0f, 0.0f, kC0, 15.0f); },
         "DRR", {" ERROR: CASE.KVO footprint: centre point 11: the cloud height must be greater than 0"}},
        {"footprint without width",
         [](const ScratchDir&, Link&, std::string& kvo) { kvo = kvo_text(300.0f, 100.0f, 0.0f, 2.0f, kC0, 15.0f); },
         "DRR", {" ERROR: CASE.KVO footprint: centre point 1: the cloud radius (half-width) must be greater than 0"}},
        {"cloud too high for class F",
         [](const ScratchDir& d, Link&, std::string& kvo) {
             // Height 70 m gives an initial sigma-z of 70 / sqrt(π/2) ≈ 55.85 m, above class F's
             // limit of 0.016/0.0003 ≈ 53.33 m.
             kvo = kvo_text(300.0f, 100.0f, 50.0f, 70.0f, kC0, 15.0f);
             d.put("CASE.DRU", " PQSTAB= F\n MONIN= 20.0\n");
         },
         "DRR",
         {" ERROR: cloud too large for the spread laws of class F: the initial sigma-z  55.85     m",
          "        is not below the law's limit of  53.33     m"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        Link l;
        std::string kvo = default_kvo();
        // The title file is written before setup, so the "no title file" case can remove it.
        d.put("NIVART$$.TIT", "CASE\n");
        c.setup(d, l, kvo);
        // The link file is written after setup so that Link changes take effect; it is skipped
        // when setup has written its own, and in the case that needs it absent.
        if (!d.has("CASE.RTL") && std::string(c.what) != "no link file") d.put("CASE.RTL", rtl_text(l));
        if (std::string(c.what) != "no footprint") d.put("CASE.KVO", kvo);
        // In the case that plants an old CASE.RTM, the file exists whatever drift does, so the
        // absence check covers only the other cases.
        const bool had_rtm = d.has("CASE.RTM");
        const Outcome o = run_drift_in(d);
        EXPECT_EQ(o.status, 1);
        if (!had_rtm) {
            EXPECT_FALSE(d.has("CASE.RTM"));
        }
        const std::string text = std::string(c.file) == "console" ? o.console : d.get("CASE." + std::string(c.file));
        const auto got = lines_of(text);
        // std::search requires the message lines to appear consecutively and in order.
        const auto at = std::search(got.begin(), got.end(), c.lines.begin(), c.lines.end());
        EXPECT_NE(at, got.end()) << "in " << c.file << ":\n" << text;
        if (std::string(c.file) == "DRR") {
            // An error reported in CASE.DRR also ends with the premature-end line in CASE.DRE.
            EXPECT_TRUE(has_line(d.get("CASE.DRE"), " ERROR: Premature end of DRIFT run because of errors;"));
        }
        if (std::string(c.file) == "console") {
            // The title-file error ends the run before any CASE.DRE is made.
            EXPECT_FALSE(d.has("CASE.DRE"));
        }
    }
}

// A model-data file that cannot be written whole (here: beyond a file-size limit) ends the run
// with its write error, and no cut file is left.
TEST(Run, ModelDataFileThatCannotBeWritten) {
    ScratchDir d;
    prepare(d, Link{}, default_kvo());
    d.put("CASE.DRU", " XSTEP= 0.5\n");  // 500 positions a time: 50 kB
    // The current limit is saved so it can be restored right after the run.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the test process
    // with the signal.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved;
    // 20000 bytes is below the roughly 50 kB that the fine XSTEP produces, so the write fails
    // partway.
    r.rlim_cur = 20000;
    ::setrlimit(RLIMIT_FSIZE, &r);
    const Outcome o = run_drift_in(d);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(d.has("CASE.RTM"));
    EXPECT_EQ(o.console.find("Normal end"), std::string::npos);
    const auto e = lines_of(d.get("CASE.DRE"));
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0], " ERROR: CASE.RTM file cannot be written;");
    EXPECT_EQ(e[1], "        error number IOSTAT =   27; run terminated");  // EFBIG
}

// All input errors are listed before the run stops.
TEST(Run, EveryInputErrorIsListed) {
    ScratchDir d;
    Link l;
    // A time of 250 s, before TE = 300 s, adds a third error beside the two in CASE.DRU.
    l.tstar = {250.0f};
    prepare(d, l, default_kvo());
    d.put("CASE.DRU", " U0= -1\n ZR= x\n");
    EXPECT_EQ(run_drift_in(d).status, 1);
    const std::string r = d.get("CASE.DRR");
    for (const char* key : {"keyword U0 must", "keyword ZR cannot", "TSTAR=     250.0 s is not after"})
        EXPECT_NE(r.find(key), std::string::npos) << key << "\n" << r;
    EXPECT_FALSE(d.has("CASE.RTM"));
}
