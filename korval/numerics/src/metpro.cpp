// Meteorological pre-processor: solar position, net radiation, sensible heat flux,
// flux-gradient relations and Golder's nomogram.
#include "niv/korval/metpro.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "niv/files.hpp"
#include "niv/layout.hpp"

namespace niv::korval::surface {

namespace {

constexpr float kKappa = 0.4f;          // von Karman constant of the pre-processor
constexpr float kGravity = 9.80655f;    // m/s2
constexpr float kCp = 1004.0f;          // J/kg/K
constexpr float kLatent = 2.501E6f;     // latent heat of vaporisation, J/kg
constexpr float kRVapour = 461.51f;     // gas constant of water vapour, J/kg/K
constexpr float kRAir = 287.0f;         // gas constant of dry air, J/kg/K
constexpr float kDegPerRad = 57.29578f;
constexpr float kBetaM = 4.7f;
// Days before the first of each month in a non-leap year; day_number adds the leap day after
// February.
constexpr std::array<int, 12> kMonthStart = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Keeps an argument of asin or acos inside [-1, 1] when rounding pushes a sine or cosine product
// just past it.
float clamp_unit(float v) { return std::clamp(v, -1.0f, 1.0f); }

std::string read_error(std::string_view name, int record) {
    return "Error reading MET file " + std::string(name) + ", record " + std::to_string(record);
}

}  // namespace

MetReadResult parse_met_records(std::span<const std::string> lines, std::string_view name) {
    MetReadResult res;
    MetData& d = res.data;
    // Records 1 to 13 map to exactly one target each: a float pointer in reals or an integer
    // pointer in ints, the other entry null, so records 4 to 6 (year, month, day) are read as
    // integers.
    float* reals[] = {&d.lat, &d.lon, &d.zone, nullptr, nullptr, nullptr, &d.hour,
                      &d.albedo, &d.moisture, &d.xlmin, &d.qf, &d.grn, &d.cc};
    std::int32_t* ints[] = {nullptr, nullptr, nullptr, &d.year, &d.month, &d.day, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // line is shared by all records, so each record resumes after the line that satisfied the
    // previous one.
    size_t line = 0;
    for (int rec = 1; rec <= 13; ++rec) {
        // One list-directed read per record: blank lines are passed over.
        FreeStatus st = FreeStatus::Eof;
        // When the lines run out, st keeps its initial Eof, which the check below reports as a
        // read error of that record.
        while (line < lines.size()) {
            const std::string& text = lines[line++];
            st = reals[rec - 1] ? read_free(text, *reals[rec - 1]) : read_free(text, *ints[rec - 1]);
            if (st != FreeStatus::Eof) break;
        }
        // A missing record, a null value, letters or a value too large all fail the read.
        if (st != FreeStatus::Value) {
            res.error = met_error(MetErrorKind::Read, read_error(name, rec), rec);
            return res;
        }
    }
    // Physical ranges, first failing record in file order.
    const bool ok[13] = {
        d.lat >= -90.0f && d.lat <= 90.0f,
        true,
        true,
        true,
        d.month >= 1 && d.month <= 12,
        d.day >= 1 && d.day <= 31,
        d.hour >= 0.0f && d.hour <= 24.0f,
        d.albedo >= 0.0f && d.albedo <= 1.0f,
        d.moisture >= 0.0f && d.moisture <= 1.0f,
        true,
        true,
        d.grn >= 0.0f && d.grn <= 1.0f,
        d.cc >= 0.0f && d.cc <= 1.0f,
    };
    // Range checks run only after all thirteen records were read, so a read error always wins over
    // a range error; longitude, zone, year, XLMIN and QF are not checked.
    for (int rec = 1; rec <= 13; ++rec) {
        if (!ok[rec - 1]) {
            res.error = met_error(MetErrorKind::Range,
                         "Error in MET file " + std::string(name) + ", record " + std::to_string(rec) +
                             ": value out of range",
                         rec);
            return res;
        }
    }
    return res;
}

MetReadResult read_met_file(const std::filesystem::path& path, std::string_view name) {
    MetReadResult res;
    File file;
    if (file.open(path, OpenStatus::Old) != 0) {
        res.error = met_error(MetErrorKind::Open, "Error opening MET file", 0);
        return res;
    }
    std::vector<std::string> lines;
    std::string line;
    int iostat = 0;
    while ((iostat = file.read_line(line)) == 0) lines.push_back(line);
    // The file is closed before iostat is examined, so the error path leaves it closed as well.
    file.close(CloseStatus::Keep);
    // kIostatEof ends the read normally; any other nonzero status is reported against the record
    // after the last complete line, e.g. lines.size() = 4 gives record 5.
    if (iostat != kIostatEof) {
        // A platform read failure: name the record the reader had reached.
        res.error = met_error(MetErrorKind::Read, read_error(name, static_cast<int>(lines.size()) + 1),
                     static_cast<int>(lines.size()) + 1);
        return res;
    }
    return parse_met_records(lines, name);
}

std::string met_input_echo(const MetData& d) {
    // The leading slash of the layout produces the empty line before the heading.
    std::string out = format("(/ \" Input to Meteorological Processor:\")");
    const char* real_layout = "(2X A11 F12.3)";
    const char* int_layout = "(2X A11 I12)";
    out += format(real_layout, "LAT      = ", d.lat);
    out += format(real_layout, "LONG     = ", d.lon);
    out += format(real_layout, "ZONE     = ", d.zone);
    out += format(int_layout, "IYR      = ", d.year);
    out += format(int_layout, "IMO      = ", d.month);
    out += format(int_layout, "IDY      = ", d.day);
    out += format(real_layout, "HR       = ", d.hour);
    out += format(real_layout, "ALBEDO   = ", d.albedo);
    out += format(real_layout, "ALPHA    = ", d.moisture);
    out += format(real_layout, "XLMIN    = ", d.xlmin);
    out += format(real_layout, "QF       = ", d.qf);
    out += format(real_layout, "GRN      = ", d.grn);
    out += format(real_layout, "CC       = ", d.cc);
    return out;
}

std::string met_results_echo(float ustar, float monin, int pg_class) {
    std::string out = format("(/ \" Results from Meteorological Processor:\")");
    out += format("(2X A11 F12.3)", "USTAR    = ", ustar);
    out += format("(2X A11 F12.3)", "OBUKL    = ", monin);
    out += format("(2X A11 I12)", "PG-CLASS = ", pg_class);
    return out;
}

int day_number(int year, int month, int day) {
    // Example: 1 March 2024 gives 59 + 1 = 60, then 61 after the leap-year step; 31 December 2024
    // gives 366, which becomes day 1. The month is clamped only for the table index.
    int n = kMonthStart[static_cast<size_t>(std::clamp(month, 1, 12) - 1)] + day;
    if (year % 4 == 0 && month > 2) ++n;
    if (n == 366) n = 1;
    return n;
}

SolarPosition solar_position(const MetData& m) {
    SolarPosition sp;
    sp.day = day_number(m.year, m.month, m.day);
    // Day angle and its multiples, in radians for the trigonometric functions.
    const float d = static_cast<float>(sp.day - 1) * 360.0f / 365.242f;
    const float dr = d / kDegPerRad;
    const float sd = std::sin(dr), cd = std::cos(dr), s2d = std::sin(2.0f * dr), c2d = std::cos(2.0f * dr);
    sp.noon = 12.0f + 0.12357f * sd - 0.004289f * cd + 0.153809f * s2d + 0.060783f * c2d;
    const float sigma = d + 279.9348f + 1.914827f * sd - 0.079525f * cd + 0.019938f * s2d - 0.00162f * c2d;
    sp.declination = std::asin(0.39785f * std::sin(sigma / kDegPerRad));
    // Longitude is west positive, so it is subtracted; local hour plus zone gives universal time,
    // and 15 degrees per hour turns the offset from solar noon into an angle.
    sp.hour_angle = (m.hour + m.zone - sp.noon) * 15.0f - m.lon;
    const float lat = m.lat / kDegPerRad;
    const float sinlat = std::sin(lat);
    // cos(lat) is never negative; at the poles the float angle would give a tiny negative value.
    const float coslat = std::max(std::cos(lat), 0.0f);
    const float sindec = std::sin(sp.declination), cosdec = std::cos(sp.declination);
    sp.elevation = std::asin(clamp_unit(sinlat * sindec + coslat * cosdec * std::cos(sp.hour_angle / kDegPerRad)));
    // Half day length; beyond the polar circles the sun does not rise (0 h) or set (12 h).
    const float num = -sinlat * sindec;
    const float den = coslat * cosdec;
    float arg;
    // den is zero at the poles (coslat clamped to 0); the sign of num then decides: positive gives
    // acos(1) = 0 h (polar night), negative gives acos(-1) = 12 h (polar day), zero gives 6 h.
    if (den > 0.0f) {
        arg = clamp_unit(num / den);
    } else {
        arg = num > 0.0f ? 1.0f : (num < 0.0f ? -1.0f : 0.0f);
    }
    sp.half_day = std::acos(arg) * kDegPerRad / 15.0f;
    // Solving hour_angle = 0 for the local hour gives noon + lon/15 - zone, so sunrise and sunset
    // lie half_day either side of it.
    sp.sunrise = m.lon / 15.0f + sp.noon - sp.half_day - m.zone;
    sp.sunset = m.lon / 15.0f + sp.noon + sp.half_day - m.zone;
    return sp;
}

int golder_class(float inv_l, float z0) {
    // Example: inv_l = 0.01, z0 = 0.1 m gives a = 43.63 * 0.01^1.08, about 0.302, b = 3.717, c =
    // 0.302 * 1 + 3.717, about 4.02, so class 5 (E).
    float a = std::fabs(inv_l) <= 0.015f ? 43.63f * std::pow(std::fabs(inv_l), 1.08f) : 0.48f;
    if (inv_l < 0.0f) a = -a;
    const float b = 21.67f * inv_l + 3.5f;
    const float c = std::clamp(a * std::log10(100.0f * z0) + b, 0.5f, 6.0f);
    // c is clamped to [0.5, 6], so the truncation gives 0 to 6; min caps c = 6 at class 6 and the
    // lowest result is class 1.
    return std::min(static_cast<int>(c) + 1, 6);
}

CubicRoots solve_cubic(float a, float b, float c) {
    CubicRoots r;
    const float q = (a * a - 3.0f * b) / 9.0f;
    const float rr = (2.0f * a * a * a - 9.0f * a * b + 27.0f * c) / 54.0f;
    const float q3 = q * q * q;
    // q^3 >= r^2 means three real roots (trigonometric form); otherwise one real root by Cardano's
    // formula with the sign of r.
    if (q3 - rr * rr >= 0.0f) {
        float arg = rr / std::sqrt(q3);
        // An argument beyond 1 by at most 1e-5 is rounding and is snapped to plus or minus 1
        // before acos.
        if (std::fabs(arg) > 1.0f && std::fabs(arg) <= 1.00001f) arg = std::copysign(1.0f, arg);
        const float theta = std::acos(clamp_unit(arg));
        const float twopi = 2.0f * 3.14159265f;
        r.count = 3;
        for (int k = 0; k < 3; ++k)
            r.x[k] = -2.0f * std::sqrt(q) * std::cos((theta + twopi * static_cast<float>(k)) / 3.0f) - a / 3.0f;
    } else {
        const float big = std::pow(std::sqrt(rr * rr - q3) + std::fabs(rr), 0.333333f);
        r.count = 1;
        r.x[0] = -std::copysign(1.0f, rr) * (big + q / big) - a / 3.0f;
    }
    return r;
}

MetproResult metpro(const MetData& m, const MetproInput& in, MetproState& state) {
    MetproResult res;
    const float z0 = in.roughness;
    const float z = in.height;
    const float u = in.wind;
    const float t = in.temperature;
    // Written as a negated comparison so that a NaN height or roughness also fails, and later ln(z
    // / z0) stays positive.
    if (!(z > z0)) {
        res.error = met_error(MetErrorKind::Heights,
                     "Error in METPRO: wind reference height Z0 must be greater than roughness length ZR", 0);
        return res;
    }
    const float cc = m.cc;
    res.sun = solar_position(m);
    const SolarPosition& sp = res.sun;
    const float phi = sp.elevation;
    const float phideg = phi * kDegPerRad;

    // Effective albedo.
    const float r = m.albedo;
    // With the sun at or below the horizon the effective albedo is 1, so (1 - reff) * k
    // contributes nothing.
    const float reff = phi > 0.0f ? r + (1.0f - r) * std::exp(-0.1f * phideg - 0.5f * (1.0f - r) * (1.0f - r)) : 1.0f;

    // Slope of the saturation specific humidity curve.
    const float p = 100.0f * in.pressure_hpa;
    // es is multiplied by 100 to match p in Pa; s is the temperature derivative of 0.622 es / (p -
    // es).
    const float es = 100.0f * std::pow(10.0f, 23.5518f - 2937.4f / t - 4.9283f * std::log10(t));
    const float desdt = kLatent * es / (kRVapour * t * t);
    const float s = 0.622f * p * desdt / ((p - es) * (p - es));

    // Incoming solar radiation.
    float k = 0.0f;
    if (phi <= 0.0f) {
        k = 0.0f;
    } else if (phideg >= 10.0f) {
        k = 990.0f * std::sin(phi) - 30.0f;
    } else {
        // Below 10 degrees elevation the radiation is linear in the angle; at 10 degrees both
        // branches give about 141.9 W/m2, so k is continuous.
        k = phi * 141.91f * 5.729578f;
    }
    // Full cloud cover (cc = 1) keeps a quarter of the clear-sky radiation.
    if (cc > 0.0f) k *= 1.0f - 0.75f * std::pow(cc, 3.4f);

    // Net radiation.
    const float sbig = kLatent * s / kCp;
    const float cfac = 0.38f * ((1.0f - m.moisture) * sbig + 1.0f) / (1.0f + sbig);
    const float t2 = t * t;
    float qstar = ((1.0f - reff) * k + 5.31E-13f * t2 * t2 * t2 - 5.67E-8f * t2 * t2 + 60.0f * cc) / (1.0f + cfac) + m.qf;
    const bool midday = m.hour >= sp.sunrise + 2.0f && m.hour <= sp.sunset - 2.0f;
    // Between two hours after sunrise and two hours before sunset the net radiation is kept
    // positive, so the hour counts as day.
    if (midday && qstar <= 0.0f) qstar = 0.001f;
    res.net_radiation = qstar;
    const float rho = p / (kRAir * t);
    // Day needs positive net radiation and a local hour from sunrise to one hour after sunset.
    res.day = qstar > 0.0f && m.hour <= sp.sunset + 1.0f && m.hour >= sp.sunrise;

    float h = 0.0f;
    bool unstable = false;
    if (res.day) {
        const float gs = 4.01808E-4f / s;
        h = ((1.0f + gs - m.moisture) / (1.0f + gs)) * (1.0f - m.grn) * qstar - 20.0f * m.moisture;
        // As with the net radiation, a midday heat flux is kept positive, so midday is always
        // treated as unstable.
        if (midday && h <= 0.0f) h = 0.001f;
        unstable = h > 0.0f;
    }
    const float ell = std::log(z / z0);
    float ustar = 0.0f, monin = 0.0f;
    if (unstable) {
        // Convective surface layer.
        if (u == 0.0f) {
            ustar = 0.0f;
            // With no wind the formula would give u* = 0 and L = 0 / h; a fixed negative length is
            // taken instead.
            monin = -999.0f;
        } else {
            const float ratio = z0 / z;
            const float d1 = ratio <= 0.01f ? 0.128f + 0.005f * std::log(ratio) : 0.107f;
            const float d2 = 1.95f + 32.6f * std::pow(ratio, 0.45f);
            const float lk = ell / (kKappa * u);
            ustar = kKappa * u * (1.0f + d1 * std::log(1.0f + d2 * (h / (rho * kCp)) * (kKappa * kGravity * z / t) * (lk * lk * lk))) / ell;
            // h > 0 here, so L is negative, as for a convective layer.
            monin = -rho * kCp * t * ustar * ustar * ustar / (kKappa * kGravity * h);
        }
    } else {
        // Stable surface layer or night.
        const float c = kKappa / ell;
        const float theta1 = 0.09f * (1.0f - 0.5f * cc * cc);
        const float theta2 = t * c * u * u / (4.0f * kBetaM * z * kGravity);
        // The temperature scale is the smaller of the cloud-cover value and the one the wind
        // allows.
        float thstar = std::min(theta1, theta2);
        const float u0 = std::sqrt(kBetaM * z * kGravity * thstar / t);
        float root = 0.0f;
        if (u > 0.0f) {
            const float q = 2.0f * u0 / (std::sqrt(c) * u);
            // A negative discriminant is clamped to zero, giving u* = C u / 2, half the neutral
            // value.
            root = std::sqrt(std::max(0.0f, 1.0f - q * q));
        }
        ustar = (c * u / 2.0f) * (1.0f + root);
        // In calm air (no wind, no temperature scale) the length is not defined: take it as
        // zero, so that the limit XLMIN below applies.
        monin = thstar > 0.0f ? ustar * ustar * t / (kKappa * kGravity * thstar) : 0.0f;
        // Bounds the product u* theta* at 0.05, i.e. the downward heat flux, by solving the cubic
        // for u*.
        if (ustar * thstar > 0.05f) {
            // Limit the heat flux: x^3 - C u x^2 + beta_m z g 0.05 C / T = 0.
            const CubicRoots cr = solve_cubic(-c * u, 0.0f, kBetaM * z * kGravity * 0.05f * c / t);
            if (cr.count == 1) {
                ustar = cr.x[0];
                res.console.push_back(format("(\"Warning: only one real root for u* = \" G12.5)", ustar));
            } else {
                float best = 99999.0f;
                for (int i = 0; i < 3; ++i) {
                    // Of three roots the non-negative one nearest the neutral value C u is taken;
                    // if none is non-negative, u* keeps its previous value.
                    if (cr.x[i] >= 0.0f && std::fabs(cr.x[i] - c * u) < best) {
                        best = std::fabs(cr.x[i] - c * u);
                        ustar = cr.x[i];
                    }
                }
            }
            // Sets theta* so that u* theta* equals the bound of 0.05 exactly, and recomputes L
            // from it.
            thstar = 0.05f / ustar;
            monin = ustar * ustar * t / (kKappa * kGravity * thstar);
        }
        if (monin < m.xlmin) {
            monin = m.xlmin;
            // Inverts L = u*^2 T / (kappa g theta*) for u* at L = XLMIN, keeping theta*.
            ustar = std::sqrt(monin * kKappa * kGravity * thstar / t);
        }
        // Negative (downward) heat flux for the stable or night layer.
        h = -rho * kCp * ustar * thstar;
    }
    res.unstable = unstable;
    res.heat_flux = h;
    res.ustar = ustar;
    res.monin = monin;

    // Class from Golder's nomogram.
    if (monin == 0.0f) {
        // The nomogram takes 1/L, so a zero length, as in calm air with XLMIN not above zero,
        // stops the run.
        res.error = met_error(MetErrorKind::Golder, "Error in golder:  zero Monin-Obukhov length is input", 0);
        return res;
    }
    // state outlives the call, so the range warning is issued at most once per run however often
    // metpro is called.
    if ((z0 < 0.01f || z0 > 0.5f) && !state.golder_warned) {
        state.golder_warned = true;
        const std::string w = format(
            "(\"Warning in golder:  z0 = \" 1P E9.2 \" m is out of the range of Golder's\" / "
            "\"nomogram, calculation of P-G category may not be correct.\" / "
            "\"This warning message, not a severe one, will appear only once.\" / "
            "\"Execution continues...\")",
            z0);
        // Splits the formatted warning at its line ends, one console entry per line, each without
        // its line end.
        size_t start = 0;
        while (start < w.size()) {
            const size_t end = w.find('\n', start);
            res.console.push_back(w.substr(start, end - start));
            start = end + 1;
        }
    }
    res.pg_class = golder_class(1.0f / monin, z0);
    return res;
}

}  // namespace niv::korval::surface
