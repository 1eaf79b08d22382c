// Record layouts of the plume results files that vistor reads and plumegen writes.
//
// Near-field plume file, standard build (.FPR): the first record carries 14 fields, every
// later record (one per downwind step) the first ten of them. Fields: 1 distance x (m),
// 2 height of the plume centre z (m), 3 diameter D (m), 4 speed u (m/s), 5 inclination phi of
// the axis above the horizontal (degrees), 9 density rho, 10 concentration c (vol %); the
// others are carried along and not used.
//
// Near-field plume file of the HF build (.HPR): ten fields on every record: 1 x, 2 z, 3 D,
// 4 u, 5 phi, 7 c, 10 rho.
//
// Far-field Gaussian plume file (.BR1): five values per line. The first readable line is the
// transition record (1 transition distance, 3 area-mean concentration there, 5 Gaussian axis
// concentration there); every later line a downwind record (x, plume height h, sigma-y,
// sigma-z, axis concentration including ground reflection).
#pragma once

#include <string_view>

namespace niv::vistor {

inline constexpr std::string_view kFprFirstLayout =
    "(F8.3, F8.2, F8.2, F8.2, F8.2, F8.2, F8.2, F8.3, F8.4, F8.3, F8.2, F9.3, F9.3, F8.3)";
inline constexpr std::string_view kFprStepLayout =
    "(F8.3, F8.2, F8.2, F8.2, F8.2, F8.2, F8.2, F8.3, F8.4, F8.3)";
inline constexpr std::string_view kHprLayout =
    "(F7.1, F10.2, F10.2, F10.2, F10.2, F10.2, F10.4, F10.4, F10.3, F9.4)";
inline constexpr std::string_view kBr1Layout = "(1X, 5(1X, G10.4))";

inline constexpr int kFprFirstFields = 14;
inline constexpr int kPlumeStepFields = 10;
inline constexpr int kBr1Fields = 5;

// Field numbers (from 1) of the plume-file quantities that are used.
inline constexpr int kFieldX = 1;
inline constexpr int kFieldZ = 2;
inline constexpr int kFieldD = 3;
inline constexpr int kFieldU = 4;
inline constexpr int kFieldPhi = 5;
inline constexpr int kFprFieldRho = 9;
inline constexpr int kFprFieldC = 10;
inline constexpr int kHprFieldC = 7;
inline constexpr int kHprFieldRho = 10;

// Results lines are read whole into a buffer of this many characters, then decoded.
inline constexpr std::size_t kLineBuffer = 133;

}  // namespace niv::vistor
