// The keyword schemas and the programs' own keyword readers list the same keywords in the same
// blocks: korval and lobard read a file of every schema keyword in its place without a complaint
// and complain about each sub-keyword met outside its block; every keyword name in a program's
// reader source is in the schema, and every schema name is in the reader source.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "niv/keyword.hpp"
#include "niv/korval/catalogue.hpp"
#include "niv/korval/input.hpp"
#include "niv/lobard/lobard.hpp"
#include "niv/lobard/options.hpp"
#include "schema.hpp"

namespace niv::keyschema {
namespace {

namespace fs = std::filesystem;

std::string source_dir() {
    const char* env = std::getenv("NIVARTEC_SOURCE_DIR");
    return env ? env : NIVARTEC_SOURCE_TREE;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The record of a keyword with every value position left blank (nothing changes a default).
KeywordRecord blank_record(const Keyword& k) {
    const int n = static_cast<int>(k.values.size());
    KeywordRecord r{std::string(k.name), n > 0 ? 1 : 0, n, {}, {}};
    for (int i = 0; i < n; ++i) r.values.push_back({'B', std::string(12, ' '), 0.0f});
    return r;
}

// Every keyword of the schema in its place: top-level keywords, then each block with all its
// sub-keywords and ENDLEV.
std::vector<KeywordRecord> all_in_place(const Schema& s) {
    std::vector<KeywordRecord> recs;
    for (const auto& k : s.keywords)
        if (k.block.empty() && k.kind == Kind::Plain) recs.push_back(blank_record(k));
    for (const auto& b : s.keywords) {
        if (b.kind != Kind::Block) continue;
        recs.push_back(blank_record(b));
        for (const auto& k : s.keywords)
            if (k.block == b.name) recs.push_back(blank_record(k));
        recs.push_back({"ENDLEV", 0, 0, {}, {}});
    }
    recs.push_back({"LAST", 0, 0, {}, {}});
    return recs;
}

// The sub-keywords that have no top-level keyword of the same name.
std::vector<const Keyword*> block_only(const Schema& s) {
    std::vector<const Keyword*> out;
    for (const auto& k : s.keywords) {
        if (k.block.empty()) continue;
        bool top = false;
        for (const Keyword* e : lookup(s, k.name)) top = top || e->block.empty();
        if (!top) out.push_back(&k);
    }
    return out;
}

struct Folder {
    fs::path dir;
    explicit Folder(const std::string& tag) {
        dir = fs::temp_directory_path() / ("nivkey-programs-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
};

// korval's block loop on the records: its report and console.
std::string korval_read(const std::vector<KeywordRecord>& recs) {
    Folder f("korval");
    std::ofstream(f.dir / "CASE.KVU", std::ios::binary) << render_keyword_file(recs);
    std::string console;
    {
        Run r(korval::catalogue(), f.dir);
        r.set_name("CASE");
        r.console().capture(&console);
        r.open(r.report(), "KVR", OpenStatus::New);
        File kvu;
        r.open(kvu, "KVU", OpenStatus::Old);
        KeywordReader reader(kvu);
        korval::KorvalInput in;
        int flag = 0;
        korval::read_keywords(r, reader, in, flag);
        r.close_files();
    }
    return read(f.dir / "CASE.KVR") + console;
}

// lobard's option reader on the records: true when it read them all without rejecting one.
bool lobard_accepts(const std::vector<KeywordRecord>& recs, std::string& console) {
    Folder f("lobard");
    std::ofstream(f.dir / "CASE.LBU", std::ios::binary) << render_keyword_file(recs);
    Run r(lobard::catalogue(), f.dir);
    r.set_name("CASE");
    r.console().capture(&console);
    r.open(r.report(), "LBR", OpenStatus::New);
    File lbu;
    r.open(lbu, "LBU", OpenStatus::Old);
    KeywordReader reader(lbu);
    lobard::Options opt;
    int status = 0;
    lobard::lsiall(r, reader, opt, status);
    const bool ok = !r.aborted();
    r.close_files();
    return ok;
}

TEST(SchemaAndPrograms, KorvalReadsEveryKeywordInItsBlockOnly) {
    const Schema& s = korval_schema();
    const std::string all = korval_read(all_in_place(s));
    EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;
    EXPECT_EQ(all.find("Inadmissable"), std::string::npos) << all;
    for (const Keyword* k : block_only(s)) {
        const std::string out = korval_read({blank_record(*k), {"LAST", 0, 0, {}, {}}});
        EXPECT_NE(out.find("ERROR in input keyword sequence; KEYWORD = " + std::string(k->name)), std::string::npos)
            << k->name << " is read by korval outside block " << k->block;
    }
}

TEST(SchemaAndPrograms, LobardReadsEveryKeywordInItsBlockOnly) {
    const Schema& s = lobard_schema();
    std::string console;
    EXPECT_TRUE(lobard_accepts(all_in_place(s), console)) << console;
    for (const Keyword* k : block_only(s)) {
        console.clear();
        EXPECT_FALSE(lobard_accepts({blank_record(*k), {"LAST", 0, 0, {}, {}}}, console))
            << k->name << " is read by lobard outside block " << k->block;
    }
}

// The keyword names written in a program's reader source against the schema, both ways.
TEST(SchemaAndPrograms, ReaderSourcesNameTheSchemaKeywords) {
    struct Reader {
        const Schema* schema;
        const char* source;
        std::set<std::string> not_keywords;  // upper-case literals of the source that are no keyword
                                             // (letter tables, routine names, message argument codes)
    };
    const Reader readers[] = {
        {&korval_schema(), "korval/src/input.cpp", {"ABCDEF"}},
        {&lobard_schema(), "lobard/src/options.cpp", {"LSIALL"}},
        {&vistor_schema(), "vistor/src/vistor.cpp", {"BR1", "C", "N", "NC", "TIT", "VSE", "VSH", "VSR", "VSU", "VSV", "X", "XC"}},
    };
    // String literals of one to eight upper-case letters and digits, starting with a letter.
    // (A plain scan: GCC's <regex> gives false uninitialised-value warnings under the sanitizers.)
    const auto literals = [](const std::string& text) {
        std::set<std::string> found;
        const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] != '"' || i + 1 >= text.size() || !upper(text[i + 1])) {
                ++i;
                continue;
            }
            std::size_t e = i + 2;
            while (e < text.size() && (upper(text[e]) || digit(text[e]))) ++e;
            if (e < text.size() && text[e] == '"' && e - i - 1 <= 8) {
                found.insert(text.substr(i + 1, e - i - 1));
                i = e + 1;  // the closing quote belongs to this literal
            } else {
                ++i;
            }
        }
        return found;
    };
    for (const auto& rd : readers) {
        const std::string text = read(fs::path(source_dir()) / rd.source);
        ASSERT_FALSE(text.empty()) << rd.source;
        const std::set<std::string> names = literals(text);
        for (const auto& n : names) {
            if (rd.not_keywords.count(n) || n == "ENDLEV") continue;
            EXPECT_FALSE(lookup(*rd.schema, n).empty()) << rd.source << " reads keyword " << n << ", the schema lacks it";
        }
        // LAST ends every reader in the shared record loop, not in the program's source.
        for (const auto& k : rd.schema->keywords)
            if (k.name != "LAST") {
                EXPECT_TRUE(names.count(std::string(k.name))) << "schema keyword " << k.name << " is not in " << rd.source;
            }
    }
}

}  // namespace
}  // namespace niv::keyschema
