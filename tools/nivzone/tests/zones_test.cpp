// Hazard zones: levels and their conversion, zones of clouds whose extent is known in closed
// form (a drifting Gaussian cloud in a model-data file, a disc moving along korval's rows),
// the placement on the ellipsoid, the GeoJSON by the rules of RFC 7946, and the program's
// refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "geo.hpp"
#include "model_field.hpp"
#include "niv/rtmgen.hpp"
#include "nivzone.hpp"
#include "zones.hpp"

namespace niv::zones {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path dir;
    Folder() {
        static std::atomic<int> n{0};
        dir = fs::temp_directory_path() / ("nivzone-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string get(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

struct Ran {
    int status;
    std::string out, err;
};
Ran nivzone(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int st = run_nivzone(args, out, err);
    return {st, out.str(), err.str()};
}

// ---- levels

TEST(Levels, ReadAndConvert) {
    struct Case {
        const char* text;
        double value;
        Unit unit;
    } ok[] = {{"ERPG-2=20ppm", 20, Unit::Ppm},
              {"ERPG-2 = 20 ppm", 20, Unit::Ppm},
              {"AEGL-3=620 mg/m3", 620, Unit::MgM3},
              {"LFL=2.1vol%", 2.1, Unit::VolPercent},
              {"X=1.5E-3 kg/m3", 1.5e-3, Unit::KgM3}};
    for (const auto& c : ok) {
        Level l;
        EXPECT_EQ(parse_level(c.text, l), "") << c.text;
        EXPECT_DOUBLE_EQ(l.value, c.value) << c.text;
        EXPECT_EQ(l.unit, c.unit) << c.text;
    }
    for (const char* bad : {"ERPG-2", "=20ppm", "A=ppm", "A=20", "A=20 ppb", "A=-1ppm", "A=0ppm", "A=101 vol%",
                            "A=nan ppm", "A,B=1ppm"}) {
        Level l;
        EXPECT_NE(parse_level(bad, l), "") << bad;
    }

    // 1 ppm of a gas of 44 g/mol at 25 degC is 44/24.465 mg/m3 (molar volume 24.465 l at 1 atm).
    Ambient a{44.0, 25.0};
    std::string why;
    const auto v = to_vol_percent({"A", 44.0 / 24.4654, Unit::MgM3}, a, why);
    ASSERT_TRUE(v.has_value()) << why;
    EXPECT_NEAR(*v * 1e4, 1.0, 1e-4);
    EXPECT_NEAR(*from_vol_percent(1e-4, Unit::MgM3, a), 44.0 / 24.4654, 1e-5);
    EXPECT_DOUBLE_EQ(*to_vol_percent({"A", 50, Unit::Ppm}, {}, why), 0.005);
    // Mass levels need the molar mass and the temperature; a level denser than the pure gas is refused.
    EXPECT_FALSE(to_vol_percent({"A", 1, Unit::MgM3}, Ambient{44.0, std::nullopt}, why));
    EXPECT_FALSE(to_vol_percent({"A", 5, Unit::KgM3}, a, why));
}

// The ambient for mass units as korval's report echoes it: the first matching line with a
// finite number after "=" counts; a missing or unreadable value stays empty.
TEST(Levels, AmbientFromKorvalsReport) {
    const std::vector<std::string> report = {
        " KORVAL input echo",
        "     MOLECULAR MASS     = ******** g/mole",  // an overflowed field is no value
        "     MOLECULAR MASS     =     20.01 g/mole",
        "     AMB. AIR TEMPERATURE AT ZTAP M  =     15.00 degC",
        "     AMB. AIR TEMPERATURE AT ZTAP M  =     99.00 degC",
    };
    const Ambient a = report_ambient(report);
    ASSERT_TRUE(a.molar_mass.has_value());
    EXPECT_DOUBLE_EQ(*a.molar_mass, 20.01);
    ASSERT_TRUE(a.air_temp_c.has_value());
    EXPECT_DOUBLE_EQ(*a.air_temp_c, 15.0);
    const Ambient none = report_ambient({" MOLECULAR MASS", "AMB. AIR TEMPERATURE AT ZTAP M = nan degC"});
    EXPECT_FALSE(none.molar_mass.has_value());
    EXPECT_FALSE(none.air_temp_c.has_value());
}

// ---- a drifting Gaussian cloud written as a model-data file

// Axis profile ca(t) exp(-((x - xc(t))/len)^2), ca falling linearly; core b and edges sy.
struct Gauss {
    double ca0 = 5, rate = -0.008, xc0 = 50, u = 2, len = 40, sy = 10, b = 20, t_end = 540;
    double ca(double t) const { return ca0 + rate * t; }
    double xc(double t) const { return xc0 + u * t; }
    // Farthest reach of level c at time t (-inf when the axis peak is below c).
    double reach(double t, double c) const {
        return ca(t) >= c ? xc(t) + len * std::sqrt(std::log(ca(t) / c)) : -INFINITY;
    }
    // Ground half-width of level c at (x, t).
    double width(double x, double t, double c) const {
        const double a = ca(t) * std::exp(-std::pow((x - xc(t)) / len, 2));
        return a >= c ? b + sy * std::sqrt(std::log(a / c)) : -1;
    }
};

// Largest value of a function with one peak over [lo, hi]: samples, then thirds around the best.
double max_over(double lo, double hi, const std::function<double(double)>& f, int samples = 20000) {
    double best = -INFINITY, at = lo;
    for (int k = 0; k <= samples; ++k) {
        const double t = lo + (hi - lo) * k / samples;
        if (f(t) > best) best = f(t), at = t;
    }
    double a = std::max(lo, at - (hi - lo) / samples), b = std::min(hi, at + (hi - lo) / samples);
    for (int k = 0; k < 100; ++k) {
        const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
        (f(m1) < f(m2) ? a : b) = f(m1) < f(m2) ? m1 : m2;
    }
    return std::max(best, f(0.5 * (a + b)));
}

std::unique_ptr<ModelField> gauss_field(const Folder& f, const Gauss& g, const std::string& name = "GAUSS") {
    rtmgen::Cloud c;
    c.times = 10;
    c.dt = 60;
    c.alpha = 0.2f;
    c.xc0 = static_cast<float>(g.xc0);
    c.speed = static_cast<float>(g.u);
    c.positions = 201;
    c.dx = 2;
    c.shape = rtmgen::Shape::Gauss;
    c.ca = {static_cast<float>(g.ca0), static_cast<float>(g.rate)};
    c.length = {static_cast<float>(g.len), 0};
    c.sy = {static_cast<float>(g.sy), 0};
    c.b = {static_cast<float>(g.b), 0};
    EXPECT_EQ(rtmgen::write_rtm(f.dir / (name + ".RTM"), rtmgen::build(c).records), 0);
    std::string why;
    auto field = ModelField::read(f.dir / (name + ".RTM"), 0, why);
    EXPECT_TRUE(field) << why;
    return field;
}

// Three levels whose farthest reach lies between stored times (the peak falls as the cloud
// drifts): distance, half-width and area against the closed form.
TEST(ModelDataZones, GaussianCloudAgreesWithTheClosedForm) {
    Folder f;
    const Gauss g;
    const auto field = gauss_field(f, g);
    ASSERT_TRUE(field);
    for (const double c : {1.0, 2.5, 4.0}) {
        const Zone z = compute(*field, {"L", c, Unit::VolPercent}, c);
        ASSERT_TRUE(z.reached) << c;
        const double d = max_over(0, g.t_end, [&](double t) { return g.reach(t, c); });
        EXPECT_NEAR(z.distance, d, 0.01 * d) << c;
        EXPECT_NEAR(z.distance, d, 0.5) << c;  // in fact within half a metre
        const double w = g.b + g.sy * std::sqrt(std::log(g.ca0 / c));
        EXPECT_NEAR(z.half_width, w, 0.01 * w) << c;
        // Area: the envelope of the half-width over time, integrated along x.
        double area = 0;
        const double x0 = g.xc0 - 3 * g.len, x1 = d, n = 2000;
        for (int k = 0; k < n; ++k) {
            const double x = x0 + (x1 - x0) * (k + 0.5) / n;
            const double wx = max_over(0, g.t_end, [&](double t) { return g.width(x, t, c); }, 200);
            if (wx > 0) area += 2 * wx * (x1 - x0) / n;
        }
        EXPECT_NEAR(z.area, area, 0.01 * area) << c;
        EXPECT_FALSE(z.open_end) << c;
        // The farthest point is reached around the time of the farthest reach.
        EXPECT_LE(z.t_first, z.t_last);
        EXPECT_LT(z.last_change, 1e-3);
    }
    // A level above the peak is not reached, and its peak is reported.
    const Zone none = compute(*field, {"H", 6, Unit::VolPercent}, 6.0);
    EXPECT_FALSE(none.reached);
    EXPECT_NEAR(none.peak, 5.0, 0.01);
}

// ---- korval's rows: a disc moving at constant speed while its concentration falls

TEST(KorvalZones, MovingDiscSweepsAStadium) {
    // Centre 0 -> 200 m in 100 s, radius 10 m, concentration 10 -> 0 vol%: level 5 vol% holds
    // until t = 50 s (centre at 100 m): reach 110 m, area pi r^2 + 2 r 100.
    std::vector<Row> rows;
    for (int k = 0; k <= 10; ++k) rows.push_back({10.0 * k, 10.0, 20.0 * k, 1.0, 10.0 - k});
    const TrackField field(rows);
    const Zone z = compute(field, {"L", 5, Unit::VolPercent}, 5.0);
    ASSERT_TRUE(z.reached);
    EXPECT_NEAR(z.distance, 110.0, 0.05);
    EXPECT_NEAR(z.upwind, -10.0, 0.05);
    EXPECT_NEAR(z.half_width, 10.0, 0.01);
    EXPECT_NEAR(z.area, M_PI * 100 + 20 * 100, 0.005 * 2314.2);
    EXPECT_FALSE(z.open_end);
    EXPECT_NEAR(z.t_last, 50.0, 0.5);
    // A level the cloud still holds at the last row gives a lower bound.
    std::vector<Row> held = rows;
    for (auto& r : held) r.conc = 10;
    const Zone open = compute(TrackField(held), {"L", 5, Unit::VolPercent}, 5.0);
    EXPECT_TRUE(open.open_end);
    EXPECT_NEAR(open.distance, 210.0, 0.05);
    // A row without height holds no cloud at ground level.
    std::vector<Row> flat = rows;
    for (auto& r : flat) r.height = 0;
    EXPECT_FALSE(compute(TrackField(flat), {"L", 5, Unit::VolPercent}, 5.0).reached);
}

// ---- placement on the ellipsoid

TEST(Geo, TangentPlaneAccuracyOver50km) {
    for (const LatLon o : {LatLon{0, 0}, LatLon{51.5, -0.12}, LatLon{-33.9, 151.2}, LatLon{70, 25}}) {
        for (const auto& [e, n] : {std::pair{50000.0, 0.0}, std::pair{0.0, 50000.0}, std::pair{-35355.3, 35355.3}}) {
            const LatLon q = tangent_to_geodetic(o, e, n);
            double e2 = 0, n2 = 0, up = 0;
            geodetic_to_tangent(o, q, e2, n2, up);
            // The ground point lies below the plane point along the normal: d^2/(2R), about 196 m.
            EXPECT_NEAR(up, -196, 2);
            // The straight line to the ground point is shorter than the plane distance by about
            // 3/8 d^3/R^2 (1 m of tangent shortening plus the chord); the stated 1 m holds.
            const double chord = std::sqrt(e2 * e2 + n2 * n2 + up * up);
            EXPECT_GT(50000 - chord, 0.5);
            EXPECT_LT(50000 - chord, 1.5);
            // Direction from the source kept.
            EXPECT_NEAR(std::atan2(e2, n2), std::atan2(e, n), 1e-5);
        }
    }
    // Wind from the west: downwind is east; y (left of the wind) is north.
    double e = 0, n = 0;
    to_east_north({{0, 0}, 270}, 100, 0, e, n);
    EXPECT_NEAR(e, 100, 1e-9);
    EXPECT_NEAR(n, 0, 1e-9);
    to_east_north({{0, 0}, 270}, 0, 10, e, n);
    EXPECT_NEAR(n, 10, 1e-9);
    LatLon o;
    EXPECT_EQ(parse_origin("51.5,-0.12", o), "");
    EXPECT_NE(parse_origin("51.5", o), "");
    EXPECT_NE(parse_origin("95,0", o), "");
    EXPECT_NE(parse_origin("51.5,x", o), "");
}

// An analysis name is user text: in the KML it must stay well-formed XML 1.0, which admits no
// control characters, and its markup characters must not open elements.
TEST(Geo, KmlNamesAreXmlText) {
    const std::string doc = kml({}, {}, "Tank 'A'\x01<1> & \"B\"");
    EXPECT_NE(doc.find("<name>Tank &apos;A&apos; &lt;1&gt; &amp; &quot;B&quot; hazard zones</name>"), std::string::npos);
    for (const char c : doc) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t');
}

// Ring rules of RFC 7946 on every polygon of a GeoJSON document: closed, four positions at
// least, counter-clockwise exterior, longitude and latitude within range. Returns the rings.
int check_rfc7946(const nlohmann::json& doc) {
    EXPECT_EQ(doc.at("type"), "FeatureCollection");
    int rings = 0;
    auto check_ring = [&](const nlohmann::json& r) {
        ASSERT_GE(r.size(), 4u);
        EXPECT_EQ(r.front(), r.back()) << "ring not closed";
        double twice_area = 0;
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            const double x0 = r[i].at(0), y0 = r[i].at(1), x1 = r[i + 1].at(0), y1 = r[i + 1].at(1);
            twice_area += x0 * y1 - x1 * y0;
        }
        EXPECT_GT(twice_area, 0) << "exterior ring not counter-clockwise";
        for (const auto& p : r) {
            ASSERT_EQ(p.size(), 2u);
            EXPECT_GE(p[0].get<double>(), -180.0);
            EXPECT_LE(p[0].get<double>(), 180.0);
            EXPECT_GE(p[1].get<double>(), -90.0);
            EXPECT_LE(p[1].get<double>(), 90.0);
        }
        ++rings;
    };
    for (const auto& f : doc.at("features")) {
        EXPECT_EQ(f.at("type"), "Feature");
        EXPECT_TRUE(f.contains("properties"));
        const auto& g = f.at("geometry");
        if (g.is_null()) continue;
        if (g.at("type") == "Polygon") {
            EXPECT_EQ(g.at("coordinates").size(), 1u) << "a zone has no holes";
            check_ring(g.at("coordinates")[0]);
        } else if (g.at("type") == "MultiPolygon") {
            for (const auto& poly : g.at("coordinates")) check_ring(poly.at(0));
        }
    }
    return rings;
}

TEST(Program, ZonesOfAModelDataFileOnAMap) {
    Folder f;
    const Gauss g;
    gauss_field(f, g, "CLOUD");
    const auto r = nivzone({"CLOUD", "HIGH=4vol%", "MID=25000", "ppm", "LOW=1 vol%", "TOO=9 vol%", "--dir",
                            f.dir.string(), "--origin", "51.5,-0.12", "--wind-from", "225"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("TOO"), std::string::npos);
    EXPECT_NE(r.out.find("not reached"), std::string::npos);
    for (const char* ext : {".zones.csv", ".zones.svg", ".zones.geojson", ".zones.kml"})
        EXPECT_TRUE(fs::exists(f.dir / (std::string("CLOUD") + ext))) << ext;

    // CSV: header and one row per level, distances as computed.
    std::istringstream csv(f.get("CLOUD.zones.csv"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(csv, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].starts_with("source,level,value,unit,"));
    EXPECT_TRUE(lines[4].starts_with("model-data,TOO,9,vol%,9,no,")) << lines[4];

    const auto doc = nlohmann::json::parse(f.get("CLOUD.zones.geojson"));
    EXPECT_EQ(check_rfc7946(doc), 3);
    const LatLon origin{51.5, -0.12};
    for (const auto& feat : doc.at("features")) {
        const auto& p = feat.at("properties");
        if (!p.contains("level")) continue;
        for (const char* k : {"level", "value", "unit", "reached"}) EXPECT_TRUE(p.contains(k)) << k;
        if (!p.at("reached").get<bool>()) {
            EXPECT_TRUE(feat.at("geometry").is_null());
            continue;
        }
        // The farthest vertex lies at the zone's distance, to the south-west's opposite (north-east).
        double far = 0, east = 0, north = 0;
        for (const auto& q : feat.at("geometry").at("coordinates")[0]) {
            double e = 0, n = 0, up = 0;
            geodetic_to_tangent(origin, {q[1].get<double>(), q[0].get<double>()}, e, n, up);
            if (std::hypot(e, n) > far) far = std::hypot(e, n), east = e, north = n;
        }
        const double d = p.at("distance_m");
        EXPECT_NEAR(far, d, 0.01 * d);
        EXPECT_GT(east, 0);
        EXPECT_GT(north, 0);
        EXPECT_GT(p.at("area_m2").get<double>(), 0);
    }
    // The plan view is an SVG with one filled zone per reached level.
    const std::string svg = f.get("CLOUD.zones.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("id=\"zone-1\""), std::string::npos);  // zone-0 would be TOO, not reached
    EXPECT_NE(svg.find("not reached"), std::string::npos);

    // A second run keeps the files unless forced.
    const auto again = nivzone({"CLOUD", "HIGH=4vol%", "--dir", f.dir.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos);
    EXPECT_EQ(nivzone({"CLOUD", "HIGH=4vol%", "--dir", f.dir.string(), "--force"}).status, 0);
}

TEST(Program, Refusals) {
    Folder f;
    gauss_field(f, Gauss{}, "CLOUD");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"CLOUD"}, 2, "at least one level"},
        {{"CLOUD", "A=20"}, 2, "no unit"},
        {{"CLOUD", "A=1ppm", "A=2ppm"}, 2, "twice"},
        {{"CLOUD", "A=1ppm", "--origin", "51,0"}, 2, "go together"},
        {{"NONE", "A=1ppm"}, 1, "neither"},
        {{"CLOUD", "A=1ppm", "--source", "korval"}, 1, "not found"},
        // Mass levels need the molar mass: the model-data file alone does not give it.
        {{"CLOUD", "A=20mg/m3"}, 1, "molar mass"},
        // A zone across the antimeridian is not cut into two: refused, no map written.
        {{"CLOUD", "A=1vol%", "--origin", "0,179.995", "--wind-from", "270"}, 1, "antimeridian"},
    };
    for (auto& c : cases) {
        c.args.insert(c.args.end(), {"--dir", f.dir.string()});
        const auto r = nivzone(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(f.dir / "CLOUD.zones.geojson"));
    // Nothing of lobard's reader is left in the folder.
    for (const auto& e : fs::directory_iterator(f.dir))
        EXPECT_TRUE(e.path().extension() == ".RTM") << e.path();
}

// The map of the example of a continuous release (korval run by the driver of this build): the
// GeoJSON follows RFC 7946's rules.
TEST(Program, MapOfTheKorvalExampleFollowsRfc7946) {
    const char* src = std::getenv("NIVARTEC_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const fs::path bin = NIVARTEC_BIN_DIR;
    if (!fs::exists(bin / "nivartec") || !fs::exists(bin / "korval")) GTEST_SKIP() << "korval and nivartec not built";
    Folder f;
    fs::copy(fs::path(src) / "examples/korval-continuous", f.dir, fs::copy_options::recursive);
    const std::string cmd = "cd '" + f.dir.string() + "' && '" + (bin / "nivartec").string() +
                            "' korval LEAK1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto r = nivzone({"LEAK1", "--levels", (f.dir / "LEAK1.zones.txt").string(), "--dir", f.dir.string(),
                            "--origin", "51.4780,-0.0015", "--wind-from", "240"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(f.get("LEAK1.zones.geojson"));
    EXPECT_EQ(check_rfc7946(doc), 3);  // three levels, each one ring
    int lines = 0, points = 0;
    for (const auto& feat : doc.at("features")) {
        const std::string type = feat.at("geometry").is_null() ? "" : feat.at("geometry").at("type").get<std::string>();
        lines += type == "LineString";
        points += type == "Point";
    }
    EXPECT_EQ(lines, 1);   // the track of the cloud centre
    EXPECT_EQ(points, 1);  // the source
}

}  // namespace
}  // namespace niv::zones
