// The mixture model chosen once from THERMOD.
#include <stdexcept>

#include "hf.hpp"
#include "multi_species.hpp"
#include "niv/korval/uf6.hpp"

namespace niv::korval {

// Resets fail, so only the chosen model's constructor can report a failure; bad input (an unknown
// THERMOD, too many species, no UF6 box) throws instead.
std::unique_ptr<ThermoModel> make_thermo(const MixtureInput& in, ThermoFailure& fail) {
    fail = {};
    switch (in.thermod) {
    case 1:
        // Checked before construction because the multi-species model keeps its species in fixed
        // arrays of kMaxSpecies entries.
        if (in.species.size() > kMaxSpecies) throw std::invalid_argument("too many species");
        return std::make_unique<MultiSpeciesModel>(in, fail);
    case 2:
        return std::make_unique<HfModel>(in, fail);
    case 3:
        // The UF6 model takes the box by reference, so a null pointer must be rejected here.
        if (in.uf6_box == nullptr) throw std::invalid_argument("THERMOD 3 without its UF6 box");
        return std::make_unique<uf6::Uf6Model>(in, *in.uf6_box);
    default:
        throw std::invalid_argument("THERMOD " + std::to_string(in.thermod) +
                                    " has no mixture model in this unit");
    }
}

}  // namespace niv::korval
