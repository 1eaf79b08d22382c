// The cloud model on any keyword file: numbered input errors or a whole run, never a crash,
// a hang, NaN taken from the file, or a number in an output file that is not finite.
#include <cstdint>
#include <sstream>

#include "fuzz_support.hpp"
#include "niv/korval/catalogue.hpp"
#include "niv/korval/input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    niv::fuzz::fresh_folder({{"NIVART$$.TIT", "F\n"},
                             {"F.KVU", std::string_view(reinterpret_cast<const char*>(data), size)}});
    niv::Run run(niv::korval::catalogue(), niv::fuzz::scratch());
    std::string console;
    run.console().capture(&console);
    std::istringstream answers("0\n");
    (void)niv::korval::run_korval(run, answers);
    niv::fuzz::require_finite_outputs(data, size, {"F.KVU", "NIVART$$.TIT"});
    return 0;
}
