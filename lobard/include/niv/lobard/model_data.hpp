// The model-data file of the advection model (NAME.RTM) and the lookup of the cloud's
// cross-section parameters at any downwind position x and time t.
//
// The file holds, for each output time, the five cross-section parameters at equally spaced
// downwind positions: CA (axis concentration at ground level, volume %), SZ (vertical length
// scale), SY (cross-wind length scale of the edges), b (half-width of the uniform core) and CA
// in kg/m3. Between positions the parameters are interpolated linearly; between stored times
// the interpolation follows the movement of the concentration peak.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "niv/files.hpp"
#include "niv/run.hpp"

namespace niv::lobard {

inline constexpr int kMaxTimes = 50;
inline constexpr int kMaxPositions = 500;
inline constexpr int kRecordLength = 20;

// The five cross-section parameters.
struct Params {
    float ca = 0.0f;    // volume %
    float sz = 0.0f;    // m
    float sy = 0.0f;    // m
    float b = 0.0f;     // m
    float cakg = 0.0f;  // kg/m3
};

// What a look-up at time t needs from t alone: the bracket of stored times and the shifts of
// the peak-following positions. Every position looked up at the same t shares it, so a product
// over many positions (or the averaging, over all stored positions) finds it once per time.
struct TimeSlice {
    enum class Kind { Outside, Single, Between };
    Kind kind = Kind::Outside;  // outside the stored times; the only stored time; two of them
    int j = 0;                  // the earlier stored time of the bracket
    float since = 0.0f;         // t - t(j)
    float span = 0.0f;          // t(j+1) - t(j)
    float shift_a = 0.0f;       // (t - t(j)) u: position at t(j) = x - shift_a
    float shift_b = 0.0f;       // (t(j+1) - t) u: position at t(j+1) = x + shift_b
};

class ModelData {
public:
    // Reading: the header (record 1), then the time records and the data records. Both report
    // their failures through the run (111: a record is missing or short, 112: invalid data)
    // and return false.
    bool read_header(Run& run, File& file);
    bool read_body(Run& run, File& file);

    // Fills the store directly (tests, benchmarks): times with their first position, step and
    // parameters per position. No file is involved.
    void assign(float alpha, const std::vector<float>& t, const std::vector<float>& x0,
                const std::vector<float>& dx, const std::vector<std::vector<Params>>& values);

    int ntim() const { return ntim_; }
    double times_in_file() const { return times_in_file_; }
    float avtime() const { return avtime_; }
    float alpha() const { return alpha_; }
    float t(int i) const { return time_[idx(i)]; }
    float x0(int i) const { return x0_[idx(i)]; }
    float dx(int i) const { return dx_[idx(i)]; }
    int nk(int i) const { return nk_[idx(i)]; }
    float xe(int i) const { return xe_[idx(i)]; }
    double positions_in_file(int i) const { return n_file_[idx(i)]; }
    Params at(int i, int j) const { return cells_[cell(i, j)]; }  // time i, position j (1-based)

    // Lookup, with the stored ranges tested by the callers (errors 121-123 report a lookup
    // that those tests should have excluded, and end the run).
    int ifind(Run& run, float x, int i) const;
    int jfind(Run& run, float t) const;
    float xmaxc(int i) const;
    Params cxot(Run& run, float x, int i) const;
    Params cxt(Run& run, float x, float t) const;
    // The same look-up in two parts: the time slice of t (errors reported through the run),
    // then the parameters at x for that slice.
    TimeSlice slice(Run& run, float t) const;
    Params cxt(float x, const TimeSlice& s) const;
    // The interval of stored time i (more than one position) that holds x, inside them, with
    // q = (x - x0(i)) / dx(i) already computed: what the look-ups above use.
    int interval_at(float x, float q, int i) const;
    // Position k (1-based, k <= nk(i)) of stored time i: x0(i) + (k - 1) dx(i), as computed once
    // when the store is filled (the searches compare positions millions of times).
    float position(int i, int k) const { return grid_[cell(i, k)]; }
    // Window of stored positions at time t: [xs, xe].
    void window(Run& run, float t, float& xs, float& xe) const;
    // Parameters at x and time t; false (nothing computed) outside the stored times and the
    // window, or when the lookup reported an error.
    bool lbdat(Run& run, float x, float t, Params& p) const;
    // Parameters at x and stored time i; false outside that time's positions.
    bool lbdata(Run& run, float x, int i, Params& p) const;

    // Replaces the axis concentrations (volume and mass) by the given tables, laid out like
    // the store (time-major, kMaxPositions per time).
    void replace_ca(const std::vector<float>& ca, const std::vector<float>& cakg);

    // The straightforward lookup: every time search scans the stored times and every peak
    // position scans the positions again. Kept as the reference for the cached lookup.
    void set_rescan(bool on) { rescan_ = on; }

private:
    static std::size_t idx(int i) { return static_cast<std::size_t>(i - 1); }
    static std::size_t cell(int i, int j) {
        return static_cast<std::size_t>(i - 1) * kMaxPositions + static_cast<std::size_t>(j - 1);
    }
    float scan_xmaxc(int i) const;
    int interval(float x, int i) const;  // ifind for an x inside the positions of time i
    Params interpolate(float x, int i) const;
    void refresh_peaks();
    void allocate();

    int ntim_ = 0;
    double times_in_file_ = 0.0;
    float avtime_ = -1.0f;
    float alpha_ = 0.0f;
    std::array<float, kMaxTimes> time_{};
    std::array<float, kMaxTimes> x0_{};
    std::array<float, kMaxTimes> dx_{};
    std::array<float, kMaxTimes> xe_{};
    std::array<int, kMaxTimes> nk_{};
    std::array<double, kMaxTimes> first_record_{};
    std::array<double, kMaxTimes> n_file_{};
    std::array<float, kMaxTimes> xpeak_{};  // xmaxc of each time, from the current CA table
    std::vector<Params> cells_;  // time-major, kMaxPositions per time
    std::vector<float> grid_;    // the positions of every stored time, laid out like cells_
    void build_grid();
    bool rescan_ = false;
};

// The look-ups below run for every sample of the averaging (millions in a large file): they
// are defined here so that the averaging loop can inline them.

inline int ModelData::interval(float x, int i) const {
    if (nk_[idx(i)] == 1) return 1;  // a single position: x is that position
    return interval_at(x, (x - x0_[idx(i)]) / dx_[idx(i)], i);
}

inline int ModelData::interval_at(float x, float q, int i) const {
    const int nk = nk_[idx(i)];
    // Start the search at the interval that x falls into (bounded before the conversion).
    const int k0 = q >= static_cast<float>(nk) ? nk : std::max(static_cast<int>(q), 1);
    for (int k = k0; k <= nk; ++k) {
        if (position(i, k) > x) return k - 1;
    }
    return nk - 1;
}

inline Params ModelData::interpolate(float x, int i) const {
    // Outside the stored positions (or no position at all, or x not a number): nothing there.
    // Inside them the search for the interval cannot fail.
    if (nk_[idx(i)] < 1 || !(x >= x0_[idx(i)] && x <= xe_[idx(i)])) return {};
    if (nk_[idx(i)] == 1) return at(i, 1);
    const int k = interval(x, i);
    const float xa = position(i, k);
    const float xb = position(i, k + 1);
    const float f = (x - xa) / (xb - xa);
    const Params& a = cells_[cell(i, k)];
    const Params& b = cells_[cell(i, k) + 1];
    const auto lin = [f](float qa, float qb) { return qa + (qb - qa) * f; };
    return {lin(a.ca, b.ca), lin(a.sz, b.sz), lin(a.sy, b.sy), lin(a.b, b.b), lin(a.cakg, b.cakg)};
}

inline Params ModelData::cxt(float x, const TimeSlice& s) const {
    switch (s.kind) {
    case TimeSlice::Kind::Outside:
        return {};
    case TimeSlice::Kind::Single:
        return interpolate(x, 1);
    case TimeSlice::Kind::Between:
        break;
    }
    const Params qa = interpolate(x - s.shift_a, s.j);
    const Params qb = interpolate(x + s.shift_b, s.j + 1);
    const auto lin = [&s](float a, float b) { return a + (b - a) * s.since / s.span; };
    return {lin(qa.ca, qb.ca), lin(qa.sz, qb.sz), lin(qa.sy, qb.sy), lin(qa.b, qb.b), lin(qa.cakg, qb.cakg)};
}

}  // namespace niv::lobard
