#include "driver.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "keytext.hpp"
#include "niv/files.hpp"

namespace niv::driver {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string input_ext(const std::string& program) {
    if (program == "korval") return "KVU";
    if (program == "lobard") return "LBU";
    if (program == "vistor" || program == "vistorhf") return "VSU";
    return {};
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Product file names of a post-processor keyword file: the OUT... keywords' texts.
std::vector<std::string> product_files(const fs::path& parsed) {
    std::vector<std::string> names;
    const auto p = keytext::read_records(parsed);
    for (const auto& r : p.records) {
        if (r.name.rfind("OUT", 0) != 0 || r.nval == 0 || r.values.empty() || r.values[0].type == 'B') continue;
        std::string joined;
        for (int k = 0; k < std::min(r.nval, 6); ++k) joined += r.values[static_cast<std::size_t>(k)].text;
        joined = trim(joined.substr(0, std::min<std::size_t>(40, joined.size())));
        if (safe_file_name(joined)) names.push_back(joined);
    }
    return names;
}

// Translates NAME.xxu.txt into NAME.XXU when the text is newer than the parsed file.
bool prepare_input(const Options& o, const std::string& program, std::ostream& out, std::ostream& err) {
    const std::string ext = input_ext(program);
    if (ext.empty()) return true;
    const auto parsed_name = file_name(o.name, ext);
    if (!parsed_name) return true;
    const fs::path parsed = o.dir / *parsed_name;
    fs::path text = o.dir / (trim(o.name) + "." + lower(ext) + ".txt");
    if (!fs::exists(text)) text = o.dir / (*parsed_name + ".txt");
    if (!fs::exists(text)) return true;  // the parsed file is used as it is
    if (fs::exists(parsed) && fs::last_write_time(parsed) > fs::last_write_time(text)) {
        out << "nivartec: " << parsed.filename().string() << " is newer than " << text.filename().string()
            << ": kept as it is, not translated again\n";
        return true;
    }
    std::ifstream in(text, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const auto t = keytext::translate(ss.str());
    for (const auto& p : t.problems) err << text.filename().string() << ":" << p.line << ": " << p.message << "\n";
    if (!t.problems.empty()) return false;
    const fs::path tmp = parsed.string() + ".nivartec-tmp";
    std::ofstream(tmp, std::ios::binary | std::ios::trunc) << render_keyword_file(t.records);
    std::error_code ec;
    fs::rename(tmp, parsed, ec);
    if (ec) {
        err << "nivartec: " << parsed.string() << " cannot be written: " << ec.message() << "\n";
        fs::remove(tmp, ec);
        return false;
    }
    out << "nivartec: " << text.filename().string() << " translated into " << parsed.filename().string() << "\n";
    return true;
}

void write_title(const Options& o, const std::string& program) {
    std::ofstream t(o.dir / std::string(kTitleFile), std::ios::binary | std::ios::trunc);
    t << o.name << "\n";
    if (program == "dicmak") t << o.dict_ext << "\n" << (o.dict_out.empty() ? trim(o.name) + ".DIC" : o.dict_out) << "\n";
}

int execute(const Options& o, const std::string& program, const fs::path& programs, std::ostream& err) {
    const fs::path exe = programs / program;
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
        err << "nivartec: cannot start " << program << "\n";
        return 1;
    }
    if (pid == 0) {
        if (::chdir(o.dir.c_str()) != 0) _exit(127);
        if (fs::exists(exe)) ::execl(exe.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 127) err << "nivartec: " << program << " could not be run\n";
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

void report_produced(const Listing& before, const Listing& after, std::ostream& out) {
    out << "nivartec: files written by the run:\n";
    bool any = false;
    for (const auto& [name, info] : after) {
        const auto it = before.find(name);
        if (it != before.end() && it->second == info) continue;
        if (name == kTitleFile) continue;
        out << "  " << name << "  " << info.first << " bytes\n";
        any = true;
    }
    if (!any) out << "  (none)\n";
}

int run_one(const Options& o, const std::string& program, const fs::path& programs, std::ostream& out,
            std::ostream& err) {
    if (!prepare_input(o, program, out, err)) return 1;
    for (const auto& f : outputs(o, program)) {
        if (!fs::exists(o.dir / f)) continue;
        if (o.force) {
            fs::remove(o.dir / f);
            out << "nivartec: removed " << f << " of an earlier run\n";
        } else {
            out << "nivartec: " << f << " exists from an earlier run; " << program
                << " will not overwrite it (use --force to remove it first)\n";
        }
    }
    write_title(o, program);
    const Listing before = list_folder(o.dir);
    const int status = execute(o, program, programs, err);
    report_produced(before, list_folder(o.dir), out);
    out << "nivartec: " << program << " ended with exit status " << status << "\n";
    return status;
}

}  // namespace

std::string parse(int argc, char** argv, Options& o) {
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string& to) {
            if (i + 1 >= argc) return false;
            to = argv[++i];
            return true;
        };
        std::string d;
        if (a == "--force") {
            o.force = true;
        } else if (a == "--dir") {
            if (!value(d)) return "--dir needs a folder";
            o.dir = d;
        } else if (a == "--ext") {
            if (!value(o.dict_ext)) return "--ext needs an extension";
        } else if (a == "--out") {
            if (!value(o.dict_out)) return "--out needs a file name";
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option " + a;
        } else {
            pos.push_back(a);
        }
    }
    if (pos.size() != 2) return "give a program (or chain) and an analysis name";
    o.program = pos[0];
    o.name = pos[1];
    static const char* known[] = {"korval", "lobard", "vistor", "vistorhf", "dicmak", "chain"};
    if (std::find(std::begin(known), std::end(known), o.program) == std::end(known))
        return "unknown program " + o.program;
    if (o.name.size() > 8 || !file_name(o.name, "TIT")) return "the analysis name must have 1 to 8 characters and name a file";
    if (!fs::is_directory(o.dir)) return "no folder " + o.dir.string();
    return {};
}

std::vector<std::string> outputs(const Options& o, const std::string& program) {
    std::vector<std::string> exts;
    if (program == "korval") exts = {"KVR", "KVE", "KVO", "RTL", "lnk", "mmo"};
    if (program == "lobard") exts = {"LBR", "LBE"};
    if (program == "vistor" || program == "vistorhf") exts = {"VSR", "VSE", "VSH", "VSV"};
    std::vector<std::string> names;
    for (const auto& e : exts) names.push_back(*file_name(o.name, e));
    if (program == "lobard")
        for (auto& p : product_files(o.dir / *file_name(o.name, "LBU"))) names.push_back(std::move(p));
    if (program == "dicmak") {
        names.push_back("DICT." + o.dict_ext.substr(0, 2) + "E");
        names.push_back(o.dict_out.empty() ? trim(o.name) + ".DIC" : o.dict_out);
    }
    return names;
}

Listing list_folder(const fs::path& dir) {
    Listing l;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) l[e.path().filename().string()] = {e.file_size(), e.last_write_time()};
    return l;
}

int run(const Options& o, const fs::path& programs, std::ostream& out, std::ostream& err) {
    if (o.program != "chain") return run_one(o, o.program, programs, out, err);
    const int status = run_one(o, "korval", programs, out, err);
    if (status != 0) return status;
    if (!fs::exists(o.dir / *file_name(o.name, "RTM"))) {
        out << "nivartec: no model-data file " << *file_name(o.name, "RTM") << ": lobard is not run\n";
        return 0;
    }
    return run_one(o, "lobard", programs, out, err);
}

}  // namespace niv::driver
