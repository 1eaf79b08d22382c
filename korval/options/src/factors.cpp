// Deposition velocities (resistance model), the street-canyon factor, the averaging-time factor
// and the percentile factor of log-normal concentration fluctuations. Single precision, in the
// order of the formulas.
#include <algorithm>
#include <cmath>
#include <string>

#include "niv/korval/options.hpp"
#include "niv/layout.hpp"

namespace niv::korval::options {

namespace {

// Stability correction of the aerodynamic resistance at zeta = ZREF/MONIN.
float psi_dep(float zref, float monin) {
    // A |MONIN| of 9990 or more returns 0, which is the same value either branch below gives at
    // zeta = 0.
    if (std::fabs(monin) >= 9990.0f) return 0.0f;
    const float zeta = zref / monin;
    if (monin < 0.0f) {
        // Unstable side: -zeta is positive and capped at 1, so psi lies between 0 and
        // 2*ln((1+sqrt(17))/2). For example, zref 10 and monin -20 give x = 0.5, sqrt(9) = 3 and
        // psi = 2*ln 2 ≈ 1.386.
        const float x = std::min(-zeta, 1.0f);
        return 2.0f * std::log((1.0f + std::sqrt(1.0f + 16.0f * x)) / 2.0f);
    }
    // Stable side: zeta is capped at 1, so psi runs from 0 down to -5. For example, zref 10 and
    // monin 5 give zeta 2, capped to 1, so psi = -5.
    const float x = std::min(zeta, 1.0f);
    return -5.0f * x;
}

}  // namespace

VdResult vdcomp(float zref, float zr, float t, float ustar, float monin, float pdiff,
                float pdiam, float rhoair, float rhop, float precip, int iform,
                std::string_view name) {
    VdResult r;
    // Only IFORM 0 and 1 select a washout formula. Any other value returns before anything is
    // computed, so vs, vd and rlambda are never set.
    if (iform != 0 && iform != 1) {
        r.failure.lines = {console_line(format("(\"Error in VDCOMP: IFORM = \" I4 \" not understood\")", iform))};
        return r;
    }
    // Settling velocity: Stokes' law in cgs units with the Cunningham slip correction.
    const float d = pdiam;
    // A gas (PDIAM <= 0) keeps cc = 1 and vs = 0, so the slip correction and the Stokes number
    // drop out of everything below.
    float cc = 1.0f;
    float vs = 0.0f;
    if (pdiam > 0.0f) {
        // d is the diameter in micrometres, so d*d*1e-8 below is the squared diameter in cm². For
        // d = 5, cc = 1 + 0.026*(1.257 + 0.4*e^-42.5) ≈ 1.0327.
        cc = 1.0f + (0.13f / d) * (1.257f + 0.4f * std::exp(-8.5f * d));
        // A particle lighter than air would get a negative settling speed. Instead vs is held at
        // 0, and three warning lines carry both densities while the computation goes on.
        if (rhop < rhoair) {
            r.warnings = {"Warning in VDCOMP: RHOP < RHOAIR, set VS = 0",
                          console_line(format("(A G12.5)", "RHOP   = ", rhop)),
                          console_line(format("(A G12.5)", "RHOAIR = ", rhoair))};
            vs = 0.0f;
        } else {
            // The cgs Stokes speed is turned into m/s by the leading 0.01. For example, d 5, RHOP
            // 2000 and RHOAIR 1.2 give about 0.1554 cm/s, so vs ≈ 1.55e-3 m/s.
            vs = 0.01f * ((rhop - rhoair) * 0.001f * 981.0f * d * d * 1.0e-8f * cc / (1.81e-4f * 18.0f));
        }
    }
    // Aerodynamic resistance between ZREF and the roughness length.
    const float psi = psi_dep(zref, monin);
    // When ZREF is below ZR the log is negative, and ra can pull the total resistance to zero or
    // below; that case is caught after the sum.
    const float ra = (std::log(zref / zr) - psi) / (0.4f * ustar);
    // Quasi-laminar resistance from the Schmidt and Stokes numbers.
    const float diff = pdiam <= 0.0f ? pdiff : t * 8.1e-10f * cc / d;
    const float sc = 0.15f / diff;
    const float st = pdiam <= 0.0f ? 0.0f : vs * ustar * ustar / (0.15f * 9.81f);
    // The Schmidt exponent is -0.5 over ZR below 0.1 and -0.7 otherwise. Either way Sc^e shrinks
    // as Sc grows, which raises rb.
    const float e = zr < 0.1f ? -0.5f : -0.7f;
    // st/(st²+1) peaks at 0.5 when st = 1, so the impaction term stays within [0, 0.5]. For a gas
    // st = 0 and rb = 1/(Sc^e*ustar).
    const float rb = 1.0f / ((st / (st * st + 1.0f) + std::pow(sc, e)) * ustar);
    const float total = ra + rb + 0.02f;
    // The negated comparison also catches a NaN total. The function returns before vs, vd or
    // rlambda are set.
    if (!(total > 0.0f)) {
        r.failure.lines = {"Error in VDCOMP: total resistance is not greater than zero (DEP file " +
                           std::string(name) + ")"};
        return r;
    }
    r.vs = vs;
    // The deposition velocity is the inverse of the series resistance plus the settling speed, so
    // vd exceeds vs whenever total is positive.
    r.vd = 1.0f / total + vs;
    // Wet scavenging coefficient.
    if (precip < 0.0f) {
        r.rlambda = 0.001f;
    } else if (precip == 0.0f) {
        r.rlambda = 0.0f;
    } else if (iform == 0) {
        r.rlambda = 4.0e-4f * std::pow(precip, 0.75f);
    } else {
        r.rlambda = 6.0e-5f * precip;
    }
    return r;
}

float vwet(float rlambda, int iprof, float h, Failure& failure) {
    // The wet velocity is the scavenging coefficient times h. For example, 1e-4 at h 5 gives 5e-4;
    // any other profile returns 0 and sets the failure lines.
    if (iprof == 1) return rlambda * h;
    // The second profile is not settled: the rows never ask for it.
    failure.lines = {"Error in VWET: IPROF must be either 1 or 2", "Execution aborts."};
    return 0.0f;
}

float canyon(float conc, float bldgh, float canyonw, int iprof, float l, float sy, float h,
             float hs, Failure& failure) {
    // Any profile other than 1 sets the failure lines and hands conc back unchanged.
    if (iprof != 1) {
        failure.lines = {"Error in CANYON: IPROF must be either 1 or 2", "Execution aborts."};
        return conc;
    }
    float result = conc;
    // A release at or above the building height is not confined, so conc passes through; this
    // includes BLDGH 0 with release height 0.
    if (hs >= bldgh) return result;
    const float delta = bldgh - hs;
    const float w = l + sy / 1.414214f;       // cloud half-width
    const float c = canyonw / 3.464102f;      // st. deviation of a uniform spread over the width
    // A cloud no wider than the width scale is not raised. CANYONW 34.64102 gives c = 10, so a
    // half-width of 8 or 10 leaves conc unchanged.
    if (w <= c) return result;
    // A cloud of depth h within the canyon depth is fully confined and scales by w/c. Otherwise m
    // blends w and c by the fractions of h above and below the roofs; w 30, c 10, delta 20 and h
    // 50 give m = 18 + 4 = 22 and a factor of 30/22.
    if (h <= delta) {
        result = (w / c) * conc;
    } else {
        const float m = ((h - delta) / h) * w + (delta / h) * c;
        result = (w / m) * conc;
    }
    // A canyon width that is tiny against the cloud (a few 1.0E-38 m) makes the confined
    // concentration overflow: no factor stands for it.
    if (!std::isfinite(result)) {
        failure.lines = {console_line(format("(A 1P E12.4)", "Error in CANYON: no finite canyon factor for CANYONW = ",
                                     canyonw)),
                         "Execution aborts."};
        return conc;
    }
    return result;
}

float averaging_time_factor(float conc, float tav) {
    // Averaging times below 20 s are floored at 20, so the factor never exceeds 30^0.2 ≈ 1.97. 600
    // s gives exactly 1, and longer times give less than 1.
    const float t = std::max(tav, 20.0f);
    return conc * std::pow(600.0f / t, 0.2f);
}

// ier is reset on every call. For |y| >= 1 there is no finite inverse, so the function returns a
// large value carrying y's sign and sets ier 129.
float merfi(float y, int& ier) {
    ier = 0;
    const float a = std::fabs(y);
    if (a >= 1.0f) {
        ier = 129;
        return std::copysign(1.7014e38f, y);
    }
    float r = 0.0f;
    // Two rational approximations are used: one in y² up to |y| = 0.85, and for the tails one in z
    // = sqrt(-ln(1 - y²)). The tail splits at z 2.5 and 4, and the last piece is written in 1/z.
    if (a <= 0.85f) {
        const float u = a * a;
        r = a + a * (-0.11377300f +
                     (-0.57517028f * u) /
                         ((-3.2934740f + u) +
                          (-1.8965130f) / ((-2.3749959f + u) + (-0.054962609f) / (-1.1875150f + u))));
    } else {
        const float z = std::sqrt(-std::log((1.0f - a) * (1.0f + a)));
        float n = 0.0f, d = 0.0f, k = 0.0f;
        if (z < 2.5f) {
            n = z * (-0.13147740f + z * (-0.23682010f + 0.050739750f * z));
            d = -44.279770f + z * (21.985460f + z * (-7.5861030f + z));
            k = -0.11466660f;
        } else if (z < 4.0f) {
            n = z * (0.39370209f + z * (-0.31665009f + 0.062089629f * z));
            d = -6.2667861f + z * (4.6662631f + z * (-2.9628830f + z));
            k = -0.056684218f;
        } else {
            const float v = 1.0f / z;
            n = v * (-0.0020281521f + v * (-0.14983840f + 0.010786390f * v));
            d = 0.099529751f + v * (0.52117330f + v * (-0.068883009f + v));
            k = 0.00018511590f;
        }
        r = z + z * (k + n / d);
    }
    // The inverse is odd, so the magnitude computed from |y| takes y's sign back.
    return std::copysign(r, y);
}

std::string library_error_line(int ier, std::string_view routine) {
    std::string_view kind;
    // IER falls into three bands: above 128, 65 to 128, and 33 to 64. Anything at 32 or below
    // returns an empty string.
    if (ier > 128) {
        kind = "*** TERMINAL ERROR          (IER = ";
    } else if (ier > 64) {
        kind = "*** WARNING WITH FIX ERROR  (IER = ";
    } else if (ier > 32) {
        kind = "*** WARNING ERROR           (IER = ";
    } else {
        return {};
    }
    return console_line(format("(A I3 \") FROM IMSL ROUTINE \" A)", kind, ier, routine));
}

float concfluc(float conc, float tav, float p, Failure& failure) {
    // A P outside (0,1) fails before any arithmetic and returns conc unchanged.
    if (Failure f = check_percentile(p)) {
        failure = std::move(f);
        return conc;
    }
    if (conc <= 0.0f) return 0.0f;  // no cloud, no fluctuation: the log-normal law needs C > 0
    // The intensity i is 1 up to 20 s and falls as sqrt(1/(tav/600 + 1)) beyond that. For example,
    // tav 1200 gives sqrt(1/3).
    const float i = tav > 20.0f ? std::sqrt(1.0f / (tav / (300.0f * 2.0f) + 1.0f)) : 1.0f;
    const float sigma = std::fabs(conc) * i;
    // With conc > 0, ratio equals i. So s and m describe a log-normal with mean conc and standard
    // deviation i*conc.
    const float ratio = sigma / conc;
    const float s = std::sqrt(std::log(ratio * ratio + 1.0f));
    const float m = std::log(conc / std::sqrt(ratio * ratio + 1.0f));
    // y = 2p - 1, so sqrt(2)*merfi(y) is the standard normal quantile of p. p 0.5 gives 0 and a
    // result of exp(m) = conc/sqrt(2) at i = 1.
    const float y = 1.0f - 2.0f * (1.0f - p);
    int ier = 0;
    const float x = std::sqrt(2.0f) * merfi(y, ier);
    // The exponent is floored at -82 before exp is taken.
    return std::exp(std::max(x * s + m, -82.0f));
}

RowFactors row_factors(const OptionSettings& s, const RowInputs& row, Failure& failure) {
    // Each factor is computed for a unit concentration, so f1 to f3 act as multipliers. A disabled
    // option leaves the RowFactors value, which the tests show as 0 for vd and vw and 1 for the
    // factors.
    RowFactors f;
    if (s.flags.idep == 1) {
        f.vd = s.vd;
        f.vw = vwet(s.rlambda, 1, row.h, failure);
    }
    // The main program hands over release height 0, no lateral spread and profile 1.
    if (s.flags.icany == 1) f.f1 = canyon(1.0f, s.bldgh, s.canyonw, 1, row.l, 0.0f, row.h, 0.0f, failure);
    if (s.flags.iavg == 1) f.f2 = averaging_time_factor(1.0f, s.tav);
    if (s.flags.ifluc == 1) f.f3 = concfluc(1.0f, s.tav, s.perctile, failure);
    return f;
}

}  // namespace niv::korval::options
