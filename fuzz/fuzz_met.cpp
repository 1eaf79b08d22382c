// The MET file of the meteorological pre-processor: any content gives the data or a message
// naming the file and record; accepted data run through the pre-processor without NaN.
#include <cmath>
#include <cstdint>

#include "fuzz_support.hpp"
#include "niv/korval/metpro.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = niv::fuzz::put("F.met", data, size);
    const auto r = niv::korval::surface::read_met_file(path, "F.met");
    if (r.error) return 0;
    (void)niv::korval::surface::met_input_echo(r.data);
    niv::korval::surface::MetproInput in;
    in.roughness = 0.1f;
    in.temperature = 288.15f;
    in.wind = 3.0f;
    in.height = 10.0f;
    niv::korval::surface::MetproState state;
    const auto m = niv::korval::surface::metpro(r.data, in, state);
    if (!m.error && (std::isnan(m.ustar) || std::isnan(m.monin)))
        __builtin_trap();
    return 0;
}
