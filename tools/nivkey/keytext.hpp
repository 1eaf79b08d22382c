// Readable keyword text <-> keyword records in parsed form.
//
// Text syntax, one keyword per line:
//   KEY = v1, v2, ...     a keyword with one row of values
//   KEY                   a keyword without values (a block keyword, ENDLEV, LAST)
//       v1, v2, ...       an indented line adds a further row of values to the keyword above
//   * ...                 a comment; text after a '*' outside quotes is a comment too
// Values are typed by their form: 12 or -3 an integer, 1.5 / 2.E3 / 1.5D-3 a real, 'text' or a
// bare word a text (texts longer than 12 characters are split into 12-character values), and
// an empty position between commas a value not given. LAST is added at the end when missing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "niv/keyword.hpp"

namespace niv::keytext {

struct Problem {
    int line = 0;
    std::string message;
};

// Where a record came from: the line of its keyword, the line of each row and each row's value
// texts as written (before texts are split into 12-character values).
struct Source {
    int line = 0;  // 0 for the LAST record added at the end
    std::vector<int> row_lines;
    std::vector<std::vector<std::string>> row_tokens;
};

struct Translation {
    std::vector<KeywordRecord> records;
    std::vector<Source> sources;    // one per record
    std::vector<Problem> problems;  // empty when the whole text translated
};

Translation translate(std::string_view text);

// Reads the keyword records of a parsed keyword file (up to and including LAST).
struct Parsed {
    std::vector<KeywordRecord> records;
    std::string problem;  // empty when the file reads cleanly
};
Parsed read_records(const std::filesystem::path& file);

// The readable text of records (the inverse of translate for records it writes).
std::string dump(const std::vector<KeywordRecord>& records);

}  // namespace niv::keytext
