// The keyword text of the link file and of the user's partial input.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "niv/drift/link_input.hpp"

using namespace drifttest;
namespace nd = niv::drift;

namespace {

nd::KeywordText read(const std::string& text, const std::string& file = "CASE.RTL") {
    return nd::read_keyword_text(lines_of(text), file);
}

std::vector<std::string> values(const nd::Keywords& k, const std::string& key) {
    const nd::KeyLine* kl = k.find(key);
    return kl ? kl->values : std::vector<std::string>{"<none>"};
}

}  // namespace

// The cloud model's link file: only the active keywords count; suggestions, boxes, comments
// and block lines carry nothing; SPECIES continuation lines stay with SPECIES.
TEST(LinkText, ReadsTheCloudModelsLinkFile) {
    const nd::KeywordText t = read(rtl_text(Link{}));
    EXPECT_TRUE(t.problems.empty());
    EXPECT_TRUE(t.unknown.empty());
    EXPECT_EQ(t.title, "Chlorine-like gas, test release");
    nd::Keywords k;
    k.add(t);
    EXPECT_EQ(values(k, "U0"), std::vector<std::string>{"5.00"});
    EXPECT_EQ(values(k, "PQSTAB"), std::vector<std::string>{"D"});
    EXPECT_EQ(values(k, "MONIN"), std::vector<std::string>{"1.00E+05"});
    EXPECT_EQ(values(k, "CROSSW"), (std::vector<std::string>{"2", "", ""}));
    EXPECT_EQ(k.find("AVTIMC"), nullptr);  // "*AVTIMC=" is a suggestion
    EXPECT_EQ(k.find("XSTEP"), nullptr);
    EXPECT_EQ(values(k, "SPECIES").size(), 3u + 5u + 4u);
    ASSERT_EQ(k.tstar().size(), 5u);
    EXPECT_EQ(k.tstar()[0].values, std::vector<std::string>{"320.0"});
    EXPECT_EQ(k.tstar()[0].where.file, "CASE.RTL");
    EXPECT_GT(k.tstar()[0].where.line, 1);
}

TEST(LinkText, LinesThatAreNoKeywordsAndUnknownKeywords) {
    const nd::KeywordText t = read("U0= 3.0\n"
                                   "  FOO= 1, 2 * something\n"
                                   "     7.5, 8\n"          // continues FOO
                                   "XSTEP\n"                // needs a value
                                   "?? what\n"
                                   " zr = 0.2   * lower case keyword, blanks around '='\n"
                                   "TSTAR= 400, 500\n"
                                   "LAST\n");
    ASSERT_EQ(t.unknown.size(), 1u);
    EXPECT_EQ(t.unknown[0].key, "FOO");
    EXPECT_EQ(t.unknown[0].where.line, 2);
    ASSERT_EQ(t.problems.size(), 2u);
    EXPECT_EQ(t.problems[0].kind, nd::TextProblem::Kind::NeedsValue);
    EXPECT_EQ(t.problems[0].key, "XSTEP");
    EXPECT_EQ(t.problems[0].where.line, 4);
    EXPECT_EQ(t.problems[1].kind, nd::TextProblem::Kind::NotKeywordLine);
    EXPECT_EQ(t.problems[1].where.line, 5);
    EXPECT_EQ(t.problems[1].text, "?? what");
    nd::Keywords k;
    k.add(t);
    EXPECT_EQ(values(k, "ZR"), std::vector<std::string>{"0.2"});
    ASSERT_EQ(k.tstar().size(), 1u);
    EXPECT_EQ(k.tstar()[0].values, (std::vector<std::string>{"400", "500"}));
}

// The partial input replaces the link file's values keyword by keyword, and its TSTAR lines
// replace the whole sequence of output times; what it does not name stays.
TEST(LinkText, PartialInputOverridesTheLinkFile) {
    nd::Keywords k;
    k.add(read(rtl_text(Link{})));
    k.add(read(" U0= 7.5\n*ZR= 3.0\n TSTAR= 1000\n TSTAR= 2000\n XSTEP= 10.0\n", "CASE.DRU"));
    EXPECT_EQ(values(k, "U0"), std::vector<std::string>{"7.5"});
    EXPECT_EQ(k.find("U0")->where.file, "CASE.DRU");
    EXPECT_EQ(values(k, "ZR"), std::vector<std::string>{"0.100"});  // "*ZR=" stays inactive
    EXPECT_EQ(values(k, "XSTEP"), std::vector<std::string>{"10.0"});
    ASSERT_EQ(k.tstar().size(), 2u);
    EXPECT_EQ(k.tstar()[1].values, std::vector<std::string>{"2000"});
    // A partial input without TSTAR keeps the link file's times.
    nd::Keywords k2;
    k2.add(read(rtl_text(Link{})));
    k2.add(read(" U0= 7.5\n", "CASE.DRU"));
    EXPECT_EQ(k2.tstar().size(), 5u);
}

TEST(LinkText, RealsInTheFormsFortranWrites) {
    const std::pair<const char*, double> good[] = {
        {"2.5", 2.5},          {" 1.00E+05 ", 1.0e5}, {"1.5D-3", 1.5e-3},
        {"-4.00E+01", -40.0},  {"1.000-100", 1.0e-100}, {"600.", 600.0}, {"7", 7.0},
    };
    for (const auto& [text, v] : good) {
        const auto r = nd::decode_real(text);
        ASSERT_TRUE(r.has_value()) << text;
        EXPECT_DOUBLE_EQ(*r, v) << text;
    }
    for (const char* bad : {"", "abc", "**********", "1.0 2.0", "NaN", "1e999", "2,5", "D"})
        EXPECT_FALSE(nd::decode_real(bad).has_value()) << bad;
}
