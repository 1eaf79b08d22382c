// Model-data files that cannot be used: each gives its message, and no product file is left
// that could be mistaken for a result.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture.hpp"

using namespace lobtest;
using Records = std::vector<niv::rtmgen::Record>;

namespace {

const std::vector<niv::KeywordRecord> kProducts = {key("PARMSX"), text("OUTSX", "parms.dat"),
                                                   key("GRAPHDX"), text("OUTDX", "line.dat")};

// Runs with the given records as the model-data file; returns the error file's lines.
std::vector<std::string> run_with(const Records& recs, Outcome* out = nullptr, bool truncate_last = false) {
    Folder f;
    prepare(f, kProducts);
    std::filesystem::remove(f / "CASE.RTM");
    EXPECT_EQ(niv::rtmgen::write_rtm(f / "CASE.RTM", recs), 0);
    if (truncate_last) std::filesystem::resize_file(f / "CASE.RTM", recs.size() * 20 - 7);
    const Outcome o = run_in(f);
    if (out) *out = o;
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(f.exists("parms.dat"));
    EXPECT_FALSE(f.exists("line.dat"));
    return f.exists("CASE.LBE") ? f.lines("CASE.LBE") : std::vector<std::string>{};
}

Records good() { return niv::rtmgen::build(small_cloud()).records; }

std::vector<std::string> unreadable(int iostat, int record) {
    char a[120];
    std::snprintf(a, sizeof a, " ERROR: CASE    .RTM file cannot be read; error number IOSTAT =%4d; run terminated",
                  iostat);
    char b[80];
    std::snprintf(b, sizeof b, "        record %6d is missing or incomplete", record);
    return {a, b};
}

std::vector<std::string> invalid(int record) {
    char a[120];
    std::snprintf(a, sizeof a, " ERROR: CASE    .RTM file holds invalid data; record %6d; run terminated", record);
    return {a};
}

}  // namespace

TEST(BadFiles, MissingModelDataFile) {
    Folder f;
    prepare(f, kProducts);
    std::filesystem::remove(f / "CASE.RTM");
    const Outcome o = run_in(f);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(f.lines("CASE.LBE"), (std::vector<std::string>{" ERROR: CASE    .RSM/.RTM model data file cannot be opened;",
                                                             "        error number IOSTAT =    2; run terminated"}));
    EXPECT_FALSE(f.exists("parms.dat"));
}

TEST(BadFiles, TruncatedFiles) {
    const Records all = good();
    EXPECT_EQ(run_with({}), unreadable(-1, 1));                                    // empty file
    EXPECT_EQ(run_with(Records(all.begin(), all.begin() + 3)), unreadable(-1, 4)); // time records cut
    EXPECT_EQ(run_with(Records(all.begin(), all.end() - 1)), unreadable(-1, 111)); // last data record gone
    EXPECT_EQ(run_with(all, nullptr, true), unreadable(-1, 111));                  // last record short
}

TEST(BadFiles, InvalidData) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int record;  // 1-based
        int field;   // 0-based
        float value;
        int reported;
    };
    const Case cases[] = {
        {1, 0, 0.0f, 1},       // no stored time
        {1, 0, -3.0f, 1},      // negative count
        {1, 0, 7.0f, 2},       // header announces 7 times: the data records overlap the time records
        {1, 0, 5.0e9f, 1},     // a count of times beyond any integer
        {1, 0, 1.0e30f, 1},
        {1, 0, 2147483648.0f, 1},  // 2^31: the first value that is no 4-byte integer
        {1, 1, nan, 1},        // averaging time
        {1, 2, inf, 1},        // ALPHA
        {1, 2, -1.0f, 1},      // ALPHA = -1: the vertical power law divides by zero
        {3, 0, 0.0f, 3},       // T(2) = T(1): times do not increase
        {4, 4, 0.0f, 4},       // DX = 0
        {5, 4, -10.0f, 5},     // DX < 0
        {2, 3, -1.0f, 2},      // negative number of positions
        {2, 3, 1.0e30f, 2},    // a number of positions beyond any integer: its time record
        {4, 3, 2147483648.0f, 4},
        {2, 2, 1.0f, 2},       // first data record inside the header
        {2, 2, 3.0e9f, 2},     // record number beyond the integer range
        {2, 1, nan, 2},        // X0
        {10, 0, nan, 10},      // a data value
        {60, 3, inf, 60},
        {4, 4, 1.0e-40f, 4},   // a denormal DX: every position of the time rounds to X0
        {3, 1, 1.0e9f, 3},     // DX below the spacing of the floats at X0: positions coincide
        {3, 0, 2.0e15f, 3},    // magnitudes beyond any physical quantity: sums would overflow
        {10, 0, -2.0e15f, 10},
        {60, 4, 1.0e16f, 60},
    };
    for (const Case& c : cases) {
        Records recs = good();
        recs[static_cast<std::size_t>(c.record - 1)][static_cast<std::size_t>(c.field)] = c.value;
        EXPECT_EQ(run_with(recs), invalid(c.reported)) << "record " << c.record << " field " << c.field;
    }
}

TEST(BadFiles, FileWithMoreTimesAndPositionsThanTheStore) {
    auto cloud = small_cloud();
    cloud.times = 60;
    cloud.dt = 10.0f;
    cloud.positions = 503;
    cloud.dx = 2.0f;
    Folder f;
    prepare(f, {}, cloud);
    const Outcome o = run_in(f);
    EXPECT_EQ(o.status, 0);
    const auto r = f.lines("CASE.LBR");
    EXPECT_EQ(r[5], " Number of stored times NTIM =    50 limited by array size from    60");
    ASSERT_EQ(r.size(), 10u + 50u);
    // x-start 100 - 251*2 = -402, kept up to -402 + 499*2 = 596, the full set to 602.
    EXPECT_EQ(r[10], "  0.00000E+00 -402.00      2.0000      596.00     limited by array size from   602.00    ");
    EXPECT_EQ(r[59].substr(0, 13), "   490.00    ");
}
