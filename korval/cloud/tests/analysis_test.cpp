// Whole analyses: the keyword file read by the input phase with the real mixture models, then
// the cloud phase, as the program runs them. These cases are small enough to serve as examples.
#include <gtest/gtest.h>

#include <sstream>

#include "cloud_fixture.hpp"
#include "niv/keyword.hpp"
#include "niv/korval/input.hpp"
#include "niv/layout.hpp"

namespace {

using niv::KeywordRecord;
using niv::KeywordValue;

KeywordValue real(float v) { return {'R', niv::format("(1P E12.5)", v).substr(0, 12), v}; }
KeywordRecord key(std::string name) { return {std::move(name), 0, 0, {}, {}}; }
KeywordRecord key(std::string name, float v) { return {std::move(name), 1, 1, {real(v)}, {}}; }
KeywordRecord text(std::string name, const std::vector<std::string>& pieces) {
    KeywordRecord r{std::move(name), 1, static_cast<int>(pieces.size()), {}, {}};
    for (const auto& p : pieces) r.values.push_back({'C', p, 0.0f});
    return r;
}
KeywordRecord rows(std::string name, const std::vector<std::vector<float>>& values) {
    KeywordRecord r{std::move(name), static_cast<int>(values.size()),
                    static_cast<int>(values.front().size()), {}, {}};
    for (const auto& row : values)
        for (float v : row) r.values.push_back(real(v));
    return r;
}

// A release into a neutral atmosphere, 3 m/s at 10 m, over grass.
std::vector<KeywordRecord> analysis(const std::vector<KeywordRecord>& gas,
                                    const std::vector<std::vector<float>>& spill, float tlast) {
    std::vector<KeywordRecord> r = {
        text("TITLE", {"Dense gas re", "lease exampl", "e"}),
        key("CONTROL"), key("DTMAX", 2.0f), key("TOLER", 0.01f), key("TLAST", tlast),
        key("PRTCODE", 1.0f), key("ENDLEV"),
        key("AMBIENT"), key("Z0", 10.0f), key("U0", 3.0f), key("AIRTEMP", 15.0f),
        key("ZAIRTEMP", 2.0f), key("RHPERC", 60.0f), key("TGROUND", 15.0f), key("ENDLEV"),
        key("DISP"), key("ZR", 0.1f), text("PQSTAB", {"D"}), key("ENDLEV"),
        key("GASDATA")};
    r.insert(r.end(), gas.begin(), gas.end());
    r.push_back(key("ENDLEV"));
    r.push_back(key("SPILL"));
    r.push_back(key("RSTART", 5.0f));
    r.push_back(rows("SPILDATA", spill));
    r.push_back(key("ENDLEV"));
    r.push_back(key("LAST"));
    return r;
}

struct Outcome {
    niv::korval::InputEnd input;
    int status = -1;
    niv::korval::CloudResult result;
    std::vector<std::string> kvr, kvo, rtl;
    bool kve = false;
    std::string console;
};

Outcome run_analysis(const std::vector<KeywordRecord>& recs) {
    cloudtest::TempDir dir;
    {
        std::ofstream(dir.path / "CASE1.KVU") << niv::render_keyword_file(recs);
    }
    Outcome o;
    niv::Run run(niv::korval::catalogue(), dir.path);
    run.console().capture(&o.console);
    run.set_name("CASE1");
    niv::File kvu;
    EXPECT_EQ(run.open(kvu, "KVU", niv::OpenStatus::Old), 0);
    EXPECT_EQ(run.open(run.report(), "KVR", niv::OpenStatus::New), 0);
    niv::korval::KorvalState st;
    st.c.pi = 4.0f * std::atan(1.0f);
    niv::PageHeader page("0.0 Beta", niv::RunClock{"12/12/26", "10:00:00"}, st.in.title);
    std::istringstream answers;
    o.input = niv::korval::init(run, kvu, st, page, answers);
    kvu.close();
    if (o.input == niv::korval::InputEnd::Ready) {
        niv::korval::CloudOutputs out;
        out.page = &page;
        o.status = niv::korval::run_cloud(run, st, out, &o.result);
    }
    st.mmo.close();
    run.close_files();
    const auto p = [&](const char* ext) { return dir.path / (std::string("CASE1.") + ext); };
    o.kvr = cloudtest::read_lines(p("KVR"));
    o.kvo = cloudtest::read_lines(p("KVO"));
    o.rtl = cloudtest::read_lines(p("RTL"));
    o.kve = std::filesystem::exists(p("KVE"));
    return o;
}

TEST(CloudAnalysis, ContinuousReleaseOfAColdDenseGas) {
    const Outcome o = run_analysis(analysis(
        {key("THERMOD", 1.0f), key("TEMPGAS", -40.0f), key("CPGAS", 37.0f), key("MMGAS", 44.0f),
         key("DIFFDT2", 2.2e-10f), key("VISCDT2", 1.7e-10f)},
        {{10.0f, 600.0f}}, 300.0f));
    ASSERT_EQ(o.input, niv::korval::InputEnd::Ready) << o.console;
    EXPECT_EQ(o.status, 0) << o.console;
    EXPECT_FALSE(o.kve);
    ASSERT_FALSE(o.result.rows.empty());
    // The echo on page 1, the results from page 2 on.
    EXPECT_EQ(cloudtest::count_lines(o.kvr, "KORVAL INPUT DATA"), 1);
    EXPECT_EQ(cloudtest::count_lines(o.kvr, "PAGE     2"), 1);
    EXPECT_EQ(o.kvr.front(), "\f");
    // The footprint file and the link file, with the air temperature as given.
    ASSERT_FALSE(o.kvo.empty());
    EXPECT_EQ(o.kvo.size(), o.result.footprint.size() + 1);
    EXPECT_EQ(o.rtl.size(), 98u);
    EXPECT_EQ(o.rtl[31], "    AIRTEMP=   15.0          * ambient (air) temperature (C).");
    EXPECT_EQ(o.rtl[0], "    TITLE  Dense gas release example" + std::string(25, ' '));
    // Pure pollutant at -40 degC: heavier than the air, cooled cloud warming up.
    const auto& first = o.result.rows.front();
    EXPECT_NEAR(first.tmp, -40.0f, 0.05f);
    EXPECT_GT(o.result.rows.back().tmp, first.tmp);
}

TEST(CloudAnalysis, FiniteReleaseWithWaterPickUp) {
    const Outcome o = run_analysis(analysis(
        {key("THERMOD", 1.0f), key("TEMPGAS", -30.0f), key("CPGAS", 37.0f), key("MMGAS", 44.0f),
         key("WPICKUP", 0.05f), key("DIFFDT2", 2.2e-10f), key("VISCDT2", 1.7e-10f)},
        {{50.0f, 20.0f}}, 200.0f));
    ASSERT_EQ(o.input, niv::korval::InputEnd::Ready) << o.console;
    EXPECT_EQ(o.status, 0) << o.console;
    ASSERT_FALSE(o.result.rows.empty());
    // Water taken up from the ground makes a fog in the cold cloud.
    bool fog = false;
    for (const auto& r : o.result.rows) fog = fog || r.visib > 0.0f;
    EXPECT_TRUE(fog);
}

TEST(CloudAnalysis, HydrogenFluorideRelease) {
    const Outcome o = run_analysis(analysis(
        {key("THERMOD", 2.0f), key("TEMPGAS", 19.5f), key("CPGAS", 29.12f), key("MMGAS", 20.01f),
         key("HFLIQFR", 0.3f), key("DIFFDT2", 2.2e-10f), key("VISCDT2", 1.7e-10f)},
        {{20.0f, 60.0f}}, 100.0f));
    ASSERT_EQ(o.input, niv::korval::InputEnd::Ready) << o.console;
    EXPECT_EQ(o.status, 0) << o.console;
    EXPECT_EQ(o.result.end, niv::korval::CloudEnd::LastTime);
    ASSERT_FALSE(o.result.rows.empty());
    // Liquid HF in the release: a heavy, visible aerosol cloud at first. At its boiling point
    // with 30 % of the HF liquid, the release mixed with a little air cools only slightly and
    // keeps about a quarter of it liquid: no warning of a liquid fraction above 0.8.
    EXPECT_EQ(o.result.rows.front().visib, 1.0f);
    EXPECT_GT(o.result.rows.front().tmp, 17.5f);
    EXPECT_LT(o.result.rows.front().tmp, 19.5f);
    EXPECT_EQ(cloudtest::count_lines(o.kvr, " WARNING: liquid fraction is so high that model"), 0);
    EXPECT_EQ(o.rtl.size(), 98u);
}

}  // namespace
