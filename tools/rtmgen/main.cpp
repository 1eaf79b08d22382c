// rtmgen DESCRIPTION OUTPUT: writes the model-data file of the cloud described in DESCRIPTION.
// The output file must not exist yet.
//
// DESCRIPTION holds lines "key value" ("=" and "," may separate; "#" or "*" starts a comment):
//   times N, t0 T, dt DT          stored times T, T+DT, ... (s)
//   avtime A, alpha ALPHA         header: averaging time of the model run, windspeed exponent
//   xc0 X, speed U                cloud centre at t0 (m) and its downwind speed (m/s)
//   positions N, dx DX [RATE]     stored positions per time and their step (growing by RATE/s)
//   x0 X                          first position fixed at X (default: centred on the cloud)
//   shape gauss|triangle|flat     axis profile along the wind
//   ca, length, sz, sy, b  Q0 [RATE]   peak concentration (%), half-length of the profile,
//                                 vertical scale, edge scale, core half-width (m): Q0 + RATE (t - t0)
//   kg_per_percent K              kg/m3 per volume %
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "niv/files.hpp"
#include "niv/rtmgen.hpp"

int main(int argc, char** argv) {
    niv::install_run_signals();  // a file-size limit is a failed write
    try {
        if (argc != 3) {
            std::cerr << "usage: rtmgen DESCRIPTION OUTPUT.RTM\n";
            return 2;
        }
        std::ifstream in(argv[1]);
        if (!in) {
            std::cerr << "rtmgen: cannot open " << argv[1] << "\n";
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        niv::rtmgen::Cloud cloud;
        if (const std::string err = niv::rtmgen::parse_description(text.str(), cloud); !err.empty()) {
            std::cerr << "rtmgen: " << argv[1] << ": " << err << "\n";
            return 1;
        }
        const auto data = niv::rtmgen::build(cloud);
        if (const int e = niv::rtmgen::write_rtm(argv[2], data.records); e != 0) {
            std::cerr << "rtmgen: cannot write " << argv[2] << ": " << std::strerror(e) << "\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "rtmgen: " << e.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "rtmgen: unexpected failure\n";
        return 1;
    }
}
