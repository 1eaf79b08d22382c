/*
 * Tests how keytext turns keyword text into KeywordRecord values, with describe flattening each
 * record into one comparable string. translate is run on valid texts, and on texts with exactly
 * one problem whose line it must name. A round trip writes the records as a keyword file, reads
 * them back with read_records, turns them into text with dump and translates that again, expecting
 * the same records at every step. The round trip's files go into a temporary folder of their own.
 */
#include "keytext.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace niv::keytext {
namespace {

// Flattens a record to "NAME nrecxnval ->NEXT:", then adds each value's type letter, its text in
// brackets (12 characters wide in the cases below) and its number printed with %.9g. That is
// enough digits to show a 4-byte real's rounding: 0.1 reads as 0.100000001.
std::string describe(const KeywordRecord& r) {
    std::string s = r.name + " " + std::to_string(r.nrec) + "x" + std::to_string(r.nval) + " ->" + r.next + ":";
    for (const auto& v : r.values) {
        s += " ";
        s += v.type;
        s += "[" + v.text + "]";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.value));
        s += buf;
    }
    return s;
}

std::vector<std::string> describe_all(const std::vector<KeywordRecord>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(describe(r));
    return out;
}

TEST(KeywordText, TranslatesLinesIntoRecords) {
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    // The cases show several rules. The closing LAST record is added when missing and names itself
    // as next. 2.E3 and -1.5D1, with its D exponent, read as 2000 and -15. A blank value B has the
    // number 0, and XYZ's short second row, 4, is padded with two blanks to three values. A text
    // over 12 characters is split into pieces, and lines starting with * are skipped.
    const Case cases[] = {
        {"AVTIMC = 600", {"AVTIMC 1x1 ->LAST: I[600         ]600", "LAST 0x0 ->LAST:"}},
        {"CONTOUR\nRANGEC = 0.1, 2.E3, 5\nENDLEV\nLAST\n",
         {"CONTOUR 0x0 ->RANGEC:", "RANGEC 1x3 ->ENDLEV: R[0.1         ]0.100000001 R[2.E3        ]2000 I[5           ]5",
          "ENDLEV 0x0 ->LAST:", "LAST 0x0 ->LAST:"}},
        // Empty positions are values not given; a short row is filled with blanks.
        {"XYZ = 1, , 3\n    4\n", {"XYZ 2x3 ->LAST: I[1           ]1 B[            ]0 I[3           ]3 I[4           ]4 "
                                   "B[            ]0 B[            ]0",
                                   "LAST 0x0 ->LAST:"}},
        // Texts: bare words, quoted texts with commas and quotes, long texts split into 12s.
        {"PQSTAB = D * stability class\nTITLE = 'Leak, 2 o''clock release test'\n",
         {"PQSTAB 1x1 ->TITLE: C[D           ]0",
          "TITLE 1x3 ->LAST: C[Leak, 2 o'cl]0 C[ock release ]0 C[test        ]0", "LAST 0x0 ->LAST:"}},
        {"* a comment line\n*SPECIES = 1   suggestion, skipped\nTEMP = -1.5D1\n",
         {"TEMP 1x1 ->LAST: R[-1.5D1      ]-15", "LAST 0x0 ->LAST:"}},
    };
    for (const auto& c : cases) {
        const Translation t = translate(c.text);
        EXPECT_TRUE(t.problems.empty()) << c.text;
        EXPECT_EQ(describe_all(t.records), c.want) << c.text;
    }
}

TEST(KeywordText, ErrorsNameTheLine) {
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    // Each text breaks exactly one limit: 16 values per record, 10 rows per record (the 11th row's
    // line is reported), the form of a keyword name, and the range of a 4-byte real, which 1.0E99
    // exceeds.
    const Case cases[] = {
        {"A = 1\nB = 'open\n", 2, "unterminated quoted text"},
        {"   1, 2\n", 1, "continuation line with no keyword"},
        {"TOOLONGNAME = 1\n", 1, "not a keyword name"},
        {"X = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n", 1, "more than 16 values"},
        {"X = 1\n 2\n 3\n 4\n 5\n 6\n 7\n 8\n 9\n 10\n 11\n", 11, "more than 10 rows"},
        {"X = two words\n", 1, "must be quoted"},
        {"X = 1.0E99\n", 1, "outside the range of a 4-byte real"},
    };
    for (const auto& c : cases) {
        const Translation t = translate(c.text);
        ASSERT_EQ(t.problems.size(), 1u) << c.text;
        EXPECT_EQ(t.problems[0].line, c.line) << c.text;
        EXPECT_NE(t.problems[0].message.find(c.message), std::string::npos) << t.problems[0].message;
    }
}

TEST(KeywordText, RoundTripThroughTheParsedFile) {
    const std::string text =
        "TITLE = 'Continuous release of a dense multi-species gas'\n"
        "SPILL\n"
        "SPILDATA = 12.5, 600\n"
        "    , 1200\n"
        "    0.0, 1E3\n"
        "ENDLEV\n"
        "PQSTAB = F\n"
        "EMPTY = \n"
        "LAST\n";
    // The process id in the folder name keeps test runs that happen at the same time from sharing
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("nivkey-rt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto once = translate(text);
    ASSERT_TRUE(once.problems.empty());
    std::ofstream(dir / "A.KVU") << render_keyword_file(once.records);
    const Parsed p1 = read_records(dir / "A.KVU");
    ASSERT_EQ(p1.problem, "");
    // Writing the records as a keyword file and reading them back must give the same description,
    // value for value.
    EXPECT_EQ(describe_all(p1.records), describe_all(once.records));

    // dump joins a text that was split into 12-character pieces back into one quoted text, so the
    // title line reads as written.
    const std::string text2 = dump(p1.records);
    // A long title reads as the one text it was, not as its 12-character pieces.
    EXPECT_EQ(text2.substr(0, text2.find('\n')), "TITLE = 'Continuous release of a dense multi-species gas'");
    const auto twice = translate(text2);
    ASSERT_TRUE(twice.problems.empty()) << text2;
    std::ofstream(dir / "B.KVU") << render_keyword_file(twice.records);
    const Parsed p2 = read_records(dir / "B.KVU");
    // Translating the dumped text and writing it again must reproduce the records of the first
    // file.
    EXPECT_EQ(describe_all(p2.records), describe_all(p1.records)) << text2;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace niv::keytext
