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

Integral conc_at(Run& run, const ModelData& data, float x, float y, float z, float t) {
    const Params q = data.cxt(run, x, t);
    const float a = data.alpha();
    return {conc(y, z, q.ca, q.sz, q.sy, q.b, a), conc(y, z, q.cakg, q.sz, q.sy, q.b, a)};
}

}  // namespace

Integral cint(Run& run, const ModelData& data, float x, float y, float z, float t1, float t2) {
    float ta = t1;
    float tb = t2;
    const bool swapped = tb < ta;
    if (swapped) std::swap(ta, tb);
    const float dt = (tb - ta) / 50.0f;
    Integral r;
    if (!std::isfinite(dt)) {
        // Limits so far apart that the step overflows: nothing sensible can be integrated.
        return r;
    }
    if (dt > 1.0e-6f) {
        const Integral c0 = conc_at(run, data, x, y, z, ta);
        float sv = c0.vol;
        float sm = c0.mass;
        for (int k = 1; k <= 49; ++k) {
            const Integral c = conc_at(run, data, x, y, z, ta + static_cast<float>(k) * dt);
            sv = sv + 2.0f * c.vol;
            sm = sm + 2.0f * c.mass;
        }
        const Integral c1 = conc_at(run, data, x, y, z, tb);
        sv = sv + c1.vol;
        sm = sm + c1.mass;
        r.vol = sv * (dt / 2.0f);
        r.mass = sm * (dt / 2.0f);
    } else {
        const Integral ca = conc_at(run, data, x, y, z, ta);
        const Integral cb = conc_at(run, data, x, y, z, tb);
        r.vol = (tb - ta) * (ca.vol + cb.vol) / 2.0f;
        r.mass = (tb - ta) * (ca.mass + cb.mass) / 2.0f;
    }
    if (swapped) {
        r.vol = -r.vol;
        r.mass = -r.mass;
    }
    return r;
}

void average(Run& run, ModelData& data, float av) {
    run.console().write(format("(/ 1X A /)", "Time averaged data now being calculated."));
    const std::size_t n = static_cast<std::size_t>(kMaxTimes) * kMaxPositions;
    std::vector<float> ca(n, 0.0f);
    std::vector<float> cakg(n, 0.0f);
    for (int i = 1; i <= data.ntim(); ++i) {
        const float t = data.t(i);
        for (int j = 1; j <= data.nk(i); ++j) {
            const float x = data.x0(i) + static_cast<float>(j - 1) * data.dx(i);
            const Integral r = cint(run, data, x, 0.0f, 0.0f, t - av / 2.0f, t + av / 2.0f);
            const std::size_t c = static_cast<std::size_t>(i - 1) * kMaxPositions + static_cast<std::size_t>(j - 1);
            ca[c] = r.vol / av;
            cakg[c] = r.mass / av;
        }
    }
    data.replace_ca(ca, cakg);
}

}  // namespace niv::lobard
