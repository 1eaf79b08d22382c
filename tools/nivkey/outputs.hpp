// The output files of the programs as data: every file, its columns and their units, for the
// reference page docs/output-files.md; and the description syntax of rtmgen and plumegen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace niv::keyschema {

struct Column {
    std::string_view name;
    std::string_view unit;
    std::string_view meaning;
};

struct OutputFile {
    std::string_view name;     // "NAME.KVO"
    std::string_view program;  // "korval"
    std::string_view what;     // one paragraph
    std::vector<Column> columns;
};

const std::vector<OutputFile>& output_files();
std::string output_files_page();
std::string file_writers_page();

}  // namespace niv::keyschema
