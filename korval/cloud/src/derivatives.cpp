// The cloud equations, the release table, the surface-layer functions, the initial cloud and
// the step-doubling Runge-Kutta integrator. Single precision throughout.
#include <algorithm>
#include <cmath>

#include "niv/korval/cloud.hpp"
#include "niv/layout.hpp"

namespace niv::korval {

using namespace cloudc;

float model_pi() {
    static const float pi = 4.0f * std::atan(1.0f);
    return pi;
}

ReleaseTable build_release_table(const std::vector<ReleasePeriod>& periods) {
    ReleaseTable t;
    int n = 0;  // index of the last point filled
    for (const ReleasePeriod& p : periods) {
        if (n >= 49) break;
        t.time[n + 1] = t.time[n] + p.duration;
        t.mass[n + 1] = t.mass[n] + p.rate * p.duration;
        ++n;
    }
    // After the release the mass stays; the times go on growing by the release duration.
    for (int m = n + 1; m < 50; ++m) {
        t.time[m] = t.time[m - 1] + t.time[n];
        t.mass[m] = t.mass[n];
    }
    return t;
}

float srcrat(const ReleaseTable& table, float t) {
    if (t > table.time[49]) return 0.0f;
    for (int i = 0; i < 49; ++i) {
        if (t <= table.time[i + 1]) {
            return (table.mass[i + 1] - table.mass[i]) / (table.time[i + 1] - table.time[i]);
        }
    }
    return 0.0f;
}

float psih(float zeta) {
    if (zeta >= 0.0f) return -9.2f * zeta;
    return 2.0f * std::log((1.0f + std::sqrt(1.0f - 13.0f * zeta)) / 2.0f);
}

float psim(float zeta) {
    if (zeta >= 0.0f) return -6.9f * zeta;
    const float x = std::pow(1.0f - 22.0f * zeta, 0.25f);
    const float half_pi = 2.0f * std::atan(1.0f);
    return std::log((1.0f + x * x) / 2.0f) + 2.0f * std::log((1.0f + x) / 2.0f) -
           2.0f * std::atan(x) + half_pi;
}

float tpfac(const CloudInput& in, float z) {
    return in.thstar * (std::log((z + in.zr) / in.zr) - psih(z / in.monin));
}

void surface_layer(CloudInput& in) {
    // Monin-Obukhov length from the Pasquill class and the roughness: MONIN = b * ZR**a.
    static constexpr float kA[6] = {0.1028f, 0.1715f, 0.3044f, 0.0f, 0.3044f, 0.1715f};
    static constexpr float kB[6] = {-11.43f, -25.97f, -123.5f, 100000.0f, 123.5f, 25.97f};
    if (!in.met_processor) {
        if (in.monin == 0.0f) {
            const int c = std::clamp(in.stability, 1, 6) - 1;
            in.monin = kB[c] * std::pow(in.zr, kA[c]);
        }
        in.ustar = kKappa * in.u0 / (std::log((in.z0 + in.zr) / in.zr) - psim(in.z0 / in.monin));
    }
    in.thstar = in.ustar * in.ustar / (kG * (kKappa * kKappa) * in.monin);
    // The measured air temperature, reduced to ground level.
    in.airtemp = (in.airtemp_given + kT0) / (1.0f + tpfac(in, in.zairtemp)) - kT0;
}

// ---------------------------------------------------------------------------------------------

CloudModel::CloudModel(const CloudInput& in, CloudThermo thermo, Run* run)
    : in_(in), thermo_(std::move(thermo)), run_(run) {
    mmwet_ = (1.0f - in.waterpol) * in.mmgas + in.waterpol * kMmWater;
    vmair_ = (in.airtemp + kT0) * kMolVol / kT0;
    pi_ = model_pi();
    ts_.tmp = in.tempgas;
    clear_options();
}

void CloudModel::report(const std::string& text) {
    if (run_ != nullptr && run_->report().is_open()) run_->report().write(text);
}

void CloudModel::console(std::string_view text) {
    if (run_ != nullptr) run_->console().write(text);
}

bool CloudModel::thermo(float x, float hestar) {
    if (failed_) return false;
    const CloudThermoFailure f = thermo_(x, hestar, ts_);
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

void CloudModel::deriv(const State& y, float t, int& n, State& dy) {
    const float l = y[0];
    const float naw = y[1];
    const float ngw = y[2];
    const float nm = naw + ngw;
    const float hestar = y[3] / nm;
    const float ub = y[5];
    const float x = ngw / nm;

    if (!thermo(x, hestar)) {
        n = 0;
        return;
    }
    const float tmp = ts_.tmp;
    const float rhoma = ts_.rhoma;

    const float vmstar = ts_.vma * kMolVol;
    const float dt = in_.tground - tmp;
    const float tm = (in_.tground + tmp) * 0.5f + kT0;
    const float diff = in_.diffdt2 * (tm * tm);
    const float visc = in_.viscdt2 * (tm * tm);
    const float area = pi_ * l * l;
    const float h = nm * vmstar / area;

    // Mean logarithm of the depth above the minimum depth 1.0E-4 m.
    float lambda;
    if (h > 1.0e-4f) {
        lambda = std::log(h / 1.0e-4f) - 1.0f + 1.0e-4f / h;
    } else {
        console("Cloud in amongst roughness - halt spreading\n");
        lambda = -1.0f;
    }
    if (lambda <= 0.0f) {
        // Below the minimum depth: only the release goes on.
        dy[0] = 0.0f;
        dy[1] = 0.0f;
        dy[2] = srcrat(in_.release, t) / mmwet_ * 1000.0f;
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
    const float gp = (rhoma - 1.0f / (1.0f + tpfac(in_, h))) * kG;
    if (gp <= 0.0f) {
        n = 0;
        return;
    }
    // Ambient speed averaged over the depth (power law).
    const float uamb = in_.u0 / (1.0f + in_.alpha) * std::pow(h / in_.z0, in_.alpha);
    const float u1 = kKappa * ub / lambda;
    const float dldt = std::sqrt(kK * gp * h);

    // Heat flux from the ground: free convection or forced convection, the larger.
    float qn = 0.0f;
    if (dt >= 0.0f) {
        const float dt2 = dt * dt;
        qn = kCC * std::pow(diff * diff * kG * (dt2 * dt2) / visc / tm, kThird);
    } else {
        options_[0] = "QN=0  ";
    }
    const float two3_dldt = 2.0f * dldt / 3.0f;
    float qf = 0.0f;
    if (ub != 0.0f) {
        const float r = u1 / ub;
        qf = dt * (r * r) * std::max(ub, two3_dldt);
    }
    if (ub < two3_dldt) options_[2] = "DL/DT ";
    float q = qn;
    if (qf > qn) {
        q = qf;
        options_[1] = "Q=QF  ";
    }

    // Convective velocity and Richardson numbers.
    const float wstar = std::max(std::pow(kG * q * h / tm, kThird), 1.0e-10f);
    const float ristar = gp * h / (wstar * wstar);
    ri_ = u1 > 1.0e-15f ? gp * h / (u1 * u1) : 1.0e30f;

    const bool diag = in_.prtcode == 2 && run_ != nullptr;
    if (diag) {
        report(format("(/ \" DERIVATIVES\")"));
        report(format("(\" L= \" G15.10 \" NAW= \" G15.10 \" NGW= \" G15.10)", l, naw, ngw));
        report(format("(\" HESTAR= \" G15.10 \" NM= \" G15.10 \" X= \" G15.10)", hestar, nm, x));
        report(format("(\" TMP= \" G16.10 \" RHOMA= \" G15.10 \" GP= \" G15.10)", tmp, rhoma, gp));
        report(format("(\" VMSTAR= \" G15.10 \" H= \" G15.10 \" RI= \" G15.10 \"U1=\" G15.10)",
                      vmstar, h, ri_, u1));
    }

    // Entrainment velocity through the top.
    float uplus = kKappa * u1 / std::sqrt(1.0f + 0.8f * ri_);
    const float re = u1 * h / kD;
    const float molecular = re > 0.0f ? kAlphaP * u1 / std::sqrt(re) : 0.0f;
    if (molecular >= uplus) {
        uplus = molecular;
        options_[3] = "ALPHA ";
        options_[4] = "P     ";
    }
    if (diag) {
        report(format("(\" BASIC CONTRIBUTION U+ =\" G15.10)", uplus));
        report(format("(\" CP* =\" G15.10 \" Q =\" G15.10 \" CC =\" G15.10)", ts_.cpstar, q, kCC));
    }
    const float inv_ristar = 1.0f / ristar;
    uplus = uplus + kAlphaS * (2.0f / 9.0f) * (kK * kK * kK) * std::sqrt(kK * gp * h) +
            kAlphaC * wstar * std::min(inv_ristar, kEmc);
    if (inv_ristar > kEmc) options_[6] = "EMC   ";

    dy[0] = dldt;
    dy[1] = uplus * area / vmair_;
    dy[2] = srcrat(in_.release, t) / mmwet_ * 1000.0f;
    const float ta = in_.airtemp + kT0;
    dy[3] = ts_.cpstar * q * nm / h + (tpfac(in_, h / 2.0f) * ta) * kCpAir * dy[1];
    dy[4] = ub;
    dy[5] = (uamb - ub) * dy[1] * (ta / (tmp + kT0)) / rhoma / nm;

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

CloudModel::State rkstep(const DerivFn& f, int& n, float a, float h, float b,
                         const CloudModel::State& y) {
    constexpr float kHmin = 1.0e-6f;
    CloudModel::State r = y;
    CloudModel::State k1, k2, k3, k4, w;
    float t = a;
    for (;;) {
        const float t0 = t;
        float step = h;
        if (b - t < step) step = b - t;
        if (step < kHmin) break;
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
            r[i] = r[i] + (k1[i] + 2.0f * k2[i] + 2.0f * k3[i] + k4[i]) / 6.0f;
        }
        t = t0 + step;
    }
    return r;
}

IntegrationStatus integration(const DerivFn& f, int& n, float a, float& h, float& b,
                              CloudModel::State& y, float toler, int& m, File* report) {
    CloudModel::State y1, y2;
    // A stop inside the interval is narrowed down by cutting the end to a quarter of the
    // remaining interval until the interval is shorter than 0.05 s.
    const auto stopped = [&]() {
        if (b - a < 0.05f) {
            n = 0;
            return true;
        }
        n = 6;
        b = a + 0.25f * (b - a);
        return false;
    };
    for (;;) {
        if ((b <= a && h > 0.0f) || (a < b && h <= 0.0f)) {
            if (report != nullptr && report->is_open()) {
                report->write(format("(\" ERROR IN SUBPROGRAM INTEGRATION\")"));
                report->write(format("(\" A= \" F10.3 \" B= \" F10.3)", a, b));
                report->write(format("(\" H0= \" F10.3)", h));
            }
            return IntegrationStatus::DirectionError;
        }
        y1 = rkstep(f, n, a, h, b, y);
        if (n <= 0) {
            if (stopped()) return IntegrationStatus::Stopped;
            continue;
        }
        if (std::fabs(toler) < 1.0e-6f) {
            y = y1;
            return IntegrationStatus::Ok;
        }
        bool restart = false;
        for (;;) {
            h = h / 2.0f;
            const float steps = (b - a) / h;
            m = steps < 2.0e9f ? static_cast<int>(steps) : 2000000000;
            if (m > 8) {
                b = a + 0.25f * (b - a);
                restart = true;
                break;
            }
            y2 = rkstep(f, n, a, h, b, y);
            if (n <= 0) {
                if (stopped()) return IntegrationStatus::Stopped;
                restart = true;
                break;
            }
            bool too_far = false;
            for (int i = 0; i < 6; ++i) {
                const float s = std::max(y2[i], toler);  // signed scale
                if (std::fabs((y1[i] - y2[i]) / s) > toler) too_far = true;
            }
            if (too_far && b - a >= 0.25f) {
                y1 = y2;
                continue;
            }
            break;
        }
        if (restart) continue;
        y = y2;
        h = std::min(4.0f * h, b - a);
        return IntegrationStatus::Ok;
    }
}

// ---------------------------------------------------------------------------------------------

InitialCloud initial_cloud(const CloudInput& in, CloudModel& model) {
    InitialCloud c;
    const float mmwet = model.mmwet();
    // The pollutant released during the first DTMAX*1.0E-6 s.
    const float amount = srcrat(in.release, 0.0f) * in.dtmax * 1.0e-6f / mmwet * 1000.0f;
    const float ngw = (1.0f + in.wpickup) * (1.0f - in.waterpol) * amount;
    const float naw = (1.0f - in.iniconc) * ngw / in.iniconc;
    model.ts().tmp = in.tempgas;
    if (!model.thermo(in.iniconc, 0.0f)) return c;
    const float nm = naw + ngw;
    c.v0 = nm * model.ts().vma * kMolVol;
    const float l = in.rstart;
    c.h = c.v0 / (model_pi() * l * l);
    c.y = {l, naw, ngw, 0.0f, 0.0f, 0.0f};
    const float gp0 = (model.ts().rhoma - 1.0f) * kG;
    c.buoyant = gp0 <= 0.0f;
    return c;
}

}  // namespace niv::korval
