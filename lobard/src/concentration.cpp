#include "niv/lobard/concentration.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "niv/layout.hpp"

namespace niv::lobard {

void dgam(double x, double& gamma, double& ln_gamma, int& status) {
    if (x < 1.0e-10 || x > 1.0e10) {
        status = -1;
        gamma = 1.0e38;
        ln_gamma = 1.0e38;
        return;
    }
    status = 0;
    gamma = 1.0;
    ln_gamma = 0.0;
    if (std::fabs(x - 1.0) <= 1.0e-5 || std::fabs(x - 2.0) <= 1.0e-5) return;
    // Raise the argument above 18, where the Stirling series converges fast, and divide the
    // product of the skipped factors out again.
    double p = 1.0;
    while (x <= 18.0) {
        p = p * x;
        x = x + 1.0;
    }
    const double w = 1.0 / (x * x);
    ln_gamma = (1.0 / x) * (1.0 / 12.0 - w * (1.0 / 360.0 - w * (1.0 / 1260.0 - w / 1680.0))) +
               (x - 0.5) * std::log(x) - std::log(p) - x + 0.918938533204673;
    if (ln_gamma > 87.5) {
        status = 1;
        gamma = 1.0e38;
    } else {
        gamma = std::exp(ln_gamma);
    }
}

void gam(float x, float& gamma, float& ln_gamma, int& status) {
    double g = 0.0;
    double lg = 0.0;
    dgam(static_cast<double>(x), g, lg, status);
    gamma = static_cast<float>(g);
    ln_gamma = static_cast<float>(lg);
}

float guarded_pow(float x, float y) { return x == 0.0f ? 0.0f : std::pow(x, y); }

float conc(float y, float z, float ca, float sz, float sy, float b, float alpha) {
    if (ca <= 1.0e-6f) return 0.0f;
    // At or below ground, or without a vertical scale, the vertical term vanishes: never a
    // power of a negative number or 0/0.
    const float v = (z <= 0.0f || sz <= 0.0f) ? 0.0f : guarded_pow(z / sz, 1.0f + alpha);
    const float ay = std::fabs(y);
    float e = 0.0f;
    if (ay <= b) {
        e = -v;
    } else if (sy <= 0.0f) {
        e = -51.0f;
    } else {
        const float d = (ay - b) / sy;
        e = -v - d * d;
    }
    if (e < -50.0f) return 0.0f;
    return ca * std::exp(e);
}

Shape Shape::of(float alpha) {
    Shape s;
    s.p = 1.0f / (1.0f + alpha);
    float g = 0.0f;
    float lg = 0.0f;
    int status = 0;
    gam(s.p, g, lg, status);
    s.hf = s.p * g;
    s.wf = std::sqrt(std::atan(1.0f));
    return s;
}

namespace {

// The sample times of one time integral by the trapezoidal rule over 50 intervals (two nodes
// when the interval is too short to divide), each with its time slice. Every point integrated
// over the same limits shares them: the averaging integrates all stored positions of a stored
// time over one window, so the stored-time brackets and the peak shifts are found once per
// window instead of once per sample of every position.
class TimeRule {
public:
    TimeRule(Run& run, const ModelData& data, float t1, float t2) {
        ta_ = t1;
        tb_ = t2;
        swapped_ = tb_ < ta_;
        if (swapped_) std::swap(ta_, tb_);
        dt_ = (tb_ - ta_) / 50.0f;
        // Limits so far apart that the step overflows: nothing sensible can be integrated.
        if (!std::isfinite(dt_)) return;
        fine_ = dt_ > 1.0e-6f;
        nodes_.push_back(data.slice(run, ta_));
        if (fine_)
            for (int k = 1; k <= 49; ++k) nodes_.push_back(data.slice(run, ta_ + static_cast<float>(k) * dt_));
        nodes_.push_back(data.slice(run, tb_));
    }

    const std::vector<TimeSlice>& nodes() const { return nodes_; }

    // The sum of the rule, node by node: the value at node 0, then add(sum, k, value) for the
    // nodes k = 1, 2, ... in turn; finish() turns the sum into the integral.
    bool doubled(std::size_t k) const { return fine_ && k + 1 < nodes_.size(); }  // an inner node
    float add(float sum, std::size_t k, float c) const { return doubled(k) ? sum + 2.0f * c : sum + c; }
    float finish(float sum) const {
        const float r = fine_ ? sum * (dt_ / 2.0f) : (tb_ - ta_) * sum / 2.0f;
        return swapped_ ? -r : r;
    }

    // The integral of the concentrations given by at(slice) for each node.
    template <class At>
    Integral integrate(At at) const {
        Integral r;
        if (nodes_.empty()) return r;
        const Integral c0 = at(nodes_[0]);
        float sv = c0.vol;
        float sm = c0.mass;
        for (std::size_t k = 1; k < nodes_.size(); ++k) {
            const Integral c = at(nodes_[k]);
            sv = add(sv, k, c.vol);
            sm = add(sm, k, c.mass);
        }
        return {finish(sv), finish(sm)};
    }

private:
    float ta_ = 0.0f;
    float tb_ = 0.0f;
    float dt_ = 0.0f;
    bool swapped_ = false;
    bool fine_ = false;
    std::vector<TimeSlice> nodes_;
};

// conc() on the axis at ground level (y = z = 0). There the vertical term is 0 and, inside
// the core (b >= 0), the exponent is -0: the value is ca itself, exactly what ca * exp(-0)
// gives, without the call of exp.
float axis_conc(float ca, float sy, float b) {
    if (ca <= 1.0e-6f) return 0.0f;
    if (0.0f <= b) return ca;
    const float v = 0.0f;
    float e = 0.0f;
    if (sy <= 0.0f) {
        e = -51.0f;
    } else {
        const float d = (0.0f - b) / sy;
        e = -v - d * d;
    }
    if (e < -50.0f) return 0.0f;
    return ca * std::exp(e);
}

// The stored fields of one time laid out for the averaging's look-ups: one column per
// quantity, indexed by the position number k = 1..nk. Before the first and after the last
// position the column of positions holds NaN, so that no place x is confirmed to lie in an
// interval that reaches there (no comparison with NaN holds). The columns have the fixed length
// of the store, so that one address reaches all of them: the look-ups read two neighbouring
// values of four columns for every sample.
struct StoredTime {
    static constexpr std::size_t kLength = kMaxPositions + 2;
    int nk = 0;
    float x0 = 0.0f, xe = 0.0f, dx = 0.0f;
    std::array<float, kLength> pos{}, ca{}, sy{}, b{}, cakg{};

    void fill(const ModelData& d, int i) {
        nk = d.nk(i);
        x0 = d.x0(i);
        xe = d.xe(i);
        dx = d.dx(i);
        for (int k = 1; k <= nk; ++k) {
            const auto c = static_cast<std::size_t>(k);
            const Params p = d.at(i, k);
            pos[c] = d.position(i, k);
            ca[c] = p.ca;
            sy[c] = p.sy;
            b[c] = p.b;
            cakg[c] = p.cakg;
        }
        pos[0] = std::numeric_limits<float>::quiet_NaN();
        pos[static_cast<std::size_t>(nk) + 1] = std::numeric_limits<float>::quiet_NaN();
    }
};

// The look-up of one stored time for a row of positions xs (rising along the row): the
// parameters at each position as ModelData::cxot() gives them, 0 outside the stored positions.
// CA, b and CA in kg are interpolated for the whole row, SY only where the Gaussian edges need
// it (sy_at). The divisions and the interpolations run several positions at a time (this file
// is compiled with the loop vectorizer); the search for the intervals is one cursor over the
// stored positions. Rows have the fixed length of the store (one address reaches every array).
class RowLookup {
public:
    using Row = std::array<float, kMaxPositions>;
    Row ca{}, b{}, cakg{};  // the result

    // xs: the first n positions of the row.
    void run(const StoredTime& s, const Row& xs, std::size_t n) {
        s_ = &s;
        // The positions inside the stored ones, [first_, last_): the row rises, so they lie
        // together (none when the row is not a number).
        first_ = last_ = 0;
        if (s.nk >= 1) {
            const float x0 = s.x0;
            const float xe = s.xe;
            const auto row_end = xs.begin() + static_cast<std::ptrdiff_t>(n);
            const auto inside = std::partition_point(xs.begin(), row_end, [x0](float x) { return x < x0; });
            first_ = static_cast<std::size_t>(inside - xs.begin());
            last_ = static_cast<std::size_t>(std::partition_point(inside, row_end, [xe](float x) { return x <= xe; }) - xs.begin());
        }
        for (std::size_t j = 0; j < first_; ++j) ca[j] = b[j] = cakg[j] = 0.0f;
        for (std::size_t j = last_; j < n; ++j) ca[j] = b[j] = cakg[j] = 0.0f;
        if (first_ == last_) return;
        if (s.nk == 1) {
            for (std::size_t j = first_; j < last_; ++j) {
                ca[j] = s.ca[1];
                b[j] = s.b[1];
                cakg[j] = s.cakg[1];
            }
            return;
        }
        // The interval of each position, as ModelData::interval_at() finds it: the search
        // upwards from k0 = max(int(q), 1), q = (x - x0) / dx, for the first stored position
        // beyond x, K, answers K - 1 (nk - 1 when there is none). Position k lies at
        // x0 + (k - 1) dx, so K is int(q) + 2 but for rounding: that guess is taken where
        // position K - 1 <= x < position K confirms it (then the search from k0 <= K - 1 also
        // ends at K), and the search is made where it does not.
        const int nk = s.nk;
        const float fnk = static_cast<float>(nk);
        for (std::size_t j = first_; j < last_; ++j) {
            const float q = (xs[j] - s.x0) / s.dx;
            // 1 (never confirmed) where q lies outside [0, nk); at most nk + 1 (never confirmed
            // either: the search answers nk - 1 there, not nk).
            guess_[j] = ((q >= 0.0f) & (q < fnk)) != 0 ? static_cast<int>(q) + 2 : 1;
        }
        // Where the guessed intervals follow one another position by position (the row steps
        // with the stored positions: both times have the same spacing), the values at their
        // ends are read as blocks of the columns; elsewhere they are gathered one by one.
        int skips = 0;
        for (std::size_t j = first_ + 1; j < last_; ++j) skips += guess_[j] - guess_[j - 1] != 1;
        const int unconfirmed = skips == 0 ? interpolate_in_step(s, xs) : interpolate_gathered(s, xs);
        // The positions whose guess was not confirmed: the search, then the same interpolation.
        if (unconfirmed == 0) return;
        for (std::size_t j = first_; j < last_; ++j) {
            if (k_[j] != 0) continue;
            const float q = (xs[j] - s.x0) / s.dx;
            const int k0 = q >= fnk ? nk : std::max(static_cast<int>(q), 1);
            int k = nk - 1;
            for (int m = k0; m <= nk; ++m) {
                if (s.pos[static_cast<std::size_t>(m)] > xs[j]) {
                    k = m - 1;
                    break;
                }
            }
            k_[j] = k;
            const auto c = static_cast<std::size_t>(k);
            const float f = (xs[j] - s.pos[c]) / (s.pos[c + 1] - s.pos[c]);
            f_[j] = f;
            ca[j] = s.ca[c] + (s.ca[c + 1] - s.ca[c]) * f;
            b[j] = s.b[c] + (s.b[c + 1] - s.b[c]) * f;
            cakg[j] = s.cakg[c] + (s.cakg[c + 1] - s.cakg[c]) * f;
        }
    }

    // SY at position j of the row last looked up.
    float sy_at(std::size_t j) const {
        if (j < first_ || j >= last_) return 0.0f;
        if (s_->nk == 1) return s_->sy[1];
        const auto k = static_cast<std::size_t>(k_[j]);
        const float sa = s_->sy[k];
        const float sb = s_->sy[k + 1];
        return sa + (sb - sa) * f_[j];
    }

private:
    // Whether the guess for place x is confirmed, given the stored positions lo and hi at the
    // ends of its interval (both tests made, so that the loops run several positions at a time).
    static int confirmed(float x, float lo, float hi) {
        return (lo <= x) & (x < hi);
    }

    // The interpolation at the guessed intervals, all following one another: the interval of
    // position first_ + m is k1 + m. k_ is the interval where the guess is confirmed, 0 where
    // it is not; answers the number not confirmed.
    int interpolate_in_step(const StoredTime& s, const Row& xs) {
        const std::size_t n = last_ - first_;
        const int k1 = guess_[first_] - 1;
        const float* x = xs.data() + first_;
        const float* pos = s.pos.data() + k1;
        const float* ca_k = s.ca.data() + k1;
        const float* b_k = s.b.data() + k1;
        const float* kg_k = s.cakg.data() + k1;
        float* f = f_.data() + first_;
        int* k = k_.data() + first_;
        int unconfirmed = 0;
        for (std::size_t m = 0; m < n; ++m) {
            const int c = confirmed(x[m], pos[m], pos[m + 1]);
            k[m] = c != 0 ? k1 + static_cast<int>(m) : 0;
            unconfirmed += 1 - c;
        }
        for (std::size_t m = 0; m < n; ++m) f[m] = (x[m] - pos[m]) / (pos[m + 1] - pos[m]);
        float* out = ca.data() + first_;
        for (std::size_t m = 0; m < n; ++m) out[m] = ca_k[m] + (ca_k[m + 1] - ca_k[m]) * f[m];
        out = b.data() + first_;
        for (std::size_t m = 0; m < n; ++m) out[m] = b_k[m] + (b_k[m + 1] - b_k[m]) * f[m];
        out = cakg.data() + first_;
        for (std::size_t m = 0; m < n; ++m) out[m] = kg_k[m] + (kg_k[m + 1] - kg_k[m]) * f[m];
        return unconfirmed;
    }

    // The same with the values at the ends of each guessed interval gathered one by one.
    int interpolate_gathered(const StoredTime& s, const Row& xs) {
        for (std::size_t j = first_; j < last_; ++j) {
            const auto k = static_cast<std::size_t>(guess_[j] - 1);
            lo_[j] = s.pos[k];
            hi_[j] = s.pos[k + 1];
            ca0_[j] = s.ca[k];
            ca1_[j] = s.ca[k + 1];
            b0_[j] = s.b[k];
            b1_[j] = s.b[k + 1];
            kg0_[j] = s.cakg[k];
            kg1_[j] = s.cakg[k + 1];
        }
        int unconfirmed = 0;
        for (std::size_t j = first_; j < last_; ++j) {
            const int c = confirmed(xs[j], lo_[j], hi_[j]);
            k_[j] = (guess_[j] - 1) & -c;  // 0 where not confirmed
            unconfirmed += 1 - c;
        }
        for (std::size_t j = first_; j < last_; ++j) f_[j] = (xs[j] - lo_[j]) / (hi_[j] - lo_[j]);
        for (std::size_t j = first_; j < last_; ++j) ca[j] = ca0_[j] + (ca1_[j] - ca0_[j]) * f_[j];
        for (std::size_t j = first_; j < last_; ++j) b[j] = b0_[j] + (b1_[j] - b0_[j]) * f_[j];
        for (std::size_t j = first_; j < last_; ++j) cakg[j] = kg0_[j] + (kg1_[j] - kg0_[j]) * f_[j];
        return unconfirmed;
    }

    const StoredTime* s_ = nullptr;
    std::size_t first_ = 0, last_ = 0;
    std::array<int, kMaxPositions> guess_{}, k_{};  // K guessed; the interval found
    Row f_{}, lo_{}, hi_{}, ca0_{}, ca1_{}, b0_{}, b1_{}, kg0_{}, kg1_{};
};

// The averaging of all positions of one stored time, a node of the time rule at a time, each
// step one loop over the positions. The look-ups are those of ModelData::cxt() and the values
// those of axis_conc(), operation for operation, so every position gets the integral it would
// get on its own. One averager serves all stored times in turn.
class AxisAverager {
public:
    using Row = RowLookup::Row;

    explicit AxisAverager(const std::vector<StoredTime>& store) : store_(store) {}

    // The integrals over the rule of every position of stored time i, volume and mass.
    void integrate(const ModelData& data, int i, const TimeRule& rule, Row& vol, Row& mass) {
        n_ = static_cast<std::size_t>(data.nk(i));
        for (std::size_t j = 0; j < n_; ++j) x_[j] = data.position(i, static_cast<int>(j) + 1);
        std::fill_n(vol.begin(), n_, 0.0f);
        std::fill_n(mass.begin(), n_, 0.0f);
        const auto& nodes = rule.nodes();
        if (nodes.empty()) return;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            axis_values(nodes[k]);
            if (k == 0) {
                std::copy_n(vol_.begin(), n_, vol.begin());
                std::copy_n(mass_.begin(), n_, mass.begin());
                continue;
            }
            if (rule.doubled(k)) {
                for (std::size_t j = 0; j < n_; ++j) vol[j] = vol[j] + 2.0f * vol_[j];
                for (std::size_t j = 0; j < n_; ++j) mass[j] = mass[j] + 2.0f * mass_[j];
            } else {
                for (std::size_t j = 0; j < n_; ++j) vol[j] = vol[j] + vol_[j];
                for (std::size_t j = 0; j < n_; ++j) mass[j] = mass[j] + mass_[j];
            }
        }
        for (std::size_t j = 0; j < n_; ++j) {
            vol[j] = rule.finish(vol[j]);
            mass[j] = rule.finish(mass[j]);
        }
    }

private:
    const StoredTime& stored(int i) const { return store_[static_cast<std::size_t>(i - 1)]; }

    // vol_, mass_: the axis concentrations of every position at the time of slice s.
    void axis_values(const TimeSlice& s) {
        const Row* ca = &ca_;
        const Row* b = &b_;
        const Row* kg = &kg_;
        switch (s.kind) {
        case TimeSlice::Kind::Outside:
            for (std::size_t j = 0; j < n_; ++j) {
                vol_[j] = axis_conc(0.0f, 0.0f, 0.0f);
                mass_[j] = axis_conc(0.0f, 0.0f, 0.0f);
            }
            return;
        case TimeSlice::Kind::Single:
            earlier_.run(stored(1), x_, n_);
            ca = &earlier_.ca;
            b = &earlier_.b;
            kg = &earlier_.cakg;
            break;
        case TimeSlice::Kind::Between: {
            for (std::size_t j = 0; j < n_; ++j) xs_[j] = x_[j] - s.shift_a;
            earlier_.run(stored(s.j), xs_, n_);
            for (std::size_t j = 0; j < n_; ++j) xs_[j] = x_[j] + s.shift_b;
            later_.run(stored(s.j + 1), xs_, n_);
            // Between the two stored times, as cxt() does.
            const float since = s.since;
            const float span = s.span;
            const auto lin = [&](const Row& qa, const Row& qb, Row& out) {
                for (std::size_t j = 0; j < n_; ++j) out[j] = qa[j] + (qb[j] - qa[j]) * since / span;
            };
            lin(earlier_.ca, later_.ca, ca_);
            lin(earlier_.b, later_.b, b_);
            lin(earlier_.cakg, later_.cakg, kg_);
            break;
        }
        }
        // Inside the core (b >= 0) the value is ca, or 0 at or below 1e-6, in every position at
        // once; the edges (b < 0, an exponential of SY) one by one.
        const Row& tca = *ca;
        const Row& tb = *b;
        const Row& tkg = *kg;
        int edges = 0;
        for (std::size_t j = 0; j < n_; ++j) {
            vol_[j] = tca[j] <= 1.0e-6f ? 0.0f : tca[j];
            mass_[j] = tkg[j] <= 1.0e-6f ? 0.0f : tkg[j];
            edges += !(0.0f <= tb[j]);
        }
        if (edges == 0) return;
        for (std::size_t j = 0; j < n_; ++j) {
            if (0.0f <= tb[j] || (tca[j] <= 1.0e-6f && tkg[j] <= 1.0e-6f)) continue;
            float sy = 0.0f;
            if (s.kind == TimeSlice::Kind::Single) {
                sy = earlier_.sy_at(j);
            } else {
                const float sa = earlier_.sy_at(j);
                const float sb = later_.sy_at(j);
                sy = sa + (sb - sa) * s.since / s.span;
            }
            vol_[j] = axis_conc(tca[j], sy, tb[j]);
            mass_[j] = axis_conc(tkg[j], sy, tb[j]);
        }
    }

    const std::vector<StoredTime>& store_;
    std::size_t n_ = 0;  // the positions of the time averaged
    Row x_{};   // their places
    Row xs_{};  // the places looked up at a stored time (moved with the peak)
    RowLookup earlier_, later_;  // at the earlier and later stored time (earlier_ alone when one time is stored)
    Row ca_{}, b_{}, kg_{};  // CA, b, CA kg between the two stored times
    Row vol_{}, mass_{};
};

}  // namespace

Integral cint(Run& run, const ModelData& data, float x, float y, float z, float t1, float t2) {
    const float a = data.alpha();
    return TimeRule(run, data, t1, t2).integrate([&](const TimeSlice& s) {
        const Params q = data.cxt(x, s);
        return Integral{conc(y, z, q.ca, q.sz, q.sy, q.b, a), conc(y, z, q.cakg, q.sz, q.sy, q.b, a)};
    });
}

void average(Run& run, ModelData& data, float av) {
    run.console().write(format("(/ 1X A /)", "Time averaged data now being calculated."));
    const std::size_t n = static_cast<std::size_t>(kMaxTimes) * kMaxPositions;
    std::vector<float> ca(n, 0.0f);
    std::vector<float> cakg(n, 0.0f);
    // Every average is computed from the unaveraged fields: copied once into the look-up columns.
    std::vector<StoredTime> store(static_cast<std::size_t>(data.ntim()));
    for (int i = 1; i <= data.ntim(); ++i) store[static_cast<std::size_t>(i - 1)].fill(data, i);
    const auto averager = std::make_unique<AxisAverager>(store);
    const auto vol = std::make_unique<AxisAverager::Row>();
    const auto mass = std::make_unique<AxisAverager::Row>();
    for (int i = 1; i <= data.ntim(); ++i) {
        const float t = data.t(i);
        const TimeRule rule(run, data, t - av / 2.0f, t + av / 2.0f);
        averager->integrate(data, i, rule, *vol, *mass);
        for (int j = 1; j <= data.nk(i); ++j) {
            const std::size_t c = static_cast<std::size_t>(i - 1) * kMaxPositions + static_cast<std::size_t>(j - 1);
            ca[c] = (*vol)[static_cast<std::size_t>(j - 1)] / av;
            cakg[c] = (*mass)[static_cast<std::size_t>(j - 1)] / av;
        }
    }
    data.replace_ca(ca, cakg);
}

}  // namespace niv::lobard
