// Test fixtures for lobard: a scratch analysis folder, keyword records, model-data files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "niv/keyword.hpp"
#include "niv/lobard/lobard.hpp"
#include "niv/rtmgen.hpp"
#include "niv/run.hpp"

namespace lobtest {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        static std::atomic<int> serial{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() /
                ("lobard-test-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
                 std::to_string(serial++));
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    bool exists(const std::string& name) const { return fs::exists(path_ / name); }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> lines(const std::string& name) const {
        std::vector<std::string> out;
        std::istringstream in(read(name));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

private:
    fs::path path_;
};

// Keyword values: a real, a text, or a blank (not given).
inline niv::KeywordValue R(float v) { return {'R', std::to_string(v).substr(0, 12), v}; }
inline niv::KeywordValue I(int v) { return {'I', std::to_string(v), static_cast<float>(v)}; }
inline niv::KeywordValue T(const std::string& s) { return {'C', s.substr(0, 12), 0.0f}; }
inline niv::KeywordValue B() { return {'B', "", 0.0f}; }

// A record of one row.
inline niv::KeywordRecord key(const std::string& name, std::vector<niv::KeywordValue> v = {}) {
    niv::KeywordRecord r;
    r.name = name;
    r.nrec = v.empty() ? 0 : 1;
    r.nval = static_cast<int>(v.size());
    r.values = std::move(v);
    return r;
}
// A record of several rows of equal length (point lists).
inline niv::KeywordRecord rows(const std::string& name, const std::vector<std::vector<float>>& pts) {
    niv::KeywordRecord r;
    r.name = name;
    r.nrec = static_cast<int>(pts.size());
    r.nval = pts.empty() ? 0 : static_cast<int>(pts[0].size());
    for (const auto& p : pts)
        for (const float v : p) r.values.push_back(R(v));
    return r;
}
// A text line split into 12-character values (file names, titles).
inline niv::KeywordRecord text(const std::string& name, const std::string& s) {
    std::vector<niv::KeywordValue> v;
    for (std::size_t p = 0; p < s.size(); p += 12) v.push_back(T(s.substr(p, 12)));
    return key(name, v);
}

inline std::string keywords(std::vector<niv::KeywordRecord> recs) {
    recs.push_back(key("LAST"));
    return niv::render_keyword_file(recs);
}

// The default cloud of the tests: 5 times 60 s apart, 21 positions 10 m apart around a centre
// moving at 2 m/s, a triangular profile (exactly linear between stored positions).
inline niv::rtmgen::Cloud small_cloud() {
    niv::rtmgen::Cloud c;
    c.times = 5;
    c.t0 = 0.0f;
    c.dt = 60.0f;
    c.avtime = 0.0f;
    c.alpha = 0.0f;
    c.xc0 = 100.0f;
    c.speed = 2.0f;
    c.positions = 21;
    c.dx = 10.0f;
    c.shape = niv::rtmgen::Shape::Triangle;
    c.ca = {4.0f, 0.0f};
    c.length = {50.0f, 0.0f};
    c.sz = {2.0f, 0.01f};
    c.sy = {8.0f, 0.05f};
    c.b = {15.0f, 0.1f};
    c.kg_per_percent = 0.0125f;
    return c;
}

struct Outcome {
    int status = -1;
    std::string console;
};

// Runs lobard in the folder with a captured console.
inline Outcome run_in(const Folder& f) {
    Outcome o;
    niv::Run run(niv::lobard::catalogue(), f.path());
    run.console().capture(&o.console);
    o.status = niv::lobard::run_lobard(run);
    return o;
}

// Writes the title file, the option records and the model-data file of the cloud.
inline void prepare(const Folder& f, const std::vector<niv::KeywordRecord>& opts,
                    const niv::rtmgen::Cloud& cloud = small_cloud(), const std::string& name = "CASE") {
    f.write("NIVART$$.TIT", name + "\n");
    f.write(name + ".LBU", keywords(opts));
    const auto data = niv::rtmgen::build(cloud);
    ASSERT_EQ(niv::rtmgen::write_rtm(f / (name + ".RTM"), data.records), 0);
}

}  // namespace lobtest
