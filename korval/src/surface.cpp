// Release table and surface-layer functions.
#include <cmath>

#include "niv/korval/state.hpp"

namespace niv::korval {

// Builds a cumulative release table from (rate, duration) rows. release_rate returns the slope of
// the segment that holds a given time, and released_mass interpolates along that segment; both
// return fixed values past the last point. psih and psim are stability corrections with a linear
// branch for zeta >= 0, and tpfac puts psih into a log profile scaled by thstar. Point 0 keeps its
// value-initialised start, and each row adds its duration to the time and rate times duration to
// the mass.
ReleaseTable release_table(const std::vector<std::array<float, 2>>& rows) {
    ReleaseTable t{};
    std::size_t n = 0;  // last point filled (0-based)
    for (const auto& row : rows) {
        // The table has t.size() points, so it takes at most one row fewer than that; any further
        // rows are ignored.
        if (n + 1 >= t.size()) break;
        t[n + 1].time = t[n].time + row[1];
        t[n + 1].mass = t[n].mass + row[0] * row[1];
        ++n;
    }
    // After the end of the release the times keep growing by the release duration and the
    // released mass stays constant.
    for (std::size_t m = n + 1; m < t.size(); ++m) {
        // Padding steps by t[n].time, which is the whole release duration. For example, one row
        // {2, 30} gives times 30, 60, 90, ... and a mass of 60 at every point.
        t[m].time = t[m - 1].time + t[n].time;
        t[m].mass = t[n].mass;
    }
    return t;
}

float release_rate(const ReleaseTable& t, float time) {
    // At a point exactly, the earlier segment is used. For {2, 30}, time 30 gives 2 and time 31
    // gives 0, because the padded segments add no mass.
    if (time > t.back().time) return 0.0f;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (time <= t[i + 1].time)
            return (t[i + 1].mass - t[i].mass) / (t[i + 1].time - t[i].time);
    }
    return 0.0f;
}

float released_mass(const ReleaseTable& t, float time) {
    if (time > t.back().time) return t.back().mass;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (time <= t[i + 1].time)
            return t[i].mass + (t[i + 1].mass - t[i].mass) * (time - t[i].time) /
                                   (t[i + 1].time - t[i].time);
    }
    return t.back().mass;
}

float psih(float zeta) {
    // zeta is height over the Monin-Obukhov length; a large neutral length makes zeta near 0 and
    // the correction near 0.
    if (zeta >= 0.0f) return -9.2f * zeta;
    return 2.0f * std::log((1.0f + std::sqrt(1.0f - 13.0f * zeta)) / 2.0f);
}

float psim(float zeta) {
    if (zeta >= 0.0f) return -6.9f * zeta;
    const float x = std::pow(1.0f - 22.0f * zeta, 0.25f);
    return std::log((1.0f + x * x) / 2.0f) + 2.0f * std::log((1.0f + x) / 2.0f) - 2.0f * std::atan(x) +
           2.0f * std::atan(1.0f);
}

// Divides by in.zr and s.monin, so both must be nonzero.
float tpfac(const KorvalInput& in, const SurfaceLayer& s, float z) {
    return s.thstar * (std::log((z + in.zr) / in.zr) - psih(z / s.monin));
}

}  // namespace niv::korval
