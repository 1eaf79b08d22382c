// The post-processor on any option file and any model-data file: a numbered error or results,
// never a crash, a hang, or a read past the file or the store. Input: LBU text, "@@\n", RTM bytes.
#include <cstdint>

#include "fuzz_support.hpp"
#include "niv/lobard/lobard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = niv::fuzz::split_parts(data, size, 2);
    niv::fuzz::fresh_folder({{"NIVART$$.TIT", "F\n"}, {"F.LBU", parts[0]}, {"F.RTM", parts[1]}});
    niv::Run run(niv::lobard::catalogue(), niv::fuzz::scratch());
    std::string console;
    run.console().capture(&console);
    (void)niv::lobard::run_lobard(run);
    niv::fuzz::require_finite_outputs(data, size, {"F.LBU", "F.RTM"});
    return 0;
}
