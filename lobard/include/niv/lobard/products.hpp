// lobard's products: each writes one text file, named in the option file, opened NEW.
#pragma once

#include <string>

#include "niv/lobard/model_data.hpp"
#include "niv/lobard/options.hpp"
#include "niv/run.hpp"

namespace niv::lobard {

struct Context {
    Run& run;
    const ModelData& data;
    const Options& opt;
    float avtime = 0.0f;  // the averaging time in force (> 0: the fields are averaged)
};

// Column name (8 characters) of a quantity type: 1 CA (volume %), 2 SZ, 3 SY, 4 b, 5 Beff,
// 6 Heff, 7 CA (kg/m3), 8 concentration at a point (volume %).
const char* type_name(int type);

// Line print-plot and box routine: selector 1 = GRAPHDX (all blocks), 2 = CONCBOX (all blocks).
void line_box(Context& c, int selector);
// Print routine: selector 1 = PARMSX, 2 = CONCXYZ.
void print_points(Context& c, int selector);
// Contour routine: all CONTOUR blocks.
void contours(Context& c);
// History routine: selector 1 = GRAPHDT (all blocks), 2 = CONCXYZT.
void histories(Context& c, int selector);
// Dosage, envelope and maxima routines (DOSAGE, ENVCURVE, all GRAPHMX blocks).
void dosage(Context& c);
void envelope(Context& c);
void maxima(Context& c);

// Contour of one cross-section at level c: the cross-wind half-width ycon at height z and the
// height zcon at cross-wind distance y (0 where the contour does not reach).
void cntour(float ca, float sz, float sy, float b, float c, float y, float z, float alpha, float& ycon,
            float& zcon);

}  // namespace niv::lobard
