// korval: a whole analysis from the keyword file to the link file, and one evaluation of the
// cloud equations including the mixture thermodynamics; the multi-species thermodynamics alone
// over the mixing line; a liquid UF6 release; for hydrogen fluoride also the set-up
// of the model (the release state and the tabulated mixing line), its equilibrium state by
// state along a dilution path, and runs of 25 to 200 s, whose
// times give the cost per simulated second, and the run over a hot ground where no equilibrium
// exists for most of the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "niv/keyword.hpp"
#include "niv/korval/catalogue.hpp"
#include "niv/korval/cloud.hpp"
#include "niv/korval/input.hpp"
#include "niv/korval/thermo.hpp"
#include "niv/layout.hpp"

namespace {

namespace fs = std::filesystem;
using niv::KeywordRecord;

niv::KeywordValue real(float v) { return {'R', niv::format("(1P E12.5)", v).substr(0, 12), v}; }
KeywordRecord key(std::string name) { return {std::move(name), 0, 0, {}, {}}; }
KeywordRecord key(std::string name, float v) { return {std::move(name), 1, 1, {real(v)}, {}}; }

// A continuous release of a cold dense gas (10 kg/s for 60 s) followed for 300 s.
std::string dense_gas_kvu() {
    const std::vector<KeywordRecord> r = {
        {"TITLE", 1, 1, {{'C', "Bench", 0.0f}}, {}},
        key("CONTROL"), key("DTMAX", 2.0f), key("TOLER", 0.01f), key("TLAST", 300.0f),
        key("PRTCODE", 1.0f), key("ENDLEV"),
        key("AMBIENT"), key("Z0", 10.0f), key("U0", 3.0f), key("AIRTEMP", 15.0f),
        key("ZAIRTEMP", 2.0f), key("RHPERC", 60.0f), key("TGROUND", 15.0f), key("ENDLEV"),
        key("DISP"), key("ZR", 0.1f), {"PQSTAB", 1, 1, {{'C', "D", 0.0f}}, {}}, key("ENDLEV"),
        key("GASDATA"), key("THERMOD", 1.0f), key("TEMPGAS", -40.0f), key("CPGAS", 37.0f),
        key("MMGAS", 44.0f), key("DIFFDT2", 2.2e-10f), key("VISCDT2", 1.7e-10f), key("ENDLEV"),
        key("SPILL"), key("RSTART", 5.0f), {"SPILDATA", 1, 2, {real(10.0f), real(60.0f)}, {}},
        key("ENDLEV"), key("LAST")};
    return niv::render_keyword_file(r);
}

// Hydrogen fluoride with 30 % liquid (the korval-hf example), followed for tlast seconds over
// a ground at tground degC.
std::string hf_kvu(float tlast, float tground) {
    const std::vector<KeywordRecord> r = {
        {"TITLE", 1, 1, {{'C', "Bench HF", 0.0f}}, {}},
        key("CONTROL"), key("DTMAX", 2.0f), key("TOLER", 0.01f), key("TLAST", tlast),
        key("PRTCODE", 1.0f), key("ENDLEV"),
        key("AMBIENT"), key("Z0", 10.0f), key("U0", 3.0f), key("AIRTEMP", 15.0f),
        key("ZAIRTEMP", 2.0f), key("RHPERC", 60.0f), key("TGROUND", tground), key("ENDLEV"),
        key("DISP"), key("ZR", 0.1f), {"PQSTAB", 1, 1, {{'C', "D", 0.0f}}, {}}, key("ENDLEV"),
        key("GASDATA"), key("THERMOD", 2.0f), key("TEMPGAS", 19.5f), key("CPGAS", 29.12f),
        key("MMGAS", 20.01f), key("HFLIQFR", 0.3f), key("DIFFDT2", 2.2e-10f), key("VISCDT2", 1.7e-10f),
        key("ENDLEV"),
        key("SPILL"), key("RSTART", 5.0f), {"SPILDATA", 1, 2, {real(20.0f), real(60.0f)}, {}},
        key("ENDLEV"), key("LAST")};
    return niv::render_keyword_file(r);
}

// A liquid UF6 release of 1000 kg at 50 kg/s (the korval-uf6-liquid example), followed for 60 s.
std::string uf6_liquid_kvu() {
    const std::vector<KeywordRecord> r = {
        {"TITLE", 1, 1, {{'C', "Bench UF6", 0.0f}}, {}},
        key("CONTROL"), key("DTMAX", 2.0f), key("TOLER", 0.01f), key("TLAST", 60.0f),
        key("PRTCODE", 1.0f), key("ENDLEV"),
        key("AMBIENT"), key("Z0", 10.0f), key("U0", 3.0f), key("AIRTEMP", 15.0f),
        key("ZAIRTEMP", 2.0f), key("RHPERC", 70.0f), key("TGROUND", 15.0f), key("ENDLEV"),
        key("DISP"), key("ZR", 0.1f), {"PQSTAB", 1, 1, {{'C', "D", 0.0f}}, {}}, key("ENDLEV"),
        key("GASDATA"), key("THERMOD", 3.0f), key("TEMPGAS", 80.0f), key("MMGAS", 352.02f),
        key("CPGAS", 129.0f), key("DIFFDT2", 1.0e-10f), key("VISCDT2", 1.0e-10f), key("ENDLEV"),
        key("SPILL"), key("SPILLTOT", 1000.0f), key("RSTART", 3.0f),
        {"SPILDATA", 1, 2, {real(50.0f), real(20.0f)}, {}}, key("ENDLEV"), key("LAST")};
    return niv::render_keyword_file(r);
}

struct Folder {
    fs::path path = fs::temp_directory_path() / ("niv_bench_korval_" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    void clear_outputs() {
        for (const char* ext : {"KVR", "KVO", "RTL", "KVE", "lnk"}) fs::remove(path / (std::string("B.") + ext));
    }
};

// Input phase and cloud phase as the program runs them; `answer` is what the console
// question of a UF6 release gets.
int analysis(const fs::path& dir, std::string& console, const std::string& answer = "") {
    niv::Run run(niv::korval::catalogue(), dir);
    run.console().capture(&console);
    run.set_name("B");
    niv::File kvu;
    run.open(kvu, "KVU", niv::OpenStatus::Old);
    run.open(run.report(), "KVR", niv::OpenStatus::New);
    niv::korval::KorvalState st;
    st.c.pi = 4.0f * std::atan(1.0f);
    niv::PageHeader page("0.0 Beta", niv::RunClock{"12/12/26", "10:00:00"}, st.in.title);
    std::istringstream answers(answer);
    int status = 1;
    if (niv::korval::init(run, kvu, st, page, answers) == niv::korval::InputEnd::Ready) {
        niv::korval::CloudOutputs out;
        out.page = &page;
        status = niv::korval::run_cloud(run, st, out);
    }
    kvu.close();
    st.mmo.close();
    run.close_files();
    return status;
}

void BM_KorvalAnalysis(benchmark::State& state) {
    Folder f;
    std::ofstream(f.path / "B.KVU") << dense_gas_kvu();
    for (auto _ : state) {
        state.PauseTiming();
        f.clear_outputs();
        std::string console;
        state.ResumeTiming();
        if (analysis(f.path, console) != 0) state.SkipWithError("the analysis did not end normally");
    }
}
BENCHMARK(BM_KorvalAnalysis)->Unit(benchmark::kMillisecond);

void run_analyses(benchmark::State& state, const std::string& kvu, const std::string& answer = "") {
    Folder f;
    std::ofstream(f.path / "B.KVU") << kvu;
    for (auto _ : state) {
        state.PauseTiming();
        f.clear_outputs();
        std::string console;
        state.ResumeTiming();
        if (analysis(f.path, console, answer) != 0) state.SkipWithError("the analysis did not end normally");
    }
}

// The UF6 box: a pure liquid release (answer 0 to the console question).
void BM_KorvalAnalysisUf6(benchmark::State& state) { run_analyses(state, uf6_liquid_kvu(), "0\n"); }
BENCHMARK(BM_KorvalAnalysisUf6)->Unit(benchmark::kMillisecond);

// THERMOD 1 (water and an ideal gas): the state of the cloud at 50 pollutant fractions from
// pure pollutant to pure air, each with the temperature iteration from the previous state, as
// the cloud equations call it.
void BM_MultiSpeciesThermo(benchmark::State& state) {
    niv::korval::MixtureInput in;
    in.thermod = 1;
    in.airtemp = 15.0f;
    in.rh = 0.6f;
    in.tground = 15.0f;
    in.tempgas = -40.0f;
    in.cpgas = 37.0f;
    in.mmgas = 44.0f;
    niv::korval::ThermoFailure fail;
    auto model = niv::korval::make_thermo(in, fail);
    if (fail) {
        state.SkipWithError("the multi-species model could not be set up");
        return;
    }
    niv::korval::ThermoState s;
    s.tmp = in.tempgas;
    for (auto _ : state) {
        for (int k = 0; k < 50; ++k) {
            const float x = 1.0f - static_cast<float>(k) / 50.0f;
            if (model->evaluate(x, 0.0f, s)) state.SkipWithError("no state");
        }
        benchmark::DoNotOptimize(s);
    }
    state.counters["states/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 50, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MultiSpeciesThermo);

// range(0): simulated seconds (TLAST).
void BM_KorvalAnalysisHf(benchmark::State& state) {
    run_analyses(state, hf_kvu(static_cast<float>(state.range(0)), 15.0f));
}
BENCHMARK(BM_KorvalAnalysisHf)->Arg(25)->Arg(50)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

// No equilibrium below 200 degC for most of the run: the previous state stands on each call.
void BM_KorvalAnalysisHfHotGround(benchmark::State& state) { run_analyses(state, hf_kvu(120.0f, 125.0f)); }
BENCHMARK(BM_KorvalAnalysisHfHotGround)->Unit(benchmark::kMillisecond);

niv::korval::MixtureInput hf_release_input() {
    niv::korval::MixtureInput in;
    in.thermod = 2;
    in.airtemp = 15.0f;
    in.rh = 0.6f;
    in.tground = 15.0f;
    in.tempgas = 19.5f;
    in.cpgas = 29.12f;
    in.mmgas = 20.01f;
    in.xhf = 1.0f;
    in.hfliqfr = 0.3f;
    return in;
}

// The HF model's set-up alone: release enthalpy and the mixing line from 99 % to 1 %.
void BM_HfModelSetUp(benchmark::State& state) {
    const niv::korval::MixtureInput in = hf_release_input();
    for (auto _ : state) {
        niv::korval::ThermoFailure fail;
        auto model = niv::korval::make_thermo(in, fail);
        if (fail) state.SkipWithError("the HF model could not be set up");
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_HfModelSetUp)->Unit(benchmark::kMillisecond);

// One equilibrium of the HF model (the thermodynamics of one evaluation of the cloud
// equations): a cloud diluted step by step from 80 % to 5 % pollutant while it takes up heat
// from the ground, each state solved from the one before; the time is per state.
void BM_HfEquilibrium(benchmark::State& state) {
    niv::korval::ThermoFailure fail;
    auto model = niv::korval::make_thermo(hf_release_input(), fail);
    if (fail) {
        state.SkipWithError("the HF model could not be set up");
        return;
    }
    constexpr int kStates = 150;
    for (auto _ : state) {
        niv::korval::ThermoState s;
        s.tmp = 19.5f;
        for (int k = 0; k < kStates; ++k) {
            const float x = 0.8f - 0.75f * static_cast<float>(k) / kStates;
            const float hestar = 40.0f * static_cast<float>(k);
            if (model->evaluate(x, hestar, s)) state.SkipWithError("no equilibrium");
        }
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * kStates);
}
BENCHMARK(BM_HfEquilibrium)->Unit(benchmark::kMicrosecond);

void BM_CloudDerivatives(benchmark::State& state) {
    Folder f;
    std::ofstream(f.path / "B.KVU") << dense_gas_kvu();
    std::string console;
    niv::Run run(niv::korval::catalogue(), f.path);
    run.console().capture(&console);
    run.set_name("B");
    niv::File kvu;
    run.open(kvu, "KVU", niv::OpenStatus::Old);
    niv::korval::KorvalState st;
    st.c.pi = 4.0f * std::atan(1.0f);
    niv::PageHeader page("0.0 Beta", niv::RunClock{"12/12/26", "10:00:00"}, st.in.title);
    std::istringstream answers;
    if (niv::korval::init(run, kvu, st, page, answers) != niv::korval::InputEnd::Ready) {
        state.SkipWithError("input phase failed");
        return;
    }
    st.in.prtcode = 1;
    niv::korval::CloudModel model(st, *st.thermo, nullptr);
    // A cloud of 10 m radius, half air, moving at 1 m/s.
    const niv::korval::CloudModel::State y{10.0f, 1000.0f, 1000.0f, 2.0e5f, 5.0f, 1.0f};
    niv::korval::CloudModel::State dy{};
    for (auto _ : state) {
        int n = 6;
        model.deriv(y, 10.0f, n, dy);
        benchmark::DoNotOptimize(dy);
    }
    st.mmo.close();
}
BENCHMARK(BM_CloudDerivatives);

}  // namespace
