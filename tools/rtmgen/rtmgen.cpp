/*
 * Builds and writes the model-data file of a moving dense cloud described by key value lines.
 * parse_description fills a Cloud over its defaults and checks it. build then lays out the header
 * record, one index record per stored time and the field records of every time, taking positions
 * from the centre and step laws and values from field. write_rtm serializes the records as
 * little-endian floats into a new or replaced file.
 */
#include "niv/rtmgen.hpp"

#include "niv/files.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace niv::rtmgen {

float stored_time(const Cloud& c, int i) { return c.t0 + static_cast<float>(i) * c.dt; }

// Example: q0 5, rate -0.01 and t - t0 = 600 give 5 - 6, which is clamped to 0.
float law(const Law& l, const Cloud& c, float t) { return std::max(0.0f, l.q0 + l.rate * (t - c.t0)); }

namespace {

float centre(const Cloud& c, float t) { return c.xc0 + c.speed * (t - c.t0); }

// Unlike the laws, the step is not clamped; parse_description rejects a description whose step
// would reach zero or below at any stored time.
float step(const Cloud& c, float t) {
    return c.dx_law.rate != 0.0f ? c.dx + c.dx_law.rate * (t - c.t0) : c.dx;
}

// Centres the positions on the cloud: with 41 positions the first is 20 steps before the centre,
// so index 20 lies on it; with 40, (40 - 1) / 2 = 19 steps, leaving one more position downwind
// than upwind.
float first_position(const Cloud& c, float t) {
    if (c.fixed_x0) return c.x0;
    return centre(c, t) - static_cast<float>((c.positions - 1) / 2) * step(c, t);
}

// Shape value at a distance u from the centre measured in half-lengths, 1 at u = 0; triangle and
// flat fall to 0 beyond |u| = 1, while gauss only decays.
float profile(Shape s, float u) {
    switch (s) {
    case Shape::Gauss:
        return std::exp(-u * u);
    case Shape::Triangle:
        return std::max(0.0f, 1.0f - std::fabs(u));
    case Shape::Flat:
        return std::fabs(u) <= 1.0f ? 1.0f : 0.0f;
    }
    return 0.0f;
}

}  // namespace

Record field(const Cloud& c, float t, float x) {
    const float len = law(c.length, c, t);
    const float u = len > 0.0f ? (x - centre(c, t)) / len : 0.0f;
    const float ca = law(c.ca, c, t) * profile(c.shape, u);
    return {ca, law(c.sz, c, t), law(c.sy, c, t), law(c.b, c, t), ca * c.kg_per_percent};
}

// Negative counts are treated as zero. Records are numbered from 1: record 1 is the header and
// records 2 to n + 1 index the times, so the data of the first time start at 2 + n; with 10 times
// and 41 positions, time 1 (0-based) starts at record 53.
RtmData build(const Cloud& c) {
    RtmData d;
    const int n = std::max(c.times, 0);
    const int np = std::max(c.positions, 0);
    d.records.push_back({static_cast<float>(n), c.avtime, c.alpha, 0.0f, 0.0f});
    const float first_data = static_cast<float>(2 + n);
    for (int i = 0; i < n; ++i) {
        const float t = stored_time(c, i);
        const float r = first_data + static_cast<float>(i) * static_cast<float>(np);
        d.records.push_back({t, first_position(c, t), r, static_cast<float>(np), step(c, t)});
    }
    // Data records follow the index records in the same time order, with positions computed as in
    // the index so that the two agree.
    for (int i = 0; i < n; ++i) {
        const float t = stored_time(c, i);
        const float x0 = first_position(c, t);
        const float dx = step(c, t);
        for (int j = 0; j < np; ++j) d.records.push_back(field(c, t, x0 + static_cast<float>(j) * dx));
    }
    return d;
}

int write_rtm(const std::filesystem::path& path, const std::vector<Record>& records, bool overwrite) {
    std::string buf;
    buf.reserve(records.size() * 20);
    for (const Record& r : records) {
        for (const float v : r) {
            // Bytes are emitted lowest first by shifting, so the file is little-endian on any
            // host.
            std::uint32_t u = std::bit_cast<std::uint32_t>(v);
            for (int k = 0; k < 4; ++k) buf.push_back(static_cast<char>((u >> (8 * k)) & 0xFFu));
        }
    }
    // The whole file under its name, or nothing: a full disk leaves no cut model-data file.
    return overwrite ? niv::replace_file(path, buf) : niv::create_file(path, buf);
}

namespace {

// Accepts only a whole string that strtod parses into a finite value no larger in magnitude than
// 3.0e38, so the float conversion cannot overflow.
bool number(const std::string& s, float& v) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(d)) return false;
    if (std::fabs(d) > 3.0e38) return false;
    v = static_cast<float>(d);
    return true;
}

// Counts must be whole, non-negative and at most one million; 2.5 and -1 both fail.
bool integer(const std::string& s, int& v) {
    float f = 0.0f;
    if (!number(s, f) || f != std::trunc(f) || f < 0.0f || f > 1.0e6f) return false;
    v = static_cast<int>(f);
    return true;
}

}  // namespace

std::string parse_description(std::string_view text, Cloud& c) {
    std::istringstream in{std::string(text)};
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        // '#' or '*' starts a comment, and '=' and ',' act as blanks, so "ca = 5, 0.01" reads as
        // key ca with two values. Keys are case-sensitive.
        if (const auto p = line.find_first_of("#*"); p != std::string::npos) line.erase(p);
        std::replace(line.begin(), line.end(), '=', ' ');
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        std::vector<std::string> vals;
        for (std::string w; words >> w;) vals.push_back(w);
        const std::string where = "line " + std::to_string(lineno) + " (" + key + "): ";
        const auto need = [&](std::size_t n) {
            return vals.size() == n ? std::string() : where + "expects " + std::to_string(n) + " value(s)";
        };
        const auto real = [&](float& dest) -> std::string {
            if (auto e = need(1); !e.empty()) return e;
            return number(vals[0], dest) ? std::string() : where + "not a finite number";
        };
        const auto pair = [&](Law& l) -> std::string {
            if (vals.size() != 1 && vals.size() != 2) return where + "expects a value and an optional rate";
            if (!number(vals[0], l.q0)) return where + "not a finite number";
            if (vals.size() == 2 && !number(vals[1], l.rate)) return where + "not a finite number";
            return {};
        };
        std::string err;
        if (key == "times") {
            err = need(1);
            if (err.empty() && !integer(vals[0], c.times)) err = where + "not a count";
        } else if (key == "positions") {
            err = need(1);
            if (err.empty() && !integer(vals[0], c.positions)) err = where + "not a count";
        } else if (key == "t0") {
            err = real(c.t0);
        } else if (key == "dt") {
            err = real(c.dt);
        } else if (key == "avtime") {
            err = real(c.avtime);
        } else if (key == "alpha") {
            err = real(c.alpha);
        } else if (key == "xc0") {
            err = real(c.xc0);
        } else if (key == "speed") {
            err = real(c.speed);
        } else if (key == "dx") {
            // dx sets the base step in c.dx and an optional growth rate in dx_law.rate.
            if (vals.size() != 1 && vals.size() != 2) {
                err = where + "expects a value and an optional rate";
            } else if (!number(vals[0], c.dx) || (vals.size() == 2 && !number(vals[1], c.dx_law.rate))) {
                err = where + "not a finite number";
            }
        } else if (key == "x0") {
            err = real(c.x0);
            // Giving x0 turns off centring on the cloud at every time.
            c.fixed_x0 = true;
        } else if (key == "shape") {
            err = need(1);
            if (err.empty()) {
                if (vals[0] == "gauss") c.shape = Shape::Gauss;
                else if (vals[0] == "triangle") c.shape = Shape::Triangle;
                else if (vals[0] == "flat") c.shape = Shape::Flat;
                else err = where + "shape is gauss, triangle or flat";
            }
        } else if (key == "ca") {
            err = pair(c.ca);
        } else if (key == "length") {
            err = pair(c.length);
        } else if (key == "sz") {
            err = pair(c.sz);
        } else if (key == "sy") {
            err = pair(c.sy);
        } else if (key == "b") {
            err = pair(c.b);
        } else if (key == "kg_per_percent") {
            err = real(c.kg_per_percent);
        } else {
            err = where + "unknown key";
        }
        if (!err.empty()) return err;
    }
    // A count of 0 passes integer but is rejected here; a single time needs no positive dt.
    if (c.times < 1) return "times: at least one stored time is needed";
    if (c.dt <= 0.0f && c.times > 1) return "dt: the time step must be positive";
    if (c.dx <= 0.0f) return "dx: the position step must be positive";
    // The step changes linearly, so it is checked at each stored time: dx 5 with rate -0.05, t0 0,
    // dt 60 and 10 times reaches 5 - 0.05 × 540 = -22 at the last time and is rejected.
    for (int i = 0; i < c.times; ++i) {
        const float t = stored_time(c, i);
        if (c.dx + c.dx_law.rate * (t - c.t0) <= 0.0f) return "dx: the position step must stay positive";
    }
    if (c.alpha <= -1.0f) return "alpha: the windspeed exponent must be greater than -1";
    return {};
}

}  // namespace niv::rtmgen
