// Whole korval runs: the mixture as the echo and the link file show it, the input kept as given,
// the surface-layer temperature scale, and the released mass held by the cloud.
#include <cmath>
#include <sstream>

#include "fixture.hpp"

namespace niv::korval {
namespace {

using namespace niv::korval::testing;

class Mixture : public KorvalRun {
protected:
    // The report lines of the composition section, up to the next section's heading.
    std::vector<std::string> composition() const {
        std::vector<std::string> out;
        bool in = false;
        for (const auto& l : report()) {
            if (l.find("POLLUTANT COMPOSITION") != std::string::npos) in = true;
            else if (l.find("CONTROL OPTIONS") != std::string::npos) break;
            else if (in && !l.empty() && l.find("-----") == std::string::npos) out.push_back(l);
        }
        return out;
    }
};

KeywordValue species_row_end() { return real(0.0f); }

std::vector<KeywordValue> species(const std::string& name, float fraction, int type, float tc,
                                  float pc_atm) {
    return {text(name), real(fraction), integer(type), real(30.0f), real(0.0f), real(0.0f),
            real(tc), real(pc_atm), real(0.0f), real(0.0f), real(0.0f), species_row_end()};
}

// The composition section lists the table the mixture uses: species sorted by renumbered
// aerosol group, and the water taken up from the ground already in it.
TEST_F(Mixture, CompositionEchoShowsTheSortedTableWithTheWaterTakenUp) {
    struct Case {
        const char* name;
        std::vector<KeywordRecord> change;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"pickup without species",
         {key("WATERPOL", 0.2f), key("WPICKUP", 0.1f)},
         {"     WATER          27.27 %", "     IDEAL GAS      72.73 %"}},
        {"species sorted by group",
         {rows("SPECIES", {species("BUTANE", 0.5f, 3, 425.2f, 37.5f),
                           species("NITROGEN", 0.3f, 0, 126.2f, 33.5f),
                           species("DUST", 0.2f, -1, 0.0f, 1.0f)})},
         {"     BUTANE         49.99 %",
          "     DUST           20.00 %", "     NITROGEN       30.00 %", "     0.01% DRYAIR    0.01 %",
          "     (Small amount of dry air (always vapour) added for numerical reasons)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_);
        SetUp();
        auto recs = base_input();
        put(recs, key("TLAST", 30.0f));
        for (const auto& r : c.change) put(recs, r);
        ASSERT_EQ(run(recs), 0) << console_;
        EXPECT_EQ(composition(), c.lines);
    }
}

// The link file gives the air temperature as the user gave it and the species of the table:
// renumbered type codes, Tc = -1 for a species that always stays vapour, Pc = -1 (written in
// atmospheres) for one that never evaporates.
TEST_F(Mixture, LinkFileKeepsTheGivenAirTemperatureAndWritesTheSpeciesTable) {
    auto recs = base_input();
    put(recs, key("TLAST", 30.0f));
    put(recs, key("AIRTEMP", 15.05f));
    put(recs, key("ZAIRTEMP", 2.0f));
    put(recs, rows("SPECIES", {species("BUTANE", 0.5f, 3, 425.2f, 37.5f),
                               species("NITROGEN", 0.3f, 0, 126.2f, 33.5f),
                               species("DUST", 0.2f, -1, 0.0f, 1.0f)}));
    ASSERT_EQ(run(recs), 0) << console_;
    const auto rtl = lines_of(read("CASE1.RTL"));
    const auto at = [&](const std::string& start) {
        for (std::size_t i = 0; i < rtl.size(); ++i)
            if (rtl[i].rfind(start, 0) == 0) return i;
        ADD_FAILURE() << "no line " << start;
        return rtl.size();
    };
    EXPECT_EQ(rtl[at("    AIRTEMP=")].substr(0, 22), "    AIRTEMP=   15.1   ");
    const std::size_t s = at("    SPECIES = BUTANE");
    const std::vector<std::string> expected = {
        "    SPECIES = BUTANE      , 0.5000    ,  2",
        "             30.00    ,  0.000E+00,  0.000E+00,  425.2    ,  37.50    ",
        "             0.000E+00,  0.000E+00,  0.000E+00,  0.000E+00",
        "",
        "    SPECIES = DUST        , 0.2000    ,  3",
        "             30.00    ,  0.000E+00,  0.000E+00,  0.000E+00, -1.316E-03",
        "             0.000E+00,  0.000E+00,  0.000E+00,  0.000E+00",
        "",
        "    SPECIES = NITROGEN    , 0.3000    ,  4",
        "             30.00    ,  0.000E+00,  0.000E+00, -1.000    ,  33.50    ",
        "             0.000E+00,  0.000E+00,  0.000E+00,  0.000E+00",
        "",
    };
    ASSERT_LT(s + expected.size(), rtl.size());
    EXPECT_EQ(std::vector<std::string>(rtl.begin() + static_cast<std::ptrdiff_t>(s),
                                       rtl.begin() + static_cast<std::ptrdiff_t>(s + expected.size())),
              expected);
    // The dry-air trace of the last slot is not written.
    EXPECT_EQ(rtl[s + expected.size()].substr(0, 8), "   CALC ");
}

// The temperature scale of the surface layer, USTAR^2/(g kappa^2 MONIN), forms kappa^2 first.
TEST_F(Mixture, TemperatureScaleFormsKappaSquaredFirst) {
    int differ = 0;  // classes where the other order gives another value
    for (const char* cls : {"A", "B", "C", "D", "E", "F"}) {
        SCOPED_TRACE(cls);
        auto recs = base_input();
        put(recs, key("PQSTAB", text(cls)));
        write("CASE1.KVU", render_keyword_file(recs));
        std::filesystem::remove(dir_ / "CASE1.KVR");
        niv::Run r(catalogue(), dir_);
        r.set_name("CASE1");
        r.console().capture(&console_);
        r.open(r.report(), "KVR", OpenStatus::New);
        File kvu;
        r.open(kvu, "KVU", OpenStatus::Old);
        KorvalState st;
        st.c.pi = 4.0f * std::atan(1.0f);
        PageHeader page("0.0 Beta", RunClock{"12/12/26", "10:00:00"}, st.in.title);
        std::istringstream answers;
        ASSERT_EQ(init(r, kvu, st, page, answers), InputEnd::Ready) << console_;
        r.close_files();
        const SurfaceLayer& sl = st.surface;
        const float kappa2 = 0.41f * 0.41f;
        EXPECT_EQ(sl.thstar, sl.ustar * sl.ustar / (9.81f * kappa2 * sl.monin));
        if (sl.thstar != sl.ustar * sl.ustar / (9.81f * 0.41f * 0.41f * sl.monin)) ++differ;
    }
    EXPECT_GT(differ, 0);
}

// A 3 s release of 1000 m3 of a gas of molar mass 150 at 20 degC (6239.57 kg): after every
// step the cloud holds exactly what was released up to the end of the step, also across the
// end of the release, where the release rate jumps inside a step.
TEST_F(Mixture, CloudHoldsTheReleasedMassAtEveryStep) {
    const float mass = 1000.0f / (0.0224f * 293.15f / 273.15f) * 150.0f / 1000.0f;
    auto recs = base_input();
    put(recs, key("U0", 3.0f));
    put(recs, key("AIRTEMP", 20.0f));
    put(recs, key("TEMPGAS", 20.0f));
    put(recs, key("MMGAS", 150.0f));
    put(recs, key("CPGAS", 100.0f));
    put(recs, rows("SPILDATA", {{real(mass / 3.0f), real(3.0f)}}));
    put(recs, key("TLAST", 120.0f));
    ASSERT_EQ(run(recs), 0) << console_;
    std::istringstream con(console_);
    int steps = 0;
    for (std::string line; std::getline(con, line);) {
        if (line != "Cumulative mass of gas released is ") continue;
        ASSERT_TRUE(std::getline(con, line));
        float tn = 0, m = 0;
        std::istringstream(line) >> tn >> m;
        const double released = tn >= 3.0f ? mass : mass * tn / 3.0;
        EXPECT_NEAR(m, released, 1e-5 * mass) << "at " << tn;
        ++steps;
    }
    EXPECT_GT(steps, 10);
}

}  // namespace
}  // namespace niv::korval

namespace niv::korval {
namespace {

using namespace niv::korval::testing;

// The largest number of integrations per fixed step a run accepts: 150 steps of 1000
// integrations each run to the end.
TEST_F(KorvalRun, FixedStepRunWithTheLargestNintstepRunsToTheEnd) {
    auto recs = base_input();
    put(recs, key("TOLER", 0.0f));
    put(recs, key("DTSTART", 1.0f));
    put(recs, key("NINTSTEP", integer(kMaxIntegrationsPerStep)));
    put(recs, key("TLAST", 150.0f));
    put(recs, key("PRTCODE", integer(1)));
    EXPECT_EQ(run(recs), 0) << console_.substr(console_.size() > 400 ? console_.size() - 400 : 0);
    EXPECT_TRUE(exists("CASE1.RTL"));
}

}  // namespace
}  // namespace niv::korval
