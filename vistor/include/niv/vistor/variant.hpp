// The two builds of vistor differ only in the near-field plume file they read and in a few
// texts. Every difference is in this table; the build switch VISTORHF selects the HF entry.
#pragma once

#include <string_view>

#include "niv/vistor/records.hpp"

namespace niv::vistor {

struct Variant {
    std::string_view banner;           // first console line
    std::string_view notice[2];        // the two notice lines under it
    std::string_view plume_ext;        // extension of the plume file
    std::string_view first_layout;     // plume record, first read
    int first_fields;                  // fields decoded on the first read
    std::string_view step_layout;      // plume record, every later read
    int conc_field;                    // field of the concentration
    int density_field;                 // field of the density
    std::string_view missing_plume;    // layout of message 105 (takes the analysis name)
};

inline constexpr Variant kStandardVariant{
    "VSMAIN    Version 2.07",
    {"VISTOR plume-contour post-processor: vertical and horizontal contours of a",
     "chosen concentration from the downwind records of steady plume results files."},
    "FPR",
    kFprFirstLayout,
    kFprFirstFields,
    kFprStepLayout,
    kFprFieldC,
    kFprFieldRho,
    "(\" ERROR: \" A \".FPR FENWARIS results file not found.\")",
};

inline constexpr Variant kHfVariant{
    "VISTORHF Version 3.00",
    {"VISTORHF plume-contour post-processor: vertical and horizontal contours of a",
     "chosen concentration from the downwind records of HF plume results files."},
    "HPR",
    kHprLayout,
    kPlumeStepFields,
    kHprLayout,
    kHprFieldC,
    kHprFieldRho,
    "(\" ERROR: \" A \".HPR HF plume results file not found.\")",
};

#ifdef VISTORHF
inline constexpr const Variant& kVariant = kHfVariant;
#else
inline constexpr const Variant& kVariant = kStandardVariant;
#endif

}  // namespace niv::vistor
