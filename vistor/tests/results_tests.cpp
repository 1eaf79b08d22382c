// Reading the plume results files: readable lines, the results-file states and start values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "niv/layout.hpp"
#include "niv/vistor/results.hpp"
#include "support.hpp"

namespace {

using namespace niv::vistor;
using niv::plumegen::FarRecord;
using niv::plumegen::NearRecord;
using niv::plumegen::Transition;

// The rendered text already ends its line, which the concatenations below rely on; only the
// distance varies, the other four fields are fixed at 2 to 5.
std::string far_line(double x) { return niv::format(kBr1Layout, x, 2.0, 3.0, 4.0, 5.0); }

TEST(VistorResults, ReadableLinesSkipBlankAndUndecodableLines) {
    vt::Folder f;
    // In order: a heading, an empty line, a line of spaces, a good record, a number too large to
    // decode, a malformed number, a good record, and a good record cut after 25 characters.
    std::string text = "Distance Height Sigma-y\n\n      \n" + far_line(1.0) +
                       "  1.0E999    2.0  3.0  4.0  5.0\n"  // too large: not a number
                       "  12.5.3 \n" + far_line(2.0) + far_line(3.0).substr(0, 25) + "\n";
    f.write("A.BR1", text);
    niv::File in;
    ASSERT_EQ(in.open(f.path("A.BR1"), niv::OpenStatus::Old), 0);
    const niv::Layout& lay = niv::layout(kBr1Layout);
    std::array<double, 5> v{};
    ASSERT_TRUE(next_record(in, lay, v));
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[4], 5.0);
    ASSERT_TRUE(next_record(in, lay, v));
    EXPECT_EQ(v[0], 2.0);
    // A short line reads as blank-filled.
    ASSERT_TRUE(next_record(in, lay, v));
    EXPECT_EQ(v[0], 3.0);
    EXPECT_EQ(v[1], 2.0);
    // The cut line keeps only the first two fields; the missing fields read as blanks and decode
    // to zero.
    EXPECT_EQ(v[3], 0.0);
    // End of file gives false.
    EXPECT_FALSE(next_record(in, lay, v));
}

TEST(VistorResults, FiveHundredUndecodableLinesEndTheSearch) {
    // 499 undecodable lines still let the record after them be found; at 500 the search gives up
    // before reaching it, so the limit counts skipped lines, not records.
    for (const int bad : {499, 500}) {
        vt::Folder f;
        std::string text;
        for (int i = 0; i < bad; ++i) text += " header line " + std::to_string(i) + "\n";
        f.write("A.BR1", text + far_line(7.0));
        niv::File in;
        ASSERT_EQ(in.open(f.path("A.BR1"), niv::OpenStatus::Old), 0);
        std::array<double, 5> v{};
        EXPECT_EQ(next_record(in, niv::layout(kBr1Layout), v), bad < 500) << bad;
    }
}

// Opens the results files that exist in the folder as the program does and reads the start.
struct Opened {
    Results r;
    // The order of the two opens matters: a missing plume file sets FarOnly and a missing .BR1
    // then sets PlumeOnly, so with both missing the later assignment wins. rdinit runs last, reads
    // the start values and can still change the state, for example to Stop.
    explicit Opened(const vt::Folder& f) {
        if (r.plume.open(f.path("A." + vt::plume_ext()), niv::OpenStatus::Old) != 0)
            r.state = Source::FarOnly;
        if (r.far.open(f.path("A.BR1"), niv::OpenStatus::Old) != 0) r.state = Source::PlumeOnly;
        r.rdinit();
    }
    // Distances of all records the steps deliver, with their kind.
    std::vector<std::pair<double, bool>> steps() {
        std::vector<std::pair<double, bool>> out;
        // At most 100 steps are taken, so a state that never reaches Stop still ends the loop; a
        // step is recorded only when nxtrec leaves a state other than Stop.
        for (int i = 0; i < 100; ++i) {
            r.nxtrec();
            if (r.state == Source::Stop) break;
            out.emplace_back(r.step().x, r.step().far_field);
        }
        return out;
    }
};

// The transition sits at distance 200; its second and third values enter the start ratio below as
// the divisor 0.04 and the factor 0.06.
const Transition kTransition{200.0, 0.04, 0.06};

TEST(VistorResults, BothFilesGivePlumeRecordsThenFarField) {
    vt::Folder f;
    const auto near = vt::rising_plume();
    const auto far = vt::far_plume();
    f.write("A." + vt::plume_ext(), vt::plume_text(near, {"plume results"}));
    f.write("A.BR1", vt::br1_text(kTransition, far, {"far field"}));
    Opened o(f);
    EXPECT_EQ(o.r.state, Source::BothRead);
    // Start values from the transition record and the first far-field record.
    const double h1 = 4.0, sz1 = 5.0;
    // h1 = 4 and sz1 = 5 are the height and sz of the first far-field record; zm is built from
    // them through erfa and gaussf.
    const double zm = h1 * erfa(h1 / (std::sqrt(2.0) * sz1)) + std::sqrt(2.0 / kPi) * sz1 * gaussf(h1 / sz1);
    const double cg = 0.06 * (gaussf((h1 - zm) / sz1) + gaussf((h1 + zm) / sz1)) / (1.0 + gaussf(2.0 * h1 / sz1));
    // The ratio cg / 0.04 is held between ratio_floor() and 2. The shape is sy / sz of the first
    // far record, 12 / 5. The transition distance 200 is kept only when zm lies within 1% of h1;
    // otherwise xtrans is -1.
    EXPECT_DOUBLE_EQ(o.r.start().ratio, std::min(std::max(cg / 0.04, ratio_floor()), 2.0));
    EXPECT_DOUBLE_EQ(o.r.start().shape, 12.0 / 5.0);
    EXPECT_EQ(o.r.start().xtrans, std::abs(zm - h1) > 0.01f * zm ? -1.0 : 200.0);

    const auto steps = o.steps();
    ASSERT_EQ(steps.size(), near.size() + far.size());
    // The first plume record is read again by the first step; the far-field records follow.
    for (std::size_t i = 0; i < near.size(); ++i) {
        EXPECT_NEAR(steps[i].first, near[i].x, 1.0e-3);
        EXPECT_FALSE(steps[i].second);
    }
    for (std::size_t i = 0; i < far.size(); ++i) {
        // Far-field distances are checked only to within 0.5.
        EXPECT_NEAR(steps[near.size() + i].first, far[i].x, 0.5);
        EXPECT_TRUE(steps[near.size() + i].second);
    }
}

TEST(VistorResults, PlumeStepsCarryAreaConcentrationAndGroundedFlag) {
    vt::Folder f;
    // The third record reaches the ground (D/2 > z); the fourth is free again.
    std::vector<NearRecord> near = {{10.0, 5.0, 2.0, 4.0, -30.0, 1.5, 2.0},
                                    {20.0, 5.0, 4.0, 4.0, 0.0, 1.5, 1.0},
                                    {30.0, 2.0, 6.0, 2.0, 0.0, 1.2, 0.5},
                                    {40.0, 8.0, 6.0, 2.0, 0.0, 1.2, 0.25}};
    f.write("A." + vt::plume_ext(), vt::plume_text(near));
    Opened o(f);
    EXPECT_EQ(o.r.state, Source::PlumeOnly);
    // Without a .BR1 the start is the plume-only one: ratio 1.481 and no transition distance.
    EXPECT_EQ(o.r.start().ratio, 1.481);
    EXPECT_EQ(o.r.start().xtrans, -1.0);
    o.r.nxtrec();
    // The angle -30 is reported as 330.
    EXPECT_EQ(o.r.step().phi, 330.0);
    EXPECT_EQ(o.r.step().c, 2.0);
    // The area follows from the diameter D = 2: pi D^2 / 4.
    EXPECT_DOUBLE_EQ(o.r.step().area, kPi * 2.0 * 2.0 / 4.0);
    EXPECT_FALSE(o.r.grounded());
    o.r.nxtrec();
    // Second record: D/2 = 2 is not above z = 5.
    EXPECT_FALSE(o.r.grounded());
    o.r.nxtrec();
    // Third record: D/2 = 3 exceeds z = 2, so it is grounded, and its area is the second record's
    // flux pi 4^2/4 x u 4 x rho 1.5 divided by this record's rho 1.2 x u 2.
    EXPECT_TRUE(o.r.grounded());
    // The flux of the last free record over the area this speed and density need.
    EXPECT_DOUBLE_EQ(o.r.step().area, (kPi * 4.0 * 4.0 * 4.0 * 1.5 / 4.0) / (1.2 * 2.0));
    o.r.nxtrec();
    EXPECT_TRUE(o.r.grounded());  // stays set
    // The fourth record (z = 8, D/2 = 3) keeps the grounded flag, yet its area is again pi D^2 / 4
    // of its own diameter 6.
    EXPECT_DOUBLE_EQ(o.r.step().area, kPi * 6.0 * 6.0 / 4.0);
    o.r.nxtrec();
    // After the last record the state is Stop.
    EXPECT_EQ(o.r.state, Source::Stop);
}

TEST(VistorResults, ResultsFileStates) {
    const auto near = vt::rising_plume();
    const auto far = vt::far_plume();
    struct Case {
        const char* what;
        bool plume, plume_empty, br1;
        int br1_lines;  // far-field records written after the transition record (-1: empty file)
        Source after_init;
        std::size_t plume_steps, far_steps;
    };
    // A .BR1 holding only the transition record counts as absent, as does an empty plume file;
    // when neither file gives a record, rdinit already ends in Stop.
    const Case cases[] = {
        {"far field only", false, false, true, 6, Source::FarOnly, 0, 6},
        {"plume only", true, false, false, 0, Source::PlumeOnly, 6, 0},
        {"empty .BR1", true, false, true, -1, Source::PlumeOnly, 6, 0},
        {"transition record alone", true, false, true, 0, Source::PlumeOnly, 6, 0},
        {"empty plume file", true, true, true, 6, Source::FarOnly, 0, 6},
        {"empty plume file, no .BR1", true, true, false, 0, Source::Stop, 0, 0},
        {"empty .BR1 alone", false, false, true, -1, Source::Stop, 0, 0},
    };
    for (const Case& c : cases) {
        vt::Folder f;
        if (c.plume) f.write("A." + vt::plume_ext(), c.plume_empty ? "" : vt::plume_text(near));
        if (c.br1) {
            // The first br1_lines far records, clamped to zero for the empty-file case.
            const std::vector<FarRecord> recs(far.begin(), far.begin() + std::max(c.br1_lines, 0));
            f.write("A.BR1", c.br1_lines < 0 ? "" : vt::br1_text(kTransition, recs));
        }
        Opened o(f);
        EXPECT_EQ(o.r.state, c.after_init) << c.what;
        if (c.after_init == Source::Stop) continue;
        std::size_t np = 0, nf = 0;
        for (const auto& s : o.steps()) (s.second ? nf : np)++;
        EXPECT_EQ(np, c.plume_steps) << c.what;
        EXPECT_EQ(nf, c.far_steps) << c.what;
    }
}

TEST(VistorResults, BadFarFieldStartRecordsUseThePlumeOnlyStart) {
    // FarRecord fields run distance, height, sy, sz, concentration. The first case has sz = 0 and
    // the second a zero divisor in the transition; both fall back to the plume-only start and
    // leave a finite shape.
    for (const auto& [t, first] :
         {std::pair{Transition{200.0, 0.04, 0.06}, FarRecord{200.0, 4.0, 12.0, 0.0, 0.1}},
          std::pair{Transition{200.0, 0.0, 0.06}, FarRecord{200.0, 4.0, 12.0, 5.0, 0.1}}}) {
        vt::Folder f;
        f.write("A.BR1", vt::br1_text(t, {first}));
        Opened o(f);
        EXPECT_EQ(o.r.state, Source::FarOnly);
        EXPECT_EQ(o.r.start().xtrans, -1.0);
        EXPECT_EQ(o.r.start().ratio, 1.481);
        EXPECT_TRUE(std::isfinite(o.r.start().shape));
    }
}

// The concentration and density come from the columns of the build under test.
TEST(VistorResults, ConcentrationAndDensityColumnsOfTheBuild) {
    vt::Folder f;
    // Fourteen values fill the first-record layout; the build's variant gives the 1-based fields
    // for concentration and density, so the test holds for either plume file kind.
    std::array<niv::Arg, 14> args = {11.0, 3.0, 2.0, 4.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                     0.0,  0.0, 0.0, 0.0};
    args[static_cast<std::size_t>(kVariant.conc_field - 1)] = 0.75;
    args[static_cast<std::size_t>(kVariant.density_field - 1)] = 1.3;
    const auto line = niv::layout(kVariant.first_layout)
                          .render(std::span<const niv::Arg>(args.data(), static_cast<std::size_t>(kVariant.first_fields)));
    // A second record on the ground: its area comes from the flux of the first.
    args = {12.0, 0.5, 4.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    args[static_cast<std::size_t>(kVariant.conc_field - 1)] = 0.5;
    args[static_cast<std::size_t>(kVariant.density_field - 1)] = 2.6;
    const auto second = niv::layout(kVariant.step_layout).render(std::span<const niv::Arg>(args.data(), 10));
    f.write("A." + vt::plume_ext(), line + second);
    Opened o(f);
    o.r.nxtrec();
    EXPECT_EQ(o.r.step().c, 0.75);
    EXPECT_DOUBLE_EQ(o.r.step().area, kPi * 2.0 * 2.0 / 4.0);
    o.r.nxtrec();
    EXPECT_EQ(o.r.step().c, 0.5);
    EXPECT_TRUE(o.r.grounded());
    // Flux of the first record, pi 2^2/4 x u 4 x rho 1.3, over this record's rho 2.6 x u 2.
    EXPECT_DOUBLE_EQ(o.r.step().area, (kPi * 2.0 * 2.0 * 4.0 * 1.3 / 4.0) / (2.6 * 2.0));
    // Far-field axis concentrations lose their ground image.
    vt::Folder g;
    g.write("A.BR1", vt::br1_text(kTransition, {FarRecord{300.0, 2.0, 10.0, 4.0, 0.5}}));
    Opened p(g);
    p.r.nxtrec();
    // With h = 2 and sz = 4, 2h/sz = 1, so the axis value 0.5 is divided by 1 + gaussf(1); the
    // height stays 2.
    EXPECT_DOUBLE_EQ(p.r.step().c, 0.5 / (1.0 + gaussf(1.0)));
    EXPECT_EQ(p.r.step().z, 2.0);
}

}  // namespace
