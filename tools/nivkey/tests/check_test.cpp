// The keyword check: each kind of mistake a person makes in a keyword text, found on its line
// with the right severity, and the bundled examples free of findings.
#include "check.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace niv::keyschema {
namespace {

namespace fs = std::filesystem;

// A korval input that passes the check; cases change or add lines.
constexpr std::string_view kGood =
    "TITLE = 'Good input'\n"      // 1
    "CONTROL\n"                   // 2
    "TLAST = 300\n"               // 3
    "PRTCODE = 1\n"               // 4
    "ENDLEV\n"                    // 5
    "AMBIENT\n"                   // 6
    "U0 = 3.0\n"                  // 7
    "RHPERC = 60\n"               // 8
    "ENDLEV\n"                    // 9
    "DISP\n"                      // 10
    "ZR = 0.1\n"                  // 11
    "PQSTAB = D\n"                // 12
    "ENDLEV\n"                    // 13
    "GASDATA\n"                   // 14
    "TEMPGAS = -40\n"             // 15
    "MMGAS = 44\n"                // 16
    "DIFFDT2 = 2.2E-10\n"         // 17
    "VISCDT2 = 1.7E-10\n"         // 18
    "ENDLEV\n"                    // 19
    "SPILL\n"                     // 20
    "SPILDATA = 10, 600\n"        // 21
    "ENDLEV\n"                    // 22
    "LAST\n";                     // 23

std::string replace_line(std::string_view text, int line, std::string_view with) {
    std::istringstream in{std::string(text)};
    std::string out;
    int n = 0;
    // n is incremented before the comparison, so lines are counted from 1, matching the line
    // numbers in the findings.
    for (std::string l; std::getline(in, l);) out += (++n == line ? std::string(with) : l) + "\n";
    return out;
}

// Translates the text into records and requires the translation itself to have no problems; a
// failure is recorded, but the check still runs. It then checks the records against the schema and
// renders the findings under the file name "A", so each reads "A:line: severity: message" and an
// input with no findings gives an empty string.
std::string findings(const Schema& s, const std::string& text) {
    const auto t = keytext::translate(text);
    EXPECT_TRUE(t.problems.empty());
    return render("A", check(s, t)).text;
}

// kGood must stay free of findings, because every case below changes it and expects only the
// findings of that change.
TEST(KeywordCheck, GoodInputHasNoFindings) { EXPECT_EQ(findings(korval_schema(), std::string(kGood)), ""); }

TEST(KeywordCheck, EachMistakeOnItsLine) {
    struct Case {
        int line;              // line of kGood replaced (0: text appended before LAST is not used)
        std::string with;
        std::string expect;    // one finding, whole
    };
    const Case cases[] = {
        // A misspelt keyword: suggested, and the block it closes is named; PRTCODE is then outside.
        {3, "TLAZT = 1800",
         "A:3: error: unknown keyword TLAZT; did you mean TLAST? (it also closes block CONTROL)\n"
         "A:4: error: PRTCODE is outside its block: it belongs to CONTROL (directly after the CONTROL keyword and its "
         "other keywords, before ENDLEV); the keyword TLAZT above closed block CONTROL\n"},
        {3, "tlast = 300", "A:3: error: unknown keyword tlast; did you mean TLAST? (it also closes block CONTROL)\n"
                           "A:4: error: PRTCODE is outside its block: it belongs to CONTROL (directly after the CONTROL "
                           "keyword and its other keywords, before ENDLEV); the keyword tlast above closed block CONTROL\n"},
        {7, "U0 = 2,5", "A:7: error: U0 takes 1 value (speed), found 2: '2,5' looks like a decimal comma: write 2.5\n"},
        {7, "U0 = two", "A:7: error: U0 must be a number, not 'two'\nA:23: error: U0 is missing (block AMBIENT): ambient "
                        "wind speed at Z0; for example: U0 = 2.5\n"},
        {7, "U0 = 0", "A:7: error: U0 = 0 m/s is outside its range (> 0 m/s)\n"},
        {7, "U0 = 45", "A:7: warning: U0 = 45 m/s is unusual (usually <= 30 m/s): please check it\n"},
        {8, "RHPERC = 150", "A:8: error: RHPERC = 150 % is outside its range (0 to 100 %)\n"},
        {12, "PQSTAB = G", "A:12: error: PQSTAB = 'G': admitted are A, B, C, D, E or F (upper case)\n"},
        {12, "PQSTAB = d", "A:12: error: PQSTAB = 'd': admitted are A, B, C, D, E or F (upper case)\n"},
        {15, "TEMPGAS = -300", "A:15: error: TEMPGAS = -300 degC is outside its range (> -273.15 degC)\n"},
        {21, "SPILDATA = 5.0E30, 1800",
         "A:21: error: SPILDATA rate = 5.0E30 kg/s is outside its range (0 to 1e+06 kg/s)\n"},
        {21, "SPILDATA = 10, 90000", "A:21: warning: SPILDATA duration = 90000 s is unusual (usually <= 86400 s): please check it\n"},
        {21, "SPILDATA = 10", "A:21: error: too few values: SPILDATA takes 2 values (rate, duration), found 1\n"
                              "A:21: error: the first SPILDATA duration must be greater than 0\n"},
        {21, "SPILDATA = 10, 0", "A:21: error: the first SPILDATA duration must be greater than 0\n"},
        {21, "SPILDATA = 0, 600\nSPILDATA = 10, 600",
         "A:22: error: the first SPILDATA rate must be greater than 0: it forms the initial cloud\n"},
        {4, "PRTCODE = 3", "A:4: error: PRTCODE = 3: admitted are 0, 1 or 2\n"},
        {4, "PRTCODE = 1.5", "A:4: warning: PRTCODE takes an integer: 1.5 is read as 2\n"},
        {4, "PRTCODE = 1, 2", "A:4: error: PRTCODE takes 1 value (level), found 2: '1,2' looks like a decimal comma: write 1.2\n"},
        // A sub-keyword outside its block, and a block keyword given values.
        {4, "U0 = 3", "A:4: error: U0 is outside its block: it belongs to AMBIENT (directly after the AMBIENT keyword and "
                      "its other keywords, before ENDLEV) (it also closes block CONTROL)\n"},
        {9, "ENDLEV\nENDLEV", "A:10: error: ENDLEV with no block open: it closes nothing here\n"},
        {10, "DISP = 1", "A:10: warning: DISP takes no values: they are not read\n"},
        // The checks between keywords.
        {16, "THERMOD = 3", "A:23: error: MMGAS is missing (block GASDATA): molar mass of the dry pollutant; for "
                            "example: MMGAS = 44.0\n"
                            "A:23: error: THERMOD = 3 (UF6) needs MMGAS greater than 44\n"
                            "A:23: error: THERMOD = 3 (UF6) needs SPILLTOT greater than 0\n"},
        {4, "TOLER = 0\nNINTSTEP = 2000", "A:5: error: TOLER = 0 (fixed steps) takes NINTSTEP (or DTMAX) of at most 1000\n"},
        {4, "TOLER = 0\nDTSTART = 1E-4\nNINTSTEP = 200",
         "A:5: error: TOLER = 0 (fixed steps): the sub-step DTSTART/NINTSTEP = 5e-07 s is below 1E-6 s and is not integrated\n"},
        {4, "TOLER = 0\nDTMAX = 0.5", "A:4: error: TOLER = 0 (fixed steps) needs NINTSTEP (or DTMAX) of at least 1\n"},
        // Keywords after LAST are not read; LAST itself is fine.
        {23, "LAST\nTLAST = 5", "A:24: warning: TLAST comes after LAST: korval reads nothing after it\n"},
    };
    // Each case rebuilds kGood with its change and compares the whole output. Streaming c.with
    // names the failing entry in the report, which the loop would not show otherwise.
    for (const auto& c : cases)
        EXPECT_EQ(findings(korval_schema(), replace_line(kGood, c.line, c.with)), c.expect) << c.with;
}

TEST(KeywordCheck, MissingKeywordsAndTables) {
    // Only an AMBIENT block: every keyword the input cannot do without is named once.
    const std::string f = findings(korval_schema(), "AMBIENT\nU0 = 3\n");
    for (const char* k : {"ZR", "TEMPGAS", "MMGAS", "DIFFDT2", "VISCDT2", "SPILDATA"})
        EXPECT_NE(f.find(std::string("A:2: error: ") + k + " is missing"), std::string::npos) << k << "\n" << f;
    EXPECT_EQ(f.find("U0 is missing"), std::string::npos) << f;

    // Species: rows on indented lines count against the limit of 8 in all; fractions add up.
    std::string text = replace_line(kGood, 16, "MMGAS = 44\nSPECIES = 'A', 0.5, 1, 30, 70, 20000, 400, 50, 7, -1000, 0, 0\n"
                                               "   'B', 0.6, 1, 30, 70, 20000, 400, 50, 7, -1000, 0, 0");
    EXPECT_EQ(findings(korval_schema(), text), "A:17: error: WATERPOL and the SPECIES fractions add up to 1.1, not 1\n");

    // lobard: a range the wrong way round (merged with its defaults), a seventh block, 21 points.
    EXPECT_EQ(findings(lobard_schema(), "GRAPHDX\nXRANGEDX = 2000\n"),
              "A:2: error: XRANGEDX: xmin = 2000 is above xmax = 1000\n");
    // Only the step is wrong here: 0 to 100 is in order, but dx = 0 breaks its bound of > 0.
    EXPECT_EQ(findings(lobard_schema(), "PARMSX\nXRANGESX = 0, 100, 0\n"),
              "A:2: error: XRANGESX dx = 0 m is outside its range (> 0 m)\n");
    std::string seven;
    for (int i = 0; i < 7; ++i) seven += "CONTOUR\nTIMEC = 10\nENDLEV\n";
    EXPECT_EQ(findings(lobard_schema(), seven),
              "A:19: error: a CONTOUR block more than 6 times: lobard keeps 6 and stops the run\n");
    std::string points = "CONCXYZ\nXYZ = 1, 0, 0\n";
    for (int i = 0; i < 9; ++i) points += "  1, 0, 0\n";
    points += "XYZ = 1, 0, 0\n";
    for (int i = 0; i < 9; ++i) points += "  1, 0, 0\n";
    points += "XYZ = 1, 0, 0\n";
    EXPECT_EQ(findings(lobard_schema(), points), "A:22: error: XYZ: 21 rows in all, lobard keeps at most 20\n");
    // 8 is admitted for TYPEDT but not for TYPEDX, whose list ends at 7.
    EXPECT_EQ(findings(lobard_schema(), "GRAPHDX\nTYPEDX = 8\n"), "A:2: error: TYPEDX = 8: admitted are 1, 2, 3, 4, 5, 6 or 7\n");
    // AVTIMC's error bound admits any value, and only its usual range of 0 to 3600 s is broken, so
    // -1 gives a warning, not an error.
    EXPECT_EQ(findings(lobard_schema(), "AVTIMC = -1\n"),
              "A:1: warning: AVTIMC = -1 s is unusual (usually 0 to 3600 s): please check it\n");

    // vistor: the contour level must be given; a long title is cut.
    EXPECT_EQ(findings(vistor_schema(), "TITLE = '" + std::string(70, 'x') + "'\nCONTOUR\nCMINC = 0.5\n"),
              "A:1: warning: TITLE: 70 characters, vistor keeps 60\n");
    EXPECT_NE(findings(vistor_schema(), "CONTOUR\nZC = 1\n").find("A:2: error: CMINC is missing"), std::string::npos);
}

// nearest_name gives the closest known keyword to a misspelt one. A changed letter (TLAZT), lower
// case (spildata), swapped letters (ENDLVE) and an extra letter (OUTDXX) each find their keyword,
// and a name close to none returns an empty string.
TEST(KeywordCheck, NearestName) {
    EXPECT_EQ(nearest_name(korval_schema(), "TLAZT"), "TLAST");
    EXPECT_EQ(nearest_name(korval_schema(), "spildata"), "SPILDATA");
    EXPECT_EQ(nearest_name(korval_schema(), "ENDLVE"), "ENDLEV");
    EXPECT_EQ(nearest_name(korval_schema(), "XYZZY"), "");
    EXPECT_EQ(nearest_name(lobard_schema(), "OUTDXX"), "OUTDX");
}

// Every keyword text of the bundled examples passes the check without a finding.
TEST(KeywordCheck, ExamplesAreClean) {
    // When set, the environment variable overrides the compile-time source path, so the examples
    // of a different source folder can be checked.
    const char* env = std::getenv("NIVARTEC_SOURCE_DIR");
    const std::string src = env ? env : NIVARTEC_SOURCE_TREE;
    int seen = 0;
    // Each subfolder of examples is matched to a schema by the prefix of its name; folders of
    // other programs are skipped.
    for (const auto& dir : fs::directory_iterator(fs::path(src) / "examples")) {
        const std::string ex = dir.path().filename().string();
        const Schema* s = ex.starts_with("korval") ? &korval_schema()
                          : ex.starts_with("lobard") ? &lobard_schema()
                          : ex.starts_with("vistor") ? &vistor_schema()
                                                     : nullptr;
        if (!s) continue;
        // Each file is opened once here to read its first line for the keyword-text test, then
        // again below to read it whole.
        for (const auto& f : fs::directory_iterator(dir)) {
            const std::string name = f.path().filename().string();
            std::ifstream in(f.path());
            std::string first;
            std::getline(in, first);
            // The keyword texts: NAME.kvu.txt, or a text starting with a keyword or a comment.
            const bool keyword_text = name.ends_with(".kvu.txt") || name == "keywords.txt" ||
                                      (f.path().extension() == ".txt" && !first.empty() && first != "#" &&
                                       (first.starts_with("TITLE") || first.starts_with("AVTIMC") || first.starts_with("*")));
            // Kept are NAME.kvu.txt, keywords.txt, and .txt files whose first line starts with
            // TITLE, AVTIMC or a * comment. cloud.txt and plume.txt are skipped even when they
            // match.
            if (!keyword_text || name == "cloud.txt" || name == "plume.txt") continue;
            std::stringstream ss;
            // A second stream reads the file from its start, since in has already consumed the
            // first line.
            ss << std::ifstream(f.path()).rdbuf();
            EXPECT_EQ(findings(*s, ss.str()), "") << f.path();
            ++seen;
        }
    }
    // At least ten keyword texts must be found, so a wrong source path or an emptied examples
    // folder fails instead of passing with nothing checked.
    EXPECT_GE(seen, 10);
}

}  // namespace
}  // namespace niv::keyschema
