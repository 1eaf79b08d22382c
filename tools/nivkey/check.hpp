// Checks a translated keyword text against a program's keyword schema before a run: unknown
// keywords (with the nearest known name), keywords outside their block, too many or too few
// values, values of the wrong type, decimal commas, values outside their admissible range
// (errors) or outside their usual range (warnings), keywords the input cannot do without, and
// the checks between keywords.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "keytext.hpp"
#include "schema.hpp"

namespace niv::keyschema {

struct Finding {
    int line = 0;
    bool error = true;  // false: a warning
    std::string message;
};

std::vector<Finding> check(const Schema& schema, const keytext::Translation& text);

// "FILE:LINE: error: message" lines, and the number of errors.
struct Rendered {
    std::string text;
    int errors = 0;
    int warnings = 0;
};
Rendered render(std::string_view file, const std::vector<Finding>& findings);

// The known name nearest to `name` (at most two edits away, or the same name in other case),
// "" when there is none.
std::string nearest_name(const Schema& schema, std::string_view name);

}  // namespace niv::keyschema
