// nivkey: translates a readable keyword text into the parsed keyword file that korval, lobard
// and vistor read, and shows a parsed file as readable text.
//   nivkey TEXT PARSED        translate (nothing is written when a line cannot be translated)
//   nivkey --dump PARSED [TEXT]   show a parsed file (on standard output without TEXT)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "keytext.hpp"
#include "niv/files.hpp"

namespace {

int usage() {
    std::cerr << "usage: nivkey TEXT PARSED\n       nivkey --dump PARSED [TEXT]\n";
    return 2;
}

// Writes through a temporary file and a rename, so a reader never sees half a file and a
// failed write (a full disk) leaves nothing under the name; says why on failure.
bool write_whole(const std::filesystem::path& to, const std::string& data) {
    const int e = niv::replace_file(to, data);
    if (e != 0) std::cerr << to.string() << ": cannot be written: " << std::strerror(e) << "\n";
    return e == 0;
}

int run(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--dump") {
        const auto parsed = niv::keytext::read_records(argv[2]);
        if (!parsed.problem.empty()) {
            std::cerr << argv[2] << ": " << parsed.problem << "\n";
            return 1;
        }
        const std::string text = niv::keytext::dump(parsed.records);
        if (argc == 3) {
            std::cout << text;
            return 0;
        }
        return write_whole(argv[3], text) ? 0 : 1;
    }
    if (argc != 3) return usage();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot be opened\n";
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const auto t = niv::keytext::translate(ss.str());
    for (const auto& p : t.problems) std::cerr << argv[1] << ":" << p.line << ": " << p.message << "\n";
    if (!t.problems.empty()) return 1;
    if (!write_whole(argv[2], niv::render_keyword_file(t.records))) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    niv::install_run_signals();  // a file-size limit is a failed write
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "nivkey: " << e.what() << "\n";
        return 1;
    }
}
