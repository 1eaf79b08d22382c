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
    // The contour files hold numbers only (the report also echoes what the user typed).
    for (const char* out : {"F.VSV", "F.VSH"}) {
        std::FILE* f = std::fopen((niv::fuzz::scratch() / out).c_str(), "rb");
        if (f == nullptr) continue;
        char buf[4096];
        std::size_t n = 0;
        std::string text;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        if (text.find("NaN") != std::string::npos || text.find("Inf") != std::string::npos) __builtin_trap();
    }
    return 0;
}
