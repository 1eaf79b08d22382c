// Keyword files: any bytes give records or a broken-record report; the value readers never
// read or write past the store.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "niv/keyword.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = niv::fuzz::put("K.KVU", data, size);
    niv::File f;
    if (f.open(path, niv::OpenStatus::Old) != 0) return 0;
    niv::KeywordReader r(f);
    std::string text(60, ' ');
    std::string word(8, ' ');
    float x = 0;
    std::int32_t n = 0;
    (void)niv::read_keywords(r, [&](std::string_view) {
        for (int row = 1; row <= r.nrec(); ++row) {
            r.fflin(text, row);
            for (int k = 1; k <= r.nval(); ++k) {
                r.ffcin(word, row, k);
                r.ffrin(x, row, k);
                r.ffiin(n, row, k);
            }
        }
        return niv::read_block(r, {"SUBA", "SUBB", "XYZ"}, [&](std::string_view) { return true; });
    });
    return 0;
}
