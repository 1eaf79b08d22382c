// Lookup of the cross-section parameters in a model-data file written by the model-data writer,
// whose fields are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fixture.hpp"
#include "niv/lobard/model_data.hpp"

using namespace lobtest;
using niv::lobard::ModelData;
using niv::lobard::Params;

namespace {

struct Loaded {
    Folder folder;
    std::unique_ptr<niv::Run> run;
    ModelData data;
    std::string console;
};

std::unique_ptr<Loaded> load(const std::vector<niv::rtmgen::Record>& records) {
    auto l = std::make_unique<Loaded>();
    EXPECT_EQ(niv::rtmgen::write_rtm(l->folder / "T.RTM", records), 0);
    l->run = std::make_unique<niv::Run>(niv::lobard::catalogue(), l->folder.path());
    l->run->set_name("T");
    l->run->console().capture(&l->console);
    EXPECT_EQ(l->run->open(l->run->report(), "LBR", niv::OpenStatus::New), 0);
    niv::File f;
    EXPECT_EQ(l->run->open(f, "RTM", niv::OpenStatus::Old, niv::Form::Unformatted, 20), 0);
    EXPECT_TRUE(l->data.read_header(*l->run, f));
    EXPECT_TRUE(l->data.read_body(*l->run, f));
    return l;
}

std::unique_ptr<Loaded> load(const niv::rtmgen::Cloud& cloud) { return load(niv::rtmgen::build(cloud).records); }

void expect_params(const Params& got, const niv::rtmgen::Record& want, const std::string& where) {
    const float tol = 2e-5f;
    EXPECT_NEAR(got.ca, want[0], tol * (1 + std::fabs(want[0]))) << where;
    EXPECT_NEAR(got.sz, want[1], tol * (1 + std::fabs(want[1]))) << where;
    EXPECT_NEAR(got.sy, want[2], tol * (1 + std::fabs(want[2]))) << where;
    EXPECT_NEAR(got.b, want[3], tol * (1 + std::fabs(want[3]))) << where;
    EXPECT_NEAR(got.cakg, want[4], tol * (1 + std::fabs(want[4]))) << where;
}

}  // namespace

TEST(ModelData, StoredTimesAtAndBetweenPositions) {
    const auto cloud = small_cloud();
    auto l = load(cloud);
    const ModelData& d = l->data;
    ASSERT_EQ(d.ntim(), 5);
    EXPECT_EQ(d.t(2), 60.0f);
    EXPECT_EQ(d.x0(2), 120.0f);
    EXPECT_EQ(d.nk(2), 21);
    EXPECT_EQ(d.xe(2), 320.0f);
    for (int i = 1; i <= d.ntim(); ++i) {
        const float t = d.t(i);
        for (const float dxf : {0.0f, 0.25f, 3.0f, 7.5f, 10.0f, 13.1f, 19.9f, 20.0f}) {
            const float x = d.x0(i) + dxf * d.dx(i);
            Params p;
            ASSERT_TRUE(d.lbdata(*l->run, x, i, p)) << i << " " << x;
            expect_params(p, niv::rtmgen::field(cloud, t, x), "time " + std::to_string(i) + " x " + std::to_string(x));
        }
        Params p;
        EXPECT_FALSE(d.lbdata(*l->run, d.x0(i) - 0.01f, i, p));
        EXPECT_FALSE(d.lbdata(*l->run, d.xe(i) + 0.01f, i, p));
        // The ends give the stored values of the first and last positions exactly.
        ASSERT_TRUE(d.lbdata(*l->run, d.xe(i), i, p));
        EXPECT_EQ(p.sz, d.at(i, 21).sz);
        EXPECT_EQ(p.ca, d.at(i, 21).ca);
        ASSERT_TRUE(d.lbdata(*l->run, d.x0(i), i, p));
        EXPECT_EQ(p.ca, d.at(i, 1).ca);
    }
    EXPECT_FALSE(l->run->aborted());
}

TEST(ModelData, MovingPeakBetweenStoredTimes) {
    // The profile moves at 2 m/s with a growing amplitude: following the peak, the interpolation
    // between stored times reproduces the closed-form field at every position of the window.
    auto cloud = small_cloud();
    cloud.ca = {4.0f, 0.01f};
    auto l = load(cloud);
    const ModelData& d = l->data;
    EXPECT_EQ(d.xmaxc(1), 100.0f);
    EXPECT_EQ(d.xmaxc(2), 220.0f);
    for (const float t : {0.0f, 15.0f, 59.5f, 60.0f, 100.0f, 181.0f, 240.0f}) {
        float xs = 0.0f;
        float xe = 0.0f;
        d.window(*l->run, t, xs, xe);
        EXPECT_FLOAT_EQ(xs, 2.0f * t) << t;  // the window moves with the cloud
        EXPECT_FLOAT_EQ(xe, 200.0f + 2.0f * t) << t;
        for (float x = xs; x <= xe; x += 7.0f) {
            Params p;
            ASSERT_TRUE(d.lbdat(*l->run, x, t, p)) << t << " " << x;
            expect_params(p, niv::rtmgen::field(cloud, t, x), "t " + std::to_string(t) + " x " + std::to_string(x));
        }
        Params p;
        EXPECT_FALSE(d.lbdat(*l->run, xs - 0.5f, t, p));
        EXPECT_FALSE(d.lbdat(*l->run, xe + 0.5f, t, p));
    }
    // Outside the stored times nothing is available, and the interpolation gives zeros.
    Params p;
    EXPECT_FALSE(d.lbdat(*l->run, 100.0f, -1.0f, p));
    EXPECT_FALSE(d.lbdat(*l->run, 500.0f, 240.5f, p));
    const Params z = d.cxt(*l->run, 100.0f, -1.0f);
    EXPECT_EQ(z.ca + z.sz + z.sy + z.b + z.cakg, 0.0f);
    EXPECT_FALSE(l->run->aborted());
}

TEST(ModelData, StillPeakIsLinearInTime) {
    auto cloud = small_cloud();
    cloud.speed = 0.0f;
    cloud.shape = niv::rtmgen::Shape::Gauss;
    cloud.ca = {4.0f, -0.01f};
    auto l = load(cloud);
    for (const float t : {30.0f, 90.0f, 200.0f}) {
        for (const float x : {60.0f, 95.0f, 100.0f, 137.0f}) {
            Params p;
            ASSERT_TRUE(l->data.lbdat(*l->run, x, t, p));
            const int j = static_cast<int>(t / 60.0f) + 1;
            Params a;
            Params b;
            ASSERT_TRUE(l->data.lbdata(*l->run, x, j, a));
            ASSERT_TRUE(l->data.lbdata(*l->run, x, j + 1, b));
            const float w = (t - l->data.t(j)) / 60.0f;
            EXPECT_NEAR(p.ca, a.ca + (b.ca - a.ca) * w, 1e-6f);
        }
    }
}

TEST(ModelData, ShiftedPositionOutsideOneTimeContributesZero) {
    ModelData d;
    const Params base{1.0f, 2.0f, 3.0f, 4.0f, 0.5f};
    auto with_ca = [&](float ca) {
        Params p = base;
        p.ca = ca;
        return p;
    };
    d.assign(0.0f, {0.0f, 10.0f}, {0.0f, 30.0f}, {10.0f, 10.0f},
             {{with_ca(1), with_ca(3), with_ca(1)}, {with_ca(1), with_ca(3), with_ca(1), with_ca(0.5f), with_ca(0.2f)}});
    Folder f;
    niv::Run run(niv::lobard::catalogue(), f.path());
    run.set_name("T");
    // Peak from 10 to 40 m in 10 s: u = 3 m/s. At t = 5 and x = 44 the upwind position 29 lies
    // beyond time 1's last position 20 and contributes 0; the downwind one, 59, gives 0.55.
    Params p;
    ASSERT_TRUE(d.lbdat(run, 44.0f, 5.0f, p));
    EXPECT_NEAR(p.ca, 0.275f, 1e-6f);
    EXPECT_NEAR(p.sz, 1.0f, 1e-6f);
}

TEST(ModelData, CachedAndRescanningLookupsAgreeExactly) {
    auto cloud = small_cloud();
    cloud.shape = niv::rtmgen::Shape::Gauss;
    cloud.speed = 1.7f;
    cloud.dx_law.rate = 0.02f;
    auto l = load(cloud);
    ModelData rescan = l->data;
    rescan.set_rescan(true);
    for (float t = 0.0f; t <= 240.0f; t += 13.0f) {
        for (float x = -20.0f; x <= 800.0f; x += 9.5f) {
            Params a;
            Params b;
            const bool fa = l->data.lbdat(*l->run, x, t, a);
            const bool fb = rescan.lbdat(*l->run, x, t, b);
            ASSERT_EQ(fa, fb);
            EXPECT_EQ(a.ca, b.ca);
            EXPECT_EQ(a.sy, b.sy);
            EXPECT_EQ(a.cakg, b.cakg);
        }
    }
}

TEST(ModelData, SingleTimeSinglePositionAndEmptyTime) {
    {  // one stored time: lbdat at that time is lbdata at index 1; any other time gives nothing
        auto cloud = small_cloud();
        cloud.times = 1;
        auto l = load(cloud);
        Params a;
        Params b;
        ASSERT_TRUE(l->data.lbdat(*l->run, 117.0f, 0.0f, a));
        ASSERT_TRUE(l->data.lbdata(*l->run, 117.0f, 1, b));
        EXPECT_EQ(a.ca, b.ca);
        EXPECT_EQ(a.b, b.b);
        EXPECT_FALSE(l->data.lbdat(*l->run, 117.0f, 1.0f, a));
    }
    {  // one position per time: the look-up at that position is that position, no error
        auto cloud = small_cloud();
        cloud.positions = 1;
        cloud.fixed_x0 = true;
        cloud.x0 = 100.0f;
        auto l = load(cloud);
        Params p;
        ASSERT_TRUE(l->data.lbdata(*l->run, 100.0f, 2, p));
        EXPECT_EQ(p.sz, l->data.at(2, 1).sz);
        ASSERT_TRUE(l->data.lbdat(*l->run, 100.0f, 30.0f, p));
        EXPECT_FALSE(l->data.lbdat(*l->run, 100.5f, 30.0f, p));
        EXPECT_FALSE(l->run->aborted());
    }
    {  // a time with no positions: every look-up there is outside
        auto cloud = small_cloud();
        cloud.positions = 0;
        auto l = load(cloud);
        Params p;
        for (const float x : {-10.0f, 0.0f, 100.0f}) {
            EXPECT_FALSE(l->data.lbdata(*l->run, x, 1, p));
            EXPECT_FALSE(l->data.lbdat(*l->run, x, 30.0f, p));
        }
        EXPECT_FALSE(l->run->aborted());
    }
}

TEST(ModelData, LookupOutsideTheStoredRangeIsAnInternalError) {
    auto l = load(small_cloud());
    EXPECT_EQ(l->data.jfind(*l->run, 500.0f), 0);
    EXPECT_TRUE(l->run->aborted());
    l->run->close_files();
    EXPECT_EQ(l->folder.lines("T.LBR"),
              (std::vector<std::string>{"", "", "", " ERROR: t must lie between start- and end-value for",
                                        "        available output times.  This situation should",
                                        "        not arise in function JFIND."}));
    EXPECT_EQ(l->folder.lines("T.LBE")[0], " ERROR: Premature end of program run because of errors;");
}

TEST(ModelData, StoredTimesCloserThanThePeakSpeedCanExpress) {
    // The second stored time 1E-44 s after the first while the peak moves 120 m: the speed
    // overflows, yet at each of the two times the cloud is the one stored for it (not the
    // nothing that infinite shifts would find).
    auto recs = niv::rtmgen::build(small_cloud()).records;
    recs[2][0] = 1.0e-44f;
    auto l = load(recs);
    const ModelData& d = l->data;
    ASSERT_NE(d.xmaxc(1), d.xmaxc(2));
    for (float x = 0.0f; x <= 400.0f; x += 10.0f) {
        const std::string at = "x " + std::to_string(x);
        const Params first = d.cxt(*l->run, x, 0.0f);
        const Params second = d.cxt(*l->run, x, 1.0e-44f);
        const Params stored1 = d.cxot(*l->run, x, 1);
        const Params stored2 = d.cxot(*l->run, x, 2);
        EXPECT_EQ(first.ca, stored1.ca) << at;
        EXPECT_EQ(first.sy, stored1.sy) << at;
        EXPECT_FLOAT_EQ(second.ca, stored2.ca) << at;
        EXPECT_FLOAT_EQ(second.b, stored2.b) << at;
    }
    EXPECT_GT(d.cxt(*l->run, 100.0f, 0.0f).ca, 0.0f);
    EXPECT_FALSE(l->run->aborted());
}
