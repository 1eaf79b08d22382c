// dicmak: the data-dictionary compiler.
//
// A dictionary source is a fixed-column text file that declares the keywords of a keyword input
// file (level, up to four names, occurrence limits, screen-panel placement), the attributes of
// each keyword (type, validation limits, panel placement) and labelled lists of the character
// strings that a character attribute may take. dicmak checks the source record by record, writes
// one message per problem into its message file and, when no problem was found, writes the
// compiled dictionary that the programs using the dictionary read back.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "niv/run.hpp"

namespace niv::dicmak {

inline constexpr int kMaxKeys = 100;
inline constexpr int kMaxAttributes = 16;    // attribute slots of one key
inline constexpr int kMaxValidations = 500;  // character-validation strings
inline constexpr int kPredefinedKeys = 4;
inline constexpr int kRecordLength = 132;    // columns of a source record

// KEYSTATUS: how far the record loop got.
enum KeyStatus : int {
    kReadingKeys = 0,   // key and attribute records are being read
    kLabelsRead = 1,    // the label section has been read; only end records may follow
    kStoppedKeys = 2,   // stopped after "Too many keys" or "Missing keyword"
    kStoppedAfterLabels = 3,  // stopped after a non-end record following the label section
};

struct Attribute {
    char type = ' ';                 // C, M, I or R
    std::string label = "      ";    // 6 characters, compacted; blank once its list is processed
    char flag1 = ' ';
    char flag2 = ' ';
    float lower = 0.0F;              // validation limits
    float upper = 0.0F;
    int panel = 0;
    int position = 0;
    int first = 0;                   // indices (from 1) into the character-validation table
    int last = 0;
};

struct Key {
    int level = 0;
    std::array<std::string, 4> names{"        ", "        ", "        ", "        "};
    std::array<int, 4> occurrence{};
    int declared = 0;   // number of attributes given on the key record
    int names_count = 0;
    int panel = 0;
    int position = 0;
    int records = 0;    // attribute records read for this key so far
    std::array<Attribute, kMaxAttributes> attributes{};
};

// The key table, the attribute table (inside the keys) and the character-validation table.
struct Dictionary {
    std::array<Key, kMaxKeys> keys{};
    int key_count = 0;
    std::vector<std::string> validations;  // 8 characters each
};

// The predefined keys 1 to 4 (LAST, PROJECT, TITLE, DATE) in an otherwise blank table.
Dictionary initial_dictionary();

// Result of checking one source.
struct Compilation {
    Dictionary dictionary;
    std::vector<std::string> messages;  // message-file lines, in the order found
    int records_read = 0;  // including the read that met the end of the source
    int errors = 0;
    int keystatus = kReadingKeys;
};

// Checks the source records (one string per line, without line ends) and builds the tables.
Compilation compile(const std::vector<std::string>& source);

// The compiled-dictionary file text (every line ends with '\n').
std::string render_dictionary(const Dictionary& dictionary);

// The statistics block written when errors were found.
std::string render_statistics(const Compilation& compilation);

// The whole program on the working folder `dir`: title file, message file, source, compiled
// dictionary. Returns the exit status: 0 after a clean run, 1 when errors were found or a file
// could not be opened.
int run_dicmak(const std::filesystem::path& dir, Console& console);

}  // namespace niv::dicmak
