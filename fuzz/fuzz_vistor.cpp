// The plume-contour program on any keyword file and any plume results files: a numbered error
// or contours, never a crash or NaN in a file. Input: VSU text, "@@\n", plume file, "@@\n", BR1.
#include <cstdint>

#include "fuzz_support.hpp"
#include "niv/vistor/vistor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = niv::fuzz::split_parts(data, size, 3);
#ifdef VISTORHF
    const char* plume = "F.HPR";
#else
    const char* plume = "F.FPR";
#endif
    niv::fuzz::fresh_folder({{"NIVART$$.TIT", "F\n"}, {"F.VSU", parts[0]}, {plume, parts[1]}, {"F.BR1", parts[2]}});
    niv::Run run(niv::vistor::catalogue(), niv::fuzz::scratch());
    std::string console;
    run.console().capture(&console);
    (void)niv::vistor::run_vistor(run);
    niv::fuzz::require_finite_outputs(data, size, {"F.VSU", plume, "F.BR1", "NIVART$$.TIT"});
    return 0;
}
