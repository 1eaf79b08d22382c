// The reference pages of docs/, written from the keyword schemas and the table of output files:
// one page per program with every keyword, one page on the output files and their columns, and
// one on the description syntax of the file writers.
#pragma once

#include <string>
#include <vector>

namespace niv::keyschema {

struct Page {
    std::string file;  // name inside docs/
    std::string text;
};

std::vector<Page> reference_pages();

}  // namespace niv::keyschema
