// The paginated report of the cloud model: 70-line pages, each opened by a page eject, a
// five-line header block and the table heading of the current output mode.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "niv/files.hpp"

namespace niv {

// Date and time of the run as printed in report headers: "dd/mm/yy" and "hh:mm:ss". Taken
// from the clock, or from SOURCE_DATE_EPOCH (seconds since 1970-01-01 UTC) when that is set,
// so that two runs can give identical reports.
struct RunClock {
    std::string date;  // dd/mm/yy
    std::string time;  // hh:mm:ss
};
RunClock run_clock();

class PageHeader {
public:
    static constexpr int kPageLength = 70;

    PageHeader(std::string version, RunClock clock, std::string title)
        : version_(std::move(version)), clock_(std::move(clock)), title_(std::move(title)) {
        version_.resize(8, ' ');  // the version and the title are blank-filled character fields
        title_.resize(50, ' ');
    }

    // The table heading of the current output mode, written after the header block.
    void set_heading(std::function<void(File&)> heading) { heading_ = std::move(heading); }

    // Before writing n lines: when the page would overflow, a new page begins (page eject,
    // header block, table heading) and the line count becomes 12. Returns true on a new page.
    bool pagehd(File& report, int n);

    // The header block with the current page number, written without the page test (the
    // input-data pages): page eject and the five lines; page and line count unchanged.
    void header_block(File& report) const;

    int page() const { return page_; }
    int lines() const { return lines_; }
    void set_lines(int n) { lines_ = n; }
    void set_title(std::string title) {
        title_ = std::move(title);
        title_.resize(50, ' ');
    }

private:
    std::string version_;
    RunClock clock_;
    std::string title_;
    std::function<void(File&)> heading_;
    int page_ = 1;
    int lines_ = 9999;
};

}  // namespace niv
