#include "niv/lobard/concentration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The parameters that the axis concentration needs (sz is not one of them), for a row of
// positions, one column per parameter.
struct AxisColumns {
    std::vector<float> ca, sy, b, cakg;
    void resize(std::size_t n) {
        for (auto* c : {&ca, &sy, &b, &cakg}) c->assign(n, 0.0f);
    }
};

// The averaging of all positions of one stored time, a node of the time rule at a time, each
// step one loop over the positions. The look-ups are those of ModelData::cxt() and the values
// those of axis_conc(), operation for operation, so every position gets the integral it would
// get on its own; but the divisions of a loop run several positions at a time (this file is
// compiled with the loop vectorizer), and the large run spends nearly all its time here.
class AxisAverager {
public:
    AxisAverager(const ModelData& data, int i) : d_(data) {
        n_ = static_cast<std::size_t>(data.nk(i));
        x_.resize(n_);
        for (std::size_t j = 0; j < n_; ++j) x_[j] = data.x0(i) + static_cast<float>(j) * data.dx(i);
        for (auto* v : {&xs_, &q_, &lo_, &hi_, &f_, &vol_, &mass_}) v->assign(n_, 0.0f);
        k_.assign(n_, 0);
        inside_.assign(n_, 0);
        for (auto* c : {&a_, &b_, &t_, &lower_, &upper_}) c->resize(n_);
    }

    // The integrals over the rule of every position, volume and mass.
    void integrate(const TimeRule& rule, std::vector<float>& vol, std::vector<float>& mass) {
        vol.assign(n_, 0.0f);
        mass.assign(n_, 0.0f);
        const auto& nodes = rule.nodes();
        if (nodes.empty()) return;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            axis_values(nodes[k]);
            if (k == 0) {
                vol = vol_;
                mass = mass_;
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
    // vol_, mass_: the axis concentrations of every position at the time of slice s.
    void axis_values(const TimeSlice& s) {
        switch (s.kind) {
        case TimeSlice::Kind::Outside:
            for (std::size_t j = 0; j < n_; ++j) {
                vol_[j] = axis_conc(0.0f, 0.0f, 0.0f);
                mass_[j] = axis_conc(0.0f, 0.0f, 0.0f);
            }
            return;
        case TimeSlice::Kind::Single:
            std::copy(x_.begin(), x_.end(), xs_.begin());
            lookup(1, t_);
            break;
        case TimeSlice::Kind::Between: {
            for (std::size_t j = 0; j < n_; ++j) xs_[j] = x_[j] - s.shift_a;
            lookup(s.j, a_);
            for (std::size_t j = 0; j < n_; ++j) xs_[j] = x_[j] + s.shift_b;
            lookup(s.j + 1, b_);
            // Between the two stored times, as cxt() does.
            const float since = s.since;
            const float span = s.span;
            const auto lin = [&](const std::vector<float>& qa, const std::vector<float>& qb, std::vector<float>& out) {
                for (std::size_t j = 0; j < n_; ++j) out[j] = qa[j] + (qb[j] - qa[j]) * since / span;
            };
            lin(a_.ca, b_.ca, t_.ca);
            lin(a_.sy, b_.sy, t_.sy);
            lin(a_.b, b_.b, t_.b);
            lin(a_.cakg, b_.cakg, t_.cakg);
            break;
        }
        }
        // Inside the core (b >= 0) the value is ca, or 0 at or below 1e-6, in every position at
        // once; the edges (b < 0, an exponential) one by one.
        bool edges = false;
        for (std::size_t j = 0; j < n_; ++j) {
            vol_[j] = t_.ca[j] <= 1.0e-6f ? 0.0f : t_.ca[j];
            mass_[j] = t_.cakg[j] <= 1.0e-6f ? 0.0f : t_.cakg[j];
            edges = edges || !(0.0f <= t_.b[j]);
        }
        if (edges) {
            for (std::size_t j = 0; j < n_; ++j) {
                if (0.0f <= t_.b[j]) continue;
                vol_[j] = axis_conc(t_.ca[j], t_.sy[j], t_.b[j]);
                mass_[j] = axis_conc(t_.cakg[j], t_.sy[j], t_.b[j]);
            }
        }
    }

    // out: the parameters of stored time i at the positions xs_, as ModelData::cxot() gives them
    // (zero outside the stored positions).
    void lookup(int i, AxisColumns& out) {
        const int nk = d_.nk(i);
        const float x0 = d_.x0(i);
        const float xe = d_.xe(i);
        const float dx = d_.dx(i);
        for (std::size_t j = 0; j < n_; ++j) inside_[j] = (nk >= 1) & (xs_[j] >= x0) & (xs_[j] <= xe);
        if (nk <= 1) {
            const Params p = nk == 1 ? d_.at(i, 1) : Params{};
            for (std::size_t j = 0; j < n_; ++j) {
                out.ca[j] = inside_[j] ? p.ca : 0.0f;
                out.sy[j] = inside_[j] ? p.sy : 0.0f;
                out.b[j] = inside_[j] ? p.b : 0.0f;
                out.cakg[j] = inside_[j] ? p.cakg : 0.0f;
            }
            return;
        }
        for (std::size_t j = 0; j < n_; ++j) q_[j] = (xs_[j] - x0) / dx;
        // The interval of each position: ModelData::interval_at() searches upwards from
        // k0 = max(int(q), 1) for the first stored position beyond x and answers the one before
        // (nk - 1 when there is none). The stored positions rise with k, so that first position
        // is max(k0, K) with K the first of all stored positions beyond x; and K only rises
        // with x, which rises along the row: one cursor finds K for the whole row.
        int beyond = 1;  // K of the last position looked up (nk + 1: none beyond)
        for (std::size_t j = 0; j < n_; ++j) {
            if (inside_[j]) {
                while (beyond <= nk && !(d_.position(i, beyond) > xs_[j])) ++beyond;
                const float q = q_[j];
                const int k0 = q >= static_cast<float>(nk) ? nk : std::max(static_cast<int>(q), 1);
                k_[j] = beyond <= nk ? std::max(k0, beyond) - 1 : nk - 1;
            } else {
                k_[j] = 1;
            }
            lo_[j] = d_.position(i, k_[j]);
            hi_[j] = d_.position(i, k_[j] + 1);
        }
        for (std::size_t j = 0; j < n_; ++j) f_[j] = (xs_[j] - lo_[j]) / (hi_[j] - lo_[j]);
        // The stored values at both ends of each interval (zero outside), then the linear
        // interpolation, one loop per parameter.
        for (std::size_t j = 0; j < n_; ++j) {
            const Params a = inside_[j] ? d_.at(i, k_[j]) : Params{};
            const Params b = inside_[j] ? d_.at(i, k_[j] + 1) : Params{};
            lower_.ca[j] = a.ca;
            lower_.sy[j] = a.sy;
            lower_.b[j] = a.b;
            lower_.cakg[j] = a.cakg;
            upper_.ca[j] = b.ca;
            upper_.sy[j] = b.sy;
            upper_.b[j] = b.b;
            upper_.cakg[j] = b.cakg;
        }
        const auto lin = [&](const std::vector<float>& qa, const std::vector<float>& qb, std::vector<float>& q) {
            for (std::size_t j = 0; j < n_; ++j) q[j] = qa[j] + (qb[j] - qa[j]) * f_[j];
        };
        lin(lower_.ca, upper_.ca, out.ca);
        lin(lower_.sy, upper_.sy, out.sy);
        lin(lower_.b, upper_.b, out.b);
        lin(lower_.cakg, upper_.cakg, out.cakg);
    }

    const ModelData& d_;
    std::size_t n_ = 0;
    std::vector<float> x_;  // the stored positions of the time averaged
    std::vector<float> xs_, q_, lo_, hi_, f_, vol_, mass_;
    std::vector<int> k_;
    std::vector<std::int32_t> inside_;  // 1 where the position lies within the stored ones
    AxisColumns a_, b_, t_;  // at the earlier and later stored time, and between them
    AxisColumns lower_, upper_;  // stored values at the ends of the intervals of a look-up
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
    std::vector<float> vol, mass;
    for (int i = 1; i <= data.ntim(); ++i) {
        const float t = data.t(i);
        const TimeRule rule(run, data, t - av / 2.0f, t + av / 2.0f);
        AxisAverager(data, i).integrate(rule, vol, mass);
        for (int j = 1; j <= data.nk(i); ++j) {
            const std::size_t c = static_cast<std::size_t>(i - 1) * kMaxPositions + static_cast<std::size_t>(j - 1);
            ca[c] = vol[static_cast<std::size_t>(j - 1)] / av;
            cakg[c] = mass[static_cast<std::size_t>(j - 1)] / av;
        }
    }
    data.replace_ca(ca, cakg);
}

}  // namespace niv::lobard
