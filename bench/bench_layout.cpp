// Cost of rendering the most frequent numeric lines of the programs: the footprint line
// (1P 6E12.5), the keyword-record value line (5E16.8) and a report row of fixed-point fields
// (vistor's 7F10.3-like rows), with a parsed layout, through the layout cache, and with
// snprintf for comparison.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <string>

#include "niv/layout.hpp"

namespace {

const float kSix[6] = {125.0f, -12.5f, 3.5f, 0.0125f, -350.0f, -12.25f};
const float kFive[5] = {1.0f, -2.5f, 1.0e-30f, 3.4e38f, 0.333333333f};

void rates(benchmark::State& state, int values) {
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["values/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * values, benchmark::Counter::kIsRate);
}

// Renders one line of the parsed layout with the given values, over and over, into one kept
// text (as the programs write their lines).
void render_lines(benchmark::State& state, const niv::Layout& layout, std::span<const niv::Arg> args) {
    std::string out;
    out.reserve(256);
    for (auto _ : state) {
        out.clear();
        layout.render_to(out, args);
        benchmark::DoNotOptimize(out.data());
    }
    rates(state, static_cast<int>(args.size()));
}

void BM_KvoLine_Layout(benchmark::State& state) {
    static const niv::Layout kvo("(1P 6E12.5)");
    const niv::Arg args[] = {kSix[0], kSix[1], kSix[2], kSix[3], kSix[4], kSix[5]};
    render_lines(state, kvo, args);
}
BENCHMARK(BM_KvoLine_Layout);

void BM_KvoLine_Format(benchmark::State& state) {
    for (auto _ : state) {
        std::string out =
            niv::format("(1P 6E12.5)", kSix[0], kSix[1], kSix[2], kSix[3], kSix[4], kSix[5]);
        benchmark::DoNotOptimize(out.data());
    }
    rates(state, 6);
}
BENCHMARK(BM_KvoLine_Format);

const double kRow[7] = {302.5, 4.125, 15.0625, 3.75, 1234.5678, 310.0, 0.0004};

// Fixed-point fields: the digits come from an exact integer rounding of the value.
void BM_FixedRow_Layout(benchmark::State& state) {
    static const niv::Layout row("(1X 7F10.3)");
    const niv::Arg args[] = {kRow[0], kRow[1], kRow[2], kRow[3], kRow[4], kRow[5], kRow[6]};
    render_lines(state, row, args);
}
BENCHMARK(BM_FixedRow_Layout);

// vistor's report row and contour line: fixed-point fields between skips and in a repeated
// group, written from the steps noted when the layout was parsed.
void BM_VistorRow_Layout(benchmark::State& state) {
    static const niv::Layout row("(1X, F8.1, 4X, F5.1, 4X, F5.1, 4X, F5.1, 1X, F8.0, 1X, F8.1, 1X, F8.0)");
    const niv::Arg args[] = {kRow[0], kRow[1], kRow[2], kRow[3], kRow[4], kRow[5], kRow[6]};
    render_lines(state, row, args);
}
BENCHMARK(BM_VistorRow_Layout);

void BM_ContourLine_Layout(benchmark::State& state) {
    static const niv::Layout line("(2(1X, F6.1, 1X, F6.1))");
    const niv::Arg args[] = {kRow[0], kRow[1], kRow[2], kRow[3]};
    render_lines(state, line, args);
}
BENCHMARK(BM_ContourLine_Layout);

void BM_FixedRow_Snprintf(benchmark::State& state) {
    char buf[256];
    for (auto _ : state) {
        int n = std::snprintf(buf, sizeof buf, " ");
        for (double v : kRow) n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%10.3f", v);
        buf[n++] = '\n';
        benchmark::DoNotOptimize(buf);
    }
    rates(state, 7);
}
BENCHMARK(BM_FixedRow_Snprintf);

// %12.4E writes the same text as 1P E12.5 for exponents up to 99.
void BM_KvoLine_Snprintf(benchmark::State& state) {
    char buf[256];
    for (auto _ : state) {
        int n = 0;
        for (float v : kSix) n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%12.4E", static_cast<double>(v));
        buf[n++] = '\n';
        benchmark::DoNotOptimize(buf);
    }
    rates(state, 6);
}
BENCHMARK(BM_KvoLine_Snprintf);

void BM_KeywordLine_Layout(benchmark::State& state) {
    static const niv::Layout values("(5E16.8)");
    const niv::Arg args[] = {kFive[0], kFive[1], kFive[2], kFive[3], kFive[4]};
    render_lines(state, values, args);
}
BENCHMARK(BM_KeywordLine_Layout);

// %16.7E has the same digits as E16.8 (8 significant), with the point after the first.
void BM_KeywordLine_Snprintf(benchmark::State& state) {
    char buf[256];
    for (auto _ : state) {
        int n = 0;
        for (float v : kFive) n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%16.7E", static_cast<double>(v));
        buf[n++] = '\n';
        benchmark::DoNotOptimize(buf);
    }
    rates(state, 5);
}
BENCHMARK(BM_KeywordLine_Snprintf);

}  // namespace
