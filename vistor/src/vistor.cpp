#include "niv/vistor/vistor.hpp"

#include <array>
#include <string>

#include "niv/keyword.hpp"
#include "niv/layout.hpp"
#include "niv/vistor/contour.hpp"
#include "niv/vistor/results.hpp"
#include "niv/vistor/variant.hpp"

namespace niv::vistor {

namespace {

// Numbers 111 to 169 first put three empty lines into the report.
constexpr std::string_view kGap = "(2/)";
constexpr std::string_view kUnknown = "(\" ERROR: Unknown error number;bug in VSMAIN; contact ZEP\")";

constexpr std::array kMessages = {
    Message{1, 1, Dest::Report, Effect::Premature,
            "(2/ \" ERRORS in input-data file;\" / \"        see (top of) report file; run terminated\")"},
    Message{2, 2, Dest::Report, Effect::Premature,
            "(\" ERROR in input-keyword sequence; run terminated\")"},
    Message{4, 10, Dest::Report, Effect::Premature,
            "(2/ \" ERRORS in input-data file;\" / \"        see (top of) report file; run terminated\")"},
    // No input-error groups: 20 to 99 give only the premature-end message.
    Message{20, 99, Dest::None, Effect::Premature, "(A)"},
    Message{103, 103, Dest::ErrorFile, Effect::Fatal,
            "(\" ERROR: \" A \".VSU standard input file cannot be opened;\" / "
            "\"        error number IOSTAT = \" I6 \"; run terminated\")",
            "NC"},
    Message{104, 104, Dest::ErrorFile, Effect::Warning,
            "(\" ERROR: \" A \".BR1 BRISTAL results file not found.\")", "N"},
    Message{105, 105, Dest::ErrorFile, Effect::Warning, kVariant.missing_plume, "N"},
    Message{106, 106, Dest::ErrorFile, Effect::Fatal,
            "(\" ERROR: \" A \".VSR results file cannot be opened;\" / "
            "\"        file probably already exists; delete and retry\")",
            "N"},
    Message{107, 107, Dest::ErrorFile, Effect::Fatal,
            "(\" ERROR: \" A \".VSH contour file cannot be opened;\" / "
            "\"        file probably already exists; delete and retry\")",
            "N"},
    Message{108, 108, Dest::ErrorFile, Effect::Fatal,
            "(\" ERROR: \" A \".VSV contour file cannot be opened;\" / "
            "\"        file probably already exists; delete and retry\")",
            "N"},
    // An output file that cannot be written (a full disk, a file-size limit): the run ends.
    Message{109, 109, Dest::ErrorFile, Effect::Fatal,
            "(\" ERROR: \" A \" file cannot be written;\" / "
            "\"        error number IOSTAT = \" I6 \"; run terminated\")",
            "XC"},
    Message{111, 111, Dest::Report, Effect::Warning,
            "(\" ERROR: Convergence not met after \" I4 \" iterations \" /)", "X", kGap},
    Message{112, 169, Dest::Report, Effect::Premature, kUnknown, "", kGap},
    Message{998, 998, Dest::None, Effect::Premature, "(A)"},
};

constexpr Catalogue kCatalogue{
    "VSE",
    kMessages,
    Message{101, 101, Dest::Console, Effect::Fatal,
            "(\"ERROR: file NIVART$$.TIT containing name of analysis\" \" cannot be opened;\" / "
            "\"       error number IOSTAT =\" I6 \"; run terminated\")",
            "C"},
    Message{102, 102, Dest::Console, Effect::Fatal,
            "(\"ERROR: \" A \".VSE error file cannot be opened;\" / "
            "\"       file probably already exists; delete and retry\")",
            "N"},
    Message{0, 0, Dest::Report, Effect::Premature, kUnknown},
    "(\" ERROR: Premature end of VSMAIN run because of errors;\" / "
    "\"        see report file for list of errors.\")",
    109,
};

std::string rtrim(std::string_view s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// One free-format console line (it starts with a blank), after an empty line when asked.
void display(Run& run, bool blank_first, std::string_view text) {
    if (blank_first) run.console().write("\n");
    std::string line(1, ' ');
    line.append(rtrim(text)).push_back('\n');
    run.console().write(line);
}

// The options of a run, with their defaults.
struct Options {
    std::string title = std::string(60, ' ');  // read, used nowhere else
    double avtimc = 0.0;
    double cminc = 0.0;
    double zc = 0.0;
};

// The files of a run beside the report (held by the Run) and the error file.
struct Files {
    File title;
    File input;
    File hcont;
    File vcont;
    std::string line;  // the output line being rendered, its room kept from line to line
};

// Opens the files in their fixed order; false when the run cannot go on.
bool opnfil(Run& run, Files& files, Results& res) {
    const int title_status = files.title.open(run.dir() / std::string(kTitleFile), OpenStatus::Old);
    if (title_status != 0) {
        int code = title_status;
        run.error(101, code);
        return false;
    }
    std::string line;
    if (const int st = files.title.read_line(line); st != 0) {
        int code = st;
        run.error(101, code);
        return false;
    }
    line.resize(8, ' ');  // the analysis name: the first 8 characters, blank-filled
    if (!file_name(line, "TIT")) {
        // A blank name (or one that leaves the folder) names no file.
        run.error(101);
        return false;
    }
    run.set_name(line);

    if (int st = run.open(files.input, "VSU", OpenStatus::Old); st != 0) {
        run.error(103, st);
        return false;
    }
    if (run.open(res.plume, kVariant.plume_ext, OpenStatus::Old) != 0) res.state = Source::FarOnly;
    if (run.open(res.far, "BR1", OpenStatus::Old) != 0) {
        if (res.state == Source::Both) {
            res.state = Source::PlumeOnly;
        } else {
            run.error(104);
            run.error(105);
            run.abort();
            return false;
        }
    }
    if (run.open(run.report(), "VSR", OpenStatus::New) != 0) {
        run.error(106);
        return false;
    }
    if (run.open(files.hcont, "VSH", OpenStatus::New) != 0) {
        run.error(107);
        return false;
    }
    if (run.open(files.vcont, "VSV", OpenStatus::New) != 0) {
        run.error(108);
        return false;
    }
    return !run.aborted();
}

// The inadmissible-keyword message of the keyword reader, on the console and in the report.
void inadmissible(Run& run, std::string_view key) {
    std::string k(key.substr(0, std::min<std::size_t>(8, key.size())));
    k.resize(8, ' ');
    display(run, true, "Inadmissable keyword (" + k + ")");
    display(run, false, "found within the input sequence.");
    display(run, false, "Allowed values are as follows:");
    display(run, false, "TITLE, AVTIMC, CONTOUR and LAST.");
    display(run, false, "Routine \"VSIALL\": error exit.");
    run.report().write(format("(/ A A A / A / A / A / A /)", " Inadmissable keyword (", k, ")",
                              " found within the input sequence.", " Allowed values are as follows:",
                              " TITLE, AVTIMC, CONTOUR and LAST.", " Routine \"VSIALL\": error exit."));
}

// Reads the keyword input file. An inadmissible keyword sets the error flag and stops the
// reading; the run goes on with the values read so far. A record that cannot be read at all
// ends the run through the keyword-sequence error: false.
bool vsiall(Run& run, File& input, Options& opt) {
    KeywordReader r(input);
    std::string rejected;
    const auto vsicon = [&](std::string_view key) {
        if (keyword_is(key, "CMINC")) r.ffrin(opt.cminc, 1, 1);
        if (keyword_is(key, "ZC")) r.ffrin(opt.zc, 1, 1);
        return true;
    };
    const KeywordEnd end = read_keywords(r, [&](std::string_view key) {
        if (keyword_is(key, "TITLE")) {
            r.fflin(opt.title, 1);
        } else if (keyword_is(key, "AVTIMC")) {
            r.ffrin(opt.avtimc, 1, 1);
        } else if (keyword_is(key, "CONTOUR")) {
            read_block(r, {"CMINC", "ZC"}, vsicon);
        } else {
            rejected = std::string(key);
            return false;
        }
        return true;
    });
    if (end == KeywordEnd::Rejected) {
        inadmissible(run, rejected);
        run.abort();
    } else if (end == KeywordEnd::Broken) {
        const std::string text = format("(\" ERROR: keyword input file \" A \".VSU cannot be read: \" A)",
                                        run.name(), r.problem());
        run.report().write(text);
        run.console().write(text);
        run.error(2);
    }
    input.close(CloseStatus::Keep);
    return end != KeywordEnd::Broken;
}

// The headings of the report and the two contour files.
void wrhead(Run& run, Files& files, const Options& opt, Source state) {
    File* all[] = {&run.report(), &files.hcont, &files.vcont};
    for (File* f : all) f->write(format("(\" VSMAIN\" T24 \"Plume Post-processor Program\" /)"));
    const bool plume_read = state == Source::BothRead || state == Source::PlumeOnly;
    const bool far_read = state == Source::BothRead || state == Source::FarOnly;
    std::string plume_ext(1, '.');
    plume_ext.append(kVariant.plume_ext);
    if (plume_read)
        for (File* f : all) f->write(format("(1X A T24 A A)", "Input   file:", run.name(), plume_ext));
    if (far_read)
        for (File* f : all) f->write(format("(1X A T24 A A)", "Input   file:", run.name(), ".BR1"));
    run.report().write(format("(1X A T24 A A)", "Report  file:", run.name(), ".VSR"));
    files.hcont.write(format("(1X A T24 A A)", "Contour file:", run.name(), ".VSH"));
    files.vcont.write(format("(1X A T24 A A)", "Contour file:", run.name(), ".VSV"));
    if (far_read)
        run.report().write(format("(/ 1X A T24 A / T24 A / T24 A)", "Note        :",
                                  "Vistoring requires that BRISTAL data should have been",
                                  "obtained using an averaging time of 18.75 seconds.",
                                  "If not, rerun BRISTAL with this value, and revistor."));
    run.report().write(format(
        "(/ \" Distance   Height      Sy        Sz       Conc.   Distance \" \"   Conc.\" / "
        "\"                                          at z=H            \" \"  at z=0\" /)"));
    files.hcont.write(format("(/ \" Horizontal Contours at \" G9.3 \" % and \" G9.3 \" m\" / "
                             "\" Distance   Lateral Displacement\" /)",
                             opt.cminc, opt.zc));
    files.vcont.write(format("(/ \" Vertical Contours at \" G9.3 \" %\" / "
                             "\" Distance   Height         Distance   Height\" /)",
                             opt.cminc));
}

// Writes the output of one downwind record in the order report row, message, vertical
// record, horizontal record.
void write_outcome(Run& run, Files& files, const Outcome& out) {
    static const Layout row("(1X, F8.1, 4X, F5.1, 4X, F5.1, 4X, F5.1, 1X, F8.0, 1X, F8.1, 1X, F8.0)");
    static const Layout vrec("(2(1X, F6.1, 1X, F6.1))");
    static const Layout hrec("(1X, F6.1, 1X, F6.1)");
    if (out.row) {
        const ReportRow& r = *out.row;
        const Arg a[] = {r.x, r.height, r.sy, r.sz, r.c_centre, r.x_ground, r.c_ground};
        files.line.clear();
        row.render_to(files.line, a);
        run.report().write(files.line);
    }
    if (out.warning) run.error(111, {*out.warning});
    if (out.vertical) {
        const auto& v = *out.vertical;
        const Arg a[] = {v[0], v[1], v[2], v[3]};
        files.line.clear();
        vrec.render_to(files.line, a);
        files.vcont.write(files.line);
    }
    if (out.horizontal) {
        const auto& h = *out.horizontal;
        const Arg a[] = {h[0], h[1]};
        files.line.clear();
        hrec.render_to(files.line, a);
        files.hcont.write(files.line);
    }
}

}  // namespace

const Catalogue& catalogue() { return kCatalogue; }

int run_vistor(Run& run) {
    // Console banner.
    display(run, true, kVariant.banner);
    display(run, false, kVariant.notice[0]);
    display(run, false, kVariant.notice[1]);
    display(run, false, " ");

    Options opt;
    Files files;
    Results res;
    bool go = opnfil(run, files, res);
    if (!go) res.state = Source::Stop;

    if (go) {
        res.rdinit();
        if (res.state == Source::Stop) {
            // Not one downwind record can be read: say so instead of ending in silence.
            const std::string text = std::string(kNoRecords) + "\n";
            run.report().write(text);
            run.console().write(text);
            run.abort();
            go = false;
        }
    }
    if (go) {
        go = vsiall(run, files.input, opt);
    }
    if (go) {
        wrhead(run, files, opt, res.state);
        Contours contours(opt.cminc, opt.zc, opt.avtimc, res.start());
        for (int i = 0; i < 5000; ++i) {
            res.nxtrec();
            if (res.state == Source::Stop) break;
            write_outcome(run, files, contours.calc(res.step(), res.grounded()));
        }
        if (!(opt.cminc > 0.0)) {
            const std::string text = std::string(kLevelWarning) + "\n";
            run.report().write(text);
            run.console().write(text);
            run.abort();
        }
    }

    // Closing: the title file is removed at the end of every run; inputs are kept; outputs
    // and the error file that hold nothing are removed.
    files.title.close(CloseStatus::Delete);
    files.input.close(CloseStatus::Keep);
    res.plume.close(CloseStatus::Keep);
    res.far.close(CloseStatus::Keep);
    files.hcont.close(CloseStatus::Keep);
    files.vcont.close(CloseStatus::Keep);
    run.close_files();
    return exit_status(run);
}

}  // namespace niv::vistor
