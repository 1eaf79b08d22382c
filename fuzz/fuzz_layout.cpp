// Layout texts and input lines: parsing a layout never crashes (a malformed one is rejected),
// and reading any line with any layout gives values or a decoding error.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "niv/layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const auto cut = in.find('\n');
    const std::string text = in.substr(0, cut);
    const std::string line = cut == std::string::npos ? std::string() : in.substr(cut + 1);
    if (text.size() > 200) return 0;  // layouts are short texts written in the programs
    // Repeat counts multiply through nested groups: (481(481(481"1"))) is a legal layout of
    // 10^8 characters. Layouts are written in the programs, so only walk modest ones.
    double expanded = 1;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            double v = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
            expanded *= v > 1 ? v : 1;
        } else {
            ++i;
        }
    }
    try {
        const niv::Layout l(text);
        if (expanded > 1e5) return 0;
        std::int32_t i = 0;
        float f = 0;
        double d = 0;
        std::string a(8, ' ');
        const niv::In vars[] = {i, f, d, a, f, i};
        (void)l.read(line, vars);
        const niv::Arg args[] = {1, 2.5f, -3.25, "text", 0, 1e30f, -0.0, 123456789};
        (void)l.render(args);
    } catch (const std::invalid_argument&) {
    }
    float v = 0;
    (void)niv::read_free(line, v);
    std::int32_t n = 0;
    (void)niv::read_free(line, n);
    return 0;
}
