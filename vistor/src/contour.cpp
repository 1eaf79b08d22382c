#include "niv/vistor/contour.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace niv::vistor {

namespace {

bool finite(double v) { return std::isfinite(v); }

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// cos(pr) of a plume-file record, pr = phi * kPi / 180: the reader's value when it has one.
double cos_of(const Step& s, double pr) { return s.cos_pr ? *s.cos_pr : std::cos(pr); }

// exp(-30), the floor of the capped Gaussians, taken once: far from the centre the Gaussians
// and the image's weight of the root search come to it again and again.
double exp_cap() {
    static const double value = std::exp(-30.0);
    return value;
}

// exp(-min(q, 30)) for q >= 0 or NaN.
double exp_neg_capped_nonzero(double q) { return q >= 30.0 ? exp_cap() : std::exp(-std::min(q, 30.0)); }

// exp(-min(q, 30)). exp(-0) is exactly 1: at the centre of a cross-section no call is made.
double exp_neg_capped(double q) { return q == 0.0 ? 1.0 : exp_neg_capped_nonzero(q); }

}  // namespace

double gaussf(double t) { return std::exp(-std::min(t * t / 2.0, 100.0)); }

double erfa(double x) {
    const double t = 1.0 / (1.0 + 0.47047 * std::abs(x));
    const double poly = 0.3480242 * t - 0.0958798 * t * t + 0.7478556 * t * t * t;
    const double v = 1.0 - poly * std::exp(-x * x);
    return x >= 0.0 ? v : -v;
}

double ratio_floor() { return std::exp(-0.31830988614222805) * 28.274333886 * 0.0625; }

double reduce_phi(double phi) {
    double cos_pr = 0.0;
    return reduce_phi(phi, cos_pr);
}

double reduce_phi(double phi, double& cos_pr) {
    // fmod leaves an angle within one turn as it stands (it is exact): no call for those.
    if (!(std::abs(phi) < 360.0)) phi = std::fmod(phi, 360.0);
    if (phi < 0.0) phi += 360.0;
    if (phi >= 360.0) phi = 0.0;  // a tiny negative angle rounds up to a full turn
    cos_pr = std::cos(phi * kPi / 180.0);
    if (std::abs(cos_pr) < 0.001) {
        phi += 0.1;
        cos_pr = std::cos(phi * kPi / 180.0);
    }
    return phi;
}

Factors averaging_factors(double avtimc) {
    const double t = std::max(std::min(avtimc, 600.0), 18.75);
    Factors f;
    f.fy = std::pow(t / 18.75, 0.1);
    f.fz = std::pow(t / 18.75, 0.1);
    f.fyz = f.fy * f.fz;
    return f;
}

namespace {

// The two Gaussians of concz(s) without the amplitude: concz(s) = c0 * profile(sec, s). When
// the image's exponential is called for, its argument and value are noted in `image`.
double profile(const Section& sec, double s, ImageExp* image = nullptr) {
    const double two_sz2 = 2.0 * (sec.sz * sec.sz);
    const double qa = (s - sec.h) * (s - sec.h) / two_sz2;
    const double qb = (s + sec.h) * (s + sec.h) / two_sz2;
    const double ea = exp_neg_capped(qa);
    // On the ground (s = 0) the image is as far away as the centre: the same exponential.
    if (qb == qa) return ea + ea;
    if (image == nullptr || qb == 0.0) return ea + exp_neg_capped(qb);
    image->arg = -std::min(qb, 30.0);
    image->value = exp_neg_capped_nonzero(qb);
    image->known = true;
    return ea + image->value;
}

}  // namespace

double Section::concz(double s) const { return c0 * profile(*this, s); }

double Section::reflq(double u) const {
    const double q = (2.0 * h + u) / sz;
    return exp_neg_capped_nonzero(q * q / 2.0);
}

bool Section::usable() const {
    // The Gaussians divide by 2 SZ^2 and the half-width multiplies 2 SY^2: a sigma whose square
    // comes out as zero or infinite (below about 1E-162 m or above about 1E154 m) is a
    // cross-section of zero or infinite size, and at the centre or on the ground its exponent
    // would be 0/0 or Inf/Inf.
    // The report gives the concentrations at the centre and on the ground in ppm, at most
    // 2 C0 * 10000: an amplitude for which that overflows is an infinite concentration.
    const double vz = 2.0 * (sz * sz);
    const double vy = 2.0 * (sy * sy);
    return finite(sy) && finite(sz) && finite(h) && finite(c0) && sy > 0.0 && sz > 0.0 &&
           vz > 0.0 && finite(vz) && vy > 0.0 && finite(vy) && finite(c0 * 20000.0);
}

std::optional<Section> fit_plume(const Step& s, const Start& st, const Factors& f) {
    if (!finite(s.area) || s.area <= 0.0) return std::nullopt;
    const double pr = s.phi * kPi / 180.0;
    double fshape = 1.0;
    if (st.xtrans > 0.0) {
        const double e75 = 1.0 / erfa(0.75);
        fshape = 1.0 + (st.shape - 1.0) / 2.0 * (1.0 + erfa(1.5 * (s.x / st.xtrans - 0.5)) * e75);
    }
    Section sec;
    sec.sz = std::sqrt(s.area / (st.ratio * 2.0 * kPi * fshape));
    sec.sy = fshape * sec.sz * f.fy;
    sec.sz = f.fz * sec.sz;
    sec.c0 = s.c * st.ratio / f.fyz;
    sec.h = s.z / std::max(std::abs(cos_of(s, pr)), 0.001);
    if (!sec.usable()) return std::nullopt;
    return sec;
}

namespace {

// erfa(x) given e = exp(-x * x).
double erfa_of(double x, double e) {
    const double t = 1.0 / (1.0 + 0.47047 * std::abs(x));
    const double poly = 0.3480242 * t - 0.0958798 * t * t + 0.7478556 * t * t * t;
    const double v = 1.0 - poly * e;
    return x >= 0.0 ? v : -v;
}

// gaussf(t) and erfa(x) of one point, x = t / sqrt(2) as computed: their exponents -min(t * t /
// 2, 100) and -x * x often come out as the same number, and then one exponential serves both.
struct GaussErf {
    double gauss, erf;
};
GaussErf gauss_erf(double t, double x) {
    const double ag = -std::min(t * t / 2.0, 100.0);
    const double ae = -x * x;
    const double g = std::exp(ag);
    return {g, erfa_of(x, same_bits(ae, ag) ? g : std::exp(ae))};
}

// Upper bound of sigma-z over the height of the centre for a peak-to-mean ratio; the
// coefficients are single-precision values widened to double.
double grounded_bound(double ratio) {
    const double r = ratio - ratio_floor();
    return std::sqrt(1.570796327) - 0.9738060235977173 * r + 0.9627900123596193 * (r * r) -
           0.6111419796943665 * (r * r * r) + 0.16745999455451965 * (r * r * r * r);
}

// The grounded fit with the bound gl = grounded_bound(st.ratio), and the passes of the fits
// before it in `kept`.
std::optional<Section> fit_grounded(const Step& s, const Start& st, const Factors& f, double gl,
                                    GroundedPasses& kept) {
    if (!finite(s.area) || s.area <= 0.0) return std::nullopt;
    const double pr = s.phi * kPi / 180.0;
    const double z0 = s.z / std::max(std::abs(cos_of(s, pr)), 0.001);
    const double two_pi_ratio = st.ratio * 2.0 * kPi;
    const double root_2_pi = std::sqrt(2.0 / kPi);
    if (!same_bits(z0, kept.z0)) {
        kept.z0 = z0;
        kept.count = 0;
        kept.end_known = false;
    }
    double zc = z0;
    double sz = std::sqrt(s.area / two_pi_ratio);
    for (int pass = 0; pass < 1000; ++pass) {
        const double sz_old = sz;
        const double zc_old = zc;
        const auto k = static_cast<std::size_t>(pass);
        GroundedPasses::Pass* const p = k < kept.passes.size() ? &kept.passes[k] : nullptr;
        const bool known = k < kept.count && same_bits(zc_old, p->zc);
        // sigma-z from the Gaussians at the centre and its image.
        double g = 0.0;
        if (known && same_bits(sz_old, p->sz)) {
            g = p->g;
        } else {
            g = gaussf((z0 - zc) / sz_old) + gaussf((z0 + zc) / sz_old);
        }
        sz = std::sqrt(s.area * g / two_pi_ratio);
        sz = std::min(sz, gl * z0);
        // The height of the centre.
        if (known && same_bits(sz, p->sz_next)) {
            zc = p->zc_next;
        } else {
            const GaussErf ge = gauss_erf(zc_old / sz, zc_old / (std::sqrt(2.0) * sz));
            zc = z0 - root_2_pi * sz * ge.gauss;
            if (zc > 0.0) zc = zc / ge.erf;
        }
        if (p != nullptr) {
            *p = GroundedPasses::Pass{zc_old, sz_old, g, sz, zc};
            kept.count = std::max(kept.count, k + 1);
        }
        if (std::abs(sz_old - sz) < 1.0e-6 && std::abs(zc_old - zc) < 1.0e-6) break;
    }
    // The Gaussians of the cross-section found, and the height of its mean, zm.
    GroundedPasses::End& end = kept.end;
    if (!kept.end_known || !same_bits(zc, end.zc) || !same_bits(sz, end.sz)) {
        end.zc = zc;
        end.sz = sz;
        end.g = gaussf((z0 + zc) / sz) + gaussf((z0 - zc) / sz);
        const GaussErf ge = gauss_erf(zc / sz, zc / (std::sqrt(2.0) * sz));
        end.zm = zc * ge.erf + root_2_pi * sz * ge.gauss;
        end.g_mean = gaussf((end.zm - zc) / sz) + gaussf((end.zm + zc) / sz);
        kept.end_known = true;
    }
    Section sec;
    sec.sy = s.area * end.g / (sz * 2.0 * kPi * st.ratio);
    sec.c0 = s.c * st.ratio / end.g_mean;
    sec.sy = f.fy * sec.sy;
    sec.sz = f.fz * sz;
    sec.c0 = sec.c0 / f.fyz;
    sec.h = zc;
    if (!sec.usable()) return std::nullopt;
    return sec;
}

}  // namespace

std::optional<Section> fit_grounded(const Step& s, const Start& st, const Factors& f) {
    GroundedPasses kept;
    return fit_grounded(s, st, f, grounded_bound(st.ratio), kept);
}

std::optional<Section> fit_far_field(const Step& s, const Factors& f) {
    if (!(s.sy > 0.0) || !(s.sz > 0.0)) return std::nullopt;
    Section sec;
    sec.sz = s.sz * f.fz;
    sec.sy = s.sy * f.fy;
    sec.c0 = s.c / f.fyz;
    sec.h = s.z;
    if (!sec.usable()) return std::nullopt;
    return sec;
}

namespace {

// max_height(sec), where the exponential of its first pass, exp(-2 H H / SZ^2), may be that of
// the image at the centre, exp(-(2H)^2 / (2 SZ^2)), noted in `image`: the same number when
// the two exponents come out the same.
double max_height(const Section& sec, const ImageExp& image) {
    if (sec.h <= 1.0e-6) return 0.0;
    double t = std::abs(sec.h);
    double s = t;
    const double first = -2.0 * t * sec.h / (sec.sz * sec.sz);
    const bool known = image.known && same_bits(first, image.arg);
    for (int pass = 0; pass < 1000; ++pass) {
        const double e = pass == 0 && known ? image.value : std::exp(-2.0 * t * sec.h / (sec.sz * sec.sz));
        s = sec.h - (t + sec.h) * e;
        if (std::abs(s - t) < 1.0e-6) break;
        t = std::abs(s);
    }
    return std::max(s, 0.0);
}

}  // namespace

double max_height(const Section& sec) { return max_height(sec, ImageExp{}); }

Roots vertical_roots(const Section& sec, double cminc, double cg) {
    const double smax = max_height(sec);
    return vertical_roots(sec, cminc, cg, smax, sec.concz(smax));
}

Roots vertical_roots(const Section& sec, double cminc, double cg, double smax, double cmax) {
    const double ratio = cminc / sec.c0;
    const double sz2 = sec.sz * sec.sz;
    // One Newton step on w(u) = u^2 + 2 SZ^2 ln(CMINC/C0 - reflq(u)); false when the logarithm
    // has no positive argument, the derivative vanishes or the step is not finite.
    const auto step = [&](double u, double& next) {
        const double q = sec.reflq(u);
        const double arg = ratio - q;
        if (!(arg > 0.0)) return false;
        const double w = u * u + 2.0 * sz2 * std::log(arg);
        const double dw = 2.0 * (2.0 * sec.h + u) * q / arg + 2.0 * u;
        if (dw == 0.0 || !finite(dw)) return false;
        next = u - w / dw;
        return finite(next);
    };

    const double u0 = sec.sz * std::sqrt(2.0 * std::log(cmax / cminc)) + sec.h - smax;
    Roots r;
    double ua = u0;
    double ub = -std::min(u0, sec.h);
    const bool lower_free = cg < cminc && sec.h > 1.0e-6;
    for (int n = 1;; ++n) {
        r.passes = n;
        double ua1 = 0.0;
        double ub1 = -sec.h;
        if (!step(ua, ua1)) return r;
        if (lower_free && !step(ub, ub1)) return r;
        if (n > 50) return r;
        if (std::abs(ua1 - ua) + std::abs(ub1 - ub) <= 1.0e-6) {
            r.converged = true;
            r.ua = ua1;
            r.ub = ub1;
            return r;
        }
        ua = ua1;
        ub = ub1;
    }
}

Contours::Contours(double cminc, double zc, double avtimc, const Start& start)
    : cminc_(cminc),
      zc_(zc),
      f_(averaging_factors(avtimc)),
      start_(start),
      grounded_bound_(grounded_bound(start.ratio)),
      grounded_passes_() {}

double Contours::interpolate(double xr, double cr, double x, double c) const {
    // Log-log interpolation of the distance where the concentration falls to the level; with
    // no positive logarithm argument the remembered distance itself closes the contour.
    if (!(xr > 0.0 && cr > 0.0 && x > 0.0 && c > 0.0 && cminc_ > 0.0)) return xr;
    const double lcr = std::log(cr);
    const double xe =
        xr * std::exp((lcr - std::log(cminc_)) * (std::log(x) - std::log(xr)) / (lcr - std::log(c)));
    return finite(xe) ? xe : xr;
}

Outcome Contours::calc(const Step& s, bool grounded) {
    Outcome out;
    std::optional<Section> fit;
    if (s.far_field)
        fit = fit_far_field(s, f_);
    else if (grounded)
        fit = fit_grounded(s, start_, f_, grounded_bound_, grounded_passes_);
    else
        fit = fit_plume(s, start_, f_);
    if (!fit) {
        // A cross-section of zero or infinite size: nothing can be computed from this record.
        out.warning = 0;
        return out;
    }
    const Section sec = *fit;
    out.section = sec;

    // A far-field record has no inclination; its angle ranges are those of a level plume.
    const double phi = s.far_field ? 0.0 : s.phi;
    const double pr = s.far_field ? 0.0 : phi * kPi / 180.0;
    out.pr = pr;
    const double cos_pr = s.far_field ? std::cos(pr) : cos_of(s, pr);
    const double cosm = std::max(std::abs(cos_pr), 0.001);
    // tan and sin of the inclination, kept with it: consecutive records often have the same.
    if (!trig_.known || !same_bits(trig_.pr, pr)) trig_ = Trig{true, pr, std::tan(pr), std::sin(pr)};
    const double tan_pr = trig_.tan;
    const double sin_pr = trig_.sin;
    const double tan_abs = std::abs(tan_pr);
    // Sign of the shift along the ground for an inclined plane by the quadrant of phi.
    const auto shift_sign = [&]() -> double {
        if (phi >= 0.0 && phi <= 90.0) return 1.0;
        if (phi > 90.0 && phi <= 180.0) return -1.0;
        if (phi > 180.0 && phi <= 270.0) return 1.0;
        if (phi > 270.0 && phi <= 360.0) return -1.0;
        return 0.0;
    }();

    const double xd = s.x + shift_sign * tan_abs * s.z;
    SectionShape& shape = shape_;
    if (!shape.known || !same_bits(shape.h, sec.h) || !same_bits(shape.sz, sec.sz)) {
        shape = SectionShape{};
        shape.known = true;
        shape.h = sec.h;
        shape.sz = sec.sz;
        shape.ground = profile(sec, 0.0);
        shape.centre = profile(sec, sec.h, &shape.image);
    }
    const double cg = sec.c0 * shape.ground;
    const double ch = sec.c0 * shape.centre;
    out.row = ReportRow{s.x, sec.h * cosm, sec.sy, sec.sz, ch * 10000.0, xd, cg * 10000.0};
    if (!(cminc_ > 0.0)) return out;

    if (!shape.top_known) {
        shape.smax = max_height(sec, shape.image);
        shape.top = profile(sec, shape.smax);
        shape.top_known = true;
    }
    const double smax = shape.smax;
    const double cmax = sec.c0 * shape.top;
    // concz in the plane at height ZC.
    const auto plane = [&] {
        const double at = zc_ / cosm;
        if (!shape.plane_known || !same_bits(shape.plane_at, at)) {
            shape.plane_at = at;
            shape.plane = profile(sec, at);
            shape.plane_known = true;
        }
        return sec.c0 * shape.plane;
    };
    if (cminc_ <= cmax) {
        const Roots roots = vertical_roots(sec, cminc_, cg, smax, cmax);
        if (!roots.converged) {
            out.warning = roots.passes;
        } else {
            // Reference point of the cross-section: the plume centre, or for a plume on the
            // ground the point of the cross-section plane at distance H from the ground.
            double xu = s.x;
            double zu = s.z;
            if (grounded && !s.far_field) {
                const double h = sec.h;
                if (phi >= 0.0 && phi < 90.0) {
                    // a = pr: its tangent, sine and cosine are those of the inclination.
                    xu = s.x + s.z * tan_pr - h * sin_pr;
                    zu = h * cos_pr;
                } else if (phi >= 90.0 && phi < 180.0) {
                    const double a = 3.141592654 - pr;
                    xu = s.x - s.z * std::tan(a) + h * std::sin(a);
                    zu = h * std::cos(a);
                } else if (phi >= 180.0 && phi < 270.0) {
                    const double a = 4.712388981 - pr;
                    xu = s.x - s.z * std::tan(a) + h * std::sin(a);
                    zu = h * std::cos(a);
                } else if (phi >= 270.0 && phi < 360.0) {
                    const double a = 6.283185308 - pr;
                    xu = s.x - s.z * std::tan(a) - h * std::sin(a);
                    zu = h * std::cos(a);
                }
            }
            const double ua = roots.ua;
            const double ub = roots.ub;
            const double sn = std::abs(sin_pr);
            const double cs = std::abs(cos_pr);
            if (phi >= 0.0 && phi < 90.0) {
                out.vertical = {xu - sn * ua, zu + cs * ua, xu + std::abs(sin_pr * ub),
                                std::max(zu + cs * ub, 0.0)};
            } else if (phi >= 90.0 && phi < 180.0) {
                out.vertical = {xu - sn * ua, std::max(zu - cs * ua, 0.0),
                                xu + std::abs(sin_pr * ub), zu + std::abs(cos_pr * ub)};
            } else if (phi >= 180.0 && phi < 270.0) {
                out.vertical = {xu + std::abs(sin_pr * ub),
                                std::max(zu - std::abs(cos_pr * ub), 0.0), xu - sn * ua,
                                zu + cs * ua};
            } else if (phi >= 270.0 && phi < 360.0) {
                out.vertical = {xu + sn * ua, zu + cs * ua, xu - std::abs(sin_pr * ub),
                                std::max(zu - std::abs(cos_pr * ub), 0.0)};
            }
        }

        // Horizontal contour in the plane at height ZC.
        const double cc = plane();
        if (cc >= cminc_) {
            double y = std::sqrt(std::max(-2.0 * (sec.sy * sec.sy) * std::log(cminc_ / cc), 0.0));
            if (!finite(y)) {
                // Its square overflows (a very wide section, or a level so far below Cc that
                // CMINC/Cc comes out as zero): the same half-width as sigma-y times the root.
                y = sec.sy * std::sqrt(2.0 * (std::log(cc) - std::log(cminc_)));
            }
            const double xh = s.x + shift_sign * tan_abs * (s.z - zc_);
            out.horizontal = {xh, y};
            xp_ = s.x;
            cp_ = cc;
        } else if (xp_ > 0.0) {
            const double xh = interpolate(xp_, cp_, s.x, cc);
            if (h_open_) {
                out.horizontal = {xh, 0.0};
                h_open_ = false;
            }
        }
        xv_ = s.x;
        cv_ = cmax;
        return out;
    }

    // The level lies above the whole vertical distribution: close what is still open.
    if (v_open_ && xv_ > 0.0) {
        const double xe = interpolate(xv_, cv_, s.x, cmax);
        const double ze = smax * cosm;
        out.vertical = {xe, ze, xe, ze};
        v_open_ = false;
    }
    if (h_open_ && xp_ > 0.0) {
        const double cc = plane();
        out.horizontal = {interpolate(xp_, cp_, s.x, cc), 0.0};
        h_open_ = false;
    }
    return out;
}

}  // namespace niv::vistor
