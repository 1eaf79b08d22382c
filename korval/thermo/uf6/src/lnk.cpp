// The UF6 state file (extension "lnk"): the box at the end of the run, four groups, one record
// each, written free-format. The member order is fixed in kLnkGroups.
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "niv/files.hpp"
#include "niv/korval/uf6.hpp"

namespace niv::korval::uf6 {

const LnkGroups kLnkGroups = {
    // Group 1: the UF6 mixture state; member 12 is the UF6 molar mass used for the uranium and
    // fluorine concentrations.
    {{{"UF6 total, mol", &Box::n_uf6},
      {"UF6 vapour fraction FV", &Box::fv},
      {"UO2F2, mol", &Box::n_uo2f2},
      {"HF (monomer units), mol", &Box::n_hf},
      {"water (all phases), mol", &Box::n_w},
      {"dry air, mol", &Box::n_air},
      {"gas total, mol", &Box::n_gas},
      {"condensed total, mol", &Box::n_cond},
      {"grand total, mol", &Box::n_tot},
      {"temperature, K", &Box::t},
      {"carried enthalpy, J", &Box::h_total},
      {"UF6 molar mass, g/mol", &Box::mw_uf6}}},
    // Group 2: the phase and association state, the last step's heats, the mixture.
    {{{"HF monomer, mol", &Box::n_m},
      {"(HF)2, mol", &Box::n_d},
      {"(HF)6, mol", &Box::n_h},
      {"(HF)8, mol", &Box::n_o},
      {"HF.H2O complex, mol", &Box::n_c},
      {"free water vapour, mol", &Box::n_wv},
      {"aqueous phase, mol", &Box::n_liq},
      {"HF fraction of the aqueous phase", &Box::xl},
      {"HF monomer pressure, atm", &Box::p1},
      {"heat of reaction of the step, J", &Box::q_react},
      {"heat added in the step, J", &Box::q_added},
      {"enthalpy of the entrained air, J", &Box::h_entrained},
      {"air brought in during the step, g", &Box::air_in},
      {"UO2F2 molar mass, g/mol", &Box::mw_uo2f2},
      {"mass fraction of air", &Box::y_air},
      {"mass fraction of UF6", &Box::y_uf6},
      {"mass fraction of water", &Box::y_water},
      {"mass fraction of HF", &Box::y_hf},
      {"mass fraction of UO2F2", &Box::y_uo2f2},
      {"gas density, kg/m3", &Box::rho_gas}}},
    // Group 3: the mixture mass.
    {{{"mixture mass, kg", nullptr}}},
    // Group 4: the mixture molar mass.
    {{{"mixture molar mass, g/mol", &Box::mw_mix}}},
};

namespace {

double value(const Box& b, const LnkMember& m) { return m.field != nullptr ? b.*m.field : b.mass_kg(); }

template <std::size_t N>
void put_group(std::string& out, const Box& b, const std::array<LnkMember, N>& g) {
    // Each value as printf's " %.17G" writes it: std::to_chars in the general style with 17
    // digits is specified as that conversion (lower case), so only the letters are raised
    // (E, INF, NAN); it costs a fraction of the formatted output of the C library.
    char buf[48];
    for (const LnkMember& m : g) {
        buf[0] = ' ';
        const auto r = std::to_chars(buf + 1, buf + sizeof buf, value(b, m), std::chars_format::general, 17);
        for (char* c = buf + 1; c != r.ptr; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        out.append(buf, r.ptr);
    }
    out += '\n';
}

template <std::size_t N>
bool get_group(std::istream& in, Box& b, const std::array<LnkMember, N>& g) {
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream ls(line);
    for (const LnkMember& m : g) {
        double v = 0.0;
        if (!(ls >> v)) return false;
        if (m.field != nullptr) b.*m.field = v;
    }
    return true;
}

}  // namespace

std::string lnk_text(const Box& b) {
    std::string out;
    put_group(out, b, kLnkGroups.g1);
    put_group(out, b, kLnkGroups.g2);
    put_group(out, b, kLnkGroups.g3);
    put_group(out, b, kLnkGroups.g4);
    return out;
}

Stop write_lnk(const std::filesystem::path& file, const Box& b) {
    // A unique temporary beside the file, renamed over it when complete: an interrupted or
    // failed write never leaves a half-written state file, and a link at the name is replaced,
    // never written through.
    if (replace_file(file, lnk_text(b)) != 0) return Failure::console({"Error opening LNK file"});
    return {};
}

bool read_lnk(const std::filesystem::path& file, Box& b) {
    std::ifstream in(file);
    if (!in) return false;
    return get_group(in, b, kLnkGroups.g1) && get_group(in, b, kLnkGroups.g2) &&
           get_group(in, b, kLnkGroups.g3) && get_group(in, b, kLnkGroups.g4);
}

}  // namespace niv::korval::uf6
