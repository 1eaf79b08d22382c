// vistor: a whole run on plume files of 1000 to 5000 near-field records (the jet of the
// vistor-fpr example, followed with more records), from the keyword file to the contour files;
// the times give the cost per plume record. Beside it the reading of the records and the contour
// calculation alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "niv/keyword.hpp"
#include "niv/vistor/contour.hpp"
#include "niv/vistor/results.hpp"
#include "niv/vistor/vistor.hpp"
#include "plumegen.hpp"

namespace {

namespace fs = std::filesystem;

std::string plume_description(int records) {
    return "name = JET\nwrite = FPR BR1\nheader = bench plume\n"
           "x = 2 302\nsteps = " + std::to_string(records) + "\n"
           "z = 4 1.5\nd = 1 14\nu = 8 3\nphi = 25 -5\nrho = 1.8 1.25\nc = 30 0.4\n"
           "xtrans = 302\ncmean = 0.25\ncgauss = 0.4\nbx = 302 4302\nbsteps = 11\n"
           "h = 0.5 0.5\nsy = 15 250\nsz = 4 45\nbc = 0.5 0.002\n";
}

std::string contour_keywords() {
    using niv::KeywordRecord;
    using niv::KeywordValue;
    const auto one = [](const char* name, float v) {
        return KeywordRecord{name, 1, 1, {KeywordValue{'R', std::to_string(v).substr(0, 12), v}}, ""};
    };
    const std::vector<KeywordRecord> recs = {
        KeywordRecord{"TITLE", 1, 1, {KeywordValue{'C', "bench plume", 0.0f}}, ""},
        one("AVTIMC", 60.0f),
        KeywordRecord{"CONTOUR", 0, 0, {}, ""},
        one("CMINC", 0.05f),
        one("ZC", 1.5f),
        KeywordRecord{"ENDLEV", 0, 0, {}, ""},
        KeywordRecord{"LAST", 0, 0, {}, ""},
    };
    return niv::render_keyword_file(recs);
}

struct Folder {
    fs::path path = fs::temp_directory_path() / ("niv_bench_vistor_" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

// range(0): near-field plume records.
void BM_VistorRun(benchmark::State& state) {
    Folder f;
    std::ofstream(f.path / "plume.txt") << plume_description(static_cast<int>(state.range(0)));
    std::string console;
    const std::vector<std::string> args = {(f.path / "plume.txt").string(), f.path.string()};
    if (niv::plumegen::run_plumegen(args, console) != 0) {
        state.SkipWithError("plume files not written");
        return;
    }
    std::ofstream(f.path / "JET.VSU") << contour_keywords();
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* ext : {"VSR", "VSV", "VSH", "VSE"}) fs::remove(f.path / (std::string("JET.") + ext));
        std::ofstream(f.path / "NIVART$$.TIT") << "JET\n";
        std::string out;
        state.ResumeTiming();
        niv::Run run(niv::vistor::catalogue(), f.path);
        run.console().capture(&out);
        if (niv::vistor::run_vistor(run) != 0) state.SkipWithError("the run did not end normally");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));  // plume records
}
BENCHMARK(BM_VistorRun)->Arg(1000)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

// The plume files of a run of range(0) near-field records, written once per benchmark.
struct PlumeFiles {
    Folder f;
    bool ok = false;
    explicit PlumeFiles(int records) {
        std::ofstream(f.path / "plume.txt") << plume_description(records);
        std::string console;
        const std::vector<std::string> args = {(f.path / "plume.txt").string(), f.path.string()};
        ok = niv::plumegen::run_plumegen(args, console) == 0;
    }
    // Results with both files opened and the start records read, as the program has them.
    bool open(niv::vistor::Results& r) const {
        using niv::OpenStatus;
        if (r.plume.open(f.path / "JET.FPR", OpenStatus::Old) != 0) return false;
        if (r.far.open(f.path / "JET.BR1", OpenStatus::Old) != 0) return false;
        r.rdinit();
        return r.state == niv::vistor::Source::BothRead;
    }
};

// Reading alone: every downwind record of both files (text lines, fixed fields, the
// cross-section area of each record).
void BM_VistorReadRecords(benchmark::State& state) {
    const PlumeFiles files(static_cast<int>(state.range(0)));
    if (!files.ok) {
        state.SkipWithError("plume files not written");
        return;
    }
    std::int64_t records = 0;
    for (auto _ : state) {
        niv::vistor::Results r;
        if (!files.open(r)) {
            state.SkipWithError("plume files not readable");
            return;
        }
        for (;;) {
            r.nxtrec();
            if (r.state == niv::vistor::Source::Stop) break;
            benchmark::DoNotOptimize(r.step());
            ++records;
        }
    }
    state.SetItemsProcessed(records);
}
BENCHMARK(BM_VistorReadRecords)->Arg(5000)->Unit(benchmark::kMillisecond);

// The contour calculation alone (cross-section fits, maximum height, root search) over the
// records read beforehand.
void BM_VistorContours(benchmark::State& state) {
    const PlumeFiles files(static_cast<int>(state.range(0)));
    niv::vistor::Results r;
    if (!files.ok || !files.open(r)) {
        state.SkipWithError("plume files not readable");
        return;
    }
    std::vector<std::pair<niv::vistor::Step, bool>> steps;
    for (;;) {
        r.nxtrec();
        if (r.state == niv::vistor::Source::Stop) break;
        steps.emplace_back(r.step(), r.grounded());
    }
    for (auto _ : state) {
        niv::vistor::Contours c(0.05, 1.5, 60.0, r.start());
        for (const auto& [step, grounded] : steps) benchmark::DoNotOptimize(c.calc(step, grounded));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps.size()));
}
BENCHMARK(BM_VistorContours)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
