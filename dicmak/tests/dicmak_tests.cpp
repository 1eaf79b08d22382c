// Tests of the data-dictionary compiler: source checks with their messages, the compiled
// dictionary layout, and the program's files in a scratch folder.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dicmak.hpp"

namespace fs = std::filesystem;
using niv::dicmak::compile;
using niv::dicmak::Compilation;

namespace {

// A source record from (column, text) pieces; columns count from 1.
std::string rec(std::initializer_list<std::pair<int, std::string_view>> pieces) {
    // Builds the record from an empty string, growing it only as far as the right-most piece
    // reaches and filling any gap with blanks. For example {{6, "AB"}} gives five blanks then
    // "AB", seven characters in all. A later piece overwrites columns an earlier one already set.
    std::string s;
    for (const auto& [col, text] : pieces) {
        // Columns are counted from 1 here, so column 6 is index 5.
        const std::size_t at = static_cast<std::size_t>(col - 1);
        // The string only ever grows, so placing a piece to the left of an earlier, further-right
        // piece keeps the full record length.
        if (s.size() < at + text.size()) s.resize(at + text.size(), ' ');
        // replace writes exactly text.size() characters at that index, so the record length does
        // not change after the resize.
        s.replace(at, text.size(), text);
    }
    return s;
}

// Key record: level col 1, names cols 6/15/24/33, occurrences cols 43/48/53/58 (I4),
// number of attributes col 65 (I2), panel number and position cols 89/92 (I2).
struct KeyRec {
    // The defaults make a level-1 key with occurrence pairs 0/1 and 0/1, no attributes and panel
    // zero, which the cases treat as valid. An empty n1 gives a record that compile reports as a
    // missing keyword.
    std::string level = "1";
    std::string n1 = "", n2 = "", n3 = "", n4 = "";
    // Each occurrence field is four columns wide, so values are right-aligned to fill them
    // exactly, as in "9999" or "  12".
    std::string o1 = "   0", o2 = "   1", o3 = "   0", o4 = "   1";
    std::string count = " 0";
    std::string panel = " 0", pos = " 0";
    // The last piece is the position at column 92, so these records are 93 characters long. The
    // long-string tests show that compile reads a record as if it were blank-filled to 132
    // columns.
    std::string line() const {
        return rec({{1, level}, {6, n1}, {15, n2}, {24, n3}, {33, n4}, {43, o1}, {48, o2},
                    {53, o3}, {58, o4}, {65, count}, {89, panel}, {92, pos}});
    }
};

// Attribute record: type col 1, label cols 6-11, flags cols 46/56, limits cols 69/79 (F8.0),
// panel number and position cols 89/92.
struct AttRec {
    // Defaults give a character attribute with no label and limits 1 and 8. These limits come back
    // from render_dictionary as 0.10000000E+01 and 0.80000000E+01.
    std::string type = "C";
    std::string label = "";
    std::string f1 = " ", f2 = " ";
    // The limits are eight-column fields. A trailing dot, as in "      1.", or none, as in "
    // 8", both read as a whole number in the larger source.
    std::string lo = "      1.", hi = "      8.";
    std::string panel = " 0", pos = " 0";
    std::string line() const {
        return rec({{1, type}, {6, label}, {46, f1}, {56, f2}, {69, lo}, {79, hi}, {89, panel},
                    {92, pos}});
    }
};

// Sets only the first name and the declared attribute count; every other field keeps its KeyRec
// default.
std::string key(std::string_view name, std::string_view count = " 0") {
    return KeyRec{.n1 = std::string(name), .count = std::string(count)}.line();
}
// Sets only type and label; the limits stay 1 and 8 and the panel data stays zero.
std::string attr(std::string_view type = "C", std::string_view label = "") {
    return AttRec{.type = std::string(type), .label = std::string(label)}.line();
}

// Splits on '\n' with getline. A final '\n' gives no trailing empty element, so line counts of
// rendered text match those of the expected text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// ---------------------------------------------------------------------------------------------
// One behaviour per source: the messages, the error count, KEYSTATUS and the records read.
struct Case {
    const char* name;
    std::vector<std::string> source;
    std::vector<std::string> messages;
    int errors;
    int keystatus;
    // Compared with records_read, which also counts the read that met the end of the source; an
    // empty source therefore expects 1.
    int records;
};

std::vector<Case> cases() {
    // In these cases an invalid record type adds two errors per record. Label and end records
    // before any key are each reported, yet still move KEYSTATUS to 1. A missing keyword stops the
    // loop, so the record after it is never counted.
    return {
        {"empty source", {}, {}, 0, 0, 1},
        {"comments only", {"T title", "* note", "$ x", "& y"}, {}, 0, 0, 5},
        {"valid keys and attributes",
         {key("WIND", " 2"), attr("C", "SPEED"), attr("R"), key("RAIN", " 0"), ":SPEED  LOW HIGH",
          "E    END"},
         {}, 0, 1, 7},
        {"invalid record type counts two",
         {"X bad", " blank first column"},
         {" Invalid record type X in record    1", " Invalid record type   in record    2"}, 4, 0, 3},
        {"label and end records before any key",
         {":LBL  A", "E    END"},
         {" No numeral initial keyword supplied, record #   1",
          " No numeral initial keyword supplied, record #   2"},
         2, 1, 3},
        {"attribute record before any key is not stored",
         {attr("C", "LBL"), key("K", " 0")},
         {" No numeral initial keyword supplied, record #   1"}, 1, 0, 3},
        {"missing keyword stops the loop",
         {key("A", " 0"), KeyRec{.n2 = "ALIAS"}.line(), "X never read"},
         {" Missing keyword in record #   2"}, 1, 2, 2},
        {"occurrence, panel and attribute-count checks",
         {KeyRec{.n1 = "OCC", .o1 = "   5", .o2 = "   1", .o3 = "   7", .o4 = "   2"}.line(),
          KeyRec{.n1 = "PAN", .panel = "-1"}.line(), KeyRec{.n1 = "CNT", .count = "17"}.line(),
          KeyRec{.n1 = "NEG", .count = "-1"}.line()},
         {" Illegal occurrence values in record #   1 key OCC     ",
          " Illegal occurrence values in record #   1 key OCC     ",
          " Illegal panal data in record #   2 key PAN     ",
          " # attributes =  17 in record #   3 key: CNT     ",
          " Attribute records missing, record #   4 key: CNT     ",
          " # attributes =  -1 in record #   4 key: NEG     "},
         6, 0, 5},
        {"attribute overflow and missing attributes",
         {key("ONE", " 1"), attr(), attr(), key("TWO", " 2"), attr(), key("THREE")},
         {" Attribute overflow reading record #   3 key ONE     ",
          " Attribute records missing, record #   6 key: TWO     "},
         2, 0, 7},
        {"attribute checks",
         {key("K", " 3"), AttRec{.lo = "      9.", .hi = "      1."}.line(),
          AttRec{.pos = "-2"}.line(), attr("I", "LBL")},
         {" Illegal validation limits in record #   2 key K       ",
          " Illegal panal data in record #   3 key K       ",
          " Numeral attribute label in record #    4 ignored"},
         3, 0, 5},
        {"letters and non-finite values in numeral fields",
         {KeyRec{.n1 = "K", .o1 = "  x1", .count = " 2"}.line(),
          AttRec{.lo = "    1E39", .panel = "ab"}.line(), AttRec{.lo = "     -1.", .hi = "  12.5.3"}.line()},
         {" Unreadable numeral field in record #   1 key K       ",
          " Unreadable numeral field in record #   2 key K       ",
          " Unreadable numeral field in record #   3 key K       "},
         3, 0, 4},
        {"non-end record after the label section",
         {key("K", " 0"), ":X  A", "E    END", key("LATE")},
         {" Only end records (or none at all) are ", " allowed following a the LABEL records "},
         1, 3, 4},
        {"label longer than six characters, continuation skipped",
         {key("K", " 1"), attr("C", "LABEL7"), ":LABEL77 A B", " C D", ":LABEL7  E"},
         {" Illegal label length (max 6 chars) in record #   3 First 9 characters are: :LABEL77 "},
         0, 1, 6},
        {"string lengths",
         {key("K", " 1"), attr("C", "L"), ":L /EIGHTCHR/NINECHARS/OK/"},
         {" Illegal length of string in record #   3"}, 1, 1, 4},
        {"unknown, blank and badly ended labels are skipped silently",
         {key("K", " 1"), attr("C", "USED"), ":OTHER  A", ":  B", ":USED/C", "E"},
         {" Non processed label USED   key K        attribute # 1"}, 1, 1, 7},
        {"attribute label without validation list",
         {key("K", " 2"), attr("C", "LBL"), attr("M", "LBL2")},
         {" Non processed label LBL    key K        attribute # 1",
          " Non processed label LBL2   key K        attribute # 2"},
         2, 0, 4},
    };
}

TEST(DicmakCompile, CasesGiveTheirMessages) {
    for (const Case& c : cases()) {
        // Tags every failed expectation below with the case name, so one loop can cover all the
        // cases.
        SCOPED_TRACE(c.name);
        // Each case compiles its own source from scratch, so no table state carries from one case
        // to the next.
        const Compilation r = compile(c.source);
        EXPECT_EQ(r.messages, c.messages);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.keystatus, c.keystatus);
        EXPECT_EQ(r.records_read, c.records);
    }
}

TEST(DicmakCompile, EndRecordIsAKeyWithOneName) {
    // The end record becomes the sixth key (index 5): four predefined keys, then K, then FINISH.
    // That is why key_count is 6.
    const Compilation r = compile({key("K"), "E    FINISH"});
    ASSERT_EQ(r.dictionary.key_count, 6);
    const auto& end = r.dictionary.keys[5];
    EXPECT_EQ(end.level, 0);
    // Names are padded with blanks to eight characters. The blank second name takes a copy of the
    // first, yet names_count stays 1 for an end record.
    EXPECT_EQ(end.names[0], "FINISH  ");
    EXPECT_EQ(end.names[1], "FINISH  ");
    EXPECT_EQ(end.names[2], "        ");
    EXPECT_EQ(end.names_count, 1);
    EXPECT_EQ(end.declared, 0);
}

TEST(DicmakCompile, KeyNamesAndUnreadableFieldTakenAsZero) {
    // The occurrence field "  q " cannot be read. The test expects it to count as zero and add
    // exactly one error, while the other fields are still stored.
    const Compilation r =
        compile({KeyRec{.level = "3", .n1 = "A", .n3 = "C", .o1 = "  q ", .o4 = "  12"}.line()});
    // Index 4 is the first key after the four predefined ones.
    const auto& k = r.dictionary.keys[4];
    EXPECT_EQ(k.level, 3);
    EXPECT_EQ(k.names[1], "A       ");  // a blank second name is the first
    // Only names 1 and 3 are given, yet the count is 3, because the third name is counted.
    EXPECT_EQ(k.names_count, 3);
    EXPECT_EQ(k.occurrence, (std::array<int, 4>{0, 1, 0, 12}));
    EXPECT_EQ(r.errors, 1);
}

TEST(DicmakCompile, LabelsAreCompactedAndShared) {
    // "A B" and "AB" are the same label; the list is given to every attribute carrying it.
    const Compilation r = compile({key("ONE", " 2"), attr("C", "A B"), attr("R"), key("TWO", " 1"),
                                   attr("M", "AB"), ":AB |X|Y||Z|", "E"});
    EXPECT_EQ(r.errors, 0);
    // Validation strings are stored padded with blanks to eight characters.
    EXPECT_EQ(r.dictionary.validations, (std::vector<std::string>{"X       ", "Y       ", "Z       "}));
    const auto& a1 = r.dictionary.keys[4].attributes[0];
    const auto& a2 = r.dictionary.keys[5].attributes[0];
    // Both attributes point at the same range 1..3 of the validation table, not at copies of the
    // strings.
    EXPECT_EQ(std::pair(a1.first, a1.last), std::pair(1, 3));
    EXPECT_EQ(std::pair(a2.first, a2.last), std::pair(1, 3));
    EXPECT_EQ(a1.label, "      ");
    EXPECT_EQ(a2.label, "      ");
}

TEST(DicmakCompile, DelimitersRunsContinuationsAndEmptyLists) {
    // In these label records the delimiter is the character one blank after the label: '/' for
    // SIX456, blank for B and '/' for NONE. A record not starting with ':' continues the previous
    // list. The "Z" record adds neither a string nor an error.
    const Compilation r = compile({
        key("K", " 3"), attr("C", "SIX456"), attr("C", "B"), attr("C", "NONE"),
        ":SIX456 /ONE//TWO///|THREE|FOUR|",  // six-character label; "///" then "|" switches
        "* a comment inside the label section",
        "!FIVE!!!!SKIPPED",                  // four delimiters end the record
        "Zignored record",
        ":B  P Q   R    S",                  // blank delimiter: three blanks then a string,
                                             // four blanks end the record
        ":NONE ////",                        // found, but no string stored
        "E"});
    EXPECT_EQ(r.errors, 0) << (r.messages.empty() ? "" : r.messages[0]);
    // ONE to FIVE fill indices 1 to 5 for SIX456, and P, Q, R fill 6 to 8 for B. The S after four
    // blanks is not stored.
    EXPECT_EQ(r.dictionary.validations,
              (std::vector<std::string>{"ONE     ", "TWO     ", "THREE   ", "FOUR    ", "FIVE    ",
                                        "P       ", "Q       ", "R       "}));
    const auto& at = r.dictionary.keys[4].attributes;
    EXPECT_EQ(std::pair(at[0].first, at[0].last), std::pair(1, 5));
    EXPECT_EQ(std::pair(at[1].first, at[1].last), std::pair(6, 8));
    // NONE is found but gets no strings, so its range stays 0..0 and it is not reported as
    // unprocessed.
    EXPECT_EQ(std::pair(at[2].first, at[2].last), std::pair(0, 0));
}

TEST(DicmakCompile, TooManyKeysStopsAtTheHundredAndFirst) {
    std::vector<std::string> src;
    // 97 source keys plus the four predefined keys make 101, one more than kMaxKeys. The 97th
    // source record is therefore the one refused.
    for (int i = 1; i <= 97; ++i) {
        std::string name = "K";
        name += std::to_string(i);
        src.push_back(key(name));
    }
    src.push_back("X not read");
    const Compilation r = compile(src);
    // The message names K96, the last key that fit, as the last valid key.
    EXPECT_EQ(r.messages, (std::vector<std::string>{" Too many keys, record #  97 last valid key: K96     "}));
    EXPECT_EQ(r.keystatus, 2);
    EXPECT_EQ(r.dictionary.key_count, 100);
    // The loop stops at the refused record, so the trailing "X not read" record is neither read
    // nor counted.
    EXPECT_EQ(r.records_read, 97);
}

TEST(DicmakCompile, BoundedTablesReportWhatDoesNotFit) {
    // 17 attribute records for one key: the 17th is reported and not stored.
    std::vector<std::string> src{key("K", "16")};
    // Sixteen attributes are declared but seventeen records follow. The seventeenth, record 18,
    // draws two errors: one for going past the declared count and one for going past the sixteen
    // slots.
    for (int i = 0; i < 17; ++i) src.push_back(attr("R"));
    Compilation r = compile(src);
    EXPECT_EQ(r.messages, (std::vector<std::string>{
                              " Attribute overflow reading record #  18 key K       ",
                              " More than 16 attribute records, record #  18 not stored, key K       "}));
    EXPECT_EQ(r.errors, 2);

    // 501 validation strings: the last is reported and not stored.
    src = {key("K", " 1"), attr("C", "L"), ":L  A"};
    // The continuations are records 4 to 103, so the 501st string falls in record 103. Only that
    // string is refused, and it counts as one error.
    for (int i = 0; i < 100; ++i) src.push_back(" S1 S2 S3 S4 S5");
    r = compile(src);
    EXPECT_EQ(r.dictionary.validations.size(), 500U);
    EXPECT_EQ(r.messages, (std::vector<std::string>{
                              " More than 500 character validations, string in record # 103 not stored"}));
    EXPECT_EQ(r.errors, 1);
    // The attribute's range stops at the last stored string, index 500.
    EXPECT_EQ(r.dictionary.keys[4].attributes[0].last, 500);
}

TEST(DicmakCompile, ALastStringWithoutDelimiterRunsToColumn132) {
    // The record is blank-filled to 132 columns: BLUE without a closing delimiter is a string
    // of 117 characters. A closing delimiter, or only blanks after it, stores the three.
    struct RecordCase {
        std::string record;
        int errors;
        std::size_t stored;
    };
    // The first record has no closing delimiter, so BLUE runs on to column 132 and is too long:
    // one error, and only RED and GREEN are stored. After a closing delimiter, the blanks that
    // follow store nothing.
    const RecordCase cases[] = {
        {":COLOR /RED/GREEN/BLUE", 1, 2},
        {":COLOR /RED/GREEN/BLUE/", 0, 3},
        {":COLOR /RED/GREEN/BLUE////", 0, 3},
        {":COLOR  RED GREEN BLUE", 0, 3},  // a blank delimiter: the blank fill ends the record
    };
    for (const RecordCase& c : cases) {
        const Compilation r = compile({key("K", " 1"), attr("C", "COLOR"), c.record, "E"});
        EXPECT_EQ(r.errors, c.errors) << c.record;
        EXPECT_EQ(r.dictionary.validations.size(), c.stored) << c.record;
        if (c.errors == 1) {
            EXPECT_EQ(r.messages, (std::vector<std::string>{" Illegal length of string in record #   3"}));
        }
    }
}

TEST(DicmakCompile, LongLinesAreCutAtColumn132) {
    // Columns 5 to 124 hold 15 strings; the last string starts in column 125 and, with no
    // delimiter up to column 131, runs to column 132. What lies beyond column 132 is not read.
    std::string line = ":L /";
    // Each "ABCDEFG/" is a seven-character string plus its delimiter, eight columns each. The
    // fifteen of them fill columns 5 to 124.
    for (int i = 0; i < 15; ++i) line += "ABCDEFG/";
    // "1234567Z" fills columns 125 to 132 exactly, so it is a full eight-character string with no
    // error. "OVERFLOW" in columns 133 to 140 is cut off.
    line += "1234567Z";
    line += "OVERFLOW";
    const Compilation r = compile({key("K", " 1"), attr("C", "L"), line, "E"});
    EXPECT_EQ(r.errors, 0);
    ASSERT_EQ(r.dictionary.validations.size(), 16U);
    EXPECT_EQ(r.dictionary.validations[14], "ABCDEFG ");
    EXPECT_EQ(r.dictionary.validations[15], "1234567Z");
}

TEST(DicmakCompile, AttributesMissingAtTheEndAreWrittenBlank) {
    // The check for missing attribute records is made at the next key record; a last key
    // with fewer attributes than declared is written with blank and zero entries.
    const Compilation r = compile({key("K", " 2"), AttRec{.type = "R", .f1 = "Y"}.line()});
    EXPECT_EQ(r.errors, 0);
    const auto lines = lines_of(niv::dicmak::render_dictionary(r.dictionary));
    // The last twelve lines cover key K: its line of seven numbers, four names and its
    // panel/position line. Then come three lines for each of its two attributes: first/last, type
    // with flags, and limits with panel and position.
    const std::vector<std::string> tail(lines.end() - 12, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "         1         0         1         0         1         2         2",
                        "K       ", "K       ", "        ", "        ", "         0         0",
                        "         0         0", "R  Y   ",
                        "  0.10000000E+01  0.80000000E+01         0         0",
                        "         0         0", "       ",
                        "  0.00000000E+00  0.00000000E+00         0         0"}));
}

// ---------------------------------------------------------------------------------------------
// Compiled dictionary, written by hand from the file layout.

const char* const kPredefined =
    "         1         0      9999         0      9999         1         3\n"
    "LAST    \nSTOP    \nEOF     \n        \n"
    "         0         0\n"
    "         0         0\n"
    "C      \n"
    "  0.10000000E+01  0.72000000E+02         0         0\n"
    "         1         0      9999         0      9999         1         4\n"
    "PROJECT \nRERUN   \nEND     \nPROJ    \n"
    "         0         0\n"
    "         0         0\n"
    "C      \n"
    "  0.10000000E+01  0.72000000E+02         0         0\n"
    "         1         0      9999         0      9999         1         1\n"
    "TITLE   \n        \n        \n        \n"
    "         1         1\n"
    "         0         0\n"
    "C      \n"
    "  0.10000000E+01  0.72000000E+02         1         1\n"
    "         1         0      9999         0      9999         1         1\n"
    "DATE    \n        \n        \n        \n"
    "         0         0\n"
    "         0         0\n"
    "C      \n"
    "  0.10000000E+01  0.72000000E+02         0         0\n";

TEST(DicmakDictionary, PredefinedKeysOnly) {
    // A comment-only source leaves just the predefined keys. The first line "4 0" holds the key
    // count and the validation count.
    const Compilation r = compile({"* nothing but a comment"});
    EXPECT_EQ(niv::dicmak::render_dictionary(r.dictionary),
              std::string("         4         0\n") + kPredefined);
}

const std::vector<std::string>& larger_source() {
    // Built once and shared. "SUB ST" is compacted to SUBST so it matches ":SUBST". "/CL2/"
    // continues that list, giving range 1..4. MODE is carried by two attributes, and both get
    // 5..6.
    static const std::vector<std::string> src{
        "T  Release dictionary",
        KeyRec{.level = "2", .n1 = "RELEASE", .n2 = "REL", .o1 = "   1", .o2 = "   1",
               .o3 = "   0", .o4 = "9999", .count = " 3", .panel = " 2", .pos = " 1"}
            .line(),
        AttRec{.type = "C", .label = "SUB ST", .f1 = "Y", .f2 = "N", .lo = "      1.",
               .hi = "       8", .panel = " 2", .pos = " 2"}
            .line(),
        AttRec{.type = "R", .lo = "     0.0", .hi = "  1000.5", .panel = " 2", .pos = " 3"}.line(),
        AttRec{.type = "M", .label = "MODE"}.line(),
        KeyRec{.level = "3", .n1 = "AMBIENT", .n3 = "WIND", .o2 = "   1", .o4 = "   1",
               .count = " 2"}
            .line(),
        AttRec{.type = "C", .label = "MODE", .f2 = "*"}.line(),
        AttRec{.type = "I", .lo = "     -10", .hi = "      10", .panel = "12", .pos = " 4"}.line(),
        "* the label section",
        ":SUBST /HF/UF6/NH3/",
        "/CL2/",
        ":MODE  AUTO FIXED",
        "E    END",
        "E    END2",
    };
    // Also used as the source file of the clean-run and write-failure program tests.
    return src;
}

// The first line "8 6" is 4 predefined + 2 keys + 2 end records, and 6 validation strings. The
// test splices kPredefined in after this line.
const char* const kLargerDictionary =
    "         8         6\n"
    // RELEASE
    "         2         1         1         0      9999         3         2\n"
    "RELEASE \nREL     \n        \n        \n"
    "         2         1\n"
    "         1         4\n"
    "C  Y  N\n"
    "  0.10000000E+01  0.80000000E+01         2         2\n"
    "         0         0\n"
    "R      \n"
    "  0.00000000E+00  0.10005000E+04         2         3\n"
    "         5         6\n"
    "M      \n"
    "  0.10000000E+01  0.80000000E+01         0         0\n"
    // AMBIENT: second name taken from the first, a third name counted
    "         3         0         1         0         1         2         3\n"
    "AMBIENT \nAMBIENT \nWIND    \n        \n"
    "         0         0\n"
    "         5         6\n"
    "C     *\n"
    "  0.10000000E+01  0.80000000E+01         0         0\n"
    "         0         0\n"
    "I      \n"
    " -0.10000000E+02  0.10000000E+02        12         4\n"
    // the end records
    "         0         0         0         0         0         0         1\n"
    "END     \nEND     \n        \n        \n"
    "         0         0\n"
    "         0         0         0         0         0         0         1\n"
    "END2    \nEND2    \n        \n        \n"
    "         0         0\n"
    "HF      \nUF6     \nNH3     \nCL2     \nAUTO    \nFIXED   \n";

TEST(DicmakDictionary, LargerDictionaryLineByLine) {
    const Compilation r = compile(larger_source());
    ASSERT_EQ(r.errors, 0) << (r.messages.empty() ? "" : r.messages[0]);
    // Builds the expected text by inserting kPredefined after the counts line, since the
    // predefined keys are written before the source keys.
    const std::string expected = [] {
        std::string head = kLargerDictionary;
        const std::size_t cut = head.find('\n') + 1;
        return head.substr(0, cut) + kPredefined + head.substr(cut);
    }();
    const auto got = lines_of(niv::dicmak::render_dictionary(r.dictionary));
    const auto want = lines_of(expected);
    // Sizes are checked first so the loop below never indexes past either vector. The per-line
    // loop then names the first line that differs.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

TEST(DicmakDictionary, StatisticsBlock) {
    // "X" counts two errors. K's missing attribute record is not reported because no later key
    // follows. Records read are 2 plus the end read, 3, and keys are 4 predefined plus K, 5.
    const Compilation r = compile({key("K", " 1"), "X"});
    EXPECT_EQ(niv::dicmak::render_statistics(r),
              "\n\n"
              " # of records read          :    3\n"
              " # of errors detected       :    2\n"
              " # of character validations :    0\n"
              " # of keys encountered      :    5\n"
              "           keystatus        :    0\n"
              "\n\n");
}

// ---------------------------------------------------------------------------------------------
// The program on a scratch folder.

class DicmakRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id plus a counter shared by all tests gives each test its own folder.
        // remove_all first clears anything left under the same name.
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("dicmak-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void put(const std::string& name, const std::string& text) const {
        // Binary mode writes "\n" exactly as given, so file contents compare byte for byte.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    void put_lines(const std::string& name, const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        put(name, text);
    }
    std::string get(const std::string& name) const {
        // Reads the whole file in binary mode so that line ends compare byte for byte.
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }
    int run() {
        // Clears the captured text before each run, so after_banner sees only the output of this
        // run.
        console_.clear();
        niv::Console console;
        console.capture(&console_);
        return niv::dicmak::run_dicmak(dir_, console);
    }
    // The console after the banner.
    std::string after_banner() const {
        const std::string banner =
            "\n DICMAK    Version 2.3     \n NIVARTEC dense-gas release package\n"
            " Data-dictionary compiler for keyword input files\n\n";
        // Checks that the banner comes first. The min below keeps substr in range when the console
        // is shorter than the banner.
        EXPECT_EQ(console_.substr(0, banner.size()), banner);
        return console_.substr(std::min(banner.size(), console_.size()));
    }

    fs::path dir_;
    std::string console_;
};

TEST_F(DicmakRun, CleanRunWritesTheDictionaryAndAnEmptyMessageFile) {
    // The leading blanks of "  RELS" are dropped, and the source read is RELS.DCT. The message
    // file takes the first two characters of the second record: DICT.DCE.
    put("NIVART$$.TIT", "  RELS\nDCX\nrels.dic\n");
    put_lines("RELS.DCT", larger_source());
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(after_banner(), "");
    ASSERT_TRUE(exists("DICT.DCE"));
    // A clean run leaves the message file existing but empty and prints nothing after the banner.
    EXPECT_EQ(get("DICT.DCE"), "");
    const std::string dict = get("rels.dic");
    EXPECT_EQ(dict.substr(0, 21), "         8         6\n");
    // The dictionary ends with the last validation string, FIXED.
    EXPECT_EQ(dict.substr(dict.size() - 9), "FIXED   \n");
    EXPECT_TRUE(exists("NIVART$$.TIT"));  // the title file is kept
}

TEST_F(DicmakRun, ErrorsGoToTheMessageFileWithStatistics) {
    put("NIVART$$.TIT", "BAD\nXYZ\nbad.dic   \n");
    // "Q" is an invalid record type (two errors) and label L is never processed (one error): three
    // in all, over four records read.
    put_lines("BAD.DCT", {key("K", " 1"), "Q", attr("C", "L")});
    EXPECT_EQ(run(), 1);
    const std::string stats =
        "\n\n # of records read          :    4\n # of errors detected       :    3\n"
        " # of character validations :    0\n # of keys encountered      :    5\n"
        "           keystatus        :    0\n\n\n";
    EXPECT_EQ(get("DICT.XYE"), " Invalid record type Q in record    2\n"
                               " Non processed label L      key K        attribute # 1\n" +
                                   stats);
    // The statistics block goes both to the message file, after the messages, and to the console.
    EXPECT_EQ(after_banner(), stats);
    // The dictionary file is created and then left empty when errors were found.
    ASSERT_TRUE(exists("bad.dic"));  // kept, and empty
    EXPECT_EQ(get("bad.dic"), "");
}

TEST_F(DicmakRun, OpenFailures) {
    const std::string no_title = " Cannot open problem file name file - program terminated\n";
    const std::string no_messages = " Cannot open message output file - program terminated\n";
    const std::string no_source = " Cannot open data dictionary input file - program terminated\n";
    const std::string no_output = " Cannot open data dictionary output file - program terminated\n";

    // The steps share one folder. Files are opened in order: title, messages, source, dictionary.
    // A failure means later files are not created, and DICT.DCE is removed between steps so the
    // next one can create it.
    EXPECT_EQ(run(), 1);  // no title file
    EXPECT_EQ(after_banner(), no_title);

    put("NIVART$$.TIT", "A\nDC\n");  // only two records
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(after_banner(), no_title);
    EXPECT_FALSE(exists("DICT.DCE"));

    // A slash or backslash in the extension would put the message file outside the folder; both
    // are refused as a message-file failure.
    for (const char* ext : {"/X", "\\X"}) {
        put("NIVART$$.TIT", std::string("A\n") + ext + "\nout.dic\n");
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(after_banner(), no_messages);
    }

    put("NIVART$$.TIT", "A\nDC\nout.dic\n");
    put("DICT.DCE", "earlier run\n");  // an existing message file is not overwritten
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(after_banner(), no_messages);
    EXPECT_EQ(get("DICT.DCE"), "earlier run\n");
    fs::remove(dir_ / "DICT.DCE");

    // The message file is created before the source is opened, so it stays behind when the source
    // is missing.
    EXPECT_EQ(run(), 1);  // no source A.DCT; the message file is kept
    EXPECT_EQ(after_banner(), no_source);
    EXPECT_TRUE(exists("DICT.DCE"));
    EXPECT_FALSE(exists("out.dic"));
    fs::remove(dir_ / "DICT.DCE");

    put("A.DCT", "* empty dictionary\n");
    // Output names that are empty, blank, or contain path parts are refused. The message file
    // already exists by then and is left empty.
    for (const char* name : {"", "   ", "../out.dic", "sub/out.dic", "..", "a\\b"}) {
        SCOPED_TRACE(name);
        put("NIVART$$.TIT", std::string("A\nDC\n") + name + "\n");
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(after_banner(), no_output);
        EXPECT_EQ(get("DICT.DCE"), "");
        fs::remove(dir_ / "DICT.DCE");
    }
    EXPECT_FALSE(exists("../out.dic"));

    put("NIVART$$.TIT", "A\nDC\nout.dic\n");
    put("out.dic", "keep me\n");  // an existing dictionary is not overwritten
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(after_banner(), no_output);
    EXPECT_EQ(get("out.dic"), "keep me\n");
    fs::remove(dir_ / "DICT.DCE");

    // An analysis name that names no source in the folder is the title-file failure, and
    // nothing is created.
    for (const char* name : {"        ", "../TEST", "A\\B", ".", " ..", "SUB/A"}) {
        SCOPED_TRACE(name);
        put("NIVART$$.TIT", std::string(name) + "\nDC\nout2.dic\n");
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(after_banner(), no_title);
        EXPECT_FALSE(exists("DICT.DCE"));
        EXPECT_FALSE(exists("out2.dic"));
    }
}

TEST_F(DicmakRun, AFileThatCannotBeWrittenWholeEndsTheRunAndIsRemoved) {
    // A file-size limit below the compiled dictionary's size; the message file stays empty.
    put("NIVART$$.TIT", "RELS\nDCX\nrels.dic\n");
    put_lines("RELS.DCT", larger_source());
    // The current limit is saved so it can be restored right after the run, before any expectation
    // is checked.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ is ignored so that going past the limit makes the write fail instead of ending the
    // test process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 512 bytes is less than the compiled larger dictionary, so its write cannot finish.
    small.rlim_cur = 512;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int status = run();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(after_banner(), " Cannot write file rels.dic, IOSTAT =     27 - program terminated\n");
    // The half-written dictionary is removed, while the message file, opened earlier, remains.
    EXPECT_FALSE(exists("rels.dic"));
    EXPECT_TRUE(exists("DICT.DCE"));
}

TEST_F(DicmakRun, TitleRecordsAreCutToTheirLengths) {
    // Record 1: first 8 characters; record 2: first two characters; record 3: 30 characters.
    put("NIVART$$.TIT", " SHORT   X\nabcdef\n" + std::string(30, 'n') + "tail\n");
    put("SHORT.DCT", "");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(exists("DICT.abE"));
    // An empty source compiles cleanly to the predefined-only dictionary, written under the
    // 30-character name.
    EXPECT_EQ(get(std::string(30, 'n')), std::string("         4         0\n") + kPredefined);
}

}  // namespace
