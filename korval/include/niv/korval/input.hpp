// The input phase of the cloud model: defaults, the keyword file .KVU, the additional-option
// files, the checks with their numbered errors, the input echo in the report, the surface layer,
// the mixture set-up and the initial cloud.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "niv/files.hpp"
#include "niv/keyword.hpp"
#include "niv/page.hpp"
#include "niv/run.hpp"
#include "niv/korval/state.hpp"

namespace niv::korval {

inline constexpr std::string_view kVersion = "0.0 Beta";

// How the input phase ended.
enum class InputEnd : std::uint8_t {
    Ready,        // the initial cloud is set up; the time loop can start
    InputErrors,  // errors were listed in the report and error 1 closed the input phase
    Stopped,      // the run stopped with a console text (option file, dialogue, buoyant cloud...)
    NotBuilt,     // the input asks for a module that this build does not contain (said on console)
};

// Reads the keyword file into the input quantities (the block loop). Keywords out of place are
// reported in the report; a record that cannot be read raises error 49 and ends the reading.
// flag becomes 2 when an input error was raised.
void read_keywords(Run& run, KeywordReader& reader, KorvalInput& in, int& flag);

// Runs the checks of the input quantities in their order, each raising its numbered error;
// pol holds the pollutant fractions and molar mass derived before the checks.
// Returns true when the input echo cannot go beyond the pollutant properties.
bool check_input(Run& run, const KorvalInput& in, const Pollutant& pol, int& flag);

// Where the UF6 question is answered: a stream, or a function that reads the next line (the
// program reads standard input through the C stream: making a C++ stream sets up the C++
// locale, which is not needed for one line).
class Answers {
public:
    Answers(std::istream& in) : in_(&in) {}  // a stream given at once
    explicit Answers(bool (*next_line)(std::string& line)) : next_line_(next_line) {}

    // The next line without its line end; false when there is none.
    bool line(std::string& out) {
        if (in_ != nullptr) return static_cast<bool>(std::getline(*in_, out));
        return next_line_(out);
    }

private:
    std::istream* in_ = nullptr;
    bool (*next_line_)(std::string& line) = nullptr;
};

// The whole input phase. `answers` is where the UF6 question is answered (standard input).
InputEnd init(Run& run, File& kvu, KorvalState& st, PageHeader& page, Answers answers);

// The program: start-up, input phase, then the cloud phase.
int run_korval(Run& run, Answers answers);

}  // namespace niv::korval
