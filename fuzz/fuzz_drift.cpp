// The far-field model on any link file, footprint and partial input: a numbered error or a
// model-data file, never a crash, a hang, or a number in any file it wrote that is not finite
// (the model-data file's 4-byte reals included). Input: RTL text, "@@\n", KVO text, "@@\n",
// DRU text (no DRU file when that part is empty).
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "fuzz_support.hpp"
#include "niv/drift/drift.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = niv::fuzz::split_parts(data, size, 3);
    niv::fuzz::fresh_folder({{"NIVART$$.TIT", "F\n"}, {"F.RTL", parts[0]}, {"F.KVO", parts[1]}});
    if (!parts[2].empty())
        niv::fuzz::put("F.DRU", reinterpret_cast<const std::uint8_t*>(parts[2].data()), parts[2].size());
    niv::Run run(niv::drift::catalogue(), niv::fuzz::scratch());
    std::string console;
    run.console().capture(&console);
    const int status = niv::drift::run_drift(run);

    // The model-data file: whole records of finite values, at most 50 times of 500 positions.
    std::ifstream rtm(niv::fuzz::scratch() / "F.RTM", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(rtm)), std::istreambuf_iterator<char>());
    if (status != 0 && !bytes.empty()) __builtin_trap();
    if (bytes.size() % 20 != 0 || bytes.size() > 20 * (1 + 50 + 50 * 500)) __builtin_trap();
    for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4) {
        std::uint32_t u = 0;
        for (std::size_t b = 0; b < 4; ++b)
            u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p + b])) << (8 * b);
        if (!std::isfinite(std::bit_cast<float>(u))) __builtin_trap();
    }
    niv::fuzz::require_finite_outputs(data, size, {"F.RTL", "F.KVO", "F.DRU", "F.RTM"});
    return 0;
}
