// How a routine of the cloud model that cannot go on says so. The caller reports it and the run
// ends. One type for the whole program, in two kinds:
//   - a numbered error of the program's catalogue: the number, the code its message prints (an
//     iteration count, a percentage, a solver's termination code) and the report lines that go
//     before the message (the mixture models);
//   - a stop with console lines only, number 0 (the additional options, the UF6 box and its
//     files, the meteorological pre-processor); the last line is often "Abort execution.".
// A default-constructed Failure is no failure.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace niv::korval {

struct Failure {
    int number = 0;
    int code = 0;
    std::string report;
    std::vector<std::string> lines;  // console lines, each without its line end

    explicit operator bool() const { return number != 0 || !lines.empty(); }
    // The console lines as text (each ends with '\n').
    std::string text() const {
        std::string out;
        for (const std::string& l : lines) out += l + '\n';
        return out;
    }
    // A stop with these console lines.
    static Failure console(std::vector<std::string> console_lines) {
        Failure f;
        f.lines = std::move(console_lines);
        return f;
    }
};

}  // namespace niv::korval
