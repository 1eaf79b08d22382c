// A small SVG writer for the plots of nivplot: figures of one or more panels, each with a
// horizontal and a vertical axis (linear or logarithmic, ticks and labels with units), line,
// outline, filled and marker series, a legend and an optional colour scale.
//
// Data coordinates are mapped to the drawing by the axes of their panel; every element of a
// series carries its series name (data-series) so that a reader of the SVG can find it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace niv::plot {

struct Point {
    double x = 0;
    double y = 0;
};

struct Axis {
    std::string label;  // with its unit, e.g. "time (s)"
    bool log = false;   // logarithmic (every value drawn must then be > 0)
    // The range to show. Left unset, the range is taken from the data and widened to ticks.
    std::optional<double> lo, hi;
};

// Arrow: a line with an arrowhead at its last point.
enum class Style { Line, Outline, Filled, Markers, Arrow };

struct Series {
    std::string name;        // shown in the legend unless empty or in_legend is false
    std::vector<Point> points;
    Style style = Style::Line;
    std::string stroke = "#1f77b4";
    std::string fill = "none";  // for Style::Filled
    double width = 1.5;
    bool in_legend = true;
    std::string id;  // optional element id
    bool dashed = false;        // lines and outlines
    double marker_radius = 2.5; // Style::Markers
    double opacity = 1.0;       // fill opacity of Style::Filled
};

// A text placed at a point in data coordinates (drawn when the point is inside the panel).
struct Label {
    Point at;
    std::string text;
    std::string anchor = "start";  // start, middle or end
    std::string colour = "#222";
    double size = 11;
    double dx = 0, dy = 0;  // offset in px
};

struct Panel {
    std::string title;  // drawn above the panel, may be empty
    Axis x, y;
    std::vector<Series> series;
    std::vector<Label> labels;
    // Plan views: one metre is as long across as up. The panel height follows the data within
    // limits; beyond them the shorter range is widened about its middle.
    bool equal_aspect = false;
    double height = 240;  // plot-area height in px when not equal_aspect
};

struct ColourScale {
    std::string label;
    double lo = 0, hi = 1;
    bool log = false;
};

struct Figure {
    std::string title;
    std::vector<std::string> subtitles;  // lines under the title
    std::vector<Panel> panels;          // stacked top to bottom
    std::optional<ColourScale> colours;
    std::vector<std::string> notes;     // lines at the bottom (for example skipped records)
};

// The colour of a value on a colour scale (a perceptually even blue-green-yellow ramp).
std::string scale_colour(const ColourScale& s, double v);

// A distinct line colour for series number i.
std::string series_colour(std::size_t i);

// The whole SVG document. Throws std::invalid_argument for a panel without any point to show.
std::string render(const Figure& f);

// Text for XML and HTML: the markup characters as entities, and control characters other than
// tab and newline (not allowed in XML 1.0) as blanks.
std::string xml_text(std::string_view s);

// Tick positions for a linear axis over [lo, hi]: 1, 2 or 5 times a power of ten, about 4 to 8
// ticks; the returned first and last ticks enclose the range.
std::vector<double> nice_ticks(double lo, double hi);

// Short text of a tick value (no trailing zeros, exponent form for very large or small values).
std::string tick_text(double v, double step);

}  // namespace niv::plot
