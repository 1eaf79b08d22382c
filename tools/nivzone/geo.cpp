/*
 * Places the plan-view zones of an analysis on the WGS84 ellipsoid and writes them as GeoJSON or
 * KML text. A plan point (x, y) becomes east and north metres through the wind bearing in
 * to_east_north. It is then lifted from the tangent plane at the origin into earth-centred
 * coordinates and brought back to latitude and longitude by tangent_to_geodetic. zone_rings builds
 * closed outlines from each outline run's half-widths, and geo_rings maps them, rejecting rings
 * that near a pole or cross the antimeridian. Both writers walk the layers in order (zones, then
 * the cloud track) and append the source point last, and both can throw std::domain_error from
 * geo_rings.
 */
#include "geo.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "svg.hpp"

namespace niv::zones {

namespace {

constexpr double kA = 6378137.0;              // WGS84 semi-major axis (m)
constexpr double kF = 1.0 / 298.257223563;    // flattening
// With kF about 0.0033528 this comes to about 0.0066944.
constexpr double kE2 = kF * (2 - kF);         // first eccentricity squared
constexpr double kDeg = std::numbers::pi / 180.0;

struct Ecef {
    double x, y, z;
};

// Geodetic to earth-centred: n is the radius of curvature across the meridian at this latitude,
// and z uses n(1 - e^2) because the ellipsoid is flattened at the poles; at lat 0, lon 0, h 0 the
// result is (kA, 0, 0).
Ecef to_ecef(const LatLon& g, double h) {
    const double sp = std::sin(g.lat * kDeg), cp = std::cos(g.lat * kDeg);
    const double sl = std::sin(g.lon * kDeg), cl = std::cos(g.lon * kDeg);
    const double n = kA / std::sqrt(1 - kE2 * sp * sp);
    return {(n + h) * cp * cl, (n + h) * cp * sl, (n * (1 - kE2) + h) * sp};
}

// Inverts to_ecef by fixed-point iteration: the first latitude assumes zero height, then each step
// takes the height implied by the current latitude and recomputes the latitude from it. The loop
// always runs ten steps with no convergence test, and the height is dropped from the result.
LatLon from_ecef(const Ecef& e) {
    const double p = std::hypot(e.x, e.y);
    double lat = std::atan2(e.z, p * (1 - kE2));
    for (int k = 0; k < 10; ++k) {  // converges to 1e-15 rad in a few steps near the ground
        const double s = std::sin(lat);
        const double n = kA / std::sqrt(1 - kE2 * s * s);
        const double h = p / std::cos(lat) - n;
        lat = std::atan2(e.z, p * (1 - kE2 * n / (n + h)));
    }
    return {lat / kDeg, std::atan2(e.y, e.x) / kDeg};
}

// Fixed-point text with `digits` decimals, e.g. num(51.5, 7) gives "51.5000000"; snprintf cuts
// anything past 39 characters.
std::string num(double v, int digits) {
    char b[40];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// Rings of a zone as [lon, lat] positions; checks the ranges the format allows.
std::vector<std::vector<LatLon>> geo_rings(const Placement& p, const Zone& z) {
    std::vector<std::vector<LatLon>> out;
    // Each ring from zone_rings is already closed, so the first and last geodetic points are equal
    // too.
    for (const auto& ring : zone_rings(z)) {
        std::vector<LatLon> g;
        for (const auto& [x, y] : ring) {
            double e = 0, n = 0;
            to_east_north(p, x, y, e, n);
            const LatLon q = tangent_to_geodetic(p.origin, e, n);
            // Checked on every point, so one vertex within half a degree of a pole fails the whole
            // zone.
            if (std::abs(q.lat) > 89.5)
                throw std::domain_error("the zone \"" + z.level.name + "\" comes within half a degree of a pole");
            g.push_back(q);
        }
        // Longitudes unwrapped along the ring must stay within [-180, 180]: a ring across the
        // antimeridian would need cutting in two.
        for (std::size_t i = 1; i < g.size(); ++i)
            if (std::abs(g[i].lon - g[i - 1].lon) > 180)
                throw std::domain_error("the zone \"" + z.level.name + "\" crosses the antimeridian");
        out.push_back(std::move(g));
    }
    return out;
}

// Default stream formatting, so a level of 20 ppm reads "20 ppm" and long values are cut to six
// significant digits.
std::string level_text(const Level& l) {
    std::ostringstream s;
    s << l.value << " " << unit_text(l.unit);
    return s.str();
}

}  // namespace

// Splits at the first comma; stod skips leading blanks and only spaces may follow each number.
// "51.5, -0.12" passes, while "1,2,3" fails because ",3" is left after the longitude. stod's
// exceptions on text that is no number land in the catch below.
std::string parse_origin(const std::string& text, LatLon& out) {
    const auto c = text.find(',');
    if (c == std::string::npos) return "--origin is LAT,LON in degrees (for example 51.5,-0.12)";
    try {
        std::size_t a = 0, b = 0;
        const std::string s1 = text.substr(0, c), s2 = text.substr(c + 1);
        const double lat = std::stod(s1, &a), lon = std::stod(s2, &b);
        if (s1.find_first_not_of(' ', a) != std::string::npos || s2.find_first_not_of(' ', b) != std::string::npos)
            return "--origin: \"" + text + "\" is not two numbers LAT,LON";
        // Written as negated ranges so that a NaN, which stod accepts, fails both tests.
        if (!(lat >= -89 && lat <= 89)) return "--origin: the latitude must lie within [-89, 89] degrees";
        if (!(lon >= -180 && lon <= 180)) return "--origin: the longitude must lie within [-180, 180] degrees";
        // `out` is only written when every check has passed.
        out = {lat, lon};
        return {};
    } catch (const std::exception&) {
        return "--origin: \"" + text + "\" is not two numbers LAT,LON";
    }
}

// The plan axes are rotated by the downwind bearing. With wind_from 270 the bearing is 450
// degrees, sin 1 and cos 0, so east = x and north = y: downwind is east and the left-hand side is
// north.
void to_east_north(const Placement& p, double x, double y, double& east, double& north) {
    // The wind blows towards the bearing wind_from + 180; y points 90 degrees to its left.
    const double b = (p.wind_from + 180.0) * kDeg;
    east = x * std::sin(b) - y * std::cos(b);
    north = x * std::cos(b) + y * std::sin(b);
}

// Adds east and north times the local east and north unit vectors (expressed in earth-centred
// axes) to the origin's earth-centred position. The point stays on the tangent plane above the
// ground, and from_ecef takes it down along the normal by dropping the height.
LatLon tangent_to_geodetic(const LatLon& o, double east, double north) {
    const double sp = std::sin(o.lat * kDeg), cp = std::cos(o.lat * kDeg);
    const double sl = std::sin(o.lon * kDeg), cl = std::cos(o.lon * kDeg);
    const Ecef c = to_ecef(o, 0);
    const Ecef e{c.x - sl * east - sp * cl * north, c.y + cl * east - sp * sl * north, c.z + cp * north};
    return from_ecef(e);
}

// Both points are placed at zero height and their difference is rotated into east, north and up at
// the origin. `up` comes out negative for distant points, as the ellipsoid curves away below the
// plane.
void geodetic_to_tangent(const LatLon& o, const LatLon& q, double& east, double& north, double& up) {
    const double sp = std::sin(o.lat * kDeg), cp = std::cos(o.lat * kDeg);
    const double sl = std::sin(o.lon * kDeg), cl = std::cos(o.lon * kDeg);
    const Ecef c = to_ecef(o, 0), e = to_ecef(q, 0);
    const double dx = e.x - c.x, dy = e.y - c.y, dz = e.z - c.z;
    east = -sl * dx + cl * dy;
    north = -sp * cl * dx - sp * sl * dy + cp * dz;
    up = cp * cl * dx + cp * sl * dy + sp * dz;
}

// Each outline run becomes one ring. For x = {0, 10, 20} and w = {0, 5, 0}, r is (0,0), (10,-5),
// (20,0), (10,5): the left edge skips zero widths, so axis points are not doubled. After closing
// with (0,0) it holds five points.
std::vector<std::vector<std::pair<double, double>>> zone_rings(const Zone& z) {
    std::vector<std::vector<std::pair<double, double>>> rings;
    for (const Outline& o : z.outline) {
        std::vector<std::pair<double, double>> r;
        // Counter-clockwise: along the right-hand edge (y < 0) downwind, back along the left.
        for (std::size_t i = 0; i < o.x.size(); ++i) r.emplace_back(o.x[i], -o.w[i]);
        for (std::size_t i = o.x.size(); i-- > 0;)
            if (o.w[i] > 0) r.emplace_back(o.x[i], o.w[i]);
        // Points where the outline meets the axis appear once.
        std::vector<std::pair<double, double>> u;
        for (const auto& q : r)
            if (u.empty() || u.back() != q) u.push_back(q);
        while (u.size() > 1 && u.front() == u.back()) u.pop_back();
        // Fewer than three distinct points enclose no area.
        if (u.size() < 3) continue;  // a zone of no width draws no polygon
        // Points that add less than 1/2000 of the zone's length to the outline are left out.
        u.push_back(u.front());
        // The tolerance is 5e-4 times the zone length, e.g. 0.5 m for distance 1000 and upwind 0.
        // The floor of 1e-3 keeps it positive when the length is zero or negative.
        u = simplify(u, 5e-4 * std::max(z.distance - z.upwind, 1e-3));
        // A closed ring needs at least three corners plus the repeated first point.
        if (u.size() < 4) continue;
        rings.push_back(std::move(u));
    }
    return rings;
}

// One Feature per zone in every layer, including unreached zones, whose geometry stays null. Then
// comes a track LineString where the layer has two or more track points, and finally the source
// Point. dump(1) indents by one space.
std::string geojson(const Placement& p, const std::vector<MapLayer>& layers, const std::string& analysis) {
    using nlohmann::json;
    json features = json::array();
    // GeoJSON positions are [lon, lat], rounded to 1e-7 degree.
    auto pos = [](const LatLon& g) {
        // 7 decimals: about 1 cm.
        return json::array({std::round(g.lon * 1e7) / 1e7, std::round(g.lat * 1e7) / 1e7});
    };
    for (const MapLayer& layer : layers) {
        for (const Zone& z : layer.zones) {
            json props = {{"analysis", analysis},
                          {"source", layer.source},
                          {"level", z.level.name},
                          {"value", z.level.value},
                          {"unit", unit_text(z.level.unit)},
                          {"reached", z.reached}};
            json geom = nullptr;
            if (z.reached) {
                // Rounding to 0.1 m: 123.456 becomes 1234.56, then 1235, then 123.5.
                props["distance_m"] = std::round(z.distance * 10) / 10;
                props["half_width_m"] = std::round(z.half_width * 10) / 10;
                props["area_m2"] = std::round(z.area);
                props["lower_bound"] = z.open_end;
                json polys = json::array();
                for (const auto& ring : geo_rings(p, z)) {
                    json r = json::array();
                    for (const LatLon& g : ring) r.push_back(pos(g));
                    // Each ring is wrapped as a polygon of its own with only an outer boundary.
                    polys.push_back(json::array({r}));
                }
                // A reached zone that yields no ring keeps a null geometry.
                if (polys.size() == 1) geom = {{"type", "Polygon"}, {"coordinates", polys[0]}};
                else if (!polys.empty()) geom = {{"type", "MultiPolygon"}, {"coordinates", polys}};
            }
            features.push_back({{"type", "Feature"}, {"properties", props}, {"geometry", geom}});
        }
        if (layer.track.size() >= 2) {
            json line = json::array();
            // The track lies on the axis (y = 0); the times only feed t_start_s and t_end_s.
            for (const auto& [t, x] : layer.track) {
                double e = 0, n = 0;
                to_east_north(p, x, 0, e, n);
                line.push_back(pos(tangent_to_geodetic(p.origin, e, n)));
            }
            features.push_back({{"type", "Feature"},
                                {"properties",
                                 {{"analysis", analysis},
                                  {"source", layer.source},
                                  {"kind", "track of the cloud centre"},
                                  {"t_start_s", layer.track.front().first},
                                  {"t_end_s", layer.track.back().first}}},
                                {"geometry", {{"type", "LineString"}, {"coordinates", line}}}});
        }
    }
    json src = {{"type", "Feature"},
                {"properties", {{"analysis", analysis}, {"kind", "source"}, {"wind_from_deg", p.wind_from}}},
                {"geometry", {{"type", "Point"}, {"coordinates", pos(p.origin)}}}};
    features.push_back(src);
    json doc = {{"type", "FeatureCollection"}, {"features", features}};
    return doc.dump(1) + "\n";
}

// KML colours are aabbggrr.
std::string kml(const Placement& p, const std::vector<MapLayer>& layers, const std::string& analysis) {
    // KML is built as plain text; every name and description goes through plot::xml_text.
    std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
    o += "<name>" + plot::xml_text(analysis + " hazard zones") + "</name>\n";
    // The alpha byte 7f makes the fills about half transparent.
    static const char* fills[] = {"7f0000ff", "7f008cff", "7f00e6ff"};  // red, orange, yellow
    for (int k = 0; k < 3; ++k)
        o += "<Style id=\"level" + std::to_string(k) + "\"><LineStyle><color>ff000000</color><width>1</width></LineStyle>"
             "<PolyStyle><color>" + fills[k] + "</color></PolyStyle></Style>\n";
    o += "<Style id=\"track\"><LineStyle><color>ff333333</color><width>2</width></LineStyle></Style>\n";
    // KML coordinates are lon,lat,altitude with seven decimals, separated by blanks.
    auto coord = [](const LatLon& g) { return num(g.lon, 7) + "," + num(g.lat, 7) + ",0"; };
    for (const MapLayer& layer : layers) {
        o += "<Folder><name>" + plot::xml_text(layer.source) + "</name>\n";
        // Highest level first in the colours: rank the levels by their volume concentration.
        std::vector<const Zone*> zs;
        for (const Zone& z : layer.zones) zs.push_back(&z);
        // A zone's rank counts the zones of its layer with a strictly higher vol_percent, and min
        // caps it at the last style. For vol% 2, 0.5, 0.1 and 0.05 the ranks are 0, 1, 2 and 3,
        // the styles 0, 1, 2 and 2, and equal concentrations share a style.
        for (const Zone& z : layer.zones) {
            int rank = 0;
            for (const Zone* q : zs)
                if (q->vol_percent > z.vol_percent) ++rank;
            const int style = std::min(rank, 2);
            o += "<Placemark><name>" + plot::xml_text(z.level.name + " " + level_text(z.level)) + "</name>\n";
            // For a reached zone this reads, for example, "distance 1234.5 m (at least),
            // half-width 80.2 m, area 150000 m2".
            o += "<description>" +
                 plot::xml_text(z.reached ? "distance " + num(z.distance, 1) + " m" + (z.open_end ? " (at least)" : "") +
                                     ", half-width " + num(z.half_width, 1) + " m, area " + num(z.area, 0) + " m2"
                               : std::string("level not reached")) +
                 "</description>\n";
            o += "<styleUrl>#level" + std::to_string(style) + "</styleUrl>\n";
            // As in geojson, geo_rings may throw std::domain_error, which ends the whole document.
            const auto rings = z.reached ? geo_rings(p, z) : std::vector<std::vector<LatLon>>{};
            // A Placemark without rings is still written, with name and description but no
            // geometry.
            if (!rings.empty()) {
                o += "<MultiGeometry>\n";
                for (const auto& ring : rings) {
                    o += "<Polygon><outerBoundaryIs><LinearRing><coordinates>";
                    for (const LatLon& g : ring) o += coord(g) + " ";
                    o += "</coordinates></LinearRing></outerBoundaryIs></Polygon>\n";
                }
                o += "</MultiGeometry>\n";
            }
            o += "</Placemark>\n";
        }
        if (layer.track.size() >= 2) {
            o += "<Placemark><name>track of the cloud centre</name><styleUrl>#track</styleUrl><LineString><coordinates>";
            for (const auto& [t, x] : layer.track) {
                double e = 0, n = 0;
                to_east_north(p, x, 0, e, n);
                o += coord(tangent_to_geodetic(p.origin, e, n)) + " ";
            }
            o += "</coordinates></LineString></Placemark>\n";
        }
        o += "</Folder>\n";
    }
    // The source point comes after all folders, outside any of them.
    o += "<Placemark><name>source</name><Point><coordinates>" + coord(p.origin) + "</coordinates></Point></Placemark>\n";
    o += "</Document>\n</kml>\n";
    return o;
}

}  // namespace niv::zones
