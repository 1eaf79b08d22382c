/*
 * Implements the schema helpers: page text for a Range, reads from a Given, and finding schemas
 * and keywords by name. all() holds the three program schemas in one static array in page order.
 * schemas() exposes that array and find_schema() scans it, so a new program needs its function
 * added there and the array widened. Every lookup is a linear scan with exact name comparison.
 */
#include "schema.hpp"

#include <array>
#include <cstdio>

namespace niv::keyschema {

namespace {

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

const std::array<const Schema*, 3>& all() {
    static const std::array<const Schema*, 3> a = {&korval_schema(), &lobard_schema(), &vistor_schema()};
    return a;
}

}  // namespace

// Example: kPositive gives "> 0", between(-60, 60) gives "-60 to 60", and INICONC's {0, 1, open,
// closed} gives "> 0 and <= 1".
std::string Range::text() const {
    const bool has_lo = std::isfinite(lo);
    const bool has_hi = std::isfinite(hi);
    if (has_lo && has_hi) {
        if (!lo_open && !hi_open) return num(lo) + " to " + num(hi);
        return std::string(lo_open ? "> " : ">= ") + num(lo) + " and " + (hi_open ? "< " : "<= ") + num(hi);
    }
    if (has_lo) return std::string(lo_open ? "> " : ">= ") + num(lo);
    if (has_hi) return std::string(hi_open ? "< " : "<= ") + num(hi);
    return "any";
}

const Given::Entry* Given::find(std::string_view name) const {
    for (const auto& [n, e] : entries)
        if (n == name) return &e;
    return nullptr;
}

double Given::number(std::string_view name, double fallback, std::size_t index) const {
    const Entry* e = find(name);
    // Reads the last row, not the first; a short row or a NaN there yields fallback.
    if (!e || e->rows.empty() || e->rows.back().size() <= index || std::isnan(e->rows.back()[index])) return fallback;
    return e->rows.back()[index];
}

int Given::line(std::string_view name) const {
    const Entry* e = find(name);
    return e ? e->line : 0;
}

std::span<const Schema* const> schemas() { return all(); }

const Schema* find_schema(std::string_view program) {
    // vistorhf shares vistor's schema.
    if (program == "vistorhf") program = "vistor";
    for (const Schema* s : all())
        if (s->program == program) return s;
    return nullptr;
}

std::vector<const Keyword*> lookup(const Schema& s, std::string_view name) {
    std::vector<const Keyword*> found;
    for (const auto& k : s.keywords)
        if (k.name == name) found.push_back(&k);
    return found;
}

}  // namespace niv::keyschema
