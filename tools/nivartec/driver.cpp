#include "driver.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <iostream>
#include <sstream>

#include "check.hpp"
#include "keytext.hpp"
#include "niv/drift/link_input.hpp"
#include "niv/files.hpp"

namespace niv::driver {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string lower(std::string_view s) {
    std::string l(s);
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------------------------------------
// Command line

// One option of the command line: its name, the placeholder of its value ("" = a flag), what
// it does, and how it is stored.
struct OptionSpec {
    std::string_view name;
    std::string_view value;
    std::string_view help;
    std::string (*set)(Options&, const std::string&);  // returns a problem or ""
};

const OptionSpec kOptionTable[] = {
    {"--dir", "FOLDER", "the analysis folder (default: the current folder)",
     [](Options& o, const std::string& v) { o.dir = v; return std::string(); }},
    {"--force", "", "remove the outputs of an earlier run first (the programs never overwrite them)",
     [](Options& o, const std::string&) { o.force = true; return std::string(); }},
    {"--no-check", "", "run without checking the keyword text against the program's keywords",
     [](Options& o, const std::string&) { o.check = false; return std::string(); }},
    {"--uf6-case", "N", "korval, UF6 release: answer N (0 pure liquid UF6, 1 mixture from NAME.frc) to its question",
     [](Options& o, const std::string& v) {
         if (v != "0" && v != "1") return std::string("--uf6-case takes 0 or 1");
         o.uf6_case = v == "1" ? 1 : 0;
         return std::string();
     }},
    {"--ext", "XYZ", "dicmak: extension of the dictionary source (title record 2, default DCT)",
     [](Options& o, const std::string& v) { o.dict_ext = v; return std::string(); }},
    {"--out", "FILE", "dicmak: name of the compiled dictionary (title record 3, default NAME.DIC)",
     [](Options& o, const std::string& v) { o.dict_out = v; return std::string(); }},
    {"--level", "NAME=VALUE UNIT", "zones, sweep: a level of concern (ppm, mg/m3, vol%, kg/m3); repeatable; default NAME.zones.txt",
     [](Options& o, const std::string& v) { o.zone_args.insert(o.zone_args.end(), {"--level", v}); return std::string(); }},
    {"--origin", "LAT,LON", "zones: the source's latitude and longitude, for the GeoJSON and KML maps",
     [](Options& o, const std::string& v) { o.zone_args.insert(o.zone_args.end(), {"--origin", v}); return std::string(); }},
    {"--wind-from", "DEG", "zones: the direction the wind blows from (degrees clockwise from north)",
     [](Options& o, const std::string& v) { o.zone_args.insert(o.zone_args.end(), {"--wind-from", v}); return std::string(); }},
    {"--average", "S", "zones: average the model-data file's concentrations over S seconds, as lobard does",
     [](Options& o, const std::string& v) { o.zone_args.insert(o.zone_args.end(), {"--average", v}); return std::string(); }},
    {"--vary", "KEY=V1,V2,...", "sweep: the values of a keyword of the analysis's keyword texts; repeatable",
     [](Options& o, const std::string& v) { o.vary.push_back(v); return std::string(); }},
    {"-j", "N", "sweep: scenarios run at a time (default: one per processor)",
     [](Options& o, const std::string& v) {
         char* end = nullptr;
         const long n = std::strtol(v.c_str(), &end, 10);
         if (end == v.c_str() || *end != '\0' || n < 1 || n > 256) return std::string("-j takes a number from 1 to 256");
         o.jobs = static_cast<int>(n);
         return std::string();
     }},
    {"--help", "", "show this text", [](Options& o, const std::string&) { o.help = true; return std::string(); }},
    {"--version", "", "show the version",
     [](Options& o, const std::string&) { o.version = true; return std::string(); }},
};

// ---------------------------------------------------------------------------------------------
// Keyword input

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

// Refused: the keyword text holds errors; Failed: the parsed file could not be written.
enum class Prepared : std::uint8_t { Ready, Refused, Failed };

// A keyword file that the program reads as text (drift's NAME.DRU, in the link file's syntax):
// the text is checked line by line and copied, so that the program's messages name the same
// lines. Lines that are no keyword lines refuse the run; unknown keywords are named.
Prepared pass_text(const Context& c, const Program& p, const fs::path& text, const fs::path& target) {
    const std::string body = read_file(text);
    std::vector<std::string> lines;
    std::istringstream in(body);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::string shown = text.filename().string();
    const drift::KeywordText kt = drift::read_keyword_text(lines, shown);
    for (const auto& pr : kt.problems) {
        c.err << shown << ":" << pr.where.line << ": "
              << (pr.kind == drift::TextProblem::Kind::NeedsValue ? "keyword " + pr.key + " needs a value (KEY= value)"
                                                                  : "not a keyword line: " + pr.text)
              << "\n";
    }
    for (const auto& u : kt.unknown)
        c.err << shown << ":" << u.where.line << ": unknown keyword " << u.key << " (" << p.name << " ignores it)\n";
    if (!kt.problems.empty()) {
        c.err << "nivartec: " << p.name << " is not run: correct " << shown << " first\n";
        return Prepared::Refused;
    }
    if (const int e = replace_file(target, body); e != 0) {
        c.err << "nivartec: " << target.string() << " cannot be written: " << std::strerror(e) << "\n";
        return Prepared::Refused;
    }
    c.out << "nivartec: " << shown << " copied into " << target.filename().string() << "\n";
    return Prepared::Ready;
}

// The first and last output time stored in a model-data file: record 1 holds the number of
// times, record 1 + i the time T(i) first; records of five 4-byte reals (little-endian).
std::optional<std::pair<float, float>> stored_times(const fs::path& rtm) {
    std::ifstream in(rtm, std::ios::binary);
    const auto first_of = [&](std::streamoff record) -> std::optional<float> {
        unsigned char b[4];
        in.seekg((record - 1) * 20);
        if (!in.read(reinterpret_cast<char*>(b), 4)) return std::nullopt;
        const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    const auto n = first_of(1);
    if (!n || !(*n >= 1.0f) || *n > 1.0e6f) return std::nullopt;
    const auto t1 = first_of(2);
    const auto tn = first_of(1 + static_cast<std::streamoff>(*n));
    if (!t1 || !tn) return std::nullopt;
    return std::pair{*t1, *tn};
}

// lobard takes the stored field nearest in time for a time outside the stored ones: the values
// of the last stored time for a later one. Such times in the keyword text are warnings.
void lobard_time_warnings(const Options& o, const Context& c, const keytext::Translation& t, const std::string& shown) {
    const auto rtm = file_name(o.name, "RTM");
    if (!rtm || !fs::exists(o.dir / *rtm)) return;
    const auto times = stored_times(o.dir / *rtm);
    if (!times) return;
    const auto [first, last] = *times;
    for (std::size_t i = 0; i < t.records.size() && i < t.sources.size(); ++i) {
        const KeywordRecord& r = t.records[i];
        static constexpr std::string_view kTimes[] = {"TIMEB", "TIMEC", "TIMED", "TIMEDX", "TIMESX", "TIMEXYZ"};
        if (std::find(std::begin(kTimes), std::end(kTimes), r.name) == std::end(kTimes)) continue;
        if (r.nval < 1 || r.values.empty() || r.values[0].type == 'B' || r.values[0].type == 'C') continue;
        const float v = r.values[0].value;
        if (v >= first && v <= last) continue;
        c.err << shown << ":" << t.sources[i].line << ": warning: " << r.name << " = " << v << " s is "
              << (v > last ? "after the last" : "before the first") << " time stored in " << *rtm << " ("
              << (v > last ? last : first) << " s): lobard gives the values of that time\n";
    }
}

// Translates NAME.xxu.txt into NAME.XXU when the text is newer than the parsed file.
Prepared prepare_input(const Options& o, const Context& c, const Program& p) {
    if (p.input_ext.empty()) return Prepared::Ready;
    const auto parsed_name = file_name(o.name, p.input_ext);
    if (!parsed_name) return Prepared::Ready;
    const fs::path parsed = o.dir / *parsed_name;
    fs::path text = o.dir / (trim(o.name) + "." + lower(p.input_ext) + ".txt");
    if (!fs::exists(text)) text = o.dir / (*parsed_name + ".txt");
    if (!fs::exists(text)) return Prepared::Ready;  // the parsed file is used as it is
    if (fs::exists(parsed) && fs::last_write_time(parsed) > fs::last_write_time(text)) {
        c.out << "nivartec: " << parsed.filename().string() << " is newer than " << text.filename().string()
              << ": kept as it is, not translated again\n";
        return Prepared::Ready;
    }
    if (p.text_input) return pass_text(c, p, text, parsed);
    const auto t = keytext::translate(read_file(text));
    const std::string shown = text.filename().string();
    for (const auto& pr : t.problems) c.err << shown << ":" << pr.line << ": error: " << pr.message << "\n";
    if (!t.problems.empty()) {
        c.err << "nivartec: " << p.name << " is not run: correct " << shown << " first\n";
        return Prepared::Refused;
    }
    // The check against the program's keywords: errors stop the run, warnings are shown.
    if (const auto* schema = keyschema::find_schema(p.name); schema && o.check) {
        const auto r = keyschema::render(shown, keyschema::check(*schema, t));
        c.err << r.text;
        if (r.errors > 0) {
            c.err << "nivartec: " << p.name << " is not run: " << r.errors << (r.errors == 1 ? " error" : " errors") << " in "
                  << shown << " (see docs/" << schema->program << "-keywords.md; --no-check runs it as it is)\n";
            return Prepared::Refused;
        }
        if (p.name == "lobard") lobard_time_warnings(o, c, t, shown);
    }
    // Complete under its name or not written: a cut parsed file newer than its text would
    // otherwise be kept by every later run.
    if (const int e = replace_file(parsed, render_keyword_file(t.records)); e != 0) {
        c.err << "nivartec: " << parsed.string() << " cannot be written: " << std::strerror(e) << "\n";
        return Prepared::Failed;
    }
    c.out << "nivartec: " << text.filename().string() << " translated into " << parsed.filename().string() << "\n";
    return Prepared::Ready;
}

// The last time of a korval run: TLAST of the CONTROL block, 500 s when not given.
float korval_tlast(const fs::path& parsed) {
    float tlast = 500.0f;
    for (const auto& r : keytext::read_records(parsed).records)
        if (keyword_is(r.name, "TLAST") && r.nval >= 1 && !r.values.empty() && r.values[0].type != 'B' &&
            r.values[0].type != 'C')
            tlast = r.values[0].value;
    return tlast;
}

// ---------------------------------------------------------------------------------------------
// Running a program

// The title file replaces an older one through a temporary and a rename: never written through
// a link at its name, never left half-written.
bool write_title(const Options& o, std::string_view program, const Context& c) {
    std::string t = o.name + "\n";
    if (program == "dicmak") t += o.dict_ext + "\n" + (o.dict_out.empty() ? trim(o.name) + ".DIC" : o.dict_out) + "\n";
    const fs::path title = o.dir / std::string(kTitleFile);
    if (const int e = replace_file(title, t); e != 0) {
        c.err << "nivartec: " << title.string() << " cannot be written: " << std::strerror(e) << "\n";
        return false;
    }
    return true;
}

// korval's console: every time step writes "Cumulative mass of gas released is" and a line with
// the simulated time and the released mass. The driver keeps the whole console in NAME.log and
// shows one progress line (simulated time / TLAST) instead of those pairs; every other line
// (banner, stop texts, questions) is shown as it comes.
class KorvalConsole {
public:
    KorvalConsole(const Context& c, std::ofstream& log, float tlast, bool answered)
        : c_(c), log_(log), tlast_(tlast), answered_(answered) {}

    void feed(const char* data, std::size_t n) {
        log_.write(data, static_cast<std::streamsize>(n));
        pending_.append(data, n);
        std::size_t nl;
        while ((nl = pending_.find('\n')) != std::string::npos) {
            line(pending_.substr(0, nl));
            pending_.erase(0, nl + 1);
            shown_ = 0;
        }
        // A question without a line end (UF6 case) is shown at once, unless --uf6-case answered it;
        // the start of a progress pair (the mass line, or the time line that follows it) waits for
        // its line end.
        if (!pending_.empty() && !time_next_ && !answered_ &&
            !std::string_view(kCumulative).starts_with(pending_.substr(0, kCumulative.size()))) {
            c_.out << pending_.substr(shown_);
            c_.out.flush();
            shown_ = pending_.size();
        }
    }

    void finish() {
        if (!pending_.empty()) line(pending_);
        if (steps_ > 0)
            c_.out << "nivartec: korval reached the simulated time " << last_time_ << " s of TLAST = " << tlast_
                   << " s in " << steps_ << " steps\n";
    }

private:
    static constexpr std::string_view kCumulative = "Cumulative mass of gas released is";

    // The lines of korval's UF6 case question (answered by --uf6-case, kept in the log).
    static bool is_uf6_question(std::string_view l) {
        for (const std::string_view q : {"Do you have (0) a pure liquid", "of UF6, UO2F2, H2O, HF, and air",
                                         "If 1 is entered", "Enter 0 or 1:"})
            if (l.starts_with(q)) return true;
        return false;
    }

    void line(const std::string& l) {
        if (answered_ && is_uf6_question(l)) return;
        if (l.starts_with(kCumulative)) {
            time_next_ = true;
            return;
        }
        if (time_next_) {
            time_next_ = false;
            float t = 0.0f;
            if (std::sscanf(l.c_str(), "%f", &t) == 1) {
                progress(t);
                return;
            }
        }
        c_.out << l.substr(std::min(shown_, l.size())) << "\n";
    }

    void progress(float t) {
        ++steps_;
        last_time_ = t;
        // One line per tenth of TLAST: a log, not a flood.
        // (A time that is no number, or far beyond TLAST, stays within the ten steps.)
        const double share = tlast_ > 0.0f ? 10.0 * static_cast<double>(t) / static_cast<double>(tlast_) : 0.0;
        const int tenth = share >= 0.0 ? static_cast<int>(std::min(share, 10.0)) : 0;
        if (tenth <= tenth_) return;
        tenth_ = tenth;
        c_.out << "nivartec: korval simulated time " << t << " s of " << tlast_ << " s\n";
        c_.out.flush();
    }

    const Context& c_;
    std::ofstream& log_;
    float tlast_;
    bool answered_;
    std::string pending_;
    std::size_t shown_ = 0;
    bool time_next_ = false;
    int steps_ = 0;
    int tenth_ = 0;
    float last_time_ = 0.0f;
};

int wait_for(pid_t pid, std::string_view program, const Context& c) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 127) c.err << "nivartec: " << program << " could not be run\n";
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

// Starts the program in the analysis folder. With --uf6-case its standard input is the answer;
// korval's console goes through KorvalConsole into NAME.log.
int execute(const Options& o, const Context& c, std::string_view program) {
    const fs::path exe = c.programs / program;
    const std::string prog(program);
    const bool capture = program == "korval";
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (o.uf6_case && ::pipe(in_pipe) != 0) return 1;
    if (capture && ::pipe(out_pipe) != 0) return 1;
    std::cout.flush();
    c.out.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
        c.err << "nivartec: cannot start " << program << "\n";
        return 1;
    }
    if (pid == 0) {
        if (in_pipe[0] >= 0) {
            ::dup2(in_pipe[0], 0);
            ::close(in_pipe[0]);
            ::close(in_pipe[1]);
        }
        if (out_pipe[1] >= 0) {
            ::dup2(out_pipe[1], 1);
            ::close(out_pipe[0]);
            ::close(out_pipe[1]);
        }
        if (::chdir(o.dir.c_str()) != 0) _exit(127);
        if (fs::exists(exe)) ::execl(exe.c_str(), prog.c_str(), static_cast<char*>(nullptr));
        ::execlp(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (in_pipe[0] >= 0) {
        ::close(in_pipe[0]);
        const std::string answer = std::to_string(*o.uf6_case) + "\n";
        [[maybe_unused]] const auto w = ::write(in_pipe[1], answer.data(), answer.size());
        ::close(in_pipe[1]);
    }
    if (out_pipe[0] >= 0) {
        ::close(out_pipe[1]);
        const fs::path log = o.dir / (trim(o.name) + ".log");
        std::ofstream logf(log, std::ios::binary | std::ios::trunc);
        const auto kvu = file_name(o.name, "KVU");
        KorvalConsole console(c, logf, kvu ? korval_tlast(o.dir / *kvu) : 500.0f, o.uf6_case.has_value());
        if (o.uf6_case) c.out << "nivartec: korval's UF6 question answered with case " << *o.uf6_case << "\n";
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
            if (n > 0) {
                console.feed(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(out_pipe[0]);
        console.finish();
        logf.close();
        if (logf.fail()) {
            // A cut copy of the console is no record of the run: removed, and the run failed.
            const int e = errno;
            c.err << "nivartec: " << log.string() << " cannot be written: " << std::strerror(e) << "\n";
            std::error_code ec;
            fs::remove(log, ec);
            const int status = wait_for(pid, program, c);
            return status != 0 ? status : 1;
        }
        c.out << "nivartec: the console of korval is kept in " << log.filename().string() << "\n";
    }
    return wait_for(pid, program, c);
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

// The report and the error file of a program (the programs without keyword input have none).
std::pair<std::string, std::string> report_files(std::string_view program) {
    if (program == "korval") return {"KVR", "KVE"};
    if (program == "lobard") return {"LBR", "LBE"};
    if (program == "vistor" || program == "vistorhf") return {"VSR", "VSE"};
    if (program == "drift") return {"DRR", "DRE"};
    return {};
}

// After the run: every ERROR and WARNING line of the report, and every line of the error file
// (it exists only when something went wrong), on the console with the file's name. Returns true
// when the report holds korval's "ERROR in input keyword sequence": a keyword the program skipped.
bool show_messages(const Options& o, const Context& c, std::string_view program, const Listing& before) {
    const auto [rep_ext, err_ext] = report_files(program);
    if (rep_ext.empty()) return false;
    bool sequence_error = false;
    constexpr int kMaxShown = 30;
    int shown = 0;
    int hidden = 0;
    const auto show = [&](const std::string& file, const std::string& line) {
        if (shown++ < kMaxShown) c.err << file << ": " << trim(line) << "\n";
        else ++hidden;
    };
    const auto fresh = [&](const std::string& f) {
        if (!fs::exists(o.dir / f)) return false;
        const auto it = before.find(f);
        return it == before.end() || it->second.second != fs::last_write_time(o.dir / f);
    };
    const std::string rep = *file_name(o.name, rep_ext);
    if (fresh(rep)) {
        std::istringstream in(read_file(o.dir / rep));
        for (std::string line; std::getline(in, line);) {
            if (line.find("ERROR in input keyword sequence") != std::string::npos) sequence_error = true;
            if (line.find("ERROR") != std::string::npos || line.find("WARNING") != std::string::npos ||
                line.find("Inadmissable keyword") != std::string::npos)
                show(rep, line);
        }
    }
    const std::string errf = *file_name(o.name, err_ext);
    if (fresh(errf)) {
        std::istringstream in(read_file(o.dir / errf));
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(' ') != std::string::npos) show(errf, line);
    }
    if (hidden > 0) c.err << "nivartec: " << hidden << " more message lines in " << rep << " and " << errf << "\n";
    return sequence_error;
}

}  // namespace

std::string parse(int argc, char** argv, Options& o) {
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!a.empty() && a[0] == '-') {
            const auto* spec = std::find_if(std::begin(kOptionTable), std::end(kOptionTable),
                                            [&](const OptionSpec& s) { return s.name == a; });
            if (spec == std::end(kOptionTable)) return "unknown option " + a;
            std::string value;
            if (!spec->value.empty()) {
                if (i + 1 >= argc) return a + " needs " + std::string(spec->value);
                value = argv[++i];
            }
            if (std::string problem = spec->set(o, value); !problem.empty()) return problem;
        } else {
            pos.push_back(a);
        }
    }
    if (o.help || o.version) return {};
    if (pos.size() != 2) return "give a command and an analysis name";
    o.command = pos[0];
    o.name = pos[1];
    if (!find_command(o.command)) return "unknown command " + o.command;
    if (o.name.size() > 8 || !file_name(o.name, "TIT")) return "the analysis name must have 1 to 8 characters and name a file";
    if (!fs::is_directory(o.dir)) return "no folder " + o.dir.string();
    return {};
}

std::string help_text() {
    std::ostringstream t;
    t << "usage: nivartec COMMAND NAME [options]\n"
         "Runs a program of the package on the analysis NAME in its folder: writes the title file\n"
         "NIVART$$.TIT, translates the keyword text NAME.kvu.txt (.lbu.txt, .vsu.txt) into the\n"
         "parsed keyword file (drift's NAME.dru.txt is checked and copied into NAME.DRU), runs the\n"
         "program and lists what it wrote, with the ERROR and WARNING lines of its report and\n"
         "error file.\n\ncommands:\n";
    for (const auto& cmd : commands()) t << "  " << cmd.name << std::string(10 - std::min<std::size_t>(9, cmd.name.size()), ' ') << cmd.summary << "\n";
    t << "\noptions:\n";
    for (const auto& s : kOptionTable) {
        std::string head(s.name);
        if (!s.value.empty()) head.append(" ").append(s.value);
        t << "  " << head << std::string(16 - std::min<std::size_t>(15, head.size()), ' ') << s.help << "\n";
    }
    t << "\nexit status: the program's (0 normal end, 1 ended through an error); 1 also when the\n"
         "program skipped a keyword (\"ERROR in input keyword sequence\") or a run was refused over\n"
         "outputs of an earlier run; 2 for a wrong command line or keyword text that is not run.\n";
    return t.str();
}

std::vector<std::string> outputs(const Options& o, std::string_view program) {
    std::vector<std::string> names;
    const Program* p = find_program(program);
    if (!p) return names;
    for (const auto& e : p->output_exts) names.push_back(*file_name(o.name, e));
    if (program == "lobard")
        for (auto& f : product_files(o.dir / *file_name(o.name, "LBU"))) names.push_back(std::move(f));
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

int run_program(const Options& o, const Context& c, std::string_view program) {
    const Program* p = find_program(program);
    if (!p) {
        c.err << "nivartec: no program " << program << "\n";
        return kInputRefused;
    }
    switch (prepare_input(o, c, *p)) {
    case Prepared::Ready: break;
    case Prepared::Refused: return kInputRefused;
    case Prepared::Failed: return 1;  // a failed write, like the programs' own
    }

    // Outputs of an earlier run: the programs open their outputs as new files and would stop on
    // the first one. Removed with --force; otherwise the run is refused and they are named.
    std::vector<std::string> blocking;
    for (const auto& f : outputs(o, program)) {
        if (!fs::exists(o.dir / f)) continue;
        if (o.force) {
            fs::remove(o.dir / f);
            c.out << "nivartec: removed " << f << " of an earlier run\n";
            continue;
        }
        const auto ext = fs::path(f).extension().string();
        const bool replaced = std::any_of(p->replaced_exts.begin(), p->replaced_exts.end(),
                                          [&](std::string_view e) { return ext.size() == e.size() + 1 && ext.substr(1) == e; });
        if (replaced) continue;
        c.out << "nivartec: " << f << " exists from an earlier run; " << program << " will not overwrite it\n";
        blocking.push_back(f);
    }
    if (!blocking.empty()) {
        c.err << "nivartec: " << program << " is not run: " << blocking.size()
              << (blocking.size() == 1 ? " output" : " outputs") << " of an earlier run would block it (";
        for (std::size_t i = 0; i < blocking.size(); ++i) c.err << (i ? ", " : "") << blocking[i];
        c.err << "); --force removes them and runs again\n";
        return 1;
    }

    if (!write_title(o, program, c)) return 1;
    const Listing before = list_folder(o.dir);
    int status = execute(o, c, program);
    const Listing after = list_folder(o.dir);
    report_produced(before, after, c.out);
    const bool sequence_error = show_messages(o, c, program, before);
    c.out << "nivartec: " << program << " ended with exit status " << status << "\n";
    if (status == 0 && sequence_error) {
        c.err << "nivartec: " << program << " skipped a keyword it does not know here (\"ERROR in input keyword "
                 "sequence\" in its report): status 1\n";
        status = 1;
    }
    return status;
}

int run(const Options& o, const fs::path& programs, std::ostream& out, std::ostream& err) {
    const Context c{programs, out, err};
    const Command* cmd = find_command(o.command);
    if (!cmd) {
        err << "nivartec: unknown command " << o.command << "\n";
        return kInputRefused;
    }
    return cmd->run(o, c);
}

}  // namespace niv::driver
