#include "niv/lobard/model_data.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "niv/lobard/lobard.hpp"

namespace niv::lobard {

namespace {

using Values = std::array<float, 5>;

// One record: five 4-byte reals stored little-endian whatever the machine's byte order.
int read_values(File& f, std::int64_t record, Values& v) {
    std::array<std::byte, kRecordLength> buf{};
    if (const int iostat = f.read_record(record, buf); iostat != 0) return iostat;
    for (std::size_t k = 0; k < v.size(); ++k) {
        std::uint32_t u = 0;
        for (std::size_t b = 0; b < 4; ++b)
            u |= static_cast<std::uint32_t>(std::to_integer<unsigned>(buf[4 * k + b])) << (8 * b);
        v[k] = std::bit_cast<float>(u);
    }
    return 0;
}

// Every value of the file is a physical quantity (a time in s, a position or width in m, a
// concentration in volume % or kg/m3, a count) far below 1E15 in magnitude. Values beyond that
// (or not finite) are no model data: the time integrals and interpolations of such values
// overflow to infinities, and their differences are NaN in the products.
constexpr float kLargestValue = 1.0e15f;

bool finite(const Values& v, std::size_t n = 5) {
    return std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n),
                       [](float x) { return std::fabs(x) <= kLargestValue; });
}

// The stored positions x0 + (k - 1) dx of a time are interpolated between neighbours, so each
// must lie beyond the one before: a step lost in the rounding of the position (a denormal step,
// or one below the spacing of the floats at x0) leaves two equal positions and an interval of
// zero width, whose interpolation weight would be 0/0.
// Position k (1-based) of a time whose first position is x0 and whose step is dx.
float stored_position(float x0, float dx, int k) { return x0 + static_cast<float>(k - 1) * dx; }

bool positions_rise(float x0, float dx, int nk) {
    for (int k = 2; k <= nk; ++k)
        if (!(stored_position(x0, dx, k) > stored_position(x0, dx, k - 1))) return false;
    return true;
}

// Record numbers are bounded so that every record number converts to a 32-bit integer.
constexpr double kMaxRecord = 2147483647.0;

void missing(Run& run, int iostat, std::int64_t record) {
    run.report().write("\n\n\n");
    run.error(kErrRtmRead, iostat, {static_cast<std::int32_t>(record)});
}

void invalid(Run& run, std::int64_t record) {
    run.report().write("\n\n\n");
    run.error(kErrRtmInvalid, {static_cast<std::int32_t>(record)});
}

}  // namespace

// Counts of the file are integers: a value at or beyond 2^31 after truncation is no count.
constexpr float kCountLimit = 2147483648.0f;

void ModelData::allocate() {
    const std::size_t n = static_cast<std::size_t>(kMaxTimes) * kMaxPositions;
    cells_.assign(n, Params{});
    grid_.assign(n, 0.0f);
}

void ModelData::build_grid() {
    for (int i = 1; i <= ntim_; ++i)
        for (int k = 1; k <= nk_[idx(i)]; ++k) grid_[cell(i, k)] = stored_position(x0_[idx(i)], dx_[idx(i)], k);
}

bool ModelData::read_header(Run& run, File& file) {
    Values v{};
    if (const int iostat = read_values(file, 1, v); iostat != 0) {
        missing(run, iostat, 1);
        return false;
    }
    // A count below one or not below 2^31 (no integer count), a non-finite value or an
    // exponent at or below -1 (the vertical power law 1/(1 + ALPHA) would divide by zero) make
    // the file unusable.
    if (!finite(v, 3) || std::trunc(v[0]) < 1.0f || std::trunc(v[0]) >= kCountLimit || v[2] <= -1.0f) {
        invalid(run, 1);
        return false;
    }
    times_in_file_ = std::trunc(static_cast<double>(v[0]));
    ntim_ = static_cast<int>(std::min(times_in_file_, static_cast<double>(kMaxTimes)));
    avtime_ = v[1];
    alpha_ = v[2];
    return true;
}

bool ModelData::read_body(Run& run, File& file) {
    allocate();
    for (int i = 1; i <= ntim_; ++i) {
        const std::int64_t rec = 1 + i;
        Values v{};
        if (const int iostat = read_values(file, rec, v); iostat != 0) {
            missing(run, iostat, rec);
            return false;
        }
        const double r = std::trunc(static_cast<double>(v[2]));
        const double n = std::trunc(static_cast<double>(v[3]));
        // Data records follow the header and all time records; times increase; steps are
        // positive. Everything is tested in floating point before it becomes an integer.
        bool ok = finite(v) && n >= 0.0 && n < kCountLimit && v[4] > 0.0f && r > 1.0 + times_in_file_ &&
                  (i == 1 || v[0] > time_[idx(i - 1)]);
        const int nk = ok ? static_cast<int>(std::min(n, static_cast<double>(kMaxPositions))) : 0;
        ok = ok && r + nk - 1 <= kMaxRecord;
        const float xe = v[1] + (static_cast<float>(nk) - 1.0f) * v[4];
        if (!ok || !std::isfinite(xe) || !positions_rise(v[1], v[4], nk)) {
            invalid(run, rec);
            return false;
        }
        time_[idx(i)] = v[0];
        x0_[idx(i)] = v[1];
        first_record_[idx(i)] = r;
        n_file_[idx(i)] = n;
        dx_[idx(i)] = v[4];
        nk_[idx(i)] = nk;
        xe_[idx(i)] = xe;
    }
    for (int i = 1; i <= ntim_; ++i) {
        for (int j = 1; j <= nk_[idx(i)]; ++j) {
            const auto rec = static_cast<std::int64_t>(first_record_[idx(i)]) + j - 1;
            Values v{};
            if (const int iostat = read_values(file, rec, v); iostat != 0) {
                missing(run, iostat, rec);
                return false;
            }
            if (!finite(v)) {
                invalid(run, rec);
                return false;
            }
            cells_[cell(i, j)] = {v[0], v[1], v[2], v[3], v[4]};
        }
    }
    build_grid();
    refresh_peaks();
    return true;
}

void ModelData::assign(float alpha, const std::vector<float>& t, const std::vector<float>& x0,
                       const std::vector<float>& dx, const std::vector<std::vector<Params>>& values) {
    allocate();
    alpha_ = alpha;
    avtime_ = 0.0f;
    ntim_ = static_cast<int>(std::min<std::size_t>(t.size(), kMaxTimes));
    times_in_file_ = static_cast<double>(t.size());
    for (int i = 1; i <= ntim_; ++i) {
        const auto& col = values[idx(i)];
        time_[idx(i)] = t[idx(i)];
        x0_[idx(i)] = x0[idx(i)];
        dx_[idx(i)] = dx[idx(i)];
        n_file_[idx(i)] = static_cast<double>(col.size());
        nk_[idx(i)] = static_cast<int>(std::min<std::size_t>(col.size(), kMaxPositions));
        xe_[idx(i)] = x0_[idx(i)] + (static_cast<float>(nk_[idx(i)]) - 1.0f) * dx_[idx(i)];
        for (int j = 1; j <= nk_[idx(i)]; ++j) {
            cells_[cell(i, j)] = col[static_cast<std::size_t>(j - 1)];
        }
    }
    build_grid();
    refresh_peaks();
}

void ModelData::replace_ca(const std::vector<float>& ca, const std::vector<float>& cakg) {
    for (std::size_t c = 0; c < cells_.size(); ++c) {
        cells_[c].ca = ca[c];
        cells_[c].cakg = cakg[c];
    }
    refresh_peaks();
}

float ModelData::scan_xmaxc(int i) const {
    // The first position of the largest axis concentration.
    float best = -1000.0f;
    float x = x0_[idx(i)];
    for (int j = 1; j <= nk_[idx(i)]; ++j) {
        const float ca = cells_[cell(i, j)].ca;
        if (ca > best) {
            best = ca;
            x = x0_[idx(i)] + static_cast<float>(j - 1) * dx_[idx(i)];
        }
    }
    return x;
}

void ModelData::refresh_peaks() {
    for (int i = 1; i <= ntim_; ++i) xpeak_[idx(i)] = scan_xmaxc(i);
}

float ModelData::xmaxc(int i) const { return rescan_ ? scan_xmaxc(i) : xpeak_[idx(i)]; }

int ModelData::ifind(Run& run, float x, int i) const {
    if (i < 1 || i > ntim_) {
        internal_error(run, kErrTimeIndex);
        return 0;
    }
    const float x0 = x0_[idx(i)];
    if (!(x >= x0 && x <= xe_[idx(i)])) {  // also a NaN position (from a lying file's times)
        internal_error(run, kErrPosition);
        return 0;
    }
    const int nk = nk_[idx(i)];
    if (nk < 1) {  // a time without positions: every x lies outside
        internal_error(run, kErrPosition);
        return 0;
    }
    return interval(x, i);
}

int ModelData::jfind(Run& run, float t) const {
    if (ntim_ < 1 || t < time_[0] || t > time_[idx(ntim_)]) {
        internal_error(run, kErrTime);
        return 0;
    }
    if (rescan_) {
        for (int j = 1; j <= ntim_; ++j)
            if (time_[idx(j)] > t) return j - 1;
        return std::max(ntim_ - 1, 1);
    }
    // The stored times increase (tested when the file is read): the first later time is found
    // by bisection.
    const auto end = time_.begin() + ntim_;
    const auto p = static_cast<int>(std::upper_bound(time_.begin(), end, t) - time_.begin());
    return p < ntim_ ? p : std::max(ntim_ - 1, 1);
}

Params ModelData::cxot(Run& run, float x, int i) const {
    if (i < 1 || i > ntim_) {
        internal_error(run, kErrTimeIndex);
        return {};
    }
    return interpolate(x, i);
}

Params ModelData::cxt(Run& run, float x, float t) const { return cxt(x, slice(run, t)); }

TimeSlice ModelData::slice(Run& run, float t) const {
    TimeSlice s;
    if (ntim_ < 1 || t < time_[0] || t > time_[idx(ntim_)]) return s;
    if (ntim_ == 1) {
        s.kind = TimeSlice::Kind::Single;
        s.j = 1;
        return s;
    }
    const int j = jfind(run, t);
    if (j == 0) return s;  // reported by jfind
    const float ta = time_[idx(j)];
    const float tb = time_[idx(j + 1)];
    // The positions that move with the concentration peak to x at time t.
    const float moved = xmaxc(j + 1) - xmaxc(j);  // the peak's displacement between the two times
    const float u = moved / (tb - ta);
    s.kind = TimeSlice::Kind::Between;
    s.j = j;
    s.since = t - ta;
    s.span = tb - ta;
    s.shift_a = (t - ta) * u;
    s.shift_b = (tb - t) * u;
    if (!std::isfinite(u)) {
        // Two stored times so close that the peak's speed overflows: the shifts are the
        // peak's displacement in proportion to the time elapsed, which stays finite.
        s.shift_a = moved * ((t - ta) / (tb - ta));
        s.shift_b = moved * ((tb - t) / (tb - ta));
    }
    return s;
}

void ModelData::window(Run& run, float t, float& xs, float& xe) const {
    if (ntim_ == 1) {
        xs = x0_[0];
        xe = xe_[0];
        return;
    }
    const int j = jfind(run, t);
    if (j == 0) {
        xs = x0_[0];
        xe = xe_[0];
        return;
    }
    const float f = (t - time_[idx(j)]) / (time_[idx(j + 1)] - time_[idx(j)]);
    xs = x0_[idx(j)] + (x0_[idx(j + 1)] - x0_[idx(j)]) * f;
    xe = xe_[idx(j)] + (xe_[idx(j + 1)] - xe_[idx(j)]) * f;
}

bool ModelData::lbdat(Run& run, float x, float t, Params& p) const {
    if (ntim_ < 1 || t < time_[0] || t > time_[idx(ntim_)]) return false;
    float xs = 0.0f;
    float xe = 0.0f;
    window(run, t, xs, xe);
    if (x < xs || x > xe) return false;
    p = cxt(run, x, t);
    return !run.aborted();
}

bool ModelData::lbdata(Run& run, float x, int i, Params& p) const {
    if (i < 1 || i > ntim_ || !(x >= x0_[idx(i)] && x <= xe_[idx(i)])) return false;
    p = cxot(run, x, i);
    return !run.aborted();
}

}  // namespace niv::lobard
