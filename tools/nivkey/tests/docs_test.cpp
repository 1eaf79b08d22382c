// The reference pages in docs/ are the ones the keyword schemas and the table of output files
// give today: a page out of date with them fails here.
#include "docs.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "schema.hpp"

namespace niv::keyschema {
namespace {

namespace fs = std::filesystem;

TEST(ReferencePages, DocsFolderIsUpToDate) {
    const char* env = std::getenv("NIVARTEC_SOURCE_DIR");
    const fs::path docs = fs::path(env ? env : NIVARTEC_SOURCE_TREE) / "docs";
    std::set<std::string> written;
    for (const auto& page : reference_pages()) {
        written.insert(page.file);
        std::ifstream in(docs / page.file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_TRUE(ss.str() == page.text)
            << "docs/" << page.file << " is out of date with the keyword schema or the output files: "
            << "run `nivkey --docs docs --force` in the source folder";
    }
    for (const auto& f : fs::directory_iterator(docs)) {
        if (f.path().extension() == ".md") {
            EXPECT_TRUE(written.count(f.path().filename().string())) << f.path() << " is not written by nivkey --docs";
        }
    }
}

// Every keyword of every schema, with its meaning, is on its program's page.
TEST(ReferencePages, EveryKeywordOnItsPage) {
    const auto pages = reference_pages();
    for (const Schema* s : schemas()) {
        const auto it = std::find_if(pages.begin(), pages.end(),
                                     [&](const Page& p) { return p.file == std::string(s->program) + "-keywords.md"; });
        ASSERT_NE(it, pages.end()) << s->program;
        for (const auto& k : s->keywords) {
            std::string quoted = "`";
            quoted.append(k.name).append("`");
            EXPECT_NE(it->text.find(quoted), std::string::npos) << k.name;
            EXPECT_NE(it->text.find(std::string(k.meaning)), std::string::npos) << k.name;
        }
    }
}

}  // namespace
}  // namespace niv::keyschema
