// Keyword text: any bytes give records or problems with their lines; the check against each
// program's keywords never fails on the records, and their text form (nivkey --dump) translates
// again without a problem into as many records.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "keytext.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto t = niv::keytext::translate(text);
    if (t.sources.size() != t.records.size()) __builtin_trap();
    for (const auto* s : niv::keyschema::schemas()) (void)niv::keyschema::render("F", niv::keyschema::check(*s, t));
    if (!t.problems.empty()) return 0;
    const auto again = niv::keytext::translate(niv::keytext::dump(t.records));
    if (!again.problems.empty() || again.records.size() != t.records.size()) __builtin_trap();
    return 0;
}
