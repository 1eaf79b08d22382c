// Lines written once per run (the input echo, the link file).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "niv/layout.hpp"

namespace niv::korval {

// Renders the values with a layout parsed for this line alone. niv::format keeps every layout
// it parses for the rest of the run, found again by a hashed look-up of its text: that pays for
// the lines written again and again, but a line written once per run needs neither the look-up
// nor the memory kept (every kept layout holds heap pages the process touches only for it), nor
// the columns a kept layout works out for the lines it will write.
template <class... A>
std::string format_once(std::string_view text, const A&... args) {
    const Arg a[] = {Arg(args)..., Arg(0)};  // trailing sentinel keeps the array non-empty
    return Layout(text, LayoutUse::Once).render(std::span<const Arg>(a, sizeof...(A)));
}

}  // namespace niv::korval
