/*
 * Opens, writes and closes one output product of a run, and builds the header lines its files
 * share. open trims trailing blanks from the requested name, creates the file as new in the run
 * directory, and reports a failure with the untrimmed name padded to the name field. go_on stops a
 * product when the collected status is 2. close deletes the file if the run was aborted.
 */
#include "niv/lobard/product_file.hpp"

#include <cerrno>

#include "niv/layout.hpp"
#include "niv/lobard/lobard.hpp"

namespace niv::lobard {

bool ProductFile::open(Run& run, const std::string& out) {
    const auto e = out.find_last_not_of(' ');
    const std::string name = e == std::string::npos ? std::string() : out.substr(0, e + 1);
    int iostat = EINVAL;
    if (safe_file_name(name)) iostat = f_.open(run.dir() / name, OpenStatus::New, Form::Formatted);
    if (iostat == 0) run.watch(f_);  // a product that cannot be written ends the run
    if (iostat != 0) {
        std::string field = out;
        field.resize(kNameLength, ' ');
        run.error(kErrOutput, iostat, {field});
        return false;
    }
    return true;
}

// An aborted run leaves no partial product behind: the file is deleted rather than kept.
void ProductFile::close(Run& run) { f_.close(run.aborted() ? CloseStatus::Delete : CloseStatus::Keep); }

bool ProductFile::go_on(Run& run, int status) {
    if (status != 2) return true;
    run.error(kErrStop);
    close(run);
    return false;
}

std::string common_header(const Run& run, const std::string& out) {
    std::string field = out;
    field.resize(kNameLength, ' ');
    std::string h = format("(1X A T24 A /)", "LOBARD", "TRAMOSA-T Post-processor Program");
    h += format("(1X A T24 A A)", "Input  file: ", run.name(), ".RTM");
    h += format("(1X A T24 A)", "Output file: ", field);
    return h;
}

std::string output_time_line(float t) { return format("(1X A T24 F8.2 A)", "Output time: ", t, " seconds"); }

std::string averaging_line(float avtime) {
    if (!(avtime > 0.0f)) return {};
    return format("(1X A T24 F8.2 A)", "Averaging time: ", avtime, " seconds");
}

}  // namespace niv::lobard
