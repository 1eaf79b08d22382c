// nivkey: translates a readable keyword text into the parsed keyword file that korval, lobard
// and vistor read, checks a text against the program's keywords, and shows a parsed file as text.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "check.hpp"
#include "docs.hpp"
#include "keytext.hpp"
#include "niv/cli.hpp"
#include "niv/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace ks = niv::keyschema;

// Printed to standard output by --help. Command-line errors print the shorter line in usage to
// standard error.
constexpr std::string_view kHelp =
    "usage: nivkey [--force] [--no-check] [--program P] TEXT PARSED\n"
    "       nivkey --check [--program P] TEXT...\n"
    "       nivkey --dump [--force] PARSED [TEXT]\n"
    "       nivkey --docs FOLDER [--force]\n"
    "\n"
    "TEXT PARSED      translate the keyword text into the parsed keyword file; the text is checked\n"
    "                 first against the keywords of the program that reads PARSED (by its extension\n"
    "                 .KVU korval, .LBU lobard, .VSU vistor, or --program), and nothing is written\n"
    "                 when a line cannot be translated or the check finds an error\n"
    "--check TEXT...  only check: unknown keywords, keywords outside their block, the number and\n"
    "                 type of values, decimal commas, values outside their range (errors) or\n"
    "                 unusual (warnings); the program comes from NAME.kvu.txt, .lbu.txt, .vsu.txt\n"
    "                 or --program. Exit status 1 when an error was found\n"
    "--dump PARSED    show a parsed keyword file as keyword text (into TEXT when given)\n"
    "--docs FOLDER    write the reference pages: every keyword of each program, the output files\n"
    "                 and their columns, the description syntax of rtmgen and plumegen\n"    "--program P      korval, lobard or vistor\n"
    "--no-check       translate without checking\n"
    "--force          write over an existing file (never over the input itself)\n"
    "--help, --version\n"
    "\n"
    "Findings are written as FILE:LINE: error|warning: message. Exit status: 0, 1 after an error\n"
    "in the text or a file that cannot be read or written, 2 for a wrong command line.\n";

// Every command-line error ends here, with exit status 2.
int usage(std::string_view problem) {
    std::cerr << "nivkey: " << problem << "\n" << "usage: nivkey [--force] [--no-check] TEXT PARSED | --check TEXT... | --dump PARSED [TEXT] | --docs FOLDER (nivkey --help)\n";
    return 2;
}

std::string lower(std::string s) {
    // std::tolower needs a value that fits in unsigned char, hence the cast of each char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The program whose keywords a file holds: from its extension (NAME.KVU, NAME.kvu.txt).
std::string program_of(const fs::path& file) {
    // "Run1.KVU.txt" becomes "run1.kvu" and gives korval; a name of just ".txt" keeps its suffix,
    // and an unknown suffix gives an empty name.
    std::string name = lower(file.filename().string());
    if (name.size() > 4 && name.ends_with(".txt")) name.resize(name.size() - 4);
    if (name.ends_with(".kvu")) return "korval";
    if (name.ends_with(".lbu")) return "lobard";
    if (name.ends_with(".vsu")) return "vistor";
    return {};
}

// Refuses to write over the input, and over any existing file without --force.
bool may_write(const fs::path& to, const fs::path& input, bool force) {
    std::error_code ec;
    // The empty input of --docs skips this test. With an error code, a failing exists counts as
    // absent and equivalent as different, so no filesystem exception is thrown.
    if (!input.empty() && fs::exists(to, ec) && fs::equivalent(to, input, ec)) {
        std::cerr << to.string() << ": is the input file; nothing is written over it\n";
        return false;
    }
    if (fs::exists(to, ec) && !force) {
        std::cerr << to.string() << ": exists; nothing is written (--force replaces it)\n";
        return false;
    }
    return true;
}

// Writes through a temporary file and a rename, so a reader never sees half a file and a
// failed write (a full disk) leaves nothing under the name; says why on failure.
bool write_whole(const std::filesystem::path& to, const std::string& data) {
    // niv::replace_file returns 0 or an error number, which strerror turns into the message.
    const int e = niv::replace_file(to, data);
    if (e != 0) std::cerr << to.string() << ": cannot be written: " << std::strerror(e) << "\n";
    return e == 0;
}

bool read_text(const fs::path& file, std::string& text) {
    // Binary mode passes CR bytes through to translate, which strips them per line.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << file.string() << ": cannot be opened\n";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// Translates and (when the program is known) checks one text; prints every finding. False when
// the text has an error.
bool translate_checked(const fs::path& file, const std::string& program, bool check, niv::keytext::Translation& t) {
    std::string text;
    if (!read_text(file, text)) return false;
    t = niv::keytext::translate(text);
    // Every translation problem is printed as FILE:LINE: error; any one of them stops the check
    // from running.
    for (const auto& p : t.problems) std::cerr << file.string() << ":" << p.line << ": error: " << p.message << "\n";
    if (!t.problems.empty()) return false;
    if (!check) return true;
    const ks::Schema* s = ks::find_schema(program);
    // An empty or unknown program has no schema, so the text passes without a check.
    if (!s) return true;
    const auto r = ks::render(file.string(), ks::check(*s, t));
    std::cerr << r.text;
    // Only errors fail the text; warnings are printed but pass.
    return r.errors == 0;
}

struct Args {
    // The option name without its dashes; only one mode may be given.
    std::string mode;  // "", "check", "dump", "docs"
    bool force = false;
    bool check = true;
    std::string program;
    std::vector<std::string> files;
};

int run(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        // --help and --version act at once, wherever they stand among the arguments.
        if (s == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (s == "--version") {
            niv::print_version(std::cout, "nivkey");
            return 0;
        }
        if (s == "--check" || s == "--dump" || s == "--docs") {
            if (!a.mode.empty()) return usage("one of --check, --dump, --docs");
            a.mode = s.substr(2);
        } else if (s == "--force") {
            a.force = true;
        } else if (s == "--no-check") {
            a.check = false;
        } else if (s == "--program") {
            if (i + 1 >= argc) return usage("--program needs korval, lobard or vistor");
            // The program name is checked against the known schemas at once, so a wrong name exits
            // with status 2.
            a.program = argv[++i];
            if (!ks::find_schema(a.program)) return usage("no keywords known for program " + a.program);
        } else if (!s.empty() && s[0] == '-' && s != "-") {
            return usage("unknown option " + s);
        } else {
            a.files.push_back(s);
        }
    }

    if (a.mode == "docs") {
        if (a.files.size() != 1) return usage("--docs takes one folder");
        const fs::path dir = a.files[0];
        std::error_code ec;
        // A failure here is not reported itself; it shows up as the page writes failing below.
        fs::create_directories(dir, ec);
        int status = 0;
        for (const auto& page : ks::reference_pages()) {
            const fs::path to = dir / page.file;
            // Each page is tried: one that cannot be written sets status 1, and the others are
            // still written. With no input, only the --force rule applies.
            if (!may_write(to, {}, a.force) || !write_whole(to, page.text)) {
                status = 1;
                continue;
            }
            std::cout << to.string() << "\n";
        }
        return status;
    }

    if (a.mode == "check") {
        if (a.files.empty()) return usage("--check needs a keyword text");
        int status = 0;
        for (const auto& f : a.files) {
            // Without --program, each file's own name chooses its program.
            const std::string program = a.program.empty() ? program_of(f) : a.program;
            if (program.empty()) {
                std::cerr << f << ": which program reads it? Name it NAME.kvu.txt, NAME.lbu.txt or NAME.vsu.txt, or give --program\n";
                status = 1;
                continue;
            }
            niv::keytext::Translation t;
            // Check mode always checks; --no-check has no effect here.
            if (!translate_checked(f, program, true, t)) status = 1;
        }
        return status;
    }

    if (a.mode == "dump") {
        if (a.files.empty() || a.files.size() > 2) return usage("--dump takes a parsed file and an optional text file");
        const auto parsed = niv::keytext::read_records(a.files[0]);
        if (!parsed.problem.empty()) {
            std::cerr << a.files[0] << ": " << parsed.problem << "\n";
            return 1;
        }
        const std::string text = niv::keytext::dump(parsed.records);
        if (a.files.size() == 1) {
            std::cout << text;
            return 0;
        }
        // The text may not replace the parsed file it came from.
        if (!may_write(a.files[1], a.files[0], a.force)) return 1;
        return write_whole(a.files[1], text) ? 0 : 1;
    }

    if (a.files.size() != 2) return usage("give a keyword text and the parsed file to write");
    const fs::path in = a.files[0];
    const fs::path out = a.files[1];
    // --program comes first, then the output's extension, then the input's: "a.kvu.txt" to "A.KVU"
    // gives korval. When none is known, translate_checked skips the check.
    const std::string program = !a.program.empty() ? a.program : !program_of(out).empty() ? program_of(out) : program_of(in);
    niv::keytext::Translation t;
    // Translation and check come before any write, so a text with an error leaves no output file.
    if (!translate_checked(in, program, a.check, t)) return 1;
    if (!may_write(out, in, a.force)) return 1;
    if (!write_whole(out, niv::render_keyword_file(t.records))) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    niv::install_run_signals();  // a file-size limit is a failed write
    // An exception out of run becomes one message and exit status 1.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "nivkey: " << e.what() << "\n";
        return 1;
    }
}
