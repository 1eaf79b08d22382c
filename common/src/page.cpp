/*
 * Stamps the run with a date and time, and writes the report's page header block, starting a new
 * page once the running line count passes the page length.
 */
#include "niv/page.hpp"

#include <cstdlib>
#include <ctime>

#include "niv/layout.hpp"

namespace niv {

RunClock run_clock() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    bool utc = false;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        const long long v = std::strtoll(epoch, &end, 10);
        // Only a fully parsed number replaces the clock, and it is then read as UTC; anything else
        // keeps local time.
        if (end != nullptr && *end == '\0') {
            now = static_cast<std::time_t>(v);
            utc = true;
        }
    }
    if (utc) {
        gmtime_r(&now, &tm);
    } else {
        localtime_r(&now, &tm);
    }
    char date[40];
    char time[40];
    // tm_mon counts from 0 and tm_year from 1900, so +1 and %100 give a two-digit month and year.
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return {date, time};
}

void PageHeader::header_block(File& report) const {
    report.write("\f\n");
    report.write(format("(\" KVMAIN \" T49 \"KORVAL PROGRAM ( VERSION \" A8 \" )\" T120 \"PAGE\" I6)",
                        version_, page_));
    report.write(format("(\" DATE \" A8 T57 \"STANDARD REPORT FILE\" T120 \"TIME \" A5)", clock_.date,
                        std::string_view(clock_.time).substr(0, 5)));
    report.write(format("(1X 128(\"-\"))"));
    report.write(format("(35X \"<<<<   \" A50 \"   >>>>\")", title_));
    report.write(format("(1X 128(\"-\"))"));
}

bool PageHeader::pagehd(File& report, int n) {
    lines_ += n;
    if (lines_ <= kPageLength) return false;
    ++page_;
    header_block(report);
    if (heading_) heading_(report);
    // The count restarts at 12 on the new page, not at n.
    lines_ = 12;
    return true;
}

}  // namespace niv
