// plumegen: descriptions, record layouts and files that are never overwritten.
#include <gtest/gtest.h>

#include <cmath>

#include "niv/layout.hpp"
#include "niv/vistor/records.hpp"
#include "support.hpp"

namespace {

using namespace niv::plumegen;

const char* kDescription = R"(# a plume
name = P1
write = FPR HPR BR1
header = columns: x z d u phi
x = 10 110
steps = 3
z = 2 4
d = 1 5
u = 3
phi = 10 -10
rho = 1.5 1.2
c = 8 0.5
xtrans = 110
cmean = 0.3
cgauss = 0.45
bx = 110 1110
bsteps = 2
h = 1
sy = 10 100
sz = 5 20
bc = 0.4 0.004
)";

// With steps = 3 the near records sit at x = 10, 60 and 110, so the middle record takes the
// midpoint of each two-valued key (z = 3 from 2 and 4) and keeps the single value u = 3, while the
// last record takes the end value phi = -10.
TEST(Plumegen, DescriptionGivesRecordsAlongThePlume) {
    Description d;
    std::string error;
    ASSERT_TRUE(parse_description(kDescription, d, error)) << error;
    const auto near = near_records(d);
    ASSERT_EQ(near.size(), 3u);
    EXPECT_DOUBLE_EQ(near[1].x, 60.0);
    EXPECT_DOUBLE_EQ(near[1].z, 3.0);
    EXPECT_DOUBLE_EQ(near[1].u, 3.0);
    EXPECT_DOUBLE_EQ(near[2].phi, -10.0);
    // Concentration as a power of the distance through both values.
    EXPECT_NEAR(near[1].c, 8.0 * std::pow(6.0, std::log(0.5 / 8.0) / std::log(11.0)), 1.0e-12);
    // bsteps = 2 gives exactly the two end records, so far[1] carries the end values sy = 100 and
    // bc = 0.004 unchanged.
    const auto far = far_records(d);
    ASSERT_EQ(far.size(), 2u);
    EXPECT_DOUBLE_EQ(far[1].sy, 100.0);
    EXPECT_DOUBLE_EQ(far[1].c, 0.004);

    // The records read back with the layouts of the files.
    std::string text;
    // The first record line uses a wider layout than the later ones, so only the second line can
    // be read back with the step layout.
    ASSERT_TRUE(fpr_text(near, d.header, text, error)) << error;
    std::istringstream in(text);
    std::string header, first, second;
    std::getline(in, header);
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(header, "columns: x z d u phi");
    EXPECT_EQ(first.size(), 114u);   // 14 fields
    EXPECT_EQ(second.size(), 80u);   // 10 fields
    double v[10] = {};
    ASSERT_EQ(niv::read_line(niv::vistor::kFprStepLayout, second, v[0], v[1], v[2], v[3], v[4], v[5],
                             v[6], v[7], v[8], v[9]),
              niv::ReadStatus::Ok);
    EXPECT_EQ(v[0], 60.0);
    // Field 9 is the midpoint 1.35 of rho 1.5 and 1.2; field 10 holds the concentration only to
    // the digits its field keeps, hence the 5e-4 tolerance.
    EXPECT_EQ(v[8], 1.35);
    EXPECT_NEAR(v[9], near[1].c, 5.0e-4);
}

TEST(Plumegen, BadDescriptionsAreRefusedWithTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Messages are matched as substrings, so each case fixes the reported line and wording. 'XYZ'
    // comes back lower-cased. '../P1' is five characters yet gets the length message, so that
    // check covers more than length. The last two cases carry no line number because they can only
    // be found after the whole text is read.
    const Case cases[] = {
        {"name = P1\nwrite = BR1\nbogus = 3\n", "line 3: unknown key 'bogus'"},
        {"name = P1\nwrite = XYZ\n", "line 2: unknown file kind 'xyz' (FPR, HPR or BR1)"},
        {"name = ../P1\n", "line 1: the name must be 1 to 8 characters"},
        {"name = P1\nwrite = FPR\nx = 1 2 3\n", "line 3: 'x' takes one or two values"},
        {"name = P1\nwrite = FPR\nsteps = 2.5\n", "line 3: 'steps' must be a whole number"},
        {"name = P1\nwrite = FPR\nz = high\n", "line 3: 'z' needs numbers"},
        {"name = P1\nwrite = FPR\n", "the plume file needs 'x'"},
        {"write = BR1\n", "no name given"},
    };
    for (const Case& c : cases) {
        Description d;
        std::string error;
        EXPECT_FALSE(parse_description(c.text, d, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Plumegen, ValuesThatDoNotFitTheirFieldsAreRefused) {
    std::string out, error;
    // A distance of 100000 is too wide for the distance field of both layouts, so each writer
    // returns false with "does not fit" instead of producing text.
    const std::vector<NearRecord> big = {{100000.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0}};
    EXPECT_FALSE(fpr_text(big, {}, out, error));
    EXPECT_NE(error.find("does not fit"), std::string::npos);
    // Cleared so the second check sees only the message from hpr_text.
    error.clear();
    EXPECT_FALSE(hpr_text(big, {}, out, error));
    EXPECT_NE(error.find("does not fit"), std::string::npos);
}

TEST(Plumegen, WritesNewFilesAndNeverOverwrites) {
    vt::Folder f;
    f.write("plume.txt", kDescription);
    // The arguments are the description file, then the folder to write into.
    const std::vector<std::string> args = {f.path("plume.txt").string(), f.dir().string()};
    std::string console;
    ASSERT_EQ(run_plumegen(args, console), 0) << console;
    // Each plume file holds its header line plus the three near records; the .BR1 holds its
    // header, the transition line and the bsteps = 2 records.
    EXPECT_EQ(f.lines("P1.FPR").size(), 4u);
    EXPECT_EQ(f.lines("P1.HPR").size(), 4u);
    EXPECT_EQ(f.lines("P1.BR1").size(), 4u);  // header, transition, two records

    // A second run with one of the files present writes nothing at all.
    const std::string hpr = f.read("P1.HPR");
    std::filesystem::remove(f.path("P1.FPR"));
    console.clear();
    EXPECT_EQ(run_plumegen(args, console), 1);
    EXPECT_NE(console.find("exists already"), std::string::npos);
    EXPECT_FALSE(f.exists("P1.FPR"));
    EXPECT_EQ(f.read("P1.HPR"), hpr);

    console.clear();
    // No arguments gives status 2 and the usage text.
    EXPECT_EQ(run_plumegen(std::vector<std::string>{}, console), 2);
    EXPECT_NE(console.find("usage"), std::string::npos);
}

}  // namespace
