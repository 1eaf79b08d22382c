// The title file: any content gives an analysis name that names a file in the working folder,
// or a refusal.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.hpp"
#include "niv/files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    niv::fuzz::put("NIVART$$.TIT", data, size);
    const auto r = niv::read_title(niv::fuzz::scratch(), niv::CloseStatus::Keep);
    if (r.name) {
        const auto n = niv::file_name(*r.name, "KVR");
        if (!n || n->find('/') != std::string::npos || *n == "..") std::abort();
    }
    return 0;
}
