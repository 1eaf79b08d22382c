// The one-value option files of the cloud model: the first input byte selects the kind (DEP,
// CNY, PTL, FRC), the rest is the file. Any content gives the values or the message naming the
// file and the record; accepted values go on through the checks and the formulas korval applies
// to them, which must then either refuse them with a message or give finite results.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "niv/korval/options.hpp"
#include "niv/korval/uf6.hpp"

namespace {

namespace opt = niv::korval::options;
namespace uf6 = niv::korval::uf6;

// A failure must say something, and a read error must name the file and a record.
void expect_message(const std::vector<std::string>& lines, const std::string& name) {
    if (lines.empty() || lines.front().empty()) __builtin_trap();
    const std::string& first = lines.front();
    if (first.rfind("Error reading ", 0) == 0 &&
        (first.find(name) == std::string::npos || first.find(", record ") == std::string::npos))
        __builtin_trap();
}

void finite_or_trap(float v) {
    if (!std::isfinite(v)) __builtin_trap();
}

void dep(const std::filesystem::path& p) {
    const std::string name = "F.dep";
    // A neutral and a stable surface layer over grass, as the input phase hands them over.
    for (const float monin : {100000.0f, 50.0f, -20.0f}) {
        const opt::DepStartup s = opt::deposition_startup(p, name, 0.1f, 288.15f, 0.3f, monin, 1.225f);
        if (s.failure) {
            expect_message(s.failure.lines, name);
            return;
        }
        finite_or_trap(s.vd);
        finite_or_trap(s.rlambda);
    }
}

void cny(const std::filesystem::path& p) {
    const std::string name = "F.cny";
    const opt::CnyRead r = opt::read_cny_file(p, name);
    if (r.failure) return expect_message(r.failure.lines, name);
    (void)opt::cny_echo(r.data);
    if (opt::Failure f = opt::check_canyon(r.data, name)) return expect_message(f.lines, name);
    opt::OptionSettings s;
    s.flags.icany = 1;
    s.bldgh = r.data.bldgh;
    s.canyonw = r.data.canyonw;
    for (const float l : {0.5f, 20.0f, 300.0f}) {
        opt::Failure f;
        const opt::RowFactors rf = opt::row_factors(s, {l, 2.0f}, f);
        if (!f) finite_or_trap(rf.f1);
    }
}

void ptl(const std::filesystem::path& p) {
    const std::string name = "F.ptl";
    const opt::PtlRead r = opt::read_ptl_file(p, name);
    if (r.failure) return expect_message(r.failure.lines, name);
    (void)opt::ptl_echo(r.perctile);
    if (opt::Failure f = opt::check_percentile(r.perctile)) return expect_message(f.lines, name);
    opt::OptionSettings s;
    s.flags.ifluc = 1;
    s.perctile = r.perctile;
    opt::Failure f;
    const opt::RowFactors rf = opt::row_factors(s, {10.0f, 2.0f}, f);
    if (f) __builtin_trap();  // the percentile was accepted
    finite_or_trap(rf.f3);
}

void frc(const std::filesystem::path& p) {
    const std::string name = "F.frc";
    const uf6::FrcRead r = uf6::read_frc_file(p, name);
    if (r.stop) return expect_message(r.stop.lines, name);
    const uf6::Fractions& f = r.f;
    for (const double v : {f.air, f.hf, f.uf6_gas, f.uf6_total, f.uo2f2, f.water})
        if (!(v >= 0.0 && v <= 1.0)) __builtin_trap();
    if (f.uf6_gas > f.uf6_total) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t kind = data[0] % 4;
    static const char* const names[] = {"F.dep", "F.cny", "F.ptl", "F.frc"};
    const auto path = niv::fuzz::put(names[kind], data + 1, size - 1);
    switch (kind) {
    case 0: dep(path); break;
    case 1: cny(path); break;
    case 2: ptl(path); break;
    default: frc(path); break;
    }
    return 0;
}
