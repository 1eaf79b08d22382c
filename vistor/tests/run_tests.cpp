// Whole runs on small analyses, file by file, for the build under test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "niv/keyword.hpp"
#include "support.hpp"

namespace {

using niv::plumegen::FarRecord;
using niv::plumegen::NearRecord;
using niv::plumegen::Transition;
using Lines = std::vector<std::string>;

const Transition kTransition{200.0, 0.04, 0.06};

// The analysis name is padded to eight characters before the dot in every heading and message.
std::string input_line(const std::string& ext) {
    return " Input   file:         PLUME   ." + ext;
}

// The expected message follows the plume file kind of the build under test.
std::string missing_plume_message() {
    return vt::plume_ext() == "HPR" ? " ERROR: PLUME   .HPR HF plume results file not found."
                                    : " ERROR: PLUME   .FPR FENWARIS results file not found.";
}

// The note appears in a report only when the .BR1 was read, as the states test below shows.
const Lines kNote = {"",
                     " Note        :         Vistoring requires that BRISTAL data should have been",
                     "                       obtained using an averaging time of 18.75 seconds.",
                     "                       If not, rerun BRISTAL with this value, and revistor."};
const Lines kColumns = {"",
                        " Distance   Height      Sy        Sz       Conc.   Distance    Conc.",
                        "                                          at z=H              at z=0", ""};

// n is clamped to the size, so a short file gives a short vector and fails the comparison instead
// of reading past its end.
Lines head(const Lines& l, std::size_t n) { return Lines(l.begin(), l.begin() + std::min(n, l.size())); }

TEST(VistorRun, BothResultsFilesFileByFile) {
    vt::Folder f;
    const auto near = vt::rising_plume();
    const auto far = vt::far_plume();
    f.write("PLUME." + vt::plume_ext(), vt::plume_text(near));
    f.write("PLUME.BR1", vt::br1_text(kTransition, far));
    // The level 0.05 shows up as 0.500E-01 % in the contour headings and the second value 1.0 as "
    // 1.00     m" in the horizontal one.
    f.write("PLUME.VSU", vt::keywords(0.05f, 1.0f));
    const auto o = vt::run(f);
    EXPECT_EQ(o.status, 0);
    // A successful run prints only the banner and the two notice lines, each led by a space, then
    // a blank line.
    EXPECT_EQ(o.console, "\n " + std::string(niv::vistor::kVariant.banner) + "\n " +
                             std::string(niv::vistor::kVariant.notice[0]) + "\n " +
                             std::string(niv::vistor::kVariant.notice[1]) + "\n \n");
    // After a successful run the title file is removed and no error file exists, while all inputs
    // remain.
    EXPECT_FALSE(f.exists("NIVART$$.TIT"));
    EXPECT_FALSE(f.exists("PLUME.VSE"));
    EXPECT_TRUE(f.exists("PLUME.VSU") && f.exists("PLUME.BR1") && f.exists("PLUME." + vt::plume_ext()));

    const Lines title = {" VSMAIN                Plume Post-processor Program", "",
                         input_line(vt::plume_ext()), input_line("BR1")};
    Lines report = title;
    report.push_back(" Report  file:         PLUME   .VSR");
    report.insert(report.end(), kNote.begin(), kNote.end());
    report.insert(report.end(), kColumns.begin(), kColumns.end());
    const Lines vsr = f.lines("PLUME.VSR");
    // One report row per near record and per far record follows the headings.
    ASSERT_EQ(vsr.size(), report.size() + near.size() + far.size());
    EXPECT_EQ(head(vsr, report.size()), report);
    for (std::size_t i = report.size(); i < vsr.size(); ++i) {
        // Every row has the fixed width of 63 characters and no '*'.
        EXPECT_EQ(vsr[i].size(), 63u) << vsr[i];
        EXPECT_EQ(vsr[i].find('*'), std::string::npos) << vsr[i];
    }
    // First far-field row: no inclination, the centre concentration is the file's axis value,
    // the ground concentration 2 C0 exp(-h^2 / 2 sz^2) with C0 = c / (1 + exp(-(2h/sz)^2 / 2)).
    EXPECT_EQ(vsr[report.size() + near.size()],
              "    200.0      4.0     12.0      5.0    2000.    200.0    2273.");

    Lines vsv = title;
    vsv.push_back(" Contour file:         PLUME   .VSV");
    vsv.insert(vsv.end(), {"", " Vertical Contours at 0.500E-01 %",
                           " Distance   Height         Distance   Height", ""});
    const Lines v = f.lines("PLUME.VSV");
    EXPECT_EQ(head(v, vsv.size()), vsv);
    ASSERT_GT(v.size(), vsv.size() + 2);
    // Each contour record holds two 14-character points.
    for (std::size_t i = vsv.size(); i < v.size(); ++i) EXPECT_EQ(v[i].size(), 28u) << v[i];
    // The contour vanishes within the far field: the last record is the closing point.
    const std::string& last = v.back();
    // The closing record repeats the same point in both halves.
    EXPECT_EQ(last.substr(0, 14), last.substr(14, 14));

    Lines vsh = title;
    vsh.push_back(" Contour file:         PLUME   .VSH");
    vsh.insert(vsh.end(), {"", " Horizontal Contours at 0.500E-01 % and  1.00     m",
                           " Distance   Lateral Displacement", ""});
    const Lines h = f.lines("PLUME.VSH");
    EXPECT_EQ(head(h, vsh.size()), vsh);
    ASSERT_GT(h.size(), vsh.size() + 2);
    for (std::size_t i = vsh.size(); i < h.size(); ++i) EXPECT_EQ(h[i].size(), 14u) << h[i];
    // The last horizontal record has a lateral displacement of 0.0 in its second seven-character
    // field.
    EXPECT_EQ(h.back().substr(7), "    0.0");
}

TEST(VistorRun, ResultsFileStates) {
    struct Case {
        const char* what;
        bool plume;
        int br1;  // 0 none, 1 records, 2 empty file
        int status;
        bool plume_heading, br1_heading;
    };
    // An empty .BR1 next to a plume file leaves status 0 without the .BR1 heading or the note;
    // alone it leaves nothing to read and status 1.
    const Case cases[] = {
        {"far field only", false, 1, 0, false, true},
        {"plume file only", true, 0, 0, true, false},
        {"plume file and empty .BR1", true, 2, 0, true, false},
        {"empty .BR1 alone", false, 2, 1, false, false},
    };
    for (const Case& c : cases) {
        vt::Folder f;
        if (c.plume) f.write("PLUME." + vt::plume_ext(), vt::plume_text(vt::rising_plume()));
        if (c.br1 == 1) f.write("PLUME.BR1", vt::br1_text(kTransition, vt::far_plume()));
        if (c.br1 == 2) f.write("PLUME.BR1", "");
        // The second keyword value is 0 in these runs.
        f.write("PLUME.VSU", vt::keywords(0.05f, 0.0f));
        const auto o = vt::run(f);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_FALSE(f.exists("NIVART$$.TIT")) << c.what;
        if (c.br1 == 2) {
            EXPECT_TRUE(f.exists("PLUME.BR1")) << c.what;  // inputs are kept
        }
        const Lines vsr = f.lines("PLUME.VSR");
        if (c.status != 0) {
            // Nothing to read: said on the console and in the report; no contour files.
            EXPECT_NE(o.console.find(niv::vistor::kNoRecords), std::string::npos) << c.what;
            // In that case the report holds the message as its only line.
            EXPECT_EQ(vsr, Lines{std::string(niv::vistor::kNoRecords)}) << c.what;
            EXPECT_FALSE(f.exists("PLUME.VSV") || f.exists("PLUME.VSH")) << c.what;
            continue;
        }
        Lines expect = {" VSMAIN                Plume Post-processor Program", ""};
        if (c.plume_heading) expect.push_back(input_line(vt::plume_ext()));
        if (c.br1_heading) expect.push_back(input_line("BR1"));
        expect.push_back(" Report  file:         PLUME   .VSR");
        if (c.br1_heading) expect.insert(expect.end(), kNote.begin(), kNote.end());
        expect.insert(expect.end(), kColumns.begin(), kColumns.end());
        EXPECT_EQ(head(vsr, expect.size()), expect) << c.what;
        // Six rows follow, one per record of either six-record test plume.
        EXPECT_EQ(vsr.size(), expect.size() + 6) << c.what;
    }
}

TEST(VistorRun, NeitherResultsFile) {
    vt::Folder f;
    f.write("PLUME.VSU", vt::keywords(0.05f, 0.0f));
    const auto o = vt::run(f);
    EXPECT_EQ(o.status, 1);
    // Both missing files are reported in the error file, the .BR1 first.
    EXPECT_EQ(f.lines("PLUME.VSE"),
              (Lines{" ERROR: PLUME   .BR1 BRISTAL results file not found.", missing_plume_message()}));
    EXPECT_FALSE(f.exists("PLUME.VSR") || f.exists("PLUME.VSH") || f.exists("PLUME.VSV"));
    EXPECT_FALSE(f.exists("NIVART$$.TIT"));
}

TEST(VistorRun, FileOpenFailures) {
    {  // No title file: console only, no error file.
        vt::Folder f;
        const auto o = vt::run(f, "PLUME", false);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.console.find("ERROR: file NIVART$$.TIT containing name of analysis cannot be opened;\n"
                                 "       error number IOSTAT =     2; run terminated\n"),
                  std::string::npos)
            << o.console;
        EXPECT_TRUE(std::filesystem::is_empty(f.dir()));
    }
    {  // A blank analysis name names no file; the title file is removed all the same.
        vt::Folder f;
        // A blank name opens no file and reports IOSTAT 0; the empty folder shows that the title
        // file written by run() was removed.
        const auto o = vt::run(f, "        ");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.console.find("error number IOSTAT =     0; run terminated"), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_empty(f.dir()));
    }
    {  // No keyword input file.
        vt::Folder f;
        f.write("PLUME.BR1", vt::br1_text(kTransition, vt::far_plume()));
        EXPECT_EQ(vt::run(f).status, 1);
        EXPECT_EQ(f.lines("PLUME.VSE"),
                  (Lines{" ERROR: PLUME   .VSU standard input file cannot be opened;",
                         "        error number IOSTAT =      2; run terminated"}));
        EXPECT_FALSE(f.exists("NIVART$$.TIT"));
        EXPECT_FALSE(f.exists("PLUME.VSR"));
    }
    {  // An error file left from an earlier run: the message about it replaces the other.
        // An existing error file is never reused: the failure goes to the console, the old text
        // stays, and no "VSU" text appears because the run stops before the keyword file.
        vt::Folder f;
        f.write("PLUME.BR1", vt::br1_text(kTransition, vt::far_plume()));
        f.write("PLUME.VSE", "earlier errors\n");
        const auto o = vt::run(f);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.console.find("ERROR: PLUME   .VSE error file cannot be opened;\n"
                                 "       file probably already exists; delete and retry\n"),
                  std::string::npos)
            << o.console;
        EXPECT_EQ(o.console.find("VSU"), std::string::npos);
        EXPECT_EQ(f.read("PLUME.VSE"), "earlier errors\n");
    }
    // Output files left from an earlier run are never touched.
    struct Case {
        const char* file;
        const char* first, *second;
    };
    // The outputs open in the order .VSR, .VSH, .VSV; when one already exists, the file opened
    // just before it is left empty and removed, and the earlier file keeps its content.
    for (const Case c : {Case{"PLUME.VSR", " ERROR: PLUME   .VSR results file cannot be opened;", nullptr},
                         Case{"PLUME.VSH", " ERROR: PLUME   .VSH contour file cannot be opened;", "PLUME.VSR"},
                         Case{"PLUME.VSV", " ERROR: PLUME   .VSV contour file cannot be opened;", "PLUME.VSH"}}) {
        vt::Folder f;
        f.write("PLUME.BR1", vt::br1_text(kTransition, vt::far_plume()));
        f.write("PLUME.VSU", vt::keywords(0.05f, 0.0f));
        f.write(c.file, "earlier results\n");
        EXPECT_EQ(vt::run(f).status, 1) << c.file;
        EXPECT_EQ(f.read(c.file), "earlier results\n");
        EXPECT_EQ(f.lines("PLUME.VSE"),
                  (Lines{c.first, "        file probably already exists; delete and retry"}));
        if (c.second != nullptr) {
            EXPECT_FALSE(f.exists(c.second)) << c.file;  // opened, left empty, removed
        }
        EXPECT_FALSE(f.exists("NIVART$$.TIT"));
    }
}

TEST(VistorRun, InadmissibleKeywordAfterTheContourValues) {
    vt::Folder f;
    f.write("PLUME.BR1", vt::br1_text(kTransition, vt::far_plume()));
    using niv::KeywordRecord;
    using niv::KeywordValue;
    // DOSAGE is not admissible here: CMINC before it is used, AVTIMC after it is never applied.
    const std::vector<KeywordRecord> recs = {
        {"CONTOUR", 0, 0, {}, ""},
        {"CMINC", 1, 1, {KeywordValue{'R', "0.05", 0.05f}}, ""},
        {"DOSAGE", 0, 0, {}, ""},
        {"AVTIMC", 1, 1, {KeywordValue{'R', "600", 600.0f}}, ""},
        {"LAST", 0, 0, {}, ""},
    };
    f.write("PLUME.VSU", niv::render_keyword_file(recs));
    const auto o = vt::run(f);
    EXPECT_EQ(o.status, 1);
    const std::string console_msg =
        "\n Inadmissable keyword (DOSAGE  )\n found within the input sequence.\n"
        " Allowed values are as follows:\n TITLE, AVTIMC, CONTOUR and LAST.\n"
        " Routine \"VSIALL\": error exit.\n";
    EXPECT_NE(o.console.find(console_msg), std::string::npos) << o.console;
    const Lines vsr = f.lines("PLUME.VSR");
    // The keyword message is written at the top of the report, ahead of the title heading.
    const Lines top = {"", " Inadmissable keyword (DOSAGE  )", " found within the input sequence.",
                       " Allowed values are as follows:", " TITLE, AVTIMC, CONTOUR and LAST.",
                       " Routine \"VSIALL\": error exit.", "",
                       " VSMAIN                Plume Post-processor Program"};
    EXPECT_EQ(head(vsr, top.size()), top);
    // The run goes on with the values read before the keyword: the level, but not AVTIMC.
    EXPECT_EQ(vsr.back().substr(0, 36), "   3000.0      4.0    180.0     33.0");
    EXPECT_GT(f.lines("PLUME.VSV").size(), 10u);
}

TEST(VistorRun, UnreadableKeywordRecordEndsTheRunThroughTheKeywordSequenceError) {
    // Counts that are not numbers, too many rows, too many values, a file ending inside a record.
    const char* cases[] = {
        "CONTOUR\n       one       two\n",
        "CONTOUR\n         0        11         1\n",
        "CONTOUR\n         0         1        17\n",
        "CMINC\n         0         1         1\nR\n",
    };
    for (const char* vsu : cases) {
        vt::Folder f;
        f.write("PLUME.BR1", vt::br1_text(kTransition, vt::far_plume()));
        f.write("PLUME.VSU", vsu);
        const auto o = vt::run(f);
        EXPECT_EQ(o.status, 1) << vsu;
        const Lines vsr = f.lines("PLUME.VSR");
        // The report holds just the read error naming record 1 and the sequence error.
        ASSERT_EQ(vsr.size(), 2u) << vsu;
        EXPECT_EQ(vsr[0].substr(0, 53), " ERROR: keyword input file PLUME   .VSU cannot be rea");
        EXPECT_NE(vsr[0].find("keyword record 1"), std::string::npos) << vsr[0];
        EXPECT_EQ(vsr[1], " ERROR in input-keyword sequence; run terminated");
        EXPECT_EQ(f.lines("PLUME.VSE"),
                  (Lines{" ERROR: Premature end of VSMAIN run because of errors;",
                         "        see report file for list of errors."}));
        // No headings, rows or contour records: the empty contour files are removed.
        EXPECT_FALSE(f.exists("PLUME.VSV"));
        EXPECT_FALSE(f.exists("PLUME.VSH"));
    }
}

TEST(VistorRun, ContourLevelNotPositive) {
    vt::Folder f;
    f.write("PLUME.BR1", vt::br1_text(kTransition, vt::far_plume()));
    // LAST alone sets no level, so the level stays zero: the rows are written, then the warning,
    // and status is 1.
    const std::vector<niv::KeywordRecord> recs = {{"LAST", 0, 0, {}, ""}};
    f.write("PLUME.VSU", niv::render_keyword_file(recs));
    const auto o = vt::run(f);
    EXPECT_EQ(o.status, 1);
    const Lines vsr = f.lines("PLUME.VSR");
    ASSERT_FALSE(vsr.empty());
    EXPECT_EQ(vsr.back(), niv::vistor::kLevelWarning);
    EXPECT_EQ(vsr[vsr.size() - 2].substr(0, 9), "   3000.0");  // the rows are there
    EXPECT_NE(o.console.find(niv::vistor::kLevelWarning), std::string::npos);
    // Headings only in the contour files.
    const Lines vsv = f.lines("PLUME.VSV");
    // Title, blank line, the .BR1 input line, the contour file line, then the blank line, heading,
    // column line and closing blank line: eight lines.
    ASSERT_EQ(vsv.size(), 8u);
    EXPECT_EQ(vsv[5], " Vertical Contours at 0.000E+00 %");
    EXPECT_EQ(vsv[6], " Distance   Height         Distance   Height");
    // The horizontal file likewise ends with its closing blank heading line.
    EXPECT_EQ(f.lines("PLUME.VSH").back(), "");
}

TEST(VistorRun, RecordWithoutCrossSectionGivesTheConvergenceMessage) {
    vt::Folder f;
    auto near = vt::rising_plume();
    // The third record gets a zero diameter.
    near[2].d = 0.0;
    f.write("PLUME." + vt::plume_ext(), vt::plume_text(near));
    f.write("PLUME.VSU", vt::keywords(0.05f, 0.0f));
    const auto o = vt::run(f);
    EXPECT_EQ(o.status, 0);  // a warning only
    EXPECT_FALSE(f.exists("PLUME.VSE"));
    const Lines vsr = f.lines("PLUME.VSR");
    const std::size_t rows = 2 + 2 + kColumns.size();  // title, input, report line, columns
    // Five rows (rows, rows+1, rows+7 to rows+9) plus the five-line message that stands in place
    // of the third record's row; the run still ends with status 0.
    ASSERT_EQ(vsr.size(), rows + 5 + 5);
    EXPECT_EQ(vsr[rows + 1].substr(0, 9), "     48.0");
    EXPECT_EQ((Lines(vsr.begin() + static_cast<long>(rows) + 2, vsr.begin() + static_cast<long>(rows) + 7)),
              (Lines{"", "", "", " ERROR: Convergence not met after    0 iterations ", ""}));
    EXPECT_EQ(vsr[rows + 7].substr(0, 9), "    124.0");
    // No field prints nan, although the zero diameter enters the computation.
    for (const auto& l : vsr) EXPECT_EQ(l.find("nan"), std::string::npos);
}

}  // namespace

namespace {

TEST(VistorRun, CatalogueNumbersWithoutTheirOwnMessage) {
    const Lines premature = {" ERROR: Premature end of VSMAIN run because of errors;",
                             "        see report file for list of errors."};
    const std::string unknown = " ERROR: Unknown error number;bug in VSMAIN; contact ZEP";
    struct Case {
        int number;
        Lines report;
    };
    // The reported lines follow the "row" line written first; numbers with no message of their own
    // give the unknown-number line, 50 and 998 add nothing, and every case aborts and writes the
    // same two-line error file.
    const Case cases[] = {
        {1, {"", "", " ERRORS in input-data file;", "        see (top of) report file; run terminated"}},
        {7, {"", "", " ERRORS in input-data file;", "        see (top of) report file; run terminated"}},
        {2, {" ERROR in input-keyword sequence; run terminated"}},
        {3, {unknown}},
        {15, {unknown}},  // no input-error groups
        {50, {}},
        {112, {"", "", "", unknown}},
        {998, {}},
        {-4, {unknown}},
    };
    for (const Case& c : cases) {
        vt::Folder f;
        niv::Run run(niv::vistor::catalogue(), f.dir());
        run.set_name("CAT");
        // The report is opened New and given one line, so the comparison starts after it.
        ASSERT_EQ(run.open(run.report(), "VSR", niv::OpenStatus::New), 0);
        run.report().write("row\n");
        run.error(c.number);
        EXPECT_TRUE(run.aborted()) << c.number;
        run.close_files();
        Lines report = f.lines("CAT.VSR");
        EXPECT_EQ(Lines(report.begin() + 1, report.end()), c.report) << c.number;
        EXPECT_EQ(f.lines("CAT.VSE"), premature) << c.number;
    }
}

TEST(VistorRun, AtMost5000DownwindRecords) {
    vt::Folder f;
    std::vector<FarRecord> far;
    // 5003 records at distances 100 to 5102; only the first 5000 are reported, so the last row is
    // 100 + 4999 = 5099.
    for (int k = 0; k < 5003; ++k) far.push_back({100.0 + k, 1.0, 10.0, 5.0, 0.01});
    f.write("PLUME.BR1", vt::br1_text(kTransition, far));
    f.write("PLUME.VSU", vt::keywords(0.05f, 0.0f));
    EXPECT_EQ(vt::run(f).status, 0);
    const Lines vsr = f.lines("PLUME.VSR");
    // Four title lines (heading, blank, the .BR1 input line, the report line), the note and the
    // column headings, then the 5000 rows.
    EXPECT_EQ(vsr.size(), 4u + kNote.size() + kColumns.size() + 5000u);
    EXPECT_EQ(vsr.back().substr(0, 9), "   5099.0");
}

}  // namespace
