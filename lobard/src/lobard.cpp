// lobard's main routine: options, model-data file, run summary, averaging, products.
#include "niv/lobard/lobard.hpp"

#include <array>
#include <string>

#include "niv/files.hpp"
#include "niv/keyword.hpp"
#include "niv/layout.hpp"
#include "niv/lobard/concentration.hpp"
#include "niv/lobard/model_data.hpp"
#include "niv/lobard/options.hpp"
#include "niv/lobard/products.hpp"

namespace niv::lobard {

namespace {


// Messages raised by number through run.error: each entry gives where the text goes, what the
// message does to the run (an input error, a premature end or a fatal end) and the text as a
// Fortran-style format. The option reader raises entry 35 when a block or point list overflows,
// and entry 2 when the keyword file cannot be read.
constexpr std::array<Message, 24> kMessages = {{
    {2, 2, Dest::Report, Effect::Premature,
     R"L((" ERROR: keyword input file cannot be read;" / 8X A))L", "X"},
    {22, 22, Dest::Report, Effect::InputError,
     R"L((" ERROR: value for keyword AVTIMC must be greater" "        than zero (if set)"))L"},
    {31, 31, Dest::Report, Effect::InputError, R"L((" ERROR: requested x-range invalid"))L"},
    {32, 32, Dest::Report, Effect::InputError, R"L((" ERROR: requested y-range invalid"))L"},
    {33, 33, Dest::Report, Effect::InputError, R"L((" ERROR: requested z-range invalid"))L"},
    {34, 34, Dest::Report, Effect::InputError, R"L((" ERROR: requested quantity type invalid"))L"},
    {35, 35, Dest::Report, Effect::InputError, R"L((" ERROR: too many entries for this keyword"))L"},
    {36, 36, Dest::Report, Effect::InputError, R"L((" ERROR: at most 99 contour levels"))L"},
    {37, 37, Dest::Report, Effect::InputError, R"L((" ERROR: requested contour-level range invalid"))L"},
    {41, 41, Dest::Report, Effect::InputError, R"L((" ERROR: requested x-range invalid"))L"},
    {42, 42, Dest::Report, Effect::InputError, R"L((" ERROR: x must lie between start- and end-value"))L"},
    {51, 51, Dest::Report, Effect::InputError, R"L((" ERROR: time must lie between start- and end-value"))L"},
    {52, 52, Dest::Report, Effect::InputError, R"L((" ERROR: requested time-range invalid"))L"},
    {103, 103, Dest::ErrorFile, Effect::Fatal,
     R"L((" ERROR: " A ".LSU/.LBU input file cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
     "NC"},
    {104, 104, Dest::ErrorFile, Effect::Fatal,
     R"L((" ERROR: " A ".LSR/.LBR report file cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
     "NC"},
    {106, 106, Dest::ErrorFile, Effect::Fatal,
     R"L((" ERROR: " A ".RSM/.RTM model data file cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
     "NC"},
    {107, 107, Dest::ErrorFile, Effect::Fatal,
     R"L((" ERROR: " A / "        output plot/print file cannot be opened;" / "        file probably already exists; delete and retry"))L",
     "X"},
    // An output file that cannot be written (a full disk, a file-size limit): the run ends.
    {108, 108, Dest::ErrorFile, Effect::Fatal,
     R"L((" ERROR: " A " file cannot be written;" / "        error number IOSTAT = " I4 "; run terminated"))L",
     "XC"},
    {111, 111, Dest::ErrorFile, Effect::Fatal,
     R"L((" ERROR: " A8 ".RTM file cannot be read;" " error number IOSTAT =" I4 "; run terminated" / "        record " I6 " is missing or incomplete"))L",
     "NCX"},
    {112, 112, Dest::ErrorFile, Effect::Fatal,
     R"L((" ERROR: " A8 ".RTM file holds invalid data;" " record " I6 "; run terminated"))L", "NX"},
    {121, 121, Dest::Report, Effect::Premature,
     R"L((" ERROR: t must lie between start- and end-value for" / "        available output times.  This situation should" / "        not arise in function JFIND."))L"},
    {122, 122, Dest::Report, Effect::Premature,
     R"L((" ERROR: j must lie between start- and end-value for" / "        available output times.  This situation should" / "        not arise in function IFIND."))L"},
    {123, 123, Dest::Report, Effect::Premature,
     R"L((" ERROR: x must lie between start- and end-value for" / "        specified output time.  This situation should" / "        not arise in function IFIND."))L"},
    {998, 998, Dest::None, Effect::Premature, "()"},
}};

// The catalogue joins the table with the texts it does not hold: the two messages written to the
// console, one of them the error file's own opening failure, the entry for a number the table
// lacks, and the closing text of a premature end.
const Catalogue kCatalogue{
    "LBE",
    kMessages,
    {101, 101, Dest::Console, Effect::Fatal,
     R"L((" ERROR: file NIVART$$.TIT containing name of analysis" " cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
     "C"},
    {102, 102, Dest::Console, Effect::Fatal,
     R"L((" ERROR: " A ".LSE/.LBE error file cannot be opened;" / "        error number IOSTAT = " I4 "; run terminated"))L",
     "NC"},
    {0, 0, Dest::Report, Effect::Premature, R"L((" ERROR: Unknown error number;bug in LOBSEN; contact ZEP"))L"},
    R"L((" ERROR: Premature end of program run because of errors;" / "        see report file for list of errors."))L",
    kErrWrite,
};

// The run summary in the report: input and report files, the stored times and their positions.
void write_summary(Run& run, const ModelData& d) {
    // Every line goes to the report file, which sequence opened before the summary is written.
    File& r = run.report();
    r.write(format("(1X A T24 A /)", "LOBARD", "TRAMOSA-T Post-processor Program"));
    r.write(format("(1X A T24 A A)", "Input  file: ", run.name(), ".RTM"));
    r.write(format("(1X A T24 A A)", "Report file: ", run.name(), ".LBR"));
    r.write("\n");
    std::string line = format("(T2 A I5)", "Number of stored times NTIM = ", d.ntim());
    // read_header caps NTIM at kMaxTimes; when the file holds more times, the same line also gives
    // the file's own count.
    if (d.times_in_file() > kMaxTimes) {
        // Counts beyond the integer range print as asterisks, like any value that does not fit.
        const double n = std::min(d.times_in_file(), 2147483647.0);
        // Drops the last character of the formatted line, so that the note follows NTIM on the
        // same line.
        line.pop_back();
        line += format("(A I5)", " limited by array size from ", static_cast<std::int32_t>(n));
    }
    r.write(line);
    r.write(format("(T2 \"Windspeed exponent ALPHA    = \" G12.5 2/ T2 \"Time\" 8X \"x-start\" 5X \"dx\" 10X "
                   "\"x-end\" 7X /)",
                   d.alpha()));
    // One row per stored time, counted from 1: time, first position, step and last position.
    for (int i = 1; i <= d.ntim(); ++i) {
        std::string row = format("(T2 4G12.5)", d.t(i), d.x0(i), d.dx(i), d.xe(i));
        // When a time holds more positions than kMaxPositions, only the first ones are kept, and
        // the row gives the end the file's full count would reach: x0 = 0, dx = 2 and 1000
        // positions in the file give 0 + 999 × 2 = 1998.
        if (d.positions_in_file(i) > kMaxPositions) {
            const float full = d.x0(i) + (static_cast<float>(d.positions_in_file(i)) - 1.0f) * d.dx(i);
            row.pop_back();
            row += format("(A G12.5)", " limited by array size from ", full);
        }
        r.write(row);
    }
}

// Runs the steps in order and returns at the first failure, after reporting it through run;
// run_lobard closes the files whatever step this returned from.
void sequence(Run& run) {
    // 1, 2: banner and defaults.
    run.console().write(format("(/ A / A / A /)", " LOBARD    Version 2.01    ",
                               " Post-processor of transient dense-cloud model data",
                               " NIVARTEC"));
    Options opt;
    // Passed to each option-error report; a value of 2 stops the run once the averaging time has
    // been checked, before the stored fields are read.
    int status = 0;

    // 3: the analysis name; the title file is deleted once it has been read.
    const TitleRead title = read_title(run.dir(), CloseStatus::Delete);
    // A zero IOSTAT without a name still counts as a failure.
    if (title.iostat != 0 || !title.name) {
        int code = title.iostat;
        run.error(kErrTitle, code);
        return;
    }
    run.set_name(*title.name);

    // 4: option file and report.
    File input;
    // The option file must already exist (OLD), while the report is opened NEW.
    if (int iostat = run.open(input, "LBU", OpenStatus::Old); iostat != 0) {
        run.error(kErrInput, iostat);
        return;
    }
    if (int iostat = run.open(run.report(), "LBR", OpenStatus::New); iostat != 0) {
        run.error(kErrReport, iostat);
        return;
    }

    // 5: options.
    {
        KeywordReader reader(input);
        lsiall(run, reader, opt, status);
        // The option file is closed before the abort test, so it is closed also when the options
        // ended the run.
        input.close(CloseStatus::Keep);
        if (run.aborted()) return;
    }

    // 6, 7: model-data file and its header.
    File rtm;
    // The model data are unformatted records of fixed length, read by record number: record 1 is
    // the header, records 2 onwards hold one stored time each, and the field values follow them.
    if (int iostat = run.open(rtm, "RTM", OpenStatus::Old, Form::Unformatted, kRecordLength); iostat != 0) {
        run.error(kErrRtmOpen, iostat);
        return;
    }
    ModelData data;
    // read_header reports a missing or invalid header itself, so a false result needs only the
    // return.
    if (!data.read_header(run, rtm)) return;

    // 8: the averaging time: the option's, else the one of the model run.
    float avtime = opt.avtime;
    // A negative option value counts as not given, and the model run's averaging time is used
    // instead; zero passes both tests and means no averaging below. For example, an option of -1
    // and a file value of 0 give 0.
    if (avtime < 0.0f) avtime = data.avtime();
    if (avtime < 0.0f) run.error(kErrAvtime, status);
    if (run.aborted()) return;  // the error file could not be created (102): nothing more
    if (status == 2) {
        run.error(kErrStop);
        return;
    }

    // 9, 10: the stored fields and the run summary.
    if (!data.read_body(run, rtm)) return;
    write_summary(run, data);
    // The run may have ended while the summary was written; nothing more is done then.
    if (run.aborted()) return;

    // 11: averaging.
    if (avtime > 0.0f) average(run, data, avtime);
    if (run.aborted()) return;

    // 12: products, in a fixed order.
    Context c{run, data, opt, avtime};
    // A product that could not be written ends the run before the next one.
    const auto product = [&](bool wanted, const auto& make) {
        // A product runs only when its options ask for it and no earlier step has ended the run;
        // the products run in the order of the calls below.
        if (wanted && !run.aborted()) make();
    };
    // Slotted blocks (GRAPHDX, CONCBOX, CONTOUR, GRAPHDT, GRAPHMX) are wanted once at least one
    // was read, and the single blocks when their output name holds a non-blank character;
    // line_box, print_points and histories each serve two products, told apart by the second
    // argument.
    product(opt.graphdx.count > 0, [&] { line_box(c, 1); });
    product(opt.box.count > 0, [&] { line_box(c, 2); });
    product(opt.contour.count > 0, [&] { contours(c); });
    product(named(opt.parms.out), [&] { print_points(c, 1); });
    product(named(opt.xyz.out), [&] { print_points(c, 2); });
    product(opt.graphdt.count > 0, [&] { histories(c, 1); });
    product(named(opt.xyzt.out), [&] { histories(c, 2); });
    product(named(opt.dosage.out), [&] { dosage(c); });
    product(named(opt.envelope.out), [&] { envelope(c); });
    product(opt.graphmx.count > 0, [&] { maxima(c); });

    // 13: the model-data file is closed by its destructor (KEEP; it was opened OLD).
    rtm.close(CloseStatus::Keep);
}

}  // namespace

const Catalogue& catalogue() { return kCatalogue; }

// Three blank lines set the message apart from the report text before it; ModelData's lookups call
// this when an index, time or position lies outside the stored data.
void internal_error(Run& run, int number) {
    run.report().write("\n\n\n");
    run.error(number);
}

// The files are closed after sequence, whichever step it returned from; the exit status is taken
// from the run after that.
int run_lobard(Run& run) {
    sequence(run);
    // 14: report and error file (files that hold nothing are removed).
    run.close_files();
    return exit_status(run);
}

}  // namespace niv::lobard
