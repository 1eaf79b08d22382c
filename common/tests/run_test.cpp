/*
 * Exercises the run's error routine against a small message catalogue, then the page header and
 * the run clock. Each error test builds a Fixture, which owns a scratch folder, a Run bound to the
 * catalogue and that folder, and a string that captures console output. A test opens the report,
 * raises error numbers through error(), calls close_files(), then compares the report, error-file
 * and console texts byte for byte. Files come out as RUN1.LBR and RUN1.LBE, so the leading blanks
 * of the name given to set_name do not reach file names. The page test drives PageHeader directly
 * on a report file of its own.
 */
#include "niv/run.hpp"

#include "niv/page.hpp"
#include "test_support.hpp"

namespace niv {
namespace {

using testing::ScratchDir;

// A catalogue in the shape of the post-processor's.
constexpr Message kMessages[] = {
    {1, 1, Dest::Report, Effect::Premature,
     "(2/ \" ERRORS IN INPUT-DATA FILE; PROGRAM TERMINATED\" / \" SEE (TOP OF) REPORT FILE\")"},
    {4, 10, Dest::Report, Effect::Premature,
     "(2/ \" ERRORS IN INPUT-DATA FILE; PROGRAM TERMINATED\" / \" SEE (TOP OF) REPORT FILE\")"},
    {22, 22, Dest::Report, Effect::InputError, "(\" ERROR: value for keyword AVTIMC must be greater\")"},
    {31, 31, Dest::Report, Effect::InputError, "(\" ERROR: requested x-range invalid\")"},
    {103, 103, Dest::ErrorFile, Effect::Fatal,
     "(\" ERROR: \" A \".LBU input file cannot be opened;\" / \"        error number IOSTAT = \" I4 \"; run terminated\")",
     "nC"},
    {107, 107, Dest::ErrorFile, Effect::Fatal,
     "(\" ERROR: \" A / \"        output plot/print file cannot be opened;\")", "X"},
    {121, 121, Dest::Report, Effect::Premature, "(\" ERROR: t must lie between start- and end-value\")", "", "(2/)"},  // a write of (2/) is three empty records
    {998, 998, Dest::None, Effect::Premature, "()"},
};
// Besides the extension LBE and the table, the catalogue holds the message the tests show for 101,
// the one shown when the error file cannot be opened (102), the fallback for numbers with no
// entry, and the closing text that goes to the error file when a run stops prematurely.
constexpr Catalogue kCatalogue{
    "LBE",
    kMessages,
    {101, 101, Dest::Console, Effect::Fatal,
     "(\" ERROR: file NIVART$$.TIT containing name of analysis\" \" cannot be opened;\" / \"        error number "
     "IOSTAT = \" I4 \"; run terminated\")",
     "C"},
    {102, 102, Dest::Console, Effect::Fatal,
     "(\" ERROR: \" A \".LBE error file cannot be opened;\" / \"        error number IOSTAT = \" I4 \"; run terminated\")",
     "nC"},
    {0, 0, Dest::Report, Effect::Premature, "(\" ERROR: Unknown error number;bug in LOBSEN; contact ZEP\")"},
    "(\" ERROR: Premature end of program run because of errors;\" / \"        see report file for list of errors.\")",
};

// The catalogue's closing layout as rendered: its slash starts the second line.
const char* kPremature =
    " ERROR: Premature end of program run because of errors;\n        see report file for list of errors.\n";

struct Fixture {
    ScratchDir dir;
    // Declared after dir, and members are initialised in declaration order, so the folder exists
    // and its path is valid when the run is built.
    Run run{kCatalogue, dir.path()};
    std::string console;
    Fixture() {
        // Console output goes into the string instead of the terminal, so each test can compare
        // it.
        run.console().capture(&console);
        run.set_name("  RUN1");
    }
    // The report is created new with extension LBR; a result of 0 means the open succeeded.
    void open_report() { ASSERT_EQ(run.open(run.report(), "LBR", OpenStatus::New), 0); }
};

TEST(ErrorRoutine, CleanRunLeavesNoErrorFile) {
    Fixture f;
    f.open_report();
    f.run.report().write("summary\n");
    f.run.close_files();
    EXPECT_TRUE(f.dir.has("RUN1.LBR"));
    // With no error raised, close_files leaves no error file behind.
    EXPECT_FALSE(f.dir.has("RUN1.LBE"));
    EXPECT_FALSE(f.run.aborted());
}

TEST(ErrorRoutine, InputErrorsAreListedThenTheRunStops) {
    Fixture f;
    f.open_report();
    int status = 0;
    f.run.error(22, status);
    f.run.error(31, status);
    // Each of the two input errors adds one to status, from 0 to 2, and prints its text to the
    // report.
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(f.run.aborted());  // every input error is listed before the run stops
    // 998 has destination None and an empty layout, so the report gets nothing from it; its
    // Premature effect still aborts the run, and the closing text lands in the error file.
    f.run.error(998, status);
    EXPECT_TRUE(f.run.aborted());
    f.run.close_files();
    EXPECT_EQ(f.dir.get("RUN1.LBR"),
              " ERROR: value for keyword AVTIMC must be greater\n ERROR: requested x-range invalid\n");
    EXPECT_EQ(f.dir.get("RUN1.LBE"), kPremature);
}

TEST(ErrorRoutine, DestinationsAndEffects) {
    struct Case {
        int number;
        int code;
        std::string report, errors, console;
    };
    // The (2/ ...) layout of number 1 renders as two empty records followed by two text lines.
    const std::string summary = "\n\n ERRORS IN INPUT-DATA FILE; PROGRAM TERMINATED\n SEE (TOP OF) REPORT FILE\n";
    // 101 goes to the console and leaves no error file; 103 goes to the error file with the run
    // name in its A field and the code 2 in an I4 field, as three blanks then 2, and gets no
    // closing text because it is Fatal. The extra (2/) of 121 adds three empty lines before its
    // text. 55 falls in no range and -3 below all of them, so both print the fallback to the
    // report.
    const Case cases[] = {
        {1, 0, summary, kPremature, ""},
        {7, 0, summary, kPremature, ""},  // 4 to 10 print the summary of number 1
        {101, 2, "", "", " ERROR: file NIVART$$.TIT containing name of analysis cannot be opened;\n"
                         "        error number IOSTAT =    2; run terminated\n"},
        {103, 2, "", " ERROR: RUN1.LBU input file cannot be opened;\n        error number IOSTAT =    2; run terminated\n", ""},
        {121, 0, "\n\n\n ERROR: t must lie between start- and end-value\n", kPremature, ""},
        {55, 0, " ERROR: Unknown error number;bug in LOBSEN; contact ZEP\n", kPremature, ""},  // no message
        {-3, 0, " ERROR: Unknown error number;bug in LOBSEN; contact ZEP\n", kPremature, ""},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps files and console text of one case out of the next.
        Fixture f;
        f.open_report();
        int code = c.code;
        f.run.error(c.number, code);
        EXPECT_TRUE(f.run.aborted()) << c.number;
        f.run.close_files();
        EXPECT_EQ(f.dir.get("RUN1.LBR"), c.report) << c.number;
        EXPECT_EQ(f.dir.get("RUN1.LBE"), c.errors) << c.number;
        // The error file must exist exactly when some text was expected in it.
        EXPECT_EQ(f.dir.has("RUN1.LBE"), !c.errors.empty()) << c.number;
        EXPECT_EQ(f.console, c.console) << c.number;
    }
}

TEST(ErrorRoutine, ExtraValuesAndTheErrorFileThatCannotBeCreated) {
    {
        Fixture f;
        // The extra value fills the A field as given, its 32 trailing blanks included; no report
        // was opened, and 107 writes to the error file only.
        f.run.error(107, {std::string("CONC.OUT") + std::string(32, ' ')});
        f.run.close_files();
        EXPECT_EQ(f.dir.get("RUN1.LBE"),
                  " ERROR: CONC.OUT" + std::string(32, ' ') + "\n        output plot/print file cannot be opened;\n");
    }
    {
        // An error file left from an earlier run: 102 on the console replaces the message,
        // and the old file is not touched.
        Fixture f;
        f.dir.put("RUN1.LBE", "old\n");
        // 31 alone is only an input error, yet the run aborts here because the error file could
        // not be created.
        f.run.error(31);
        EXPECT_TRUE(f.run.aborted());
        EXPECT_EQ(f.console, " ERROR: RUN1.LBE error file cannot be opened;\n"
                             "        error number IOSTAT =   17; run terminated\n");
        f.run.close_files();
        EXPECT_EQ(f.dir.get("RUN1.LBE"), "old\n");
    }
}

TEST(PageHeader, PageEjectHeaderAndLineCount) {
    ScratchDir d;
    File report;
    ASSERT_EQ(report.open(d / "P.KVR", OpenStatus::New), 0);
    PageHeader pages("1.00", {"12/12/26", "08:30:15"}, "DENSE GAS TEST");  // both blank-filled
    pages.set_heading([](File& f) { f.write(" TABLE HEADING\n"); });
    pages.header_block(report);  // input-data page: no page test, no count
    EXPECT_EQ(pages.page(), 1);
    // header_block leaves the count at 9999, so the next pagehd call starts a page.
    EXPECT_EQ(pages.lines(), 9999);
    EXPECT_TRUE(pages.pagehd(report, 1));  // the first row always opens a page
    EXPECT_EQ(pages.page(), 2);
    EXPECT_EQ(pages.lines(), 12);
    for (int i = 0; i < 58; ++i) EXPECT_FALSE(pages.pagehd(report, 1));
    // A new page plus its first row counts 12 lines; 58 more one-line rows reach 70, and the row
    // after that opens page 3.
    EXPECT_EQ(pages.lines(), 70);
    EXPECT_TRUE(pages.pagehd(report, 1));
    EXPECT_EQ(pages.page(), 3);
    report.close();
    // The time shows hours and minutes only, though the clock was given seconds.
    const std::string text = d.get("P.KVR");
    // Columns: the page number at T120, the date at column 7, the report name at T57.
    const std::string block2 = "\f\n"
        " KVMAIN " + std::string(40, ' ') + "KORVAL PROGRAM ( VERSION 1.00     )" + std::string(36, ' ') + "PAGE     2\n"
        " DATE 12/12/26" + std::string(42, ' ') + "STANDARD REPORT FILE" + std::string(43, ' ') + "TIME 08:30\n"
        " " + std::string(128, '-') + "\n" +
        std::string(35, ' ') + "<<<<   DENSE GAS TEST" + std::string(36, ' ') + "   >>>>\n" +
        " " + std::string(128, '-') + "\n TABLE HEADING\n";
    EXPECT_NE(text.find(block2), std::string::npos) << text;
    // The input-data page and pages 2 and 3 each begin with a form feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
}

TEST(RunClock, SourceDateEpochGivesAFixedInstant) {
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);  // 2023-11-14 22:13:20 UTC
    // The variable is unset right after the call so the fixed instant cannot reach later tests
    // that read the clock.
    const RunClock c = run_clock();
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(c.date, "14/11/23");
    EXPECT_EQ(c.time, "22:13:20");
}

}  // namespace
}  // namespace niv
