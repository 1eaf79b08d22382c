// Test fixtures for drift: an analysis folder with a link file in the cloud model's layout, a
// footprint of a given hand-over state, and a reader of the model-data file written.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/tests/test_support.hpp"
#include "niv/drift/drift.hpp"
#include "niv/drift/puff.hpp"
#include "niv/layout.hpp"
#include "niv/run.hpp"

namespace drifttest {

using niv::testing::ScratchDir;

// The link-file values that drift uses.
struct Link {
    float airtemp = 15.0f;
    float z0 = 10.0f;
    float u0 = 5.0f;
    float zr = 0.1f;
    std::string pqstab = "D";
    float monin = 1.0e5f;
    float mwgas = 70.9f;
    float waterpol = 0.0f;
    float te = 300.0f;
    std::vector<float> tstar{320.0f, 340.0f, 360.0f, 380.0f, 400.0f};
};

// A link file as the cloud model writes it: header box, blocks, active values, suggestions
// ("*KEY="), comments from column 30, SPECIES lines with continuations, the note box.
inline std::string rtl_text(const Link& l) {
    using niv::format;
    std::string s;
    s += format("(T4 \" TITLE  \" A50)", "Chlorine-like gas, test release");
    s += "\n";
    s += format("(T4 A)", "***************************************************");
    s += format("(T4 A)", "* Input file for the (transient) heavy gas        *");
    s += format("(T4 A)", "***************************************************");
    s += "\n";
    s += format("(T3 \" CONTROL\" T30 \"* TRAMOSA Control Flags Datablock.\")");
    s += format("(T4 \"*ICNT= \" I4 T30 \"* flag controling contour generation (-).\")", 0);
    s += format("(T4 \" IMTYPE= \" I4 T30 \"* flag indicating post-KORVAL run (-).\")", 3);
    s += "\n";
    s += format("(\"  MMESOPT * Additional Modeling Options\")");
    s += format("(T4 \" IMETP = \" I1 T30 \"* Meteorological processor\")", 0);
    s += format("(T3 \"AMBIENT\" T11 \"* Ambient Atmosphere Datablock.\")");
    s += format("(T4 \" AIRTEMP= \" 1P G10.3 T30 \"* ambient (air) temperature (C).\")", l.airtemp);
    s += format("(T4 \" Z0=      \" 1P G10.3 T30 \"* height for wind-speed measurement (m).\")", l.z0);
    s += format("(T4 \" U0=      \" 1P G10.3 T30 \"* ambient wind-speed (m/s).\")", l.u0);
    s += format("(T3 \"DISP\" T30 \"* Pasquill/Gifford Dispersion Data.\")");
    s += format("(T4 \" ZR=     \" 1P G10.3 T30 \"* surface roughness height (m).\")", l.zr);
    s += format("(T4 \" PQSTAB= \" A4 T30 \"* Pasquill/Gifford stability class.\")", l.pqstab);
    s += format("(T4 \"*AVTIMC= \" 1P G10.3 T30 \"* concentration averaging time (s).\")", 600.0f);
    s += format("(T4 \" MONIN= \" 1P E10.3 T30 \"* Monin-Obukhov length (-).\")", l.monin);
    s += format("(T4 \" CROSSW= \" A6 T30 \"* type of <sigma-y> formula (-).\")", "2,,");
    s += format("(T30 \"* MODSX = 3 not available for post-KORVAL run.\")");
    s += format("(T3 \"GASDATA\" T30 \"* Released pollutant datablock.\")");
    s += format("(T4 \" WATERPOL=\" 1P G10.3 T30 \"* water in pollutant (mole fraction).\")", l.waterpol);
    s += format("(T4 \" MWGAS=  \" 1P G10.3 T30 \"* dry-pollutant molecular weight (g/mol).\")", l.mwgas);
    s += format("(T4 \" SPECIES = \" A12 \",\" 1P G11.4 \",\" I3)", "NITROGEN    ", 0.5f, 1);
    s += format("(T12 1P G11.4 \",\" G11.4 \",\" G11.4 \",\" G11.4 \",\" G11.4)", 28.0f, 126.0f, 3.3f, 1.0f, 2.0f);
    s += format("(T12 1P G11.4 \",\" G11.4 \",\" G11.4 \",\" G11.4)", 1.0f, 2.0f, 3.0f, 4.0f);
    s += format("(T3 \" CALC\" T30 \"* Output times Datablock.\")");
    s += format("(T30 \"*\" \" Output times must all be LARGER than \" F7.2 \" s.\")", l.te);
    for (const float t : l.tstar) s += format("(T4 \" TSTAR=  \" F10.1 T30 \"* s\")", t);
    s += format("(T2 \"*CLOUD\" T30 \"* Output control datablock.\")");
    s += format("(T4 \"*XSTEP=  \" 1P E10.3 T30 \"* (fixed) output step-length (m).\")", 25.0f);
    s += format("(T4 \"*CAMIN=  \" 1P E10.3 T30 \"* minimum conc. at which calculation stops (kg/m3).\")", 1.0e-6f);
    s += format("(T2 \" TIMEDATA 0,0\" T30 \"* Data block; pool data\")");
    s += format("(T4 \" TSTPOOL=\" F3.1 T30 \"* start time\")", 0.0f);
    s += format("(T4 A)", "*  NOTE: This file may be added to by the user.    *");
    return s;
}

// A footprint of a round cloud of radius r at centre xc as the cloud model writes it: the front
// half from the leading point backwards, the centre point, the rear half, the outermost points
// at n/(n+1) of the radius.
inline std::string kvo_text(float te, float xc, float r, float h, float c, float tmp, int half = 10) {
    std::string s = niv::format("(I5 1P E12.5)", 2 * half + 1, te);
    auto point = [&](float d) {
        const float w = std::sqrt(std::max(0.0f, r * r - d * d));
        s += niv::format("(1P 6E12.5)", xc + d, w, h, c, 50.0f, tmp);
    };
    const float step = r / static_cast<float>(half + 1);
    for (int k = half; k >= 1; --k) point(step * static_cast<float>(k));
    point(0.0f);
    for (int k = 1; k <= half; ++k) point(-step * static_cast<float>(k));
    return s;
}

// Mole fraction that gives a cloud of mass m (kg) for the model's mass formula.
inline float molfrac_for_mass(double m, double r, double h, double tmp_c, double mwp) {
    const double moles = 101325.0 * niv::drift::kPi * r * r * h / (8.314 * (tmp_c + 273.15));
    return static_cast<float>(m / (moles * mwp / 1000.0));
}

struct Outcome {
    int status = -1;
    std::string console;
};

inline Outcome run_drift_in(const ScratchDir& d) {
    Outcome o;
    niv::Run run(niv::drift::catalogue(), d.path());
    run.console().capture(&o.console);
    o.status = niv::drift::run_drift(run);
    return o;
}

// Writes the title file, the link file and the footprint.
inline void prepare(const ScratchDir& d, const Link& l, const std::string& kvo) {
    d.put("NIVART$$.TIT", "CASE\n");
    d.put("CASE.RTL", rtl_text(l));
    d.put("CASE.KVO", kvo);
}

// The model-data file as read back: header and per time its record and positions.
struct StoredTime {
    float t = 0, x0 = 0, first = 0, n = 0, dx = 0;
    std::vector<std::array<float, 5>> rows;
};
struct Stored {
    std::array<float, 5> header{};
    std::vector<StoredTime> times;
};

inline std::vector<std::array<float, 5>> records_of(const std::string& bytes) {
    std::vector<std::array<float, 5>> recs;
    for (std::size_t p = 0; p + 20 <= bytes.size(); p += 20) {
        std::array<float, 5> r{};
        for (std::size_t k = 0; k < 5; ++k) {
            std::uint32_t u = 0;
            for (std::size_t b = 0; b < 4; ++b)
                u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p + 4 * k + b])) << (8 * b);
            r[k] = std::bit_cast<float>(u);
        }
        recs.push_back(r);
    }
    return recs;
}

inline Stored read_rtm(const ScratchDir& d, const std::string& name = "CASE.RTM") {
    const std::string bytes = d.get(name);
    EXPECT_EQ(bytes.size() % 20, 0u);
    const auto recs = records_of(bytes);
    Stored s;
    if (recs.empty()) return s;
    s.header = recs[0];
    const int n = static_cast<int>(recs[0][0]);
    for (int i = 1; i <= n && i < static_cast<int>(recs.size()); ++i) {
        StoredTime t{recs[i][0], recs[i][1], recs[i][2], recs[i][3], recs[i][4], {}};
        for (int j = 0; j < static_cast<int>(t.n); ++j) {
            const std::size_t r = static_cast<std::size_t>(t.first) - 1 + static_cast<std::size_t>(j);
            if (r < recs.size()) t.rows.push_back(recs[r]);
        }
        s.times.push_back(t);
    }
    return s;
}

// Reference solutions, worked out apart from the program's own steps.
namespace reference {

// Root of an increasing function by bisection on [lo, hi].
inline double bisect(const std::function<double(double)>& f, double target, double lo, double hi) {
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (f(mid) < target ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Travel time of the centre over the distance s: the integral of ds / U(max(Heff/2, ZR)),
// Simpson's rule on 4000 intervals.
inline double travel_time(double s, int cls, double xvz, double u0, double z0, double zr, double alpha) {
    namespace nd = niv::drift;
    auto inv_speed = [&](double x) {
        const double heff = nd::sigma_z(cls, xvz + x) * std::sqrt(nd::kPi / 2.0);
        return 1.0 / (u0 * std::pow(std::max(0.5 * heff, zr) / z0, alpha));
    };
    const int n = 4000;
    const double h = s / n;
    double sum = inv_speed(0.0) + inv_speed(s);
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * inv_speed(i * h);
    return sum * h / 3.0;
}

// The puff after `dt` seconds from a cloud of radius l0 and height h0 holding `mass` kg.
struct Puff {
    double travel, sy, sz, peak_kg;
};
inline Puff puff_after(double dt, int cls, double l0, double h0, double mass, double u0, double z0,
                       double zr, double alpha) {
    namespace nd = niv::drift;
    const double xvy = bisect([cls](double x) { return nd::sigma_y(cls, x); }, l0 / 2.0, 0.0, 1e6);
    const double xvz =
        bisect([cls](double x) { return nd::sigma_z(cls, x); }, h0 * std::sqrt(2.0 / nd::kPi), 0.0, 1e6);
    const double travel = bisect(
        [&](double x) { return travel_time(x, cls, xvz, u0, z0, zr, alpha); }, dt, 0.0, 1e5);
    const double sy = nd::sigma_y(cls, xvy + travel);
    const double sz = nd::sigma_z(cls, xvz + travel);
    return {travel, sy, sz, mass / (nd::kPi * std::sqrt(2.0 * nd::kPi) * sy * sy * sz)};
}

}  // namespace reference

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

inline bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

}  // namespace drifttest
