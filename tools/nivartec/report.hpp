// The report page of an analysis: one self-contained HTML file (inline CSS and SVG, no script,
// nothing fetched) with the inputs in readable form, the key results (the cloud's end state,
// the arrival of its front at round distances, the hazard zones), every plot of the results,
// and the list of the folder's files with their sizes.
#pragma once

#include <filesystem>
#include <string>

namespace niv::driver {

// The page of the analysis NAME in the folder, as text. `generated` is the line that says when
// (empty: none).
std::string report_page(const std::filesystem::path& dir, const std::string& name, const std::string& generated);

// Makes the element ids of an SVG document unique within a page (prefix) and drops its XML
// declaration, so that several pictures can stand inline in one HTML page.
std::string inline_svg(const std::string& svg, const std::string& prefix);

}  // namespace niv::driver
