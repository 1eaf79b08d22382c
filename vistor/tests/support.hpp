// Test fixtures: a scratch analysis folder, keyword files and plume results files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "niv/keyword.hpp"
#include "niv/run.hpp"
#include "niv/vistor/variant.hpp"
#include "niv/vistor/vistor.hpp"
#include "plumegen.hpp"

namespace vt {

namespace fs = std::filesystem;

// Owns a scratch directory for one test, created on construction and deleted with everything in it
// on destruction.
class Folder {
public:
    Folder() {
        // The process id plus a shared atomic counter give each Folder a distinct directory name,
        // both within one test process and across processes running at the same time.
        static std::atomic<int> n{0};
        dir_ = fs::temp_directory_path() /
               ("vistor-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        // Clears anything left at this path by an earlier run that had the same process id, so
        // each test starts from an empty folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Folder() { fs::remove_all(dir_); }
    // Copying is disabled because two copies would both delete the same directory.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const fs::path& dir() const { return dir_; }
    fs::path path(const std::string& name) const { return dir_ / name; }
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

    // Binary mode writes the text byte for byte with no newline translation, replacing any
    // existing file of that name.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads in text mode and splits on newlines, so a trailing newline adds no empty last entry.
    std::vector<std::string> lines(const std::string& name) const {
        std::vector<std::string> out;
        std::ifstream in(dir_ / name);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

private:
    fs::path dir_;
};

// The plume file extension of the build under test.
inline std::string plume_ext() { return std::string(niv::vistor::kVariant.plume_ext); }

// A keyword file: AVTIMC, CONTOUR with CMINC and ZC, LAST.
inline std::string keywords(float cminc, float zc, float avtimc = 0.0f) {
    using niv::KeywordRecord;
    using niv::KeywordValue;
    // Builds a one-value real record whose text is std::to_string cut to 12 characters; for
    // example, 0.5 gives "0.500000".
    const auto one = [](const char* name, float v) {
        return KeywordRecord{name, 1, 1, {KeywordValue{'R', std::to_string(v).substr(0, 12), v}}, ""};
    };
    const std::vector<KeywordRecord> recs = {
        KeywordRecord{"TITLE", 1, 1, {KeywordValue{'C', "test plume", 0.0f}}, ""},
        one("AVTIMC", avtimc),
        KeywordRecord{"CONTOUR", 0, 0, {}, ""},
        one("CMINC", cminc),
        one("ZC", zc),
        KeywordRecord{"ENDLEV", 0, 0, {}, ""},
        KeywordRecord{"LAST", 0, 0, {}, ""},
    };
    return niv::render_keyword_file(recs);
}

// Plume records in the layout of the build under test.
inline std::string plume_text(const std::vector<niv::plumegen::NearRecord>& recs,
                              const std::vector<std::string>& header = {}) {
    std::string out, error;
    // Uses the HPR writer when the build's plume extension is "HPR" and the FPR writer otherwise;
    // a failure is a non-fatal expectation, so the test continues with whatever text was produced.
    const bool ok = niv::vistor::kVariant.plume_ext == "HPR"
                        ? niv::plumegen::hpr_text(recs, header, out, error)
                        : niv::plumegen::fpr_text(recs, header, out, error);
    EXPECT_TRUE(ok) << error;
    return out;
}

inline std::string br1_text(const niv::plumegen::Transition& t,
                            const std::vector<niv::plumegen::FarRecord>& recs,
                            const std::vector<std::string>& header = {}) {
    std::string out, error;
    // A failed write only marks the test as failed and still returns the output text.
    EXPECT_TRUE(niv::plumegen::br1_text(t, recs, header, out, error)) << error;
    return out;
}

// A rising plume, not on the ground, from 10 m to 200 m.
inline std::vector<niv::plumegen::NearRecord> rising_plume() {
    std::vector<niv::plumegen::NearRecord> r;
    for (int k = 0; k < 6; ++k) {
        // Six stations 38 m apart: k = 0..5 gives x = 10, 48, 86, 124, 162, 200.
        const double x = 10.0 + 38.0 * k;
        r.push_back({x, 5.0 + 0.5 * k, 1.0 + 0.8 * k, 3.0, 10.0 - 2.0 * k, 1.25, 5.0 / (1.0 + k * k)});
    }
    return r;
}

// A far-field plume at 4 m height, 200 m to 3000 m.
inline std::vector<niv::plumegen::FarRecord> far_plume() {
    std::vector<niv::plumegen::FarRecord> r;
    for (int k = 0; k < 6; ++k) {
        // Six stations 560 m apart: k = 0..5 gives x = 200, 760, ..., 3000, and the third value
        // grows from 12 at x = 200 to 180 at x = 3000.
        const double x = 200.0 + 560.0 * k;
        r.push_back({x, 4.0, 12.0 + 0.06 * (x - 200.0), 5.0 + 0.01 * (x - 200.0), 0.2 / (1.0 + 2.0 * k * k)});
    }
    return r;
}

// Holds the program's return status and all console text it produced.
struct Outcome {
    int status = 0;
    std::string console;
};

// Runs the program on the analysis `name` in the folder (writing the title file first).
inline Outcome run(const Folder& f, const std::string& name = "PLUME", bool title = true) {
    // The title file holds the analysis name and a newline; passing title = false runs the program
    // without writing it.
    if (title) f.write("NIVART$$.TIT", name + "\n");
    Outcome o;
    niv::Run r(niv::vistor::catalogue(), f.dir());
    // Capture is set up before the run so that all console output goes into the outcome.
    r.console().capture(&o.console);
    o.status = niv::vistor::run_vistor(r);
    return o;
}

}  // namespace vt
