// Files of an analysis: the title file, the analysis-name rule, and opening and closing of
// sequential text files and direct-access files of fixed-length records.
//
// Every program works on one analysis in one folder. A file name is the analysis name without
// leading and trailing blanks, a full stop and a three-letter extension. Failures are returned
// as the platform's error number (reported to the user as IOSTAT): 0 = success, -1 = a read past
// the end of the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace niv {

inline constexpr int kIostatEof = -1;

enum class OpenStatus : std::uint8_t { Old, New, Unknown };
enum class Form : std::uint8_t { Formatted, Unformatted };
enum class CloseStatus : std::uint8_t { Keep, Delete };

// The file name for an analysis name (its first 8 characters count) and an extension:
// "  LEAK1 " + "LBR" gives "LEAK1.LBR". No name can be formed from a blank analysis name, nor
// from one that would leave the working folder ("/", "\", "." or ".."): nullopt.
std::optional<std::string> file_name(std::string_view analysis, std::string_view ext);

// True when a user-given name (trailing blanks removed) can name a file in the working folder.
bool safe_file_name(std::string_view name);

// One open file (a Fortran unit). Closing applies the rule that a file the run created and
// left empty does not survive the run; files opened OLD belong to the user and are never removed.
//
// Inputs (OLD) must be regular files: a FIFO, a device or a socket is refused at once (ESPIPE,
// ENODEV) instead of blocking the run, a directory with EISDIR.
// Files opened UNKNOWN (replaced when they exist) are written under a unique temporary name in
// the same folder and renamed over the final name when closed: never written through a link at
// the final name, and never left half-written under it.
// Writing is checked: the first write, flush or close that fails is kept as the file's failure
// (the platform's error number), reported once through the failure hook; later writes are
// dropped, and the file, cut short, is removed when closed.
class File {
public:
    using FailureHook = std::function<void(const File&, int iostat)>;

    File() = default;
    ~File();
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path; returns 0 or the platform's error number. record_length 0 = sequential,
    // otherwise direct access with records of that many bytes.
    int open(const std::filesystem::path& path, OpenStatus status, Form form = Form::Formatted,
             int record_length = 0);

    bool is_open() const { return fp_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    int record_length() const { return reclen_; }

    // Sequential text output: appends the text as it stands (lines end with '\n'). Returns 0
    // or the file's failure.
    int write(std::string_view text);
    // Hands what the stream holds to the file; returns 0 or the file's failure.
    int flush();
    // The first failed write, flush or close (0 = none).
    int failure() const { return failure_; }
    // Called once, with the platform's error number, when a write, flush or close fails.
    void on_failure(FailureHook hook) { hook_ = std::move(hook); }

    // Sequential text input: the next line without its line end (a trailing '\r' is dropped
    // too). Returns 0, kIostatEof at the end of the file, or the platform's error number.
    int read_line(std::string& line);
    // Goes back one record (one line) of a sequential text file.
    void backspace();
    void rewind();

    // Direct access: record numbers count from 1. A record past the end of the file, or one
    // that is only partly there, gives kIostatEof.
    int read_record(std::int64_t record, std::span<std::byte> out);
    int write_record(std::int64_t record, std::span<const std::byte> data);

    // Closes the file; a file the run created (NEW or UNKNOWN) whose first record cannot be
    // read, or whose writing failed, is deleted whatever status is asked. Closing a file that
    // is not open does nothing. Returns 0 or the file's failure.
    int close(CloseStatus status = CloseStatus::Keep);

private:
    void fail(int err);
    int flush_stream();

    // The buffer getdelim() fills with each line read (grown as needed, kept from line to
    // line, freed with the File): a line is found with one search of the stream's buffer
    // instead of a call per character.
    struct LineBuffer {
        char* data = nullptr;
        std::size_t capacity = 0;
        LineBuffer() = default;
        LineBuffer(const LineBuffer&) = delete;
        LineBuffer& operator=(const LineBuffer&) = delete;
        LineBuffer& operator=(LineBuffer&& o) noexcept {
            std::swap(data, o.data);
            std::swap(capacity, o.capacity);
            return *this;
        }
        ~LineBuffer() { std::free(data); }
    };

    std::FILE* fp_ = nullptr;
    std::filesystem::path path_;
    int reclen_ = 0;
    bool created_ = false;
    std::int64_t line_offset_ = 0;  // offset of the line read last (for backspace)
    std::int64_t next_offset_ = -1;  // offset of the next line while lines are read, else -1
    bool dirty_ = false;             // text written through the stream and not yet flushed
    std::vector<std::byte> block_;       // direct access: a block of the file read in one go
    std::int64_t block_offset_ = 0;      // where that block starts
    std::filesystem::path temp_;         // UNKNOWN: the temporary written in place of path_
    int failure_ = 0;
    FailureHook hook_;
    int cleanup_slot_ = -1;              // entry in the interrupted-run clean-up table
    LineBuffer line_buffer_;
    std::unique_ptr<char[]> stream_buffer_;  // an input stream's buffer, freed after the stream
};

// Whole files written by the tools: the text goes to a unique temporary in the same folder,
// which is renamed to the final name only when every byte is written and the file is closed.
// On a failure nothing is left under the final name (nor the temporary), and a link at the final
// name is replaced, never written through. create_file refuses an existing final name (EEXIST)
// and never replaces it; replace_file replaces it. Both return 0 or the platform's error number.
int create_file(const std::filesystem::path& file, std::string_view text);
int replace_file(const std::filesystem::path& file, std::string_view text);

// Interrupted runs. install_run_signals() makes a file-size limit a failed write (EFBIG) rather
// than the end of the process, and makes SIGINT and SIGTERM remove the files this run created
// and left empty (and the temporaries of UNKNOWN files) before the process ends with the signal.
void install_run_signals();

// Reads the analysis name: the first line of the title file, its first 8 characters,
// blank-filled. Returns 0, or the IOSTAT of the failed open or read (kIostatEof for an empty
// file); a name that cannot name a file gives IOSTAT 0 and no name.
struct TitleRead {
    int iostat = 0;
    std::optional<std::string> name;  // 8 characters
};
inline constexpr std::string_view kTitleFile = "NIVART$$.TIT";
TitleRead read_title(const std::filesystem::path& dir, CloseStatus close_with);

}  // namespace niv
