// The model-data writer: record layout on disk, the cloud's records, and the description text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "niv/rtmgen.hpp"

using namespace niv::rtmgen;

// Record count is one header, one per time and one per time and position: 1 + 3 + 3 * 5 = 19; the
// header holds times, avtime and alpha.
TEST(Rtmgen, RecordsOfTheCloud) {
    Cloud c;
    c.times = 3;
    c.t0 = 10.0f;
    c.dt = 20.0f;
    c.positions = 5;
    c.dx = 2.0f;
    c.xc0 = 100.0f;
    c.speed = 1.0f;
    c.avtime = 7.0f;
    c.alpha = 0.3f;
    const RtmData d = build(c);
    ASSERT_EQ(d.records.size(), 1u + 3u + 15u);
    EXPECT_EQ(d.records[0], (Record{3.0f, 7.0f, 0.3f, 0.0f, 0.0f}));
    // Time 2 (t = 30 s): centre 120 m, first position 116 m, data from record 5 + 5 = 10.
    EXPECT_EQ(d.records[2], (Record{30.0f, 116.0f, 10.0f, 5.0f, 2.0f}));
    // Time 2's five records start at index 9, and its first position is 116 = 120 - 2 * dx, so
    // offset 2 is the centre.
    EXPECT_EQ(d.records[9 + 2], field(c, 30.0f, 120.0f));  // record 12: the centre of time 2
    EXPECT_FLOAT_EQ(d.records[11][0], c.ca.q0);
}

TEST(Rtmgen, LittleEndianRecordsAndNoOverwrite) {
    const auto path = std::filesystem::temp_directory_path() / ("rtmgen-test-" + std::to_string(::getpid()));
    // Cleared first because write_rtm refuses an existing path, so a leftover file would fail the
    // write.
    std::filesystem::remove(path);
    ASSERT_EQ(write_rtm(path, {{1.0f, -2.0f, 0.5f, 0.0f, 3.0f}}), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x80\x3f", 4));  // 1.0
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x00\x00\x00\xc0", 4));  // -2.0
    // A non-zero status with the size still 20 shows the existing file was kept.
    EXPECT_NE(write_rtm(path, {}), 0);  // exists: not overwritten
    EXPECT_EQ(std::filesystem::file_size(path), 20u);
    std::filesystem::remove(path);
}

TEST(Rtmgen, Description) {
    Cloud c;
    // An empty result means success; # starts a comment, = and commas separate values, and giving
    // x0 sets fixed_x0.
    EXPECT_EQ(parse_description("times 4 # four\nsz = 2.5, 0.01\nshape triangle\nx0 -30\n", c), "");
    EXPECT_EQ(c.times, 4);
    EXPECT_EQ(c.sz.q0, 2.5f);
    EXPECT_EQ(c.sz.rate, 0.01f);
    EXPECT_EQ(c.shape, Shape::Triangle);
    EXPECT_TRUE(c.fixed_x0);
    EXPECT_EQ(c.x0, -30.0f);
    // Each line must yield a non-empty error: zero or fractional count, negative value,
    // non-number, unknown key, wrong value count, or beyond float range.
    const char* bad[] = {"times 0\n", "times 2.5\n", "dx -1\n", "alpha -1\n", "speed fast\n",
                         "colour red\n", "ca 1 2 3\n", "dt 1e99\n"};
    for (const char* text : bad) {
        Cloud b;
        EXPECT_NE(parse_description(text, b), "") << text;
    }
}
