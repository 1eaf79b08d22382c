// nivplot: SVG pictures of the result files of korval, lobard and vistor.
//   nivplot FILE [--kind K] [-o OUT.svg | -o -] [--force]
//           [--unit ppm|mg/m3|vol%] [--level NAME=VALUE UNIT]... [--molar-mass M] [--air-temp T]
// K is kvo (footprint plan view), kvr (cloud radius, height and concentration against time),
// contour (lobard contour file), history (lobard time history), profile (lobard table along x
// or at points), vsv or vsh (vistor contours). Without --kind the kind follows from the file
// extension (.KVO, .KVR, .VSV, .VSH) or else from the file's first records. The picture goes
// to FILE.svg unless -o names another file ("-" for standard output); an existing picture is
// kept unless --force is given.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "levels.hpp"
#include "svg.hpp"

namespace niv::plot {

enum class Kind { Kvo, Kvr, Contour, History, Profile, Vsv, Vsh };

std::optional<Kind> kind_from_name(std::string_view name);  // "kvo", "kvr", ...
const char* kind_name(Kind k);

// The kind of a file, from its extension or else its first records; nullopt when unknown.
std::optional<Kind> guess_kind(const std::string& path, const std::vector<std::string>& lines);

// What the engineer asks of the concentration plots: the unit of their axes (ppm unless said),
// levels of concern drawn as labelled horizontal lines, and what a mass unit needs (the molar
// mass and air temperature; korval's report supplies them when not given).
struct PlotOptions {
    zones::Unit unit = zones::Unit::Ppm;
    std::vector<zones::Level> levels;
    zones::Ambient ambient;
    // Lines of the korval report beside a footprint file: the footprint then shows the cloud's
    // track over the whole run behind the disc at the end time.
    std::vector<std::string> report;
};

// The figure for a file of a known kind; throws ParseError when the file cannot be read as one.
Figure figure_for(Kind k, const std::vector<std::string>& lines, const std::string& file_label,
                  const PlotOptions& o = {});

// The source (a marker at the origin) and a wind arrow from arrow_start along x, on a plan view
// whose x runs along the wind.
void add_source_and_wind(Panel& p, Point arrow_start, double arrow_length);

// The program: exit status 0 (picture written), 1 (file not readable or picture not written),
// 2 (wrong usage). The written SVG path is printed on out, problems on err.
int run_nivplot(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace niv::plot
