// The option file: every keyword with its defaults, blanks, slot and point limits, the
// inadmissible-keyword message, and the run frame around the reading.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "niv/lobard/options.hpp"

using namespace lobtest;
using niv::lobard::Options;

namespace {

// Collects what one call of lsiall leaves behind: the filled options, the input-error status,
// whether the run was aborted, and the captured console. The tests tell two failure kinds apart
// this way: an inadmissible keyword aborts with a console message, while an input error only sets
// status 2 and the run continues.
struct Parsed {
    Options opt;
    int status = 0;
    bool aborted = false;
    std::string console;
};

// Writes the records to IN.LBU, adding the LAST record unless add_last is false, then reads them
// through a KeywordReader into p.opt under a run named T. The folder, run and file are all local,
// so only the returned copy of the results is left for the test.
Parsed parse(std::vector<niv::KeywordRecord> recs, bool add_last = true) {
    Folder f;
    f.write("IN.LBU", add_last ? keywords(std::move(recs)) : niv::render_keyword_file(recs));
    niv::Run run(niv::lobard::catalogue(), f.path());
    run.set_name("T");
    Parsed p;
    run.console().capture(&p.console);
    niv::File in;
    EXPECT_EQ(in.open(f / "IN.LBU", niv::OpenStatus::Old), 0);
    niv::KeywordReader reader(in);
    niv::lobard::lsiall(run, reader, p.opt, p.status);
    p.aborted = run.aborted();
    return p;
}

// Drops trailing spaces only, because text options come back blank-padded to a fixed width. An
// all-blank string, such as the default 60-space title, trims to an empty string.
std::string trim(const std::string& s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

}  // namespace

// With nothing but LAST, every field must keep its default. Examples are avtime -1, a 60-space
// title, zero blocks of each repeatable kind, an unnamed PARMSX output, envelope tmax 3600 and a
// CONCXYZT time step of 10.
TEST(Options, OnlyLastKeepsEveryDefault) {
    const Parsed p = parse({});
    EXPECT_FALSE(p.aborted);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.opt.avtime, -1.0f);
    EXPECT_EQ(p.opt.title, std::string(60, ' '));
    EXPECT_EQ(p.opt.box.count + p.opt.contour.count + p.opt.graph2.count + p.opt.graphdt.count +
                  p.opt.graphdx.count + p.opt.graphmx.count,
              0);
    EXPECT_FALSE(niv::lobard::named(p.opt.parms.out));
    EXPECT_EQ(p.opt.envelope.tmax, 3600.0f);
    EXPECT_EQ(p.opt.xyzt.t.step, 10.0f);
}

// Gives each keyword once, with blanks (B) in some ranges, so the stored field and the default
// that fills each blank can be checked. AVTIMC appears both at top level and inside ERRORFUN to
// show which one wins.
TEST(Options, EveryKeywordIsStoredAndBlanksKeepDefaults) {
    const Parsed p = parse({
        text("TITLE", "Leak of a storage tank near the harbour"),
        key("AVTIMC", {R(30)}),
        key("CONCBOX"), text("OUTB", "box1.dat"), key("TIMEB", {R(60)}), key("XRANGEB", {R(10), B(), R(5)}),
        key("YRANGEB", {R(-5), R(5), R(1)}), key("ZRANGEB", {B(), R(3), B()}), key("ENDLEV"),
        key("CONCBOX"),  // a block with no sub-keywords keeps every default
        key("CONTOUR"), text("OUTC", "cont.dat"), key("TIMEC", {R(120)}), key("RANGEC", {R(0.1f), R(5), I(4)}),
        key("XC", {R(200)}), key("ZC", {R(0.5f)}),
        key("DOSAGE"), text("OUTD", "dose.dat"), key("TIMED", {R(600)}), rows("XYZD", {{1, 2, 3}, {4, 5, 6}}),
        key("ENVCURVE"), text("OUTE", "env.dat"), key("TMINE", {R(60)}),
        key("ERRORFUN"), key("DURATION", {R(900)}), key("PQSTAB", {T("D")}), key("AVTIMC", {R(45)}),
        key("GRAPH2"), text("OUT2", "g2.dat"), key("XRANGE2", {R(1), R(2), R(3)}), key("HORAX2", {I(2)}),
        key("VERAX2", {I(3)}),
        key("GRAPHDT"), text("OUTDT", "hist.dat"), key("TRANGEDT", {R(0), R(600), R(30)}), key("TYPEDT", {I(8)}),
        key("XVALDT", {R(250)}),
        key("GRAPHDX"), text("OUTDX", "line.dat"), key("TIMEDX", {R(90)}), key("TYPEDX", {R(2.5f)}),
        key("XRANGEDX", {R(0), R(500), R(25)}),
        key("GRAPHMX"), text("OUTMX", "max.dat"), key("TYPEMX", {I(5)}), key("XRANGEMX", {R(5), R(50), R(5)}),
        key("PARMSX"), text("OUTSX", "parms.dat"), key("TIMESX", {R(30)}), key("XRANGESX", {B(), R(700), B()}),
        key("CONCXYZ"), text("OUTXYZ", "xyz.dat"), key("TIMEXYZ", {R(15)}), rows("XYZ", {{7, 8, 9}}),
        key("CONCXYZT"), text("OUTXYZT", "xyzt.dat"), key("TRXYZT", {R(1), R(2), R(3)}), rows("XYZT", {{1, 1, 1}}),
    });
    ASSERT_FALSE(p.aborted) << p.console;
    EXPECT_EQ(p.status, 0);
    const Options& o = p.opt;
    EXPECT_EQ(trim(o.title), "Leak of a storage tank near the harbour");
    EXPECT_EQ(o.avtime, 45.0f);  // the ERRORFUN block's AVTIMC came last

    ASSERT_EQ(o.box.count, 2);
    // The name field is always 40 characters, even though text() split the name into 12-character
    // values.
    EXPECT_EQ(o.box.slot[0].out.size(), 40u);
    EXPECT_EQ(trim(o.box.slot[0].out), "box1.dat");
    EXPECT_EQ(o.box.slot[0].time, 60.0f);
    EXPECT_EQ(o.box.slot[0].x.lo, 10.0f);
    // The blank hi of XRANGEB falls back to 1000, while lo and step keep the given 10 and 5.
    EXPECT_EQ(o.box.slot[0].x.hi, 1000.0f);
    EXPECT_EQ(o.box.slot[0].x.step, 5.0f);
    EXPECT_EQ(o.box.slot[0].y.lo, -5.0f);
    // The ZRANGEB blanks become lo 0 and step 5; only hi = 3 was given.
    EXPECT_EQ(o.box.slot[0].z.lo, 0.0f);
    EXPECT_EQ(o.box.slot[0].z.hi, 3.0f);
    EXPECT_EQ(o.box.slot[0].z.step, 5.0f);
    // The second CONCBOX had no sub-keywords, yet it still takes a slot and keeps the defaults,
    // for example y.hi = 20.
    EXPECT_FALSE(niv::lobard::named(o.box.slot[1].out));
    EXPECT_EQ(o.box.slot[1].y.hi, 20.0f);

    ASSERT_EQ(o.contour.count, 1);
    EXPECT_EQ(o.contour.slot[0].cmin, 0.1f);
    EXPECT_EQ(o.contour.slot[0].levels, 4);
    EXPECT_EQ(o.contour.slot[0].xc, 200.0f);
    // Without YC the plane coordinate stays at its 99999 default, whereas XC and ZC were both
    // given.
    EXPECT_EQ(o.contour.slot[0].yc, 99999.0f);
    EXPECT_EQ(o.contour.slot[0].zc, 0.5f);

    EXPECT_EQ(trim(o.dosage.out), "dose.dat");
    EXPECT_EQ(o.dosage.time, 600.0f);
    ASSERT_EQ(o.dosage.points.count, 2);
    EXPECT_EQ(o.dosage.points.point[1].z, 6.0f);
    EXPECT_EQ(o.envelope.tmin, 60.0f);
    EXPECT_EQ(o.envelope.tmax, 3600.0f);
    EXPECT_EQ(o.errorfun.duration, 900.0f);
    // PQSTAB "D" becomes 4, since the letters count from A = 1 (see StabilityClassLetters).
    EXPECT_EQ(o.errorfun.stability, 4);
    ASSERT_EQ(o.graph2.count, 1);
    EXPECT_EQ(o.graph2.slot[0].verax, 3);
    ASSERT_EQ(o.graphdt.count, 1);
    EXPECT_EQ(o.graphdt.slot[0].type, 8);
    EXPECT_EQ(o.graphdt.slot[0].x, 250.0f);
    EXPECT_EQ(o.graphdt.slot[0].t.step, 30.0f);
    ASSERT_EQ(o.graphdx.count, 1);
    EXPECT_EQ(o.graphdx.slot[0].type, 3);  // 2.5 rounds half away from zero
    EXPECT_EQ(o.graphdx.slot[0].x.step, 25.0f);
    ASSERT_EQ(o.graphmx.count, 1);
    EXPECT_EQ(o.graphmx.slot[0].type, 5);
    EXPECT_EQ(o.parms.time, 30.0f);
    // XRANGESX gave only hi = 700, so lo keeps 0 and step keeps 10.
    EXPECT_EQ(o.parms.x.lo, 0.0f);
    EXPECT_EQ(o.parms.x.hi, 700.0f);
    EXPECT_EQ(o.parms.x.step, 10.0f);
    EXPECT_EQ(trim(o.xyz.out), "xyz.dat");
    EXPECT_EQ(o.xyz.points.count, 1);
    EXPECT_EQ(o.xyz.points.point[0].y, 8.0f);
    EXPECT_EQ(o.xyzt.t.hi, 2.0f);
    EXPECT_EQ(o.xyzt.points.count, 1);
}

// The first name runs past 40 characters and is cut to exactly its first 40, ending in "line-".
// The second GRAPHDX block gives XRANGEDX with only two values.
TEST(Options, LongNamesAreCutAndShortRecordsNeverReuseOlderValues) {
    const Parsed p = parse({
        key("GRAPHDX"),
        text("OUTDX", "a-very-long-output-file-name-for-a-line-of-positions.dat"),
        key("XRANGEDX", {R(1), R(2), R(3)}),
        key("GRAPHDX"),
        text("OUTDX", "short"),
        key("XRANGEDX", {R(5), R(9)}),  // two values: dx keeps its default, not the 3 above
    });
    ASSERT_EQ(p.opt.graphdx.count, 2);
    EXPECT_EQ(p.opt.graphdx.slot[0].out, "a-very-long-output-file-name-for-a-line-");
    EXPECT_EQ(trim(p.opt.graphdx.slot[1].out), "short");
    // The missing third value takes the default step of 10, not the 3 left in the first slot.
    EXPECT_EQ(p.opt.graphdx.slot[1].x.step, 10.0f);
}

// Only the first character counts, so "Fx" reads as F = 6. It must be an uppercase A to F:
// lowercase "d" and "G" both give -1.
TEST(Options, StabilityClassLetters) {
    const std::vector<std::pair<std::string, int>> cases = {{"A", 1}, {"F", 6}, {"Fx", 6}, {"d", -1}, {"G", -1}};
    for (const auto& [letter, number] : cases) {
        const Parsed p = parse({key("ERRORFUN"), key("PQSTAB", {T(letter)})});
        EXPECT_EQ(p.opt.errorfun.stability, number) << letter;
    }
}

TEST(Options, PointListsJoinAcrossBlocksAndStopAtTwenty) {
    // Two DOSAGE blocks: the second's name and time replace the first's, the points are joined.
    const Parsed two = parse({key("DOSAGE"), text("OUTD", "one"), key("TIMED", {R(5)}), rows("XYZD", {{1, 0, 0}}),
                              key("DOSAGE"), text("OUTD", "two"), rows("XYZD", {{2, 0, 0}, {3, 0, 0}})});
    // Name and time follow the last block that gave them: OUTD comes from the second block, TIMED
    // = 5 from the first.
    EXPECT_EQ(trim(two.opt.dosage.out), "two");
    EXPECT_EQ(two.opt.dosage.time, 5.0f);
    // One point from the first block plus two from the second gives 3, with the last x being 3.
    ASSERT_EQ(two.opt.dosage.points.count, 3);
    EXPECT_EQ(two.opt.dosage.points.point[2].x, 3.0f);

    // 21 points in one record: 20 are kept, the block's next record is inadmissible.
    std::vector<std::vector<float>> pts;
    for (int k = 1; k <= 21; ++k) pts.push_back({static_cast<float>(k), 0, 0});
    // The 21 points are split 10 + 10 + 1 over three XYZ records, so the twentieth point fills the
    // list exactly at the end of the second record and only the lone 21st is dropped.
    niv::KeywordRecord big = rows("XYZ", std::vector<std::vector<float>>(pts.begin(), pts.begin() + 10));
    niv::KeywordRecord big2 = rows("XYZ", std::vector<std::vector<float>>(pts.begin() + 10, pts.begin() + 20));
    niv::KeywordRecord one = rows("XYZ", std::vector<std::vector<float>>(pts.begin() + 20, pts.end()));
    // Once a point has been dropped, the block's next keyword (TIMEXYZ) is no longer accepted and
    // the run aborts with the inadmissible-keyword message.
    const Parsed over = parse({key("CONCXYZ"), big, big2, one, key("TIMEXYZ", {R(1)})});
    EXPECT_EQ(over.opt.xyz.points.count, 20);
    EXPECT_EQ(over.opt.xyz.points.point[19].x, 20.0f);
    EXPECT_TRUE(over.aborted);
    EXPECT_NE(over.console.find(" Inadmissable keyword (TIMEXYZ )"), std::string::npos);

    // When nothing of the block follows the dropped points, the loss is an input error.
    const Parsed silent = parse({key("CONCXYZ"), big, big2, one});
    EXPECT_FALSE(silent.aborted);
    EXPECT_EQ(silent.status, 2);
    EXPECT_EQ(silent.opt.xyz.points.count, 20);
}

TEST(Options, SeventhBlock) {
    std::vector<niv::KeywordRecord> recs;
    // Six blocks, each naming its own output c0 to c5, fill every CONTOUR slot.
    for (int k = 0; k < 6; ++k) {
        recs.push_back(key("CONTOUR"));
        recs.push_back(text("OUTC", std::string(1, 'c').append(std::to_string(k))));
    }
    auto with_sub = recs;
    with_sub.push_back(key("CONTOUR"));
    with_sub.push_back(text("OUTC", "c7"));
    // A seventh CONTOUR has no slot left. Its OUTC sub-keyword is refused as inadmissible, the run
    // aborts, and the count stays at 6.
    const Parsed p = parse(with_sub);
    EXPECT_TRUE(p.aborted);
    EXPECT_EQ(p.opt.contour.count, 6);
    EXPECT_NE(p.console.find(" Inadmissable keyword (OUTC    )"), std::string::npos);

    // An empty seventh block would vanish without a word: input error 35.
    auto empty = recs;
    empty.push_back(key("CONTOUR"));
    const Parsed q = parse(empty);
    EXPECT_FALSE(q.aborted);
    EXPECT_EQ(q.status, 2);
    EXPECT_EQ(q.opt.contour.count, 6);
}

TEST(Options, InadmissibleKeywordMessage) {
    // XRANGEDX stands outside any GRAPHDX block, so it is not one of the top-level keywords listed
    // in the message.
    const Parsed p = parse({key("AVTIMC", {R(10)}), key("XRANGEDX", {R(1), R(2), R(3)}), key("PARMSX")});
    EXPECT_TRUE(p.aborted);
    const std::string expected =
        "\n"
        " Inadmissable keyword (XRANGEDX)\n"
        " found within the input sequence.\n"
        " Allowed values are as follows:\n"
        " TITLE, AVTIMC, CONCBOX, CONCXYZ,\n"
        " CONCXYZT, CONTOUR, DOSAGE, ENVCURVE,\n"
        " ERRORFUN, GRAPH2, GRAPHDT, GRAPHDX,\n"
        " GRAPHMX, PARMSX and LAST.\n"
        "\n"
        "\n"
        " Routine \"LSIALL\": error exit.\n";
    // The console text must match exactly, including the keyword blank-padded to 8 characters in
    // parentheses and the blank lines around the routine's error exit.
    EXPECT_EQ(p.console, expected);
}

// The run frame: the title file, the option file and report, and the input errors.
TEST(OptionsRun, TitleFileIsDeletedAndOnlyLastGivesTheSummary) {
    Folder f;
    // A full run with only LAST in the options: it should succeed, remove the title file and
    // create no error file.
    prepare(f, {});
    const Outcome o = run_in(f);
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(f.exists("NIVART$$.TIT"));
    EXPECT_FALSE(f.exists("CASE.LBE"));
    const auto r = f.lines("CASE.LBR");
    ASSERT_GE(r.size(), 10u);
    // The report starts with the program banner, and its sixth line gives the number of stored
    // times (5 in small_cloud).
    EXPECT_EQ(r[0], " LOBARD                TRAMOSA-T Post-processor Program");
    EXPECT_EQ(r[5], " Number of stored times NTIM =     5");
    EXPECT_EQ(o.console.substr(0, 30), "\n LOBARD    Version 2.01    \n ");
    EXPECT_EQ(o.console.find("Time averaged"), std::string::npos);  // header averaging time 0
}

// Each missing frame file stops the run with status 1. Where the messages go depends on how far
// the frame got.
TEST(OptionsRun, MissingFilesOfTheFrame) {
    {  // no title file: console message only, no error file
        Folder f;
        const Outcome o = run_in(f);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.console.find(" ERROR: file NIVART$$.TIT containing name of analysis cannot be opened;\n"
                                 "        error number IOSTAT =    2; run terminated\n"),
                  std::string::npos);
        // Without a title file there is no analysis name, so nothing is written to the folder at
        // all.
        EXPECT_TRUE(std::filesystem::is_empty(f.path()));
    }
    {  // no option file
        Folder f;
        // The name is read as "  ABC" with its leading blanks. The error file is ABC.LBE, while
        // the message prints the name padded to 8 characters.
        f.write("NIVART$$.TIT", "  ABC\n");
        const Outcome o = run_in(f);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(f.lines("ABC.LBE"), (std::vector<std::string>{
                                          " ERROR:   ABC   .LSU/.LBU input file cannot be opened;",
                                          "        error number IOSTAT =    2; run terminated"}));
        // The option file is opened before the report, so no report exists yet.
        EXPECT_FALSE(f.exists("ABC.LBR"));
    }
    {  // a report left from an earlier run is not touched
        Folder f;
        prepare(f, {});
        // The report is opened as a new file, so an existing one makes the open fail. The old text
        // stays and the error goes to CASE.LBE.
        f.write("CASE.LBR", "earlier report\n");
        const Outcome o = run_in(f);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(f.read("CASE.LBR"), "earlier report\n");
        EXPECT_EQ(f.lines("CASE.LBE")[0], " ERROR: CASE    .LSR/.LBR report file cannot be opened;");
    }
}

TEST(OptionsRun, AveragingTimeFromOptionsOrHeader) {
    struct Case {
        // Values below -1000 mean the test writes no AVTIMC record at all.
        float option;     // < -1000: not given
        float header;
        bool error22;
        bool averaging;
    };
    const Case cases[] = {
        {-9999, 0, false, false},  // header 0: no averaging
        {0, 30, false, false},     // AVTIMC 0: no averaging, no error
        {-5, 30, false, true},     // negative counts as not given: the header's 30 s
        {20, -1, false, true},
        {-5, -1, true, false},     // both negative: error 22, run stops before the summary
    };
    for (const Case& c : cases) {
        Folder f;
        auto cloud = small_cloud();
        cloud.avtime = c.header;
        std::vector<niv::KeywordRecord> recs;
        // Adds AVTIMC only when the case gives a value.
        if (c.option > -1000) recs.push_back(key("AVTIMC", {R(c.option)}));
        prepare(f, recs, cloud);
        const Outcome o = run_in(f);
        const auto r = f.lines("CASE.LBR");
        if (c.error22) {
            EXPECT_EQ(o.status, 1);
            // The two adjacent literals join into one string, so the report must consist of
            // exactly one line.
            EXPECT_EQ(r, (std::vector<std::string>{" ERROR: value for keyword AVTIMC must be greater"
                                                   "        than zero (if set)"}));
            EXPECT_EQ(f.lines("CASE.LBE"),
                      (std::vector<std::string>{" ERROR: Premature end of program run because of errors;",
                                                "        see report file for list of errors."}));
        } else {
            EXPECT_EQ(o.status, 0) << c.option << " " << c.header;
            EXPECT_EQ(o.console.find(" Time averaged data now being calculated.") != std::string::npos, c.averaging)
                << c.option << " " << c.header;
        }
    }
}

TEST(OptionsRun, AnErrorFileThatCannotBeCreatedEndsTheRun) {
    // Error 22 becomes 102 when an error file of an earlier run is there: the message goes to
    // the console, nothing more is written, the empty report is removed, the old file stays.
    Folder f;
    auto cloud = small_cloud();
    // A negative header averaging time together with the negative AVTIMC below triggers error 22.
    cloud.avtime = -1.0f;
    prepare(f, {key("AVTIMC", {R(-5)}), key("PARMSX"), text("OUTSX", "parms.dat")}, cloud);
    // The leftover error file blocks creation of a new one, so the error cannot be recorded there.
    f.write("CASE.LBE", "an earlier run\n");
    const Outcome o = run_in(f);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.console.find(" ERROR: CASE    .LSE/.LBE error file cannot be opened;"), std::string::npos)
        << o.console;
    // The report, which would otherwise be empty, is removed, and the requested PARMSX output is
    // never written.
    EXPECT_FALSE(f.exists("CASE.LBR"));
    EXPECT_FALSE(f.exists("parms.dat"));
    EXPECT_EQ(f.lines("CASE.LBE"), (std::vector<std::string>{"an earlier run"}));
}

TEST(OptionsRun, BrokenKeywordFileIsReported) {
    Folder f;
    prepare(f, {});
    // Overwrites the generated option file with a record that ends after its type line and one
    // value. The header line promises more than is there, so reading fails.
    f.write("CASE.LBU", "AVTIMC\n         0         1         1\nR\n12\n");  // ends inside the record
    const Outcome o = run_in(f);
    EXPECT_EQ(o.status, 1);
    const auto r = f.lines("CASE.LBR");
    // The report holds the read error plus one line naming the record being read.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], " ERROR: keyword input file cannot be read;");
    EXPECT_NE(r[1].find("AVTIMC"), std::string::npos);
    EXPECT_TRUE(f.exists("CASE.LBE"));
}

TEST(OptionsRun, InputErrorsAreListedTogetherBeforeTheRunStops) {
    std::vector<niv::KeywordRecord> recs;
    // The first six GRAPHDX blocks fill the slots, and the empty seventh is an input error.
    for (int k = 0; k < 7; ++k) recs.push_back(key("GRAPHDX"));  // the seventh is empty
    recs.push_back(key("CONCXYZ"));
    // Three records of 7 points give 21, so the third record overflows the 20-point list.
    for (int k = 0; k < 3; ++k) recs.push_back(rows("XYZ", std::vector<std::vector<float>>(7, {1, 2, 3})));
    auto cloud = small_cloud();
    cloud.avtime = -1.0f;  // and no AVTIMC
    Folder f;
    prepare(f, recs, cloud);
    const Outcome o = run_in(f);
    EXPECT_EQ(o.status, 1);
    // All three input errors are listed in order before the run stops: the two overflows, then the
    // averaging-time error as one line.
    EXPECT_EQ(f.lines("CASE.LBR"), (std::vector<std::string>{
                                       " ERROR: too many entries for this keyword",
                                       " ERROR: too many entries for this keyword",
                                       " ERROR: value for keyword AVTIMC must be greater        than zero (if set)"}));
    // The error file holds only the two-line premature-end notice.
    EXPECT_EQ(f.lines("CASE.LBE").size(), 2u);
}
