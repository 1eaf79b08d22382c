// The run of one program on one analysis: the working folder, the analysis name, the console,
// the report and error files, the run-abort flag, and the numbered error routine.
//
// Failures travel one way: a routine that meets a failure calls Run::error with a number; the
// catalogue of the program says where the message goes and whether the run ends. The main
// routine tests aborted() after each of its steps and goes to its closing step when it is set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "niv/files.hpp"
#include "niv/layout.hpp"

namespace niv {

// Where a message is written.
enum class Dest : std::uint8_t { None, Console, Report, ErrorFile };

// What a message does to the run.
enum class Effect : std::uint8_t {
    InputError,  // the caller's input-status code becomes 2; the run goes on
    Warning,     // nothing else; the run goes on
    Return,      // the run goes on; the caller decides (for example after a failed root search)
    Fatal,       // the run-abort flag is set; no premature-end message
    Premature,   // the premature-end message is written to the error file; the run ends
};

// One entry of a program's catalogue: the numbers lo..hi share this message.
// `values` says what the layout's data items receive, one letter each, in order:
//   N  the analysis name (its 8 characters as read)      C  the code passed to the routine
//   n  the analysis name without leading/trailing blanks X  the next extra value of the caller
// `before` is a layout written to the same destination first, as a write of its own: like
// any write, "(2/)" gives three empty lines.
struct Message {
    int lo;
    int hi;
    Dest dest;
    Effect effect;
    std::string_view layout;
    std::string_view values = {};
    std::string_view before = {};
};

// A program's catalogue of numbered messages.
struct Catalogue {
    std::string_view error_ext;        // extension of the error file ("KVE", "LBE", "VSE")
    std::span<const Message> messages; // looked up by number
    Message title_error;               // 101: title file (console; no error file is created)
    Message error_file_error;          // 102: the error file cannot be created (console)
    Message unlisted;                  // any number without an entry
    std::string_view premature_end;    // layout of the premature-end message
    // The number of the message for an output file that cannot be written (a full disk, a
    // file-size limit, an I/O error); its message takes the file's name (X) and the IOSTAT (C).
    // 0: the failure is told on the console only.
    int write_error = 0;
};

// Console output: standard output, or a string when captured (tests).
class Console {
public:
    void write(std::string_view text);  // text with its line ends
    void capture(std::string* sink) { sink_ = sink; }

private:
    std::string* sink_ = nullptr;
};

class Run {
public:
    Run(const Catalogue& catalogue, std::filesystem::path dir = ".");

    const std::filesystem::path& dir() const { return dir_; }
    Console& console() { return console_; }

    // The analysis name: 8 characters, blank-filled.
    const std::string& name() const { return name_; }
    void set_name(std::string name);
    // The path of NAME.ext in the working folder (the name must be set and valid).
    std::filesystem::path path(std::string_view ext) const;

    Run(const Run&) = delete;             // files of the run report their failures to it
    Run& operator=(const Run&) = delete;

    // Opens NAME.ext; returns the IOSTAT code (0 = success). A file written by the run is
    // watched (below).
    int open(File& f, std::string_view ext, OpenStatus status, Form form = Form::Formatted,
             int record_length = 0);
    // A file of the run that cannot be written (a full disk, a file-size limit) ends the run
    // through the catalogue's write error, naming the file with its IOSTAT.
    void watch(File& f);

    File& report() { return report_; }

    bool aborted() const { return aborted_; }
    void abort() { aborted_ = true; }

    // The numbered error routine. `code` is in/out: in, the IOSTAT or other value printed by
    // the message; out, 2 for an input error. `extra` feeds the X items of the message.
    void error(int number, int& code, std::initializer_list<Arg> extra = {});
    void error(int number, std::initializer_list<Arg> extra = {}) {
        int code = 0;
        error(number, code, extra);
    }
    // True once an error file exists (something was reported).
    bool error_file_created() const { return errors_.is_open() || error_file_made_; }

    // Writes a rendered message to a destination (the report, the error file or the console).
    void write(Dest dest, std::string_view text);

    // Closes the report and the error file with KEEP (empty files are removed).
    void close_files();

private:
    std::string write_message(const Message& m, int code, std::initializer_list<Arg> extra);
    int ensure_error_file();  // 0 or the IOSTAT of the failed creation
    void write_failed(const File& f, int iostat);

    const Catalogue& cat_;
    std::filesystem::path dir_;
    std::string name_ = std::string(8, ' ');
    Console console_;
    File report_;
    File errors_;
    bool error_file_made_ = false;
    bool aborted_ = false;
    bool in_write_failure_ = false;
};

// The exit status of a program: 0 after a normal end, 1 after a run that ended through an error.
inline int exit_status(const Run& run) { return run.aborted() ? 1 : 0; }

}  // namespace niv
