#include "niv/lobard/concentration.hpp"

#include <cmath>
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

    // The integral of the concentrations given by at(slice) for each node.
    template <class At>
    Integral integrate(At at) const {
        Integral r;
        if (nodes_.empty()) return r;
        if (fine_) {
            const Integral c0 = at(nodes_.front());
            float sv = c0.vol;
            float sm = c0.mass;
            for (std::size_t k = 1; k <= 49; ++k) {
                const Integral c = at(nodes_[k]);
                sv = sv + 2.0f * c.vol;
                sm = sm + 2.0f * c.mass;
            }
            const Integral c1 = at(nodes_.back());
            sv = sv + c1.vol;
            sm = sm + c1.mass;
            r.vol = sv * (dt_ / 2.0f);
            r.mass = sm * (dt_ / 2.0f);
        } else {
            const Integral ca = at(nodes_.front());
            const Integral cb = at(nodes_.back());
            r.vol = (tb_ - ta_) * (ca.vol + cb.vol) / 2.0f;
            r.mass = (tb_ - ta_) * (ca.mass + cb.mass) / 2.0f;
        }
        if (swapped_) {
            r.vol = -r.vol;
            r.mass = -r.mass;
        }
        return r;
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
    for (int i = 1; i <= data.ntim(); ++i) {
        const float t = data.t(i);
        const TimeRule rule(run, data, t - av / 2.0f, t + av / 2.0f);
        for (int j = 1; j <= data.nk(i); ++j) {
            const float x = data.x0(i) + static_cast<float>(j - 1) * data.dx(i);
            const Integral r = rule.integrate([&](const TimeSlice& s) {
                const Params q = data.cxt(x, s);
                return Integral{axis_conc(q.ca, q.sy, q.b), axis_conc(q.cakg, q.sy, q.b)};
            });
            const std::size_t c = static_cast<std::size_t>(i - 1) * kMaxPositions + static_cast<std::size_t>(j - 1);
            ca[c] = r.vol / av;
            cakg[c] = r.mass / av;
        }
    }
    data.replace_ca(ca, cakg);
}

}  // namespace niv::lobard
