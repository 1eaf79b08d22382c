// A temporary analysis folder with a title file and a keyword file built from records, and a
// korval run on it with the console captured.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "niv/keyword.hpp"
#include "niv/korval/catalogue.hpp"
#include "niv/korval/input.hpp"
#include "niv/layout.hpp"

namespace niv::korval::testing {

// Test helpers that build keyword records in memory, place them into a valid block order and run
// korval in a fresh temporary folder. A value carries a type letter, its formatted text and a
// number, and key and rows wrap values into records with row and column counts. base_input is a
// complete case that tests edit with set, put and drop. KorvalRun creates the folder and a title
// file naming CASE1, writes the records to CASE1.KVU, and runs run_korval with the console
// captured and answers fed as its input stream. field strips one trailing newline from format
// output.
inline std::string field(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}
// A real is written in an E12.5 field; an integer is written as I12 and keeps its float as the
// value.
inline KeywordValue real(float v) { return {'R', field(format("(1P E12.5)", v)), v}; }
inline KeywordValue integer(int v) { return {'I', field(format("(I12)", v)), static_cast<float>(v)}; }
inline KeywordValue text(std::string t) { return {'C', std::move(t), 0.0f}; }
inline KeywordValue blank() { return {'B', "", 0.0f}; }

// A bare keyword, such as a block name or ENDLEV, has zero rows and columns; a single value makes
// one row of one column.
inline KeywordRecord key(std::string name) { return {std::move(name), 0, 0, {}, {}}; }
inline KeywordRecord key(std::string name, KeywordValue v) { return {std::move(name), 1, 1, {v}, {}}; }
inline KeywordRecord key(std::string name, float v) { return key(std::move(name), real(v)); }
// Rows are flattened one after another. The column count comes from the first row, and an empty
// list gives 0 by 0.
inline KeywordRecord rows(std::string name, const std::vector<std::vector<KeywordValue>>& r) {
    KeywordRecord rec{std::move(name), static_cast<int>(r.size()),
                      r.empty() ? 0 : static_cast<int>(r[0].size()), {}, {}};
    for (const auto& row : r) rec.values.insert(rec.values.end(), row.begin(), row.end());
    return rec;
}

// A complete input: a cold dense gas released at 50 kg/s for 120 s into a humid neutral
// atmosphere. Tests replace or add records.
inline std::vector<KeywordRecord> base_input() {
    return {
        key("TITLE", text("Dense gas te")),
        key("AMBIENT"),
        key("U0", 5.0f), key("Z0", 10.0f), key("AIRTEMP", 15.0f), key("ZAIRTEMP", 2.0f),
        key("RHPERC", 70.0f), key("TGROUND", 15.0f),
        key("ENDLEV"),
        key("DISP"), key("ZR", 0.1f), key("PQSTAB", text("D")), key("ENDLEV"),
        key("GASDATA"), key("THERMOD", integer(1)), key("TEMPGAS", -42.0f), key("MMGAS", 44.1f),
        key("CPGAS", 73.6f), key("DIFFDT2", 2.4e-10f), key("VISCDT2", 1.8e-10f), key("ENDLEV"),
        key("SPILL"), rows("SPILDATA", {{real(50.0f), real(120.0f)}}), key("ENDLEV"),
        key("LAST"),
    };
}

// Replaces the first record of that name (or inserts before `before` when there is none).
inline void set(std::vector<KeywordRecord>& recs, const KeywordRecord& r,
                const std::string& before = "LAST") {
    // Only the first record with that name is replaced. With no match and no `before` record, the
    // new record goes at the end.
    for (auto& x : recs)
        if (x.name == r.name) {
            x = r;
            return;
        }
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (recs[i].name == before) {
            recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(i), r);
            return;
        }
    recs.push_back(r);
}
// The block a keyword belongs to.
inline std::string block_of(const std::string& name) {
    // A name not listed in any block maps to an empty string.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> blocks = {
        {"CONTROL", {"T0POOL", "DTSTART", "DTMAX", "NINTSTEP", "TOLER", "TLAST", "RIMIN", "PRTCODE"}},
        {"AMBIENT", {"Z0", "U0", "AIRTEMP", "ZAIRTEMP", "RHPERC", "TGROUND"}},
        {"DISP", {"ZR", "MONIN", "PQSTAB"}},
        {"GASDATA", {"THERMOD", "TEMPGAS", "WATERPOL", "WPICKUP", "CPGAS", "MMGAS", "DIFFDT2",
                     "VISCDT2", "HFLIQFR", "EXGASPOL", "INICONC", "SPECIES"}},
        {"SPILL", {"SPILLTOT", "RSTART", "SPILDATA"}},
        {"MMESOPT", {"IMETP", "IDEP", "ICANY", "IFLUC"}},
    };
    for (const auto& [b, keys] : blocks)
        for (const auto& k : keys)
            if (k == name) return b;
    return "";
}

// Puts a keyword in its place: replaces the record of that name, or adds it at the start of
// its block (a new block before LAST when there is none).
inline void put(std::vector<KeywordRecord>& recs, const KeywordRecord& r) {
    for (auto& x : recs)
        if (x.name == r.name) {
            x = r;
            return;
        }
    const std::string b = block_of(r.name);
    auto it = std::find_if(recs.begin(), recs.end(), [&](const KeywordRecord& x) { return x.name == b; });
    // If the block keyword is present, the record goes right after it, so it is read inside that
    // block.
    if (it != recs.end()) {
        recs.insert(it + 1, r);
        return;
    }
    // With no LAST, find_if returns end, and the new block is appended.
    it = std::find_if(recs.begin(), recs.end(), [](const KeywordRecord& x) { return x.name == "LAST"; });
    recs.insert(it, {key(b), r, key("ENDLEV")});
}

inline void drop(std::vector<KeywordRecord>& recs, const std::string& name) {
    // Removes every record with that name, not just the first.
    std::erase_if(recs, [&](const KeywordRecord& r) { return r.name == name; });
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

class KorvalRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id plus a per-process counter gives each test its own folder, so tests in
        // one process or in parallel processes use separate files.
        static std::atomic<int> n{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("korval_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        // Clears any folder left behind under the same name before it is reused.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The title file names the analysis CASE1, so every other file the run uses is CASE1.* in
        // this folder.
        write("NIVART$$.TIT", "CASE1\n");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(const std::string& name, const std::string& content) {
        // Binary mode writes the content byte for byte, with no newline translation.
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream f(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

    // Runs korval on the records; returns the exit status.
    int run(const std::vector<KeywordRecord>& recs, const std::string& answers = "") {
        // Renders the records into the keyword file; run_only then uses whatever KVU is already
        // present.
        write("CASE1.KVU", render_keyword_file(recs));
        return run_only(answers);
    }
    int run_only(const std::string& answers = "") {
        // A new Run on each call; console_ is cleared and then captures that run's console.
        niv::Run r(catalogue(), dir_);
        console_.clear();
        r.console().capture(&console_);
        // The answers string becomes the input stream for interactive questions; an empty string
        // means no answer is available.
        std::istringstream in(answers);
        return run_korval(r, in);
    }
    std::vector<std::string> report() const { return lines_of(read("CASE1.KVR")); }
    // The report lines that hold an error message ("ERROR" anywhere).
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& l : report())
            if (l.find("ERROR") != std::string::npos) out.push_back(l);
        return out;
    }
    bool report_has(const std::string& line) const {
        for (const auto& l : report())
            if (l == line) return true;
        return false;
    }

    std::filesystem::path dir_;
    std::string console_;
};

}  // namespace niv::korval::testing
