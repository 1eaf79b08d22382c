// Hazard zones on a map: the plan-view coordinates of an analysis (x along the wind from the
// source, y across it to the left) placed on the WGS84 ellipsoid around the source's latitude
// and longitude with the wind blowing from a compass direction, written as GeoJSON (RFC 7946)
// and KML.
//
// The placement is a local tangent plane: a point (x, y) is a point of the plane that touches
// the ellipsoid at the source, taken to latitude and longitude along the ellipsoid normal
// (exact conversion through earth-centred coordinates). Over 50 km the plane lies about 196 m
// above the ground, which shortens the distance along the ground by d^3/(3 R^2), about 1.0 m
// at 50 km (2e-5 of the distance); directions stay true to better than 0.1 arc-second.
#pragma once

#include <string>
#include <vector>

#include "zones.hpp"

namespace niv::zones {

struct LatLon {
    double lat = 0, lon = 0;  // degrees
};

struct Placement {
    LatLon origin;
    double wind_from = 270;  // degrees clockwise from north, where the wind comes from
};

// Reads "LAT,LON"; returns an empty string or the problem.
std::string parse_origin(const std::string& text, LatLon& out);

// East and north (m) of a plan-view point.
void to_east_north(const Placement& p, double x, double y, double& east, double& north);
// Latitude and longitude of a point east and north of the origin on the tangent plane, and back.
LatLon tangent_to_geodetic(const LatLon& origin, double east, double north);
void geodetic_to_tangent(const LatLon& origin, const LatLon& q, double& east, double& north, double& up);

// Map of the zones of one source.
struct MapLayer {
    std::string source;  // "korval" or "model-data"
    std::vector<Zone> zones;
    std::vector<std::pair<double, double>> track;  // (time, cloud centre x) over the run
};

// The zones as a GeoJSON FeatureCollection: a Polygon (MultiPolygon when the zone falls apart)
// per reached level, with counter-clockwise closed rings, and the cloud's track as a LineString.
// Throws std::domain_error when a zone would cross the antimeridian or come near a pole.
std::string geojson(const Placement& p, const std::vector<MapLayer>& layers, const std::string& analysis);
std::string kml(const Placement& p, const std::vector<MapLayer>& layers, const std::string& analysis);

// The closed rings (x, y) of a zone's outline runs, counter-clockwise in the plan view.
std::vector<std::vector<std::pair<double, double>>> zone_rings(const Zone& z);

}  // namespace niv::zones
