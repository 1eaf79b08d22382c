// The dictionary compiler on any source: messages with record numbers, never a write past a
// table or a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "dicmak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    const auto c = niv::dicmak::compile(lines);
    (void)niv::dicmak::render_dictionary(c.dictionary);
    (void)niv::dicmak::render_statistics(c);
    return 0;
}
