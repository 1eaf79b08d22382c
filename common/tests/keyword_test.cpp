/*
 * Tests the reading of keyword files: records are rendered by render_keyword_record or
 * render_keyword_file, written to a scratch file and read back through KeywordReader. Each ffuin
 * call advances to the next record and sets key() and nextkey(). The ffiin, ffrin, fflin and ffcin
 * calls then read values of that record by position into a variable, leaving the variable alone
 * where no value is given. read_keywords and read_block drive a callback per keyword and report
 * how the input ended. A record that cannot be parsed puts the reader into a broken state with a
 * problem text naming the record.
 */
#include "niv/keyword.hpp"

#include <vector>

#include "niv/layout.hpp"
#include "test_support.hpp"

namespace niv {
namespace {

using testing::ScratchDir;

// Type letters: 'R' is a given real, 'C' a text and 'B' a blank, which may still carry a text and
// a real that readers must ignore.
KeywordValue given(float v, std::string text = "") { return {'R', std::move(text), v}; }
KeywordValue text(std::string t) { return {'C', std::move(t), 0.0f}; }
KeywordValue blank(float v = 0.0f, std::string t = "") { return {'B', std::move(t), v}; }

// Writes records into KEY.LBU and opens it for reading.
struct KeywordFile {
    // dir is declared before file, so file is destroyed first and is closed before the scratch
    // directory goes.
    ScratchDir dir;
    File file;
    // The content goes to K.LBU in the scratch directory, and the open status Old requires that
    // the file exists.
    explicit KeywordFile(const std::string& content) {
        dir.put("K.LBU", content);
        EXPECT_EQ(file.open(dir / "K.LBU", OpenStatus::Old), 0);
    }
    explicit KeywordFile(const std::vector<KeywordRecord>& recs) : KeywordFile(render_keyword_file(recs)) {}
};

TEST(KeywordRecordLayout, LineCounts) {
    // NVAL = 0: name, counts, next name, integer.
    const std::string plain = render_keyword_record({"ENDLEV", 0, 0, {}, "LAST"});
    // Each count is right-justified in ten columns.
    EXPECT_EQ(plain, "ENDLEV\n         0         0         0\nLAST\n         0\n");
    // 2 rows of 3 values: 6 type lines, 6 text lines, 2 lines of reals (5 values, then 1).
    std::vector<KeywordValue> v(6, given(1.5f, "1.5"));
    const std::string rec = render_keyword_record({"XYZ", 2, 3, v, "ENDLEV"});
    // 2 + 6 + 6 + 2 + 2 = 18: the name and counts, a type line and a text line per value, the
    // reals five to a line, then the next name and the integer.
    EXPECT_EQ(std::count(rec.begin(), rec.end(), '\n'), 2 + 6 + 6 + 2 + 2);
    EXPECT_NE(rec.find("  0.15000000E+01  0.15000000E+01  0.15000000E+01  0.15000000E+01  0.15000000E+01\n"
                       "  0.15000000E+01\nENDLEV\n"),
              std::string::npos);
}

TEST(KeywordReader, ValueReadersKeepDefaultsForBlanks) {
    KeywordFile f(std::vector<KeywordRecord>{
        {"ROUND", 1, 5, {given(2.5f), given(-2.5f), given(2.49f), blank(7.0f, "junk"), given(1e30f)}, ""},
    });
    KeywordReader r(f.file);
    ASSERT_TRUE(r.ffuin());
    // Keys come back padded with blanks to eight characters.
    EXPECT_EQ(r.key(), "ROUND   ");
    EXPECT_EQ(r.nextkey(), "LAST    ");
    std::int32_t a = 0, b = 0, c = 0, d = 42, e = 0;
    r.ffiin(a, 1, 1);
    r.ffiin(b, 1, 2);
    r.ffiin(c, 1, 3);
    r.ffiin(d, 1, 4);  // typed B: unchanged, whatever the text and real hold
    r.ffiin(e, 1, 5);  // beyond the integer range: bounded, not undefined
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, while 2.49 gives 2.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(d, 42);
    EXPECT_EQ(e, 2147483647);
    float x = 9.0f;
    // A blank value leaves a real unchanged just as it does an integer.
    r.ffrin(x, 1, 4);
    EXPECT_EQ(x, 9.0f);
    r.ffrin(x, 1, 1);
    EXPECT_EQ(x, 2.5f);
    ASSERT_TRUE(r.ffuin());
    EXPECT_EQ(r.key(), "LAST    ");
}

TEST(KeywordReader, PositionsBeyondTheRecordAreNotGiven) {
    // The store still holds the first record's second and third values while the second
    // record is read: they belong to XRANGE, not to TIME.
    KeywordFile f(std::vector<KeywordRecord>{
        {"XRANGE", 1, 3, {given(5.0f), given(9.0f), given(1.0f)}, ""},
        {"TIME", 1, 1, {given(60.0f)}, ""},
    });
    KeywordReader r(f.file);
    ASSERT_TRUE(r.ffuin());
    ASSERT_TRUE(r.ffuin());
    float t = 0.0f, dx = -1.0f;
    r.ffrin(t, 1, 1);
    r.ffrin(dx, 1, 2);
    EXPECT_EQ(t, 60.0f);
    EXPECT_EQ(dx, -1.0f);
    // Position (2, 1) lies outside TIME's record of one row and one value, so it counts as not
    // given.
    EXPECT_FALSE(r.given(2, 1));
}

TEST(KeywordReader, TextReaders) {
    KeywordFile f(std::vector<KeywordRecord>{
        {"TITLE", 1, 6, {text("AAAAAAAAAAAA"), text("BBBBBBBBBBBB"), text("CCC"), text("DDD"), text("EEE"), text("FFF")}, ""},
        {"TITLE", 1, 2, {text("first part  "), text("second")}, ""},
        {"NAME", 1, 1, {text("LONGER TEXT X")}, ""},
    });
    KeywordReader r(f.file);
    std::string title(60, ' ');
    ASSERT_TRUE(r.ffuin());
    r.fflin(title, 1);
    // Each value fills 12 columns padded with blanks: CCC and nine blanks put DDD in columns 37 to
    // 39.
    EXPECT_EQ(title.substr(0, 39), "AAAAAAAAAAAABBBBBBBBBBBBCCC         DDD");
    // Two values: 24 characters, then blanks, although slots 3 to 6 still hold old text.
    ASSERT_TRUE(r.ffuin());
    r.fflin(title, 1);
    EXPECT_EQ(title, "first part  second" + std::string(42, ' '));
    ASSERT_TRUE(r.ffuin());
    std::string shorter(8, '-');
    // ffcin cuts a longer text to the target's length of 8.
    r.ffcin(shorter, 1, 1);
    EXPECT_EQ(shorter, "LONGER T");
}

TEST(KeywordReader, BrokenRecordsNeverReadPastTheStore) {
    const std::string counts_ok = "KEY\n         0         1         1\n";
    struct Case {
        std::string content;
        std::string problem;  // a piece of the problem text
    };
    // The cases are counts too large, a negative count, counts that are not numbers, a file ending
    // inside the values, reals that are not numbers, and a record that is only a name.
    const Case cases[] = {
        {"BIG\n         0        11         1\n", "NREC = 11"},
        {"WIDE\n         0         1        17\n", "NVAL = 17"},
        {"NEG\n         0        -1         1\n", "NREC = -1"},
        {"LETTERS\n         0       abc         1\n", "counts cannot be read"},
        {counts_ok + "R\n1.0\n  0.1000000E+01\n", "ends inside the record"},
        {counts_ok + "R\n1.0\n       nonsense\nLAST\n         0\n", "cannot be read as numbers"},
        {counts_ok + "R\n1.0\n             NaN\nLAST\n         0\n", "cannot be read as numbers"},
        {"KEY\n", "ends inside the record"},
    };
    for (const auto& c : cases) {
        KeywordFile f(c.content);
        KeywordReader r(f.file);
        EXPECT_FALSE(r.ffuin()) << c.content;
        EXPECT_TRUE(r.broken());
        EXPECT_NE(r.problem().find(c.problem), std::string::npos) << r.problem();
        EXPECT_NE(r.problem().find("keyword record 1"), std::string::npos) << r.problem();
        // Once broken, the reader refuses every further record.
        EXPECT_FALSE(r.ffuin());  // stays broken
    }
}

TEST(KeywordLoops, BlocksEndExplicitlyOrImplicitly) {
    KeywordFile f(std::vector<KeywordRecord>{
        {"TITLE", 1, 1, {text("run")}, ""},
        {"CONTOUR", 0, 0, {}, ""},
        {"CMINC", 1, 1, {given(0.5f)}, ""},
        {"ENDLEV", 0, 0, {}, ""},
        {"CONTOUR", 0, 0, {}, ""},  // a block with no sub-keywords: closed by the next keyword
        {"CONTOUR", 0, 0, {}, ""},
        {"ZC", 1, 1, {given(2.0f)}, ""},
        {"ENDLEV", 0, 0, {}, ""},
        {"ZC", 1, 1, {given(3.0f)}, ""},  // outside its block: rejected at top level
    });
    KeywordReader r(f.file);
    std::vector<std::string> seen;
    int blocks = 0;
    // read_keywords passes each key to the callback, and a false return ends the loop as Rejected;
    // read_block takes the listed sub-keywords until ENDLEV or another keyword.
    const auto end = read_keywords(r, [&](std::string_view key) {
        seen.emplace_back(key);
        if (keyword_is(key, "TITLE")) return true;
        if (keyword_is(key, "CONTOUR")) {
            ++blocks;
            return read_block(r, {"CMINC", "ZC"}, [&](std::string_view sub) {
                seen.push_back("sub " + std::string(sub));
                return true;
            });
        }
        return false;
    });
    // The final ZC is outside any block, so the callback returns false and the reader stays on ZC.
    EXPECT_EQ(end, KeywordEnd::Rejected);
    EXPECT_EQ(blocks, 3);
    EXPECT_TRUE(keyword_is(r.key(), "ZC"));
    // Sub-keywords are padded like top keys, and the ENDLEV records reach neither callback.
    const std::vector<std::string> want = {"TITLE   ", "CONTOUR ", "sub CMINC   ", "CONTOUR ",
                                           "CONTOUR ", "sub ZC      ", "ZC      "};
    EXPECT_EQ(seen, want);
}

TEST(KeywordLoops, EndsAtLastOrAtTheEndOfTheFile) {
    {
        // A file that ends without a LAST record still counts as ending at Last.
        KeywordFile f(render_keyword_record({"TITLE", 0, 0, {}, "ENDLEV"}));  // no LAST
        KeywordReader r(f.file);
        EXPECT_EQ(read_keywords(r, [](std::string_view) { return true; }), KeywordEnd::Last);
    }
    {
        // A LAST record cut short after its name still ends the input cleanly.
        KeywordFile f(render_keyword_record({"TITLE", 1, 1, {text("x")}, ""}) + "LAST\n");
        KeywordReader r(f.file);
        EXPECT_EQ(read_keywords(r, [](std::string_view) { return true; }), KeywordEnd::Last);
    }
    {
        // A bare name with no counts after it breaks the input, and the problem text names record
        // 2 and its key.
        KeywordFile f(render_keyword_record({"TITLE", 1, 1, {text("x")}, ""}) + "AVTIMC\n");
        KeywordReader r(f.file);
        EXPECT_EQ(read_keywords(r, [](std::string_view) { return true; }), KeywordEnd::Broken);
        EXPECT_NE(r.problem().find("keyword record 2 (AVTIMC)"), std::string::npos) << r.problem();
    }
}

TEST(KeywordMessages, InadmissibleKeywordUsesFormatReversion) {
    const std::string_view lines[] = {" TITLE, AVTIMC, CONCBOX, CONCXYZ,", " CONCXYZT, CONTOUR, DOSAGE, ENVCURVE,",
                                      " ERRORFUN, GRAPH2, GRAPHDT, GRAPHDX,", " GRAPHMX, PARMSX and LAST."};
    // The key is padded to eight characters inside the parentheses, each allowed line gets a line
    // of its own, and the routine name closes the message.
    EXPECT_EQ(inadmissible_message("OUTC", lines, "LSIALL"),
              "\n"
              " Inadmissable keyword (OUTC    )\n"
              " found within the input sequence.\n"
              " Allowed values are as follows:\n"
              " TITLE, AVTIMC, CONCBOX, CONCXYZ,\n"
              " CONCXYZT, CONTOUR, DOSAGE, ENVCURVE,\n"
              " ERRORFUN, GRAPH2, GRAPHDT, GRAPHDX,\n"
              " GRAPHMX, PARMSX and LAST.\n"
              "\n"
              "\n"
              " Routine \"LSIALL\": error exit.\n");
}

}  // namespace
}  // namespace niv
