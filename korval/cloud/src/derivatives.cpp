// The cloud equations and the step-doubling Runge-Kutta integrator. Single precision throughout.
#include <algorithm>
#include <cmath>

#include "niv/korval/cloud.hpp"
#include "niv/layout.hpp"

namespace niv::korval {

namespace {
// Exponent of the cube roots taken with std::pow below. std::pow of a negative base with this
// non-integer exponent gives NaN.
constexpr float kThird = 0.33333334f;  // 1/3 as a 4-byte real
}  // namespace

// ---------------------------------------------------------------------------------------------

CloudModel::CloudModel(const KorvalState& st, ThermoModel& thermo, Run* run)
    : st_(st), thermo_(thermo), run_(run) {
    // Seeds ts_ from the cloud of the input phase, so the values read from ts_ are defined before
    // the first call of thermo.
    ts_.tmp = st.cloud.tmp;
    ts_.rhoma = st.cloud.rhoma;
    ts_.vma = st.cloud.vma;
    ts_.conc = st.cloud.conc;
    ts_.fog = st.cloud.visible;
    ts_.liquid = st.cloud.liquid;
    clear_options();
}

// Writes only when a run is attached and its report file is open. Otherwise the text is dropped
// without notice.
void CloudModel::report(const std::string& text) {
    if (run_ != nullptr && run_->report().is_open()) run_->report().write(text);
}

void CloudModel::console(std::string_view text) {
    if (run_ != nullptr) run_->console().write(text);
}

// Evaluates the thermodynamic state at mole fraction x and heat per mole hestar into ts_. failed_
// latches on the first failure, so every later call returns false without evaluating. On that
// first failure the report text, the error number and code go to the run, and the run is aborted.
bool CloudModel::thermo(float x, float hestar) {
    if (failed_) return false;
    const ThermoFailure f = thermo_.evaluate(x, hestar, ts_);
    if (!f) return true;
    failed_ = true;
    if (run_ != nullptr) {
        if (!f.report.empty()) report(f.report);
        int code = f.code;
        run_->error(f.number, code);
        run_->abort();  // a failed thermodynamic state ends the run whatever the catalogue says
    }
    return false;
}

// Right-hand side of the six cloud equations: y holds radius, air moles, gas moles, total heat,
// centre position and bulk velocity, and dy receives their time rates. n is set to 0 to stop the
// integrator and is otherwise left as it came in. On the early returns dy is not written, so
// callers must test n before reading it.
void CloudModel::deriv(const State& y, float t, int& n, State& dy) {
    const KorvalInput& in = st_.in;
    const Constants& c = st_.c;
    const SurfaceLayer& sl = st_.surface;
    const float l = y[0];
    const float naw = y[1];
    const float ngw = y[2];
    const float nm = naw + ngw;
    const float hestar = y[3] / nm;
    const float ub = y[5];
    const float x = ngw / nm;

    // A failed thermodynamic evaluation stops the integration at once; the rates of this call are
    // not set.
    if (!thermo(x, hestar)) {
        n = 0;
        return;
    }
    const float tmp = ts_.tmp;
    const float rhoma = ts_.rhoma;

    const float vmstar = ts_.vma * c.molar_volume;
    const float dt = in.tground - tmp;
    // The mean of the ground and cloud temperatures, shifted by c.t0. The diffusivity and the
    // viscosity below scale with its square.
    const float tm = (in.tground + tmp) * 0.5f + c.t0;
    const float diff = in.diffdt2 * (tm * tm);
    const float visc = in.viscdt2 * (tm * tm);
    const float area = c.pi * l * l;
    // Height of a cylinder holding the mixture volume nm * vmstar over the disc of radius l. For
    // example, a volume of 2 m^3 with l = 1 gives h = 2 / 3.1416 ≈ 0.637 m.
    const float h = nm * vmstar / area;

    // Mean logarithm of the depth above the minimum depth 1.0E-4 m.
    float lambda;
    // With x = h / 1e-4, ln x - 1 + 1/x is zero at x = 1 and grows with x. For example, h = 1e-3
    // gives 2.303 - 1 + 0.1 ≈ 1.403. Depths at or below 1e-4 m take -1 and fall into the branch
    // below.
    if (h > 1.0e-4f) {
        lambda = std::log(h / 1.0e-4f) - 1.0f + 1.0e-4f / h;
    } else {
        console("Cloud in amongst roughness - halt spreading\n");
        lambda = -1.0f;
    }
    // Radius, air, heat, position and velocity rates are zero here, and the gas moles grow with
    // the release alone. When the release rate is no longer positive, n = 0 ends the integration,
    // though dy is still fully written.
    if (lambda <= 0.0f) {
        // Below the minimum depth: only the release goes on.
        dy[0] = 0.0f;
        dy[1] = 0.0f;
        dy[2] = release_rate(st_.release, t) / sl.mmwet * 1000.0f;
        if (dy[2] <= 0.0f) {
            console("Cloud below minimum depth \n");
            console("and source has stopped \n");
            n = 0;
        }
        dy[3] = 0.0f;
        dy[4] = 0.0f;
        dy[5] = 0.0f;
        return;
    }

    // Reduced gravity against the air at the cloud top.
    const float gp = (rhoma - 1.0f / (1.0f + tpfac(in, sl, h))) * c.g;
    if (gp <= 0.0f) {
        n = 0;
        return;
    }
    // Ambient speed averaged over the depth (power law).
    const float uamb = in.u0 / (1.0f + sl.alpha) * std::pow(h / in.z0, sl.alpha);
    const float u1 = c.karman * ub / lambda;
    // Front speed of gravity spreading. It is also the spreading term of the entrainment and the
    // rate of the radius.
    const float dldt = std::sqrt(c.k * gp * h);

    // Heat flux from the ground: free convection or forced convection, the larger.
    float qn = 0.0f;
    // Free convection only while the ground is at least as warm as the cloud. The flux grows as
    // dt^(4/3), the cube root of dt^4.
    if (dt >= 0.0f) {
        const float dt2 = dt * dt;
        qn = c.cc * std::pow(diff * diff * c.g * (dt2 * dt2) / visc / tm, kThird);
    } else {
        options_[0] = "QN=0  ";
    }
    const float two3_dldt = 2.0f * dldt / 3.0f;
    float qf = 0.0f;
    // u1 / ub equals karman / lambda whenever ub is non-zero. At ub == 0, qf stays 0.
    if (ub != 0.0f) {
        const float r = u1 / ub;
        qf = dt * (r * r) * std::max(ub, two3_dldt);
    }
    // The option labels only record which bound was active; they are printed by the diagnostic
    // report.
    if (ub < two3_dldt) options_[2] = "DL/DT ";
    // The larger flux wins, and ties keep qn. A colder ground gives qn = 0 and a negative qf, so q
    // = 0.
    float q = qn;
    if (qf > qn) {
        q = qf;
        options_[1] = "Q=QF  ";
    }

    // Convective velocity and Richardson numbers.
    const float wstar = std::max(std::pow(c.g * q * h / tm, kThird), 1.0e-10f);
    const float ristar = gp * h / (wstar * wstar);
    // Kept in ri_ for the results row. For example, gp = 0.5, h = 2 and u1 = 0.1 give Ri = 1 /
    // 0.01 = 100. A friction velocity at or below 1e-15 takes 1e30 instead.
    ri_ = u1 > 1.0e-15f ? gp * h / (u1 * u1) : 1.0e30f;

    // Trace output only at print code 2 with a run attached. The format strings are Fortran-style
    // edit descriptors.
    const bool diag = in.prtcode == 2 && run_ != nullptr;
    if (diag) {
        report(format("(/ \" DERIVATIVES\")"));
        report(format("(\" L= \" G15.10 \" NAW= \" G15.10 \" NGW= \" G15.10)", l, naw, ngw));
        report(format("(\" HESTAR= \" G15.10 \" NM= \" G15.10 \" X= \" G15.10)", hestar, nm, x));
        report(format("(\" TMP= \" G16.10 \" RHOMA= \" G15.10 \" GP= \" G15.10)", tmp, rhoma, gp));
        report(format("(\" VMSTAR= \" G15.10 \" H= \" G15.10 \" RI= \" G15.10 \"U1=\" G15.10)",
                      vmstar, h, ri_, u1));
    }

    // Entrainment velocity through the top.
    float uplus = c.karman * u1 / std::sqrt(1.0f + 0.8f * ri_);
    const float re = u1 * h / c.d;
    // A Reynolds number at or below zero gives no molecular term, so the shear term stays.
    const float molecular = re > 0.0f ? c.alpha_p * u1 / std::sqrt(re) : 0.0f;
    if (molecular >= uplus) {
        uplus = molecular;
        options_[3] = "ALPHA ";
        options_[4] = "P     ";
    }
    if (diag) {
        report(format("(\" BASIC CONTRIBUTION U+ =\" G15.10)", uplus));
        report(format("(\" CP* =\" G15.10 \" Q =\" G15.10 \" CC =\" G15.10)", ts_.cpstar, q, c.cc));
    }
    const float inv_ristar = 1.0f / ristar;
    // Adds the spreading term and the convective term. The convective term is capped at emc times
    // wstar when 1 / ristar exceeds emc.
    uplus = uplus + c.alpha_s * (2.0f / 9.0f) * (c.k * c.k * c.k) * std::sqrt(c.k * gp * h) +
            c.alpha_c * wstar * std::min(inv_ristar, c.emc);
    if (inv_ristar > c.emc) options_[6] = "EMC   ";

    dy[0] = dldt;
    // Entrained volume per second over the air molar volume gives moles of air per second. It is
    // kept in entrainment_ for the step after the integration.
    dy[1] = uplus * area / sl.vmair;
    entrainment_ = dy[1];
    dy[2] = release_rate(st_.release, t) / sl.mmwet * 1000.0f;
    const float ta = sl.airtemp + c.t0;
    // Heat from the ground for the whole cloud, plus the heat carried in by the entrained air.
    // That air's temperature is scaled by tpfac at mid-depth.
    dy[3] = ts_.cpstar * q * nm / h + (tpfac(in, sl, h / 2.0f) * ta) * c.cp_air * dy[1];
    dy[4] = ub;
    // Entrained air at the ambient speed pulls ub toward uamb, and a cloud faster than the ambient
    // is slowed.
    dy[5] = (uamb - ub) * dy[1] * (ta / (tmp + c.t0)) / rhoma / nm;

    if (diag) {
        report(format("(\"  MAX/MIN OPTIONS IN EFFECT\" / 1X 7A6)", options_[0], options_[1],
                      options_[2], options_[3], options_[4], options_[5], options_[6]));
        report(format("(\" DL/DT= \" G15.10)", dy[0]));
        report(format("(\" D(NAW)/DT= \" G15.10 \" D(NGW)/DT= \" G15.10)", dy[1], dy[2]));
        report(format("(\" D(HE)/DT =\" G15.10 \" D(DX)/DT =\" G15.10)", dy[3], dy[4]));
        report(format("(\" D(UB)/DT =\" G15.10)", dy[5]));
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// The Runge-Kutta pass and the step-doubling integrator on any callable of the derivative
// signature: the cloud model's own equations are called directly (no type-erased call per
// derivative evaluation), other callables through DerivFn.
template <class F>
CloudModel::State rkstep_on(F& f, int& n, float a, float h, float b, const CloudModel::State& y,
                            bool* stalled) {
    // A remaining interval shorter than this is left undone, so the returned state may fall short
    // of b by less than 1e-6 s. An h below it takes no step at all.
    constexpr float kHmin = 1.0e-6f;
    CloudModel::State r = y;
    CloudModel::State k1, k2, k3, k4, w;
    float t = a;
    for (;;) {
        const float t0 = t;
        float step = h;
        // The last step is cut to end at b. For example, a = 0, b = 1 and h = 0.4 give steps of
        // 0.4, 0.4 and 0.2.
        if (b - t < step) step = b - t;
        if (step < kHmin) break;
        // The negated comparison also catches a NaN time or step.
        if (!(t0 + step > t0)) {
            // The step is below half the spacing of 4-byte reals at t: the time stands still.
            if (stalled != nullptr) *stalled = true;
            return r;
        }
        // Each stage's rates are scaled by the step into increments. A stop of f returns the state
        // at the start of the failing step.
        f(r, t0, n, k1);
        if (n <= 0) return r;
        for (int i = 0; i < 6; ++i) {
            k1[i] = step * k1[i];
            w[i] = r[i] + k1[i] / 2.0f;
        }
        const float half = t0 + step / 2.0f;
        f(w, half, n, k2);
        if (n <= 0) return r;
        for (int i = 0; i < 6; ++i) {
            k2[i] = step * k2[i];
            w[i] = r[i] + k2[i] / 2.0f;
        }
        f(w, half, n, k3);
        if (n <= 0) return r;
        for (int i = 0; i < 6; ++i) {
            k3[i] = step * k3[i];
            w[i] = r[i] + k3[i];
        }
        f(w, t0 + step, n, k4);
        if (n <= 0) return r;
        for (int i = 0; i < 6; ++i) {
            k4[i] = step * k4[i];
            // Classic fourth-order weights 1, 2, 2, 1 over 6.
            r[i] = r[i] + (k1[i] + 2.0f * k2[i] + 2.0f * k3[i] + k4[i]) / 6.0f;
        }
        t = t0 + step;
    }
    return r;
}

// Step doubling. One pass runs with h, then h is halved and the pass repeated from the same y
// until all six components agree within toler. y is written only on Ok. h and b come back as the
// next step and the possibly shortened end, and m as the step count of the last halved pass.
template <class F>
IntegrationStatus integration_on(F& f, int& n, float a, float& h, float& b, CloudModel::State& y,
                                 float toler, int& m, File* report) {
    CloudModel::State y1, y2;
    // A stop inside the interval is narrowed down by cutting the end to a quarter of the
    // remaining interval until the interval is shorter than 0.05 s.
    const auto stopped = [&]() {
        // For example, for an interval of 1 s, repeated stops cut it to 0.25, 0.0625 and 0.015625
        // s. The next stop returns Stopped with n = 0.
        if (b - a < 0.05f) {
            n = 0;
            return true;
        }
        n = 6;
        b = a + 0.25f * (b - a);
        return false;
    };
    for (;;) {
        // h must point from a to b, so an empty interval with h > 0 is a direction error.
        if ((b <= a && h > 0.0f) || (a < b && h <= 0.0f)) {
            if (report != nullptr && report->is_open()) {
                report->write(format("(\" ERROR IN SUBPROGRAM INTEGRATION\")"));
                report->write(format("(\" A= \" F10.3 \" B= \" F10.3)", a, b));
                report->write(format("(\" H0= \" F10.3)", h));
            }
            return IntegrationStatus::DirectionError;
        }
        bool stalled = false;
        y1 = rkstep_on(f, n, a, h, b, y, &stalled);
        if (stalled) return IntegrationStatus::NoProgress;
        if (n <= 0) {
            if (stopped()) return IntegrationStatus::Stopped;
            continue;
        }
        // A tolerance below 1e-6 means a fixed step: the single pass is accepted without
        // comparison.
        if (std::fabs(toler) < 1.0e-6f) {
            y = y1;
            return IntegrationStatus::Ok;
        }
        bool restart = false;
        for (;;) {
            h = h / 2.0f;
            const float steps = (b - a) / h;
            // The clamp keeps the cast within int. For example, b - a = 1 with h halved to 0.0625
            // gives m = 16 > 8, so b is cut to a + 0.25 and the work restarts with the halved h.
            m = steps < 2.0e9f ? static_cast<int>(steps) : 2000000000;
            if (m > 8) {
                b = a + 0.25f * (b - a);
                restart = true;
                break;
            }
            y2 = rkstep_on(f, n, a, h, b, y, &stalled);
            if (stalled) return IntegrationStatus::NoProgress;
            if (n <= 0) {
                if (stopped()) return IntegrationStatus::Stopped;
                restart = true;
                break;
            }
            bool too_far = false;
            for (int i = 0; i < 6; ++i) {
                // Where y2 is below toler, the scale is toler and the test becomes |y1 - y2| >
                // toler^2. For example, with toler = 1e-3, 500.4 against 500 gives 8e-4, which
                // passes.
                const float s = std::max(y2[i], toler);  // signed scale
                if (std::fabs((y1[i] - y2[i]) / s) > toler) too_far = true;
            }
            // Intervals shorter than 0.25 s accept the halved pass even when it disagrees.
            if (too_far && b - a >= 0.25f) {
                y1 = y2;
                continue;
            }
            break;
        }
        if (restart) continue;
        y = y2;
        // For example, acceptance at h = 0.05 over an interval of 1 s returns h = 0.2.
        h = std::min(4.0f * h, b - a);
        return IntegrationStatus::Ok;
    }
}

}  // namespace

// Type-erased entry point for any derivative callable; no comparison of steps is made here.
CloudModel::State rkstep(const DerivFn& f, int& n, float a, float h, float b,
                         const CloudModel::State& y, bool* stalled) {
    return rkstep_on(f, n, a, h, b, y, stalled);
}

IntegrationStatus integration(const DerivFn& f, int& n, float a, float& h, float& b,
                              CloudModel::State& y, float toler, int& m, File* report) {
    return integration_on(f, n, a, h, b, y, toler, m, report);
}

// The lambda lets the template call deriv directly on each evaluation.
IntegrationStatus integration(CloudModel& model, int& n, float a, float& h, float& b,
                              CloudModel::State& y, float toler, int& m, File* report) {
    auto f = [&model](const CloudModel::State& s, float t, int& nn, CloudModel::State& dy) {
        model.deriv(s, t, nn, dy);
    };
    return integration_on(f, n, a, h, b, y, toler, m, report);
}

}  // namespace niv::korval
