// The plan view of hazard zones: the ground where each level is reached at some time during the
// run, filled from the lowest level (yellow) to the highest (red), the track of the cloud
// centre, the source, the wind, distance rings from the source, and a legend with each level
// and its distance.
#pragma once

#include <string>
#include <vector>

#include "svg.hpp"
#include "zones.hpp"

namespace niv::zones {

struct ViewLayer {
    std::string title;  // panel title, e.g. "korval cloud (LEAK1.KVR)"
    std::vector<Zone> zones;
    std::vector<std::pair<double, double>> track;  // (time, centre x)
    // Cloud outlines to draw (centre x, radius) at a few times: the cloud of korval's rows.
    std::vector<std::pair<double, double>> discs;
};

// Fill colours from the highest level (index 0) down: red, orange, yellow, then paler.
std::string level_colour(std::size_t rank);

plot::Figure zone_figure(const std::string& title, const std::vector<ViewLayer>& layers,
                         const std::vector<std::string>& notes);

// Distance text: "850 m", "1.23 km".
std::string distance_text(double m);

}  // namespace niv::zones
