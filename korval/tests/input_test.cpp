// The input phase of korval: defaults, keyword sequence, checks and their messages, echo,
// additional-option files and the initial cloud.
#include <cmath>

#include "fixture.hpp"

namespace niv::korval {
namespace {

using namespace niv::korval::testing;

// Tests the korval input phase at three depths. read_only runs only read_keywords on a fresh
// KorvalInput; init_only runs the whole init and keeps the resulting KorvalState in st_; the
// fixture's run covers the whole program. The Checks table pairs each bad input with the error
// numbers expected in the report, in order, followed by the termination line. Later suites cover
// the fitted wind profile, the meteorological pre-processor, an HF release, the release-table
// functions and truncated keyword files. init_only opens the report as new, so a test that calls
// it twice removes CASE1.KVR in between.
class Input : public KorvalRun {
protected:
    // Reads only the keyword records (the block loop) into a fresh input.
    KorvalInput read_only(const std::vector<KeywordRecord>& recs, int& flag) {
        write("CASE1.KVU", render_keyword_file(recs));
        niv::Run r(catalogue(), dir_);
        r.set_name("CASE1");
        r.console().capture(&console_);
        // read_only sets the name and opens the report itself, and skips init, so the report holds
        // only keyword-sequence and record errors, with no header.
        r.open(r.report(), "KVR", OpenStatus::New);
        File kvu;
        r.open(kvu, "KVU", OpenStatus::Old);
        KeywordReader reader(kvu);
        KorvalInput in;
        // read_keywords sets flag for an input error; tests expect it to stay 0 even for
        // out-of-place keywords.
        flag = 0;
        read_keywords(r, reader, in, flag);
        r.close_files();
        return in;
    }
    // The whole input phase; the state is kept for inspection.
    InputEnd init_only(const std::vector<KeywordRecord>& recs, const std::string& answers = "") {
        write("CASE1.KVU", render_keyword_file(recs));
        niv::Run r(catalogue(), dir_);
        r.set_name("CASE1");
        r.console().capture(&console_);
        r.open(r.report(), "KVR", OpenStatus::New);
        File kvu;
        r.open(kvu, "KVU", OpenStatus::Old);
        st_ = KorvalState{};
        // A fresh state with pi set just as run_korval sets it before init, so the state matches a
        // real run.
        st_.c.pi = 4.0f * std::atan(1.0f);
        // A fixed version and clock keep the page-header lines the same from run to run.
        PageHeader page("0.0 Beta", RunClock{"12/12/26", "10:00:00"}, st_.in.title);
        std::istringstream a(answers);
        const InputEnd end = init(r, kvu, st_, page, a);
        // mmo is closed and kept, as run_korval does, so tests can read it back.
        st_.mmo.close(CloseStatus::Keep);
        r.close_files();
        return end;
    }
    KorvalState st_;
};

TEST_F(Input, DefaultsStandWhenNothingOrBlanksAreGiven) {
    int flag = 0;
    KorvalInput in = read_only({key("CONTROL"), key("DTMAX", blank()), key("TLAST", blank()),
                                key("ENDLEV"), key("AMBIENT"), key("Z0", blank()), key("LAST")},
                               flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(in.z0, 10.0f);
    // U0 has no usable default: a missing U0 is later reported as error 32.
    EXPECT_EQ(in.u0, 0.0f);
    EXPECT_EQ(in.dtstart, 0.1f);
    EXPECT_EQ(in.dtmax, 2.0f);
    EXPECT_EQ(in.toler, 0.01f);
    EXPECT_EQ(in.tlast, 500.0f);
    EXPECT_EQ(in.t0pool, 0.5f);
    EXPECT_EQ(in.rimin, 10.0f);
    EXPECT_EQ(in.prtcode, 2);
    EXPECT_EQ(in.stability, 4);
    EXPECT_EQ(in.thermod, 1);
    EXPECT_EQ(in.tempgas, -274.0f);
    EXPECT_EQ(in.iniconc, 1.0f);
    EXPECT_EQ(in.rstart, 5.0f);
    EXPECT_EQ(in.pages, 1);
    EXPECT_EQ(in.hpol, -1.0e12);
    // The title defaults to 50 blanks.
    EXPECT_EQ(in.title, std::string(50, ' '));
}

TEST_F(Input, ValuesAreStoredAsTheirKeywordsSay) {
    int flag = 0;
    // The title is split over two 12-character text fields, which are joined and padded to 50: 21
    // characters plus 29 blanks.
    KorvalInput in = read_only(
        {KeywordRecord{"TITLE", 1, 2, {text("Chlorine tan"), text("k failure")}, {}},
         key("CONTROL"), key("DTMAX", 3.0f), key("NINTSTEP", integer(4)), key("PRTCODE", 0.6f),
         // no ENDLEV: the next block keyword ends the block
         key("AMBIENT"), key("RHPERC", 50.0f), key("ENDLEV"),
         key("DISP"), key("PQSTAB", text("F")), key("ENDLEV"),
         key("GASDATA"),
         rows("SPECIES", {{text("CHLORINE"), real(0.6f), integer(2), real(34.0f), real(67.0f),
                           real(20400.0f), real(417.0f), real(76.0f), real(-6.3f), real(1.2f),
                           real(-1.0f), real(0.0f)},
                          {text("NITROGEN"), real(0.4f), integer(0), real(29.0f), blank(), blank(),
                           blank(), blank(), blank(), blank(), blank(), blank()}}),
         key("ENDLEV"),
         key("SPILL"), rows("SPILDATA", {{real(10.0f), real(30.0f)}}),
         rows("SPILDATA", {{real(5.0f), real(60.0f)}}), key("ENDLEV"),
         key("MMESOPT"), key("ICANY", integer(1)), key("ENDLEV"), key("LAST")},
        flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(in.title, "Chlorine tank failure" + std::string(29, ' '));
    EXPECT_EQ(in.dtmax, 4.0f);  // NINTSTEP after DTMAX replaces it
    // A real 0.6 given for PRTCODE is stored as the integer 1.
    EXPECT_EQ(in.prtcode, 1);
    EXPECT_EQ(in.rh, 0.5f);
    // Classes A to F map to 1 to 6, so F gives 6; the default D gives 4.
    EXPECT_EQ(in.stability, 6);
    ASSERT_EQ(in.species.size(), 2u);
    EXPECT_EQ(in.species[0].name, "CHLORINE    ");
    EXPECT_EQ(in.species[0].group, 2);
    EXPECT_FLOAT_EQ(in.species[0].prop[kPc], 76.0f * 760.0f);  // atm kept as mm Hg
    EXPECT_EQ(in.species[1].prop[kCpVap], 29.0f);
    // Blank species fields are read as 0.
    EXPECT_EQ(in.species[1].prop[kTc], 0.0f);
    ASSERT_EQ(in.spildata.size(), 2u);  // several SPILDATA keywords append
    EXPECT_EQ(in.spildata[1][1], 60.0f);
    EXPECT_EQ(in.icany, 1);

    in = read_only({key("CONTROL"), key("NINTSTEP", integer(4)), key("DTMAX", 3.0f), key("LAST")},
                   flag);
    EXPECT_EQ(in.dtmax, 3.0f);  // NINTSTEP before DTMAX is replaced by it
    in = read_only({key("DISP"), key("PQSTAB", text("d")), key("LAST")}, flag);
    EXPECT_EQ(in.stability, -1);  // upper case only
}

TEST_F(Input, KeywordsOutOfPlaceAreReportedWithoutAnInputError) {
    int flag = 0;
    // SPILLTOT does not belong to AMBIENT, so it ends that block. The reader does not go back to
    // AMBIENT, so the later Z0 and ENDLEV are also out of place, and DISP then starts a new block.
    KorvalInput in = read_only({key("AMBIENT"), key("U0", 3.0f), key("SPILLTOT", 100.0f),
                                key("Z0", 7.0f), key("ENDLEV"), key("DISP"), key("ZR", 0.2f),
                                key("LAST")},
                               flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(in.u0, 3.0f);
    EXPECT_EQ(in.z0, 10.0f);  // the block ended at SPILLTOT
    EXPECT_EQ(in.zr, 0.2f);
    // Keyword names in these lines are padded to 8 characters.
    EXPECT_EQ(report(), (std::vector<std::string>{
                            "ERROR in input keyword sequence; KEYWORD = SPILLTOT",
                            "ERROR in input keyword sequence; KEYWORD = Z0      ",
                            "ERROR in input keyword sequence; KEYWORD = ENDLEV  ",
                        }));
    // None of these sets the input flag, so no error file is written.
    EXPECT_FALSE(exists("CASE1.KVE"));
}

TEST_F(Input, UnknownKeywordInTheOptionsBlockIsShownOnTheConsole) {
    int flag = 0;
    // IAVG is not accepted in MMESOPT by this reader, so iavg keeps its default.
    KorvalInput in = read_only({key("MMESOPT"), key("IDEP", integer(1)), key("IAVG", integer(1)),
                                key("LAST")},
                               flag);
    EXPECT_EQ(in.idep, 1);
    EXPECT_EQ(in.iavg, 0);  // no keyword
    const auto c = lines_of(console_);
    ASSERT_GE(c.size(), 9u);
    EXPECT_EQ(c[0], "");
    EXPECT_EQ(c[1], " Inadmissable keyword (");
    EXPECT_EQ(c[2], "IAVG    ");
    EXPECT_EQ(c[3], ")");
    // The console lists the keyword on its own line between two lines of brackets, then the KVIOPT
    // error exit, and the report gets one sequence error.
    EXPECT_NE(console_.find(" Routine \"KVIOPT\": error exit."), std::string::npos);
    EXPECT_EQ(report(), std::vector<std::string>{"ERROR in input keyword sequence; KEYWORD = IAVG    "});
}

TEST_F(Input, RecordThatCannotBeReadIsErrorFortyNine) {
    // Letters in a count, a count out of range, a file that ends inside a record.
    const std::string good = render_keyword_file(std::vector<KeywordRecord>{key("AMBIENT"), key("U0", 4.0f)});
    const std::vector<std::string> bad = {
        "TGROUND\n         0       abc         1\n",
        "TGROUND\n         0        11         1\n",
        "TGROUND\n         0         1         1\nR\n",
    };
    for (const auto& tail : bad) {
        SCOPED_TRACE(tail);
        std::string kvu = good;
        // The last LAST in the valid file is replaced and a broken TGROUND record appended, so
        // reading fails only after U0 has been stored.
        kvu.replace(kvu.rfind("LAST"), 4, "TGROUND");
        write("CASE1.KVU", kvu + tail);
        std::filesystem::remove(dir_ / "CASE1.KVR");
        std::filesystem::remove(dir_ / "CASE1.KVE");
        // run_only reuses the KVU just written, and the report and error files were removed, so
        // each case starts clean.
        EXPECT_EQ(run_only(), 1);
        const auto r = report();
        ASSERT_FALSE(r.empty());
        // Even though the read fails, the echo still shows U0 = 4 and the run ends with the
        // termination line and the KVE message.
        EXPECT_EQ(r[0], " ERROR: Keyword record cannot be read: TGROUND");  // before the header
        EXPECT_TRUE(report_has(" ERRORS IN INPUT-DATA FILE; PROGRAM TERMINATED"));
        EXPECT_TRUE(report_has("     WIND SPEED AT HEIGHT OF Z0 M    =      4.00 m/s"));
        EXPECT_NE(read("CASE1.KVE").find(" ERROR: Premature end of KORVAL run"), std::string::npos);
    }
}

// what names the case and the generated test suffix; change holds records put into base_input;
// numbers holds the expected error numbers in report order.
struct CheckCase {
    const char* what;
    std::vector<KeywordRecord> change;
    std::vector<int> numbers;
};

// Report text for each error number. The text for 49 names U0 because the only case using 49 puts
// text into U0. An unlisted number returns "?", which never matches a report line.
const char* text_of(int n) {
    switch (n) {
    case 32: return " ERROR: Missing keyword U0 (reference ambient speed)";
    case 33: return " ERROR: Value for keyword Z0 must be greater than zero";
    case 34: return " ERROR: Missing keyword ZR (surface roughness)";
    case 35: return " ERROR: Value for keyword PQSTAB must be A,B,C,D,E or F";
    case 36: return " ERROR: Value for keyword U0 must be greater than zero";
    case 37: return " ERROR: Value for keyword ZR must be greater than zero";
    case 38: return " ERROR: Value for keyword INICONC must be >0 and <=1";
    case 39: return " ERROR: DIFFDT2 and VISCDT2 must both be greater than zero";
    case 41: return " ERROR: At most 8 species may be given";
    case 42: return " ERROR: At most 49 rows of SPILDATA may be given";
    case 43: return " ERROR: SPILDATA rates and durations must be >=0, first duration >0";
    case 44: return " ERROR: Waterpickup no option when THERMOD = 2";
    case 45: return " ERROR: Value for keyword THERMOD must be 1, 2 or 3";
    case 46: return " ERROR: Sum of WATERPOL and EXGASPOL must be <=1";
    case 47: return " ERROR: Value for keyword TOLER must not be negative";
    case 48: return " ERROR: DTMAX (or NINTSTEP) must be greater than zero";
    case 49: return " ERROR: Keyword record cannot be read: U0";
    case 50: return " ERROR: either ENTHPOL or TEMPGAS must be specified";
    case 51: return " ERROR: MMGAS must be greater than 44 for THERMOD = 3";
    case 52: return " ERROR: SPILLTOT must be greater than zero for THERMOD = 3";
    case 53: return " ERROR: HFLIQFR cannot be specified for THERMOD=1";
    case 54: return " ERROR: GASTEMP must be specified for HFLIQFR>0";
    case 55: return " ERROR: DTSTART must be greater than zero";
    case 56: return " ERROR: NINTSTEP (or DTMAX with TOLER = 0) must not exceed 1000";
    case 57: return " ERROR: DTSTART/NINTSTEP must be at least 1.0E-6 s when TOLER = 0";
    case 58: return " ERROR: the first SPILDATA rate must be greater than zero (it forms the initial cloud)";
    case 59: return " ERROR: MMGAS (molar mass of the dry pollutant) must be greater than zero";
    }
    return "?";
}

// n species with equal fractions of 1/n, group 0 and one property of 30; nine of them exceed the
// limit of 8.
KeywordRecord species_row(int n) {
    std::vector<std::vector<KeywordValue>> r;
    for (int i = 0; i < n; ++i)
        r.push_back({text("GAS" + std::to_string(i)), real(1.0f / static_cast<float>(n)), integer(0),
                     real(30.0f)});
    return rows("SPECIES", r);
}

// n identical (rate, duration) rows.
KeywordRecord spildata(int n, float rate = 1.0f, float duration = 10.0f) {
    std::vector<std::vector<KeywordValue>> r;
    for (int i = 0; i < n; ++i) r.push_back({real(rate), real(duration)});
    return rows("SPILDATA", r);
}

class Checks : public KorvalRun, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(Checks, EachErrorIsListedInOrderAndTheInputPhaseEnds) {
    std::vector<KeywordRecord> recs = base_input();
    for (const auto& r : GetParam().change) {
        if (r.name == "SPILDATA" && r.nrec > 10) {
            // more rows than one record holds: several SPILDATA records, which append
            drop(recs, "SPILDATA");
            // Parts are cut ten rows at a time, starting from the end, and each is inserted right
            // after SPILL, so the final order matches the original rows. For 50 rows: 40-49 is
            // inserted first, then 30-39 goes in front of it, and so on.
            for (int k = r.nrec; k > 0; k -= 10) {
                KeywordRecord part = r;
                // The first part may be short: for 25 rows the parts are rows 15-24, 5-14 and 0-4.
                // Each row holds two values, hence the factor 2.
                const int first = std::max(0, k - 10);
                part.nrec = k - first;
                part.values.assign(r.values.begin() + 2 * first, r.values.begin() + 2 * k);
                auto it = std::find_if(recs.begin(), recs.end(),
                                       [](const KeywordRecord& x) { return x.name == "SPILL"; });
                recs.insert(it + 1, part);
            }
        } else {
            put(recs, r);
        }
    }
    // Supplies an answer of 1 in case the run asks its 0-or-1 question.
    EXPECT_EQ(run(recs, "1\n"), 1);
    std::vector<std::string> expected;
    for (int n : GetParam().numbers) expected.emplace_back(text_of(n));
    auto got = errors();
    ASSERT_FALSE(got.empty());
    // The last ERROR line must be the termination line; the lines before it must equal the
    // expected texts exactly and in order.
    EXPECT_EQ(got.back(), " ERRORS IN INPUT-DATA FILE; PROGRAM TERMINATED");
    got.pop_back();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(read("CASE1.KVE"),
              " ERROR: Premature end of KORVAL run because of errors;\n"
              "        see listing of report file for list of errors\n");
    // The errors come before the input pages.
    EXPECT_EQ(report().front(), expected.front());
}

// The expected order follows the order in which the checks run, not the numbers: the last case
// lists 46 before 45 and 36 before 37. "text for a number" gives 49 and then 32, because
// unreadable text leaves U0 unset. TEMPGAS -273.5 counts as not given, like the default -274. For
// the sub-step case, 1e-4 s / 1000 = 1e-7 s, below 1e-6. MMGAS 44 is not above 44, so it gives 51.
INSTANTIATE_TEST_SUITE_P(
    Table, Checks,
    ::testing::Values(
        CheckCase{"water and extra gas", {key("WATERPOL", 0.6f), key("EXGASPOL", 0.5f)}, {46}},
        CheckCase{"pickup with HF",
                  {key("THERMOD", integer(2)), key("WPICKUP", 0.1f), key("EXGASPOL", 0.0f)}, {44}},
        CheckCase{"no release temperature", {key("TEMPGAS", blank())}, {50}},
        CheckCase{"below absolute zero", {key("TEMPGAS", -273.5f)}, {50}},
        CheckCase{"liquid HF with THERMOD 1", {key("HFLIQFR", 0.2f)}, {53}},
        CheckCase{"liquid HF without temperature",
                  {key("THERMOD", integer(2)), key("HFLIQFR", 0.2f), key("TEMPGAS", blank())}, {50, 54}},
        CheckCase{"model 4", {key("THERMOD", integer(4))}, {45}},
        CheckCase{"UF6 light gas",
                  {key("THERMOD", integer(3)), key("MMGAS", 44.0f), key("SPILLTOT", 0.0f)}, {51, 52}},
        CheckCase{"diffusivity", {key("DIFFDT2", 0.0f)}, {39}},
        CheckCase{"initial concentration", {key("INICONC", 1.5f)}, {38}},
        CheckCase{"initial concentration zero", {key("INICONC", 0.0f)}, {38}},
        CheckCase{"nine species", {species_row(9)}, {41}},
        CheckCase{"reference height", {key("Z0", 0.0f)}, {33}},
        CheckCase{"no wind", {key("U0", blank())}, {32}},
        CheckCase{"text for a number", {key("U0", text("FAST"))}, {49, 32}},
        CheckCase{"negative wind", {key("U0", -2.0f)}, {36}},
        CheckCase{"no maximum step", {key("DTMAX", 0.0f)}, {48}},
        CheckCase{"no integrations", {key("TOLER", 0.0f), key("NINTSTEP", integer(0))}, {48}},
        CheckCase{"negative tolerance", {key("TOLER", -0.01f)}, {47}},
        CheckCase{"zero first step", {key("DTSTART", 0.0f)}, {55}},
        CheckCase{"negative first step", {key("DTSTART", -1.0f)}, {55}},
        CheckCase{"denormal first step", {key("DTSTART", 1.0e-45f)}, {55}},
        CheckCase{"fixed step without a step", {key("TOLER", 0.0f), key("DTSTART", 0.0f)}, {55}},
        CheckCase{"too many integrations per step",
                  {key("TOLER", 0.0f), key("NINTSTEP", integer(1001))}, {56}},
        CheckCase{"sub-step below the shortest step",
                  {key("TOLER", 0.0f), key("DTSTART", 1.0e-4f), key("NINTSTEP", integer(1000))},
                  {57}},
        CheckCase{"no roughness", {key("ZR", blank())}, {34}},
        CheckCase{"negative roughness", {key("ZR", -0.1f)}, {37}},
        CheckCase{"lower-case class", {key("PQSTAB", text("d"))}, {35}},
        CheckCase{"fifty release rows", {spildata(50)}, {42}},
        CheckCase{"negative rate", {spildata(2, -1.0f)}, {43}},
        CheckCase{"zero first duration", {spildata(1, 1.0f, 0.0f)}, {43}},
        CheckCase{"nothing released at the start", {spildata(1, 0.0f)}, {58}},
        CheckCase{"no molar mass", {key("MMGAS", blank())}, {59}},
        CheckCase{"negative molar mass", {key("MMGAS", -20.0f)}, {59}},
        CheckCase{"several at once",
                  {key("THERMOD", integer(7)), key("U0", -1.0f), key("ZR", -1.0f),
                   key("INICONC", 2.0f), key("WATERPOL", 0.9f), key("EXGASPOL", 0.2f)},
                  {46, 45, 38, 36, 37}}),
    [](const auto& param_info) {
        std::string n = param_info.param.what;
        // Characters that are not letters or digits become underscores, so "pickup with HF" is
        // named pickup_with_HF.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(Input, EchoStopsAfterThePollutantPropertiesWhenTheAmbientCannotBeComputed) {
    auto recs = base_input();
    // With ZR 0 the ambient values cannot be computed, so the echo stops after the pollutant
    // properties.
    put(recs, key("ZR", 0.0f));
    EXPECT_EQ(run(recs), 1);
    EXPECT_TRUE(report_has("                     POLLUTANT PHYSICAL PROPERTIES"));
    EXPECT_TRUE(report_has("     VISCDT2            =  1.80E-10 m2/s/K2"));
    EXPECT_FALSE(report_has("                     CONTROL OPTIONS"));
    EXPECT_TRUE(report_has(" ERRORS IN INPUT-DATA FILE; PROGRAM TERMINATED"));

    // Other errors: the whole echo, then error 1; THERMOD outside 1..3 has no composition.
    recs = base_input();
    put(recs, key("THERMOD", integer(5)));
    std::filesystem::remove(dir_ / "CASE1.KVR");
    std::filesystem::remove(dir_ / "CASE1.KVE");
    EXPECT_EQ(run(recs), 1);
    EXPECT_TRUE(report_has("                     CONTROL OPTIONS"));
    EXPECT_TRUE(report_has("                     OTHER PARAMETERS"));
    EXPECT_FALSE(report_has("                     POLLUTANT COMPOSITION (COMPOUND NAMES PLUS MOLAR FRACTION)"));
    // A run stopped by input errors ends its report with this pointer line.
    EXPECT_EQ(report().back(), " SEE (TOP OF) REPORT FILE");
}

TEST_F(Input, CleanInputEchoesAndSetsUpTheInitialCloud) {
    // init_only with the unmodified base case must reach Ready and create no error file.
    const InputEnd end = init_only(base_input());
    ASSERT_EQ(end, InputEnd::Ready) << console_;
    EXPECT_FALSE(exists("CASE1.KVE"));
    const auto r = report();
    ASSERT_GT(r.size(), 20u);
    EXPECT_EQ(r[0], "\f");
    EXPECT_EQ(r[4], "                                   <<<<   Dense gas te                                         >>>>");
    EXPECT_TRUE(report_has("                                   KORVAL INPUT DATA"));
    EXPECT_TRUE(report_has("     AMBIENT AIR RELATIVE HUMIDITY   =     70.00 %"));
    EXPECT_TRUE(report_has("     PASQUILL STABILITY CLASS        =       D   (A-F)"));
    EXPECT_TRUE(report_has("     IDEAL GAS     100.00 %"));
    EXPECT_TRUE(report_has("     MONIN-OBUKHOV LENGTH =   1.00E+05"));
    EXPECT_TRUE(report_has(" INITIALISE"));

    const CloudState& c = st_.cloud;
    // The pollutant released in DTMAX * 1e-6 s at 50 kg/s, in moles.
    EXPECT_FLOAT_EQ(c.ngw, 50.0f * 2.0f * 1.0e-6f / 44.1f * 1000.0f);
    EXPECT_EQ(c.naw, 0.0f);
    EXPECT_EQ(c.l, 5.0f);
    EXPECT_NEAR(c.tmp, -42.0f, 1e-3f);
    // Pure pollutant: molar-mass ratio times temperature ratio (ambient air with its water).
    const Mixture& m = st_.thermo->mixture();
    // The ambient molar mass mixes dry air and water by the water fraction xwa.
    const float ma = (1.0f - m.xwa) * 28.848f + m.xwa * 18.016f;
    EXPECT_NEAR(c.rhoma, 44.1f / ma * (st_.surface.airtemp + 273.15f) / (273.15f - 42.0f), 1e-5f);
    // The volume term ngw*vma*0.0224 divided by pi times l squared (l = 5).
    EXPECT_NEAR(c.h, c.ngw * c.vma * 0.0224f / (st_.c.pi * 25.0f), 1e-9f);
    // Neutral class D: Monin-Obukhov length 1e5 m, nearly the logarithmic profile.
    EXPECT_FLOAT_EQ(st_.surface.monin, 1.0e5f);
    EXPECT_EQ(st_.in.monin, 0.0f);  // the input stays as given
    // Same form as psim's stable branch at z = 10, L = 1e5: ustar = 2.05/(ln 101 + 6.9e-4) ≈
    // 0.444.
    EXPECT_NEAR(st_.surface.ustar, 0.41f * 5.0f / (std::log(10.1f / 0.1f) + 6.9f * 10.0f / 1.0e5f),
                1e-6f);
    // The surface air temperature is derived from the input and comes within 2e-3 of 15, while the
    // input value is left unchanged.
    EXPECT_NEAR(st_.surface.airtemp, 15.0f, 2e-3f);
    EXPECT_EQ(st_.in.airtemp, 15.0f);
}

TEST_F(Input, ACompleteInputGoesOnToTheCloudPhase) {
    // The base case releases for longer than 200 output rows cover: the cloud phase stops at
    // the full result table.
    EXPECT_EQ(run(base_input()), 1) << console_;
    EXPECT_NE(console_.find(" KORVAL    Version 0.0 Beta"), std::string::npos);
    EXPECT_NE(console_.find(" Result array in main program too small."), std::string::npos) << console_;
    EXPECT_FALSE(exists("CASE1.KVO"));
    EXPECT_FALSE(exists("CASE1.KVE"));
    EXPECT_TRUE(exists("NIVART$$.TIT"));  // korval keeps the title file
}

TEST_F(Input, ExistingReportIsNeverOverwritten) {
    // The report is opened as new, so a file already there is left untouched and the failure goes
    // to the KVE file.
    write("CASE1.KVR", "keep me\n");
    EXPECT_EQ(run(base_input()), 1);
    EXPECT_EQ(read("CASE1.KVR"), "keep me\n");
    EXPECT_NE(read("CASE1.KVE").find(" ERROR: CASE1   .KVR report file cannot be opened;"),
              std::string::npos);
    // Without the title file there is no analysis name, so the message appears only on the
    // console.
    std::filesystem::remove(dir_ / "NIVART$$.TIT");
    std::filesystem::remove(dir_ / "CASE1.KVE");
    EXPECT_EQ(run_only(), 1);
    EXPECT_NE(console_.find(" ERROR: file NIVART$$.TIT containing name of analysis cannot be opened;"),
              std::string::npos);
}

TEST_F(Input, SpeciesFractionsMustSumToOne) {
    auto recs = base_input();
    // AMMONIA 0.7 plus WATERPOL 0.2 sums to 0.9, not 1, so init stops and the message also reaches
    // the report.
    put(recs, rows("SPECIES", {{text("AMMONIA"), real(0.7f), integer(2), real(35.0f)}}));
    put(recs, key("WATERPOL", 0.2f));
    EXPECT_EQ(init_only(recs), InputEnd::Stopped);
    EXPECT_NE(console_.find("Sum of pollutant fractions as supplied by user not 1.\n"
                            "Please correct species mole fraction input data.\n"
                            "Error in routine \"INITTH\".\n"),
              std::string::npos);
    EXPECT_TRUE(report_has("Please correct species mole fraction input data."));

    // 0.3 plus 0.7 sums to 1. The added 0.01% dry air scales the other fractions by 0.9999, so
    // ammonia shows 69.99.
    put(recs, key("WATERPOL", 0.3f));
    std::filesystem::remove(dir_ / "CASE1.KVR");
    ASSERT_EQ(init_only(recs), InputEnd::Ready) << console_;
    EXPECT_TRUE(report_has("     WATER          30.00 %"));
    EXPECT_TRUE(report_has("     AMMONIA        69.99 %"));
    EXPECT_TRUE(report_has("     0.01% DRYAIR    0.01 %"));
    EXPECT_TRUE(report_has("     (Small amount of dry air (always vapour) added for numerical reasons)"));
    // Water per mole of dry pollutant after set-up.
    EXPECT_NEAR(st_.pollutant.wpickup, 0.3f * 0.9999f / (1.0f - 0.3f * 0.9999f), 1e-5f);
    EXPECT_EQ(st_.in.wpickup, 0.0f);
}

TEST_F(Input, Uf6QuestionRefusesAnythingButZeroOrOne) {
    auto recs = base_input();
    put(recs, key("THERMOD", integer(3)));
    put(recs, key("SPILLTOT", 1000.0f));
    put(recs, key("MMGAS", 352.0f));
    // An empty answer, 2 and x are all refused with the same abort text.
    for (const std::string answer : {"", "2\n", "x\n"}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove(dir_ / "CASE1.KVR");
        EXPECT_EQ(init_only(recs, answer), InputEnd::Stopped);
        EXPECT_NE(console_.find("Enter 0 or 1:  \n"), std::string::npos);
        EXPECT_NE(console_.find("Error in INIT: ICASE must be either 0 or 1\nExecution aborts.\n"),
                  std::string::npos);
    }
    std::filesystem::remove(dir_ / "CASE1.KVR");
    // Blank lines are skipped until an answer arrives, so " 0" on the second line is accepted.
    EXPECT_EQ(init_only(recs, "\n 0\n"), InputEnd::Ready);  // blank lines before the answer
}

TEST_F(Input, AdditionalOptionFiles) {
    auto recs = base_input();
    put(recs, key("ICANY", integer(1)));
    put(recs, key("IFLUC", integer(1)));
    EXPECT_EQ(init_only(recs), InputEnd::Stopped);
    EXPECT_NE(console_.find("Error opening CNY file"), std::string::npos);

    // The canyon file has a blank line between its two values; they are read as 25 and 12.5.
    write("CASE1.cny", "  25.0\n\n 12.5\n");
    write("CASE1.ptl", "0.95\n");
    std::filesystem::remove(dir_ / "CASE1.KVR");
    std::filesystem::remove(dir_ / "CASE1.mmo");
    ASSERT_EQ(init_only(recs), InputEnd::Ready) << console_;
    // The mmo holds the five option flags, then the canyon and percentile values read from the
    // files.
    EXPECT_EQ(read("CASE1.mmo"),
              "  IMETP =     0\n  IDEP  =     0\n  ICANY =     1\n  IFLUC =     1\n  IAVG  =     0\n"
              "  BLDGH    =       25.000\n  CANYONW  =       12.500\n  PERCTILE =        0.950\n");
    EXPECT_EQ(st_.in.canyonw, 12.5f);
    EXPECT_TRUE(exists("CASE1.cny"));  // input files are the user's

    // A percentile given in per cent, and one that cannot be read.
    for (const char* bad : {"95\n", "ninety\n"}) {
        write("CASE1.ptl", bad);
        std::filesystem::remove(dir_ / "CASE1.KVR");
        EXPECT_EQ(init_only(recs), InputEnd::Stopped);
        EXPECT_TRUE(console_.find("Error in CONCFLUC: P must be > 0 and < 1") != std::string::npos ||
                    console_.find("Error reading PTL file CASE1.ptl") != std::string::npos)
            << console_;
    }
}

TEST_F(Input, DepositionFileIsReadAndEchoed) {
    auto recs = base_input();
    put(recs, key("IDEP", integer(1)));
    EXPECT_EQ(init_only(recs), InputEnd::Stopped);
    EXPECT_NE(console_.find("Error opening DEP file"), std::string::npos);

    // Precip 2 with form 1 gives rlambda 1.2e-4, which is stored in st_.rlambda.
    write("CASE1.dep", "1.0\n0.15\n0.0\n0.0\n2.0\n1\n");
    std::filesystem::remove(dir_ / "CASE1.KVR");
    std::filesystem::remove(dir_ / "CASE1.mmo");
    ASSERT_EQ(init_only(recs), InputEnd::Ready) << console_;
    const auto mmo = lines_of(read("CASE1.mmo"));
    ASSERT_GE(mmo.size(), 17u);
    EXPECT_EQ(mmo[6], " Input to Deposition Initialization Routine:");
    EXPECT_EQ(mmo[14], " Results from Deposition Initialization Routine:");
    EXPECT_EQ(mmo[16], "  RLAMBDA  =     1.20E-04");
    EXPECT_FLOAT_EQ(st_.rlambda, 6.0e-5f * 2.0f);
    EXPECT_GT(st_.vd, 0.0f);
}

TEST_F(Input, LightGasStopsTheRun) {
    auto recs = base_input();
    // A 4 g/mol gas at 20 °C is lighter than air, so init stops with a buoyant-cloud message on
    // the console and in the report.
    put(recs, key("MMGAS", 4.0f));
    put(recs, key("TEMPGAS", 20.0f));
    EXPECT_EQ(init_only(recs), InputEnd::Stopped);
    EXPECT_NE(console_.find(" Initial density ratio implies a buoyant cloud.\n"
                            " KORVAL only suitable for heavy gas dispersion.\n"
                            " Please check input data.\n Error in routine INIT.\n"
                            "Error exit in routine INIT."),
              std::string::npos);
    EXPECT_TRUE(report_has(" Initial density ratio implies a buoyant cloud."));
}

TEST(ReleaseTable, OneRowExtendsToFiftyPoints) {
    const ReleaseTable t = release_table({{2.0f, 30.0f}});
    EXPECT_EQ(t[0].time, 0.0f);
    EXPECT_EQ(t[1].time, 30.0f);
    EXPECT_EQ(t[1].mass, 60.0f);
    for (std::size_t m = 2; m < t.size(); ++m) {
        EXPECT_EQ(t[m].time, t[m - 1].time + 30.0f);
        EXPECT_EQ(t[m].mass, 60.0f);
    }
    EXPECT_EQ(release_rate(t, 0.0f), 2.0f);
    EXPECT_EQ(release_rate(t, 30.0f), 2.0f);
    EXPECT_EQ(release_rate(t, 31.0f), 0.0f);
    EXPECT_EQ(release_rate(t, 1.0e6f), 0.0f);
    // Two rows give points at times 0, 30 and 40 with masses 0, 60 and 70. Padding then steps by
    // 40, so two[3] is 80, and the rate at 35 is (70-60)/(40-30) = 1.
    const ReleaseTable two = release_table({{2.0f, 30.0f}, {1.0f, 10.0f}});
    EXPECT_EQ(release_rate(two, 35.0f), 1.0f);
    EXPECT_EQ(two[3].time, 40.0f + 40.0f);
}

}  // namespace
}  // namespace niv::korval

namespace niv::korval {
namespace {

using namespace niv::korval::testing;

// Like init_only, but the report and mmo are removed first, and no answers are available.
class InputModules : public KorvalRun {
protected:
    InputEnd init_with(const std::vector<KeywordRecord>& recs) {
        write("CASE1.KVU", render_keyword_file(recs));
        std::filesystem::remove(dir_ / "CASE1.KVR");
        std::filesystem::remove(dir_ / "CASE1.mmo");
        niv::Run r(catalogue(), dir_);
        r.set_name("CASE1");
        r.console().capture(&console_);
        r.open(r.report(), "KVR", OpenStatus::New);
        File kvu;
        r.open(kvu, "KVU", OpenStatus::Old);
        st_ = KorvalState{};
        st_.c.pi = 4.0f * std::atan(1.0f);
        PageHeader page("0.0 Beta", RunClock{"12/12/26", "10:00:00"}, st_.in.title);
        std::istringstream a;
        const InputEnd end = init(r, kvu, st_, page, a);
        st_.mmo.close(CloseStatus::Keep);
        r.close_files();
        return end;
    }
    KorvalState st_;
};

TEST_F(InputModules, WindExponentIsFittedToTheSurfaceLayer) {
    ASSERT_EQ(init_with(base_input()), InputEnd::Ready) << console_;
    // Neutral profile over 0.1 m roughness: the usual power-law exponent of open country.
    EXPECT_GT(st_.surface.alpha, 0.1f);
    EXPECT_LT(st_.surface.alpha, 0.3f);
}

TEST_F(InputModules, MeteorologicalPreProcessorSetsTheSurfaceLayer) {
    auto recs = base_input();
    put(recs, key("IMETP", integer(1)));
    // IMETP 1 without CASE1.met stops init.
    EXPECT_EQ(init_with(recs), InputEnd::Stopped);
    EXPECT_NE(console_.find("Error opening MET file"), std::string::npos);

    // A clear summer noon: unstable, classes A to C.
    write("CASE1.met", "52.0\n-5.0\n-1.0\n2024\n6\n21\n12.0\n0.2\n1.0\n5.0\n0.0\n0.1\n0.3\n");
    ASSERT_EQ(init_with(recs), InputEnd::Ready) << console_;
    const std::string mmo = read("CASE1.mmo");
    EXPECT_EQ(mmo.substr(0, 16), "  IMETP =     1\n");
    EXPECT_NE(mmo.find("\n\n Results from Meteorological Processor:\n  USTAR    = "), std::string::npos);
    // The processor gives a negative Monin-Obukhov length and one of classes 1 to 3.
    EXPECT_LT(st_.surface.monin, 0.0f);
    EXPECT_GE(st_.surface.stability, 1);
    EXPECT_LE(st_.surface.stability, 3);
    // The class number picks its letter from A to F, and the report must show that letter.
    const std::string letter(1, "ABCDEF"[st_.surface.stability - 1]);
    EXPECT_TRUE(report_has("     PASQUILL STABILITY CLASS        =       " + letter + "   (A-F)"));
}

TEST_F(InputModules, HydrogenFluorideReleaseIsSetUp) {
    auto recs = base_input();
    put(recs, key("THERMOD", integer(2)));
    put(recs, key("MMGAS", 20.01f));
    put(recs, key("CPGAS", 29.12f));
    put(recs, key("TEMPGAS", 15.0f));
    put(recs, key("HFLIQFR", 1.0f));
    put(recs, key("WATERPOL", 0.05f));
    ASSERT_EQ(init_with(recs), InputEnd::Ready) << console_;
    EXPECT_TRUE(report_has("                     HF POLLUTANT MIXTURE COMPOSITION"));
    // With WATERPOL 0.05, the HF share is 95% and EXGASPOL 0%.
    EXPECT_TRUE(report_has("     HF (equivalent HF monomer)   95.00 % (molar fraction)"));
    EXPECT_TRUE(report_has("     extra ideal gas (EXGASPOL)    0.00 % (molar fraction)"));
    EXPECT_TRUE(report_has("     water (WATERPOL)              5.00 % (molar fraction)"));
    // Water per mole of dry pollutant; a liquid release forms a dense fog.
    EXPECT_NEAR(st_.pollutant.wpickup, 0.05f / 0.95f, 1e-6f);
    EXPECT_EQ(st_.cloud.visible, 1);
    EXPECT_GT(st_.cloud.rhoma, 1.0f);
    // The released mass over the mixture molar mass 0.95*20.01 + 0.05*18.016, in moles.
    EXPECT_FLOAT_EQ(st_.cloud.ngw, 50.0f * 2.0f * 1.0e-6f / (0.95f * 20.01f + 0.05f * 18.016f) * 1000.0f);
}

}  // namespace
}  // namespace niv::korval

namespace niv::korval {
namespace {

using namespace niv::korval::testing;

class Truncated : public KorvalRun {};

// Cuts the valid keyword file after every third line break, stopping before the full file. Each
// cut must either end with the listed input errors in KVE or get far enough for the cloud phase to
// finish or stop at its result table.
TEST_F(Truncated, EveryCutOfTheKeywordFileEndsWithAMessageNeverACrash) {
    const std::string full = render_keyword_file(base_input());
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < full.size(); ++i)
        if (full[i] == '\n') cuts.push_back(i + 1);
    for (std::size_t k = 0; k + 1 < cuts.size(); k += 3) {
        SCOPED_TRACE(k);
        std::filesystem::remove(dir_ / "CASE1.KVR");
        std::filesystem::remove(dir_ / "CASE1.KVE");
        write("CASE1.KVU", full.substr(0, cuts[k]));
        // Output files from the previous cut are removed so that none is carried into the next
        // cut.
        for (const char* out : {"CASE1.KVO", "CASE1.RTL"}) std::filesystem::remove(dir_ / out);
        const int status = run_only();
        // Either the input errors are listed (error 1 closes them), or the input was complete
        // enough for a whole run.
        const bool listed = status == 1 && exists("CASE1.KVE") &&
                            read("CASE1.KVE").find("Premature end of KORVAL run") != std::string::npos;
        const bool ran = console_.find(" Normal end of KORVAL run") != std::string::npos ||
                         console_.find(" Result array in main program too small.") != std::string::npos;
        EXPECT_TRUE(listed || ran) << console_;
    }
}

}  // namespace
}  // namespace niv::korval
