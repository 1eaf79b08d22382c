// lobard: reading a full-size model-data file (50 times x 500 positions), averaging its fields
// over an averaging time (one time integral of 51 look-ups per stored position), and the
// heaviest products on the averaged fields: contours in all three kinds of plane and dosages.
// The cached look-up (bisection over the stored times, peak positions kept per time) is
// compared with the straightforward one that rescans the stored times and positions at every
// look-up; the per-point cost is shown for files of 10, 25 and 50 stored times.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "niv/lobard/concentration.hpp"
#include "niv/lobard/lobard.hpp"
#include "niv/lobard/model_data.hpp"
#include "niv/lobard/options.hpp"
#include "niv/lobard/products.hpp"
#include "niv/rtmgen.hpp"

namespace {

namespace fs = std::filesystem;

// The full-size cloud; step_growth > 0 lets the position step grow from time to time (m/s), so
// that the positions of one time fall between those of the next at varying offsets.
niv::rtmgen::Cloud full_cloud(int times, float step_growth = 0.0f) {
    niv::rtmgen::Cloud c;
    c.times = times;
    c.dt = 60.0f;
    c.positions = 500;
    c.dx = 4.0f;
    c.speed = 3.0f;
    c.xc0 = 1000.0f;
    c.length = {150.0f, 0.5f};
    c.ca = {10.0f, -0.005f};
    c.sz = {1.5f, 0.005f};
    c.sy = {15.0f, 0.05f};
    c.b = {40.0f, 0.1f};
    c.dx_law = {0.0f, step_growth};
    return c;
}

struct Scratch {
    fs::path dir;
    Scratch() {
        dir = fs::temp_directory_path() / ("lobard-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

bool load(niv::Run& run, const fs::path& file, niv::lobard::ModelData& d) {
    niv::File f;
    if (f.open(file, niv::OpenStatus::Old, niv::Form::Unformatted, niv::lobard::kRecordLength) != 0) return false;
    return d.read_header(run, f) && d.read_body(run, f);
}

struct Full {
    Scratch scratch;
    niv::Run run{niv::lobard::catalogue(), scratch.dir};
    std::string console;
    niv::lobard::ModelData data;
    fs::path file;
    explicit Full(int times, float step_growth = 0.0f) {
        run.set_name("BENCH");
        run.console().capture(&console);
        file = scratch.dir / ("BENCH" + std::to_string(times) + ".RTM");
        niv::rtmgen::write_rtm(file, niv::rtmgen::build(full_cloud(times, step_growth)).records, true);
        if (!load(run, file, data)) throw std::runtime_error("model-data file not read");
    }
};

void BM_ReadFile(benchmark::State& state) {
    Full full(50);
    for (auto _ : state) {
        niv::lobard::ModelData d;
        benchmark::DoNotOptimize(load(full.run, full.file, d));
    }
    state.SetItemsProcessed(state.iterations() * 50 * 500);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

// Averaging over 120 s: every stored position of every stored time, 51 look-ups each. With one
// step at all times the positions of a row step with the stored ones and the values at the ends
// of their intervals are read in blocks; with a growing step they are gathered one by one.
void average(benchmark::State& state, bool rescan, float step_growth = 0.0f) {
    const int times = static_cast<int>(state.range(0));
    Full full(times, step_growth);
    full.data.set_rescan(rescan);
    for (auto _ : state) {
        state.PauseTiming();
        niv::lobard::ModelData d = full.data;
        state.ResumeTiming();
        niv::lobard::average(full.run, d, 120.0f);
        benchmark::DoNotOptimize(d.at(1, 1));
    }
    state.SetItemsProcessed(state.iterations() * times * 500);  // points averaged
}
void BM_AverageCached(benchmark::State& state) { average(state, false); }
void BM_AverageRescan(benchmark::State& state) { average(state, true); }
void BM_AverageGrowingStep(benchmark::State& state) { average(state, false, 0.01f); }
BENCHMARK(BM_AverageCached)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AverageGrowingStep)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AverageRescan)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);

// The worst case of the products over time: the full-size file averaged over 120 s, then six
// contour files (two per kind of plane, six levels each) and twenty dosage points.
void products(benchmark::State& state, bool rescan) {
    Full full(50);
    full.data.set_rescan(rescan);
    niv::lobard::Options opt;
    const float planes[6][3] = {{3500, 99999, 99999}, {3700, 99999, 99999}, {99999, 0, 99999},
                                {99999, 20, 99999},   {99999, 99999, 0.5f}, {99999, 99999, 1.5f}};
    opt.contour.count = 6;
    for (int k = 0; k < 6; ++k) {
        auto& b = opt.contour.slot[static_cast<std::size_t>(k)];
        b.out = "contour" + std::to_string(k) + ".dat";
        b.out.resize(niv::lobard::kNameLength, ' ');
        b.time = 900.0f;
        b.xc = planes[k][0];
        b.yc = planes[k][1];
        b.zc = planes[k][2];
    }
    opt.dosage.out = "dosage.dat";
    opt.dosage.out.resize(niv::lobard::kNameLength, ' ');
    opt.dosage.time = 2940.0f;
    opt.dosage.points.count = 20;
    for (int k = 0; k < 20; ++k)
        opt.dosage.points.point[static_cast<std::size_t>(k)] = {2000.0f + 200.0f * static_cast<float>(k), 5.0f, 0.5f};
    for (auto _ : state) {
        state.PauseTiming();
        niv::lobard::ModelData d = full.data;
        state.ResumeTiming();
        niv::lobard::average(full.run, d, 120.0f);
        niv::lobard::Context c{full.run, d, opt, 120.0f};
        niv::lobard::contours(c);
        niv::lobard::dosage(c);
        state.PauseTiming();
        for (const auto& e : fs::directory_iterator(full.scratch.dir))
            if (e.path().extension() == ".dat") fs::remove(e.path());
        state.ResumeTiming();
    }
    if (full.run.aborted()) state.SkipWithError("the products ended through an error");
}
void BM_ContoursDosageCached(benchmark::State& state) { products(state, false); }
void BM_ContoursDosageRescan(benchmark::State& state) { products(state, true); }
BENCHMARK(BM_ContoursDosageCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContoursDosageRescan)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
