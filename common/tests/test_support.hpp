// Helpers for tests that run in a scratch folder of their own.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace niv::testing {

// A fresh empty folder, removed at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name tag the folder, so every test has its own; outside a running test
        // the tag is t.
        std::string tag = info ? std::string(info->test_suite_name()) + "." + info->name() : "t";
        for (char& c : tag)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() /
                ("nivartec-" + tag + "-" + std::to_string(::getpid()));
        // Anything left under the same name by an earlier run is removed first, so every test
        // starts empty.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void put(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next call.
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    // A missing file reads as an empty string, which is what tests expect for files that must not
    // exist.
    std::string get(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

private:
    std::filesystem::path path_;
};

}  // namespace niv::testing
