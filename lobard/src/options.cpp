// The option reader of lobard: the top-level keyword loop and one block reader per product.
#include "niv/lobard/options.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace niv::lobard {

namespace {

using Subkeys = std::initializer_list<std::string_view>;

// The four lines of keywords listed by the inadmissible-keyword message.
constexpr std::array<std::string_view, 4> kAllowed = {
    " TITLE, AVTIMC, CONCBOX, CONCXYZ,",
    " CONCXYZT, CONTOUR, DOSAGE, ENVCURVE,",
    " ERRORFUN, GRAPH2, GRAPHDT, GRAPHDX,",
    " GRAPHMX, PARMSX and LAST.",
};

// The readers take only values of the record just read (positions beyond it read as not given).
void real(const KeywordReader& r, float& dest, int index, int row = 1) { r.ffrin(dest, row, index); }

// Reads an integer at position index of the given row of the current record.
void integer(const KeywordReader& r, std::int32_t& dest, int index, int row = 1) { r.ffiin(dest, row, index); }

// The whole first row of the record as text, used for titles and output names.
void text_line(const KeywordReader& r, std::string& dest) { r.fflin(dest, 1); }

// A range is three reals in one row: start, end and step.
void range(const KeywordReader& r, Range& dest) {
    real(r, dest.lo, 1);
    real(r, dest.hi, 2);
    real(r, dest.step, 3);
}

// Top-level keys and subkeys are matched by the same rule, keyword_is.
bool is(std::string_view key, std::string_view name) { return keyword_is(key, name); }

bool one_of(std::string_view key, Subkeys subs) {
    return std::any_of(subs.begin(), subs.end(), [&](std::string_view s) { return keyword_is(key, s); });
}

// After a block or a point list was cut short, the records that were not read reach the
// top-level loop, which rejects them. When nothing of the block follows, the cut would go
// unnoticed: that is reported as an input error instead.
void report_cut(Run& run, const KeywordReader& r, Subkeys subs, int& status) {
    // Message 35 is raised only when the next key is neither one of this block's subkeys nor
    // ENDLEV; otherwise the records left over reach the top-level loop and are rejected there.
    if (!one_of(r.nextkey(), subs) && !keyword_is(r.nextkey(), "ENDLEV")) run.error(35, status);
}

// The count grows before the test, so a block beyond kSlots puts count back to kSlots, its subkeys
// are not read here, and the blocks read before keep their values.
template <class Block, class OnSub>
void slotted_block(Run& run, KeywordReader& r, Slots<Block>& s, Subkeys subs, int& status, OnSub on_sub) {
    ++s.count;
    if (s.count > kSlots) {
        s.count = kSlots;
        report_cut(run, r, subs, status);
        return;
    }
    // The first block read fills slot 0, the second slot 1, and so on.
    Block& b = s.slot[static_cast<std::size_t>(s.count - 1)];
    read_block(r, subs, [&](std::string_view key) {
        on_sub(b, key);
        return true;
    });
}

// One point per row (x, y, z). Returns false when the list is full and the block must end.
bool read_points(Run& run, KeywordReader& r, PointList& list, Subkeys subs, int& status) {
    // The count is advanced by all rows first and pulled back at the first row past kMaxPoints.
    // With 4 points stored and 3 rows, count becomes 7 and the rows fill positions 5, 6 and 7;
    // with a limit of 6, row 3 sets count to 6 and only rows 1 and 2 are stored.
    const int nrec = r.nrec();
    list.count += nrec;
    for (int row = 1; row <= nrec; ++row) {
        const int pos = list.count - nrec + row;
        if (pos > kMaxPoints) {
            list.count = kMaxPoints;
            report_cut(run, r, subs, status);
            return false;
        }
        Point& p = list.point[static_cast<std::size_t>(pos - 1)];
        real(r, p.x, 1, row);
        real(r, p.y, 2, row);
        real(r, p.z, 3, row);
    }
    return true;
}

}  // namespace

// An output name counts as given once it holds any character other than a blank; an empty name
// counts as not given.
bool named(const std::string& out) { return out.find_first_not_of(' ') != std::string::npos; }

// on_key handles each top-level keyword and returns false for any other; the way read_keywords
// ends decides the reaction below.
void lsiall(Run& run, KeywordReader& r, Options& opt, int& status) {
    const auto on_key = [&](std::string_view key) -> bool {
        if (is(key, "TITLE")) {
            text_line(r, opt.title);
        } else if (is(key, "AVTIMC")) {
            // AVTIMC is read here and also inside an ERRORFUN block, into the same field, so
            // whichever is read last holds.
            real(r, opt.avtime, 1);
        } else if (is(key, "CONCBOX")) {
            const Subkeys subs = {"OUTB", "TIMEB", "XRANGEB", "YRANGEB", "ZRANGEB"};
            slotted_block(run, r, opt.box, subs, status, [&](BoxBlock& b, std::string_view k) {
                if (is(k, "OUTB")) text_line(r, b.out);
                else if (is(k, "TIMEB")) real(r, b.time, 1);
                else if (is(k, "XRANGEB")) range(r, b.x);
                else if (is(k, "YRANGEB")) range(r, b.y);
                else if (is(k, "ZRANGEB")) range(r, b.z);
            });
        } else if (is(key, "CONTOUR")) {
            const Subkeys subs = {"OUTC", "TIMEC", "RANGEC", "XC", "YC", "ZC"};
            slotted_block(run, r, opt.contour, subs, status, [&](ContourBlock& b, std::string_view k) {
                if (is(k, "OUTC")) {
                    text_line(r, b.out);
                } else if (is(k, "TIMEC")) {
                    real(r, b.time, 1);
                } else if (is(k, "RANGEC")) {
                    real(r, b.cmin, 1);
                    real(r, b.cmax, 2);
                    integer(r, b.levels, 3);
                } else if (is(k, "XC")) {
                    real(r, b.xc, 1);
                } else if (is(k, "YC")) {
                    real(r, b.yc, 1);
                } else if (is(k, "ZC")) {
                    real(r, b.zc, 1);
                }
            });
        } else if (is(key, "DOSAGE")) {
            // Blocks without slots (DOSAGE, ENVCURVE, ERRORFUN, PARMSX, CONCXYZ, CONCXYZT) write
            // into one set of fields: a repeated block overwrites the values it gives again, while
            // its points are added after those already read.
            const Subkeys subs = {"OUTD", "TIMED", "XYZD"};
            read_block(r, subs, [&](std::string_view k) {
                if (is(k, "OUTD")) text_line(r, opt.dosage.out);
                else if (is(k, "TIMED")) real(r, opt.dosage.time, 1);
                else if (is(k, "XYZD")) return read_points(run, r, opt.dosage.points, subs, status);
                // A full point list returns false and ends the block; every other subkey returns
                // true.
                return true;
            });
        } else if (is(key, "ENVCURVE")) {
            read_block(r, {"OUTE", "TMINE", "TMAXE"}, [&](std::string_view k) {
                if (is(k, "OUTE")) text_line(r, opt.envelope.out);
                else if (is(k, "TMINE")) real(r, opt.envelope.tmin, 1);
                else if (is(k, "TMAXE")) real(r, opt.envelope.tmax, 1);
                return true;
            });
        } else if (is(key, "ERRORFUN")) {
            read_block(r, {"DURATION", "PQSTAB", "AVTIMC"}, [&](std::string_view k) {
                if (is(k, "DURATION")) {
                    real(r, opt.errorfun.duration, 1);
                } else if (is(k, "PQSTAB")) {
                    // The stability is set only when a value was given: a first letter A to F maps
                    // to 1 to 6, so D gives 4, and any other first character, a lower-case letter
                    // or an empty text gives -1.
                    if (r.given(1, 1)) {
                        // Stability classes A to F, compared on the first letter as written.
                        const char c = r.text(1, 1).empty() ? ' ' : r.text(1, 1)[0];
                        opt.errorfun.stability = (c >= 'A' && c <= 'F') ? c - 'A' + 1 : -1;
                    }
                } else if (is(k, "AVTIMC")) {
                    real(r, opt.avtime, 1);
                }
                return true;
            });
        } else if (is(key, "GRAPH2")) {
            const Subkeys subs = {"OUT2", "XRANGE2", "HORAX2", "VERAX2"};
            slotted_block(run, r, opt.graph2, subs, status, [&](Graph2Block& b, std::string_view k) {
                if (is(k, "OUT2")) text_line(r, b.out);
                else if (is(k, "XRANGE2")) range(r, b.x);
                else if (is(k, "HORAX2")) integer(r, b.horax, 1);
                else if (is(k, "VERAX2")) integer(r, b.verax, 1);
            });
        } else if (is(key, "GRAPHDT")) {
            const Subkeys subs = {"OUTDT", "TRANGEDT", "TYPEDT", "XVALDT"};
            slotted_block(run, r, opt.graphdt, subs, status, [&](HistoryBlock& b, std::string_view k) {
                if (is(k, "OUTDT")) text_line(r, b.out);
                else if (is(k, "TRANGEDT")) range(r, b.t);
                else if (is(k, "TYPEDT")) integer(r, b.type, 1);
                else if (is(k, "XVALDT")) real(r, b.x, 1);
            });
        } else if (is(key, "GRAPHDX")) {
            const Subkeys subs = {"OUTDX", "TIMEDX", "TYPEDX", "XRANGEDX"};
            slotted_block(run, r, opt.graphdx, subs, status, [&](LineBlock& b, std::string_view k) {
                if (is(k, "OUTDX")) text_line(r, b.out);
                else if (is(k, "TIMEDX")) real(r, b.time, 1);
                else if (is(k, "TYPEDX")) integer(r, b.type, 1);
                else if (is(k, "XRANGEDX")) range(r, b.x);
            });
        } else if (is(key, "GRAPHMX")) {
            const Subkeys subs = {"OUTMX", "TYPEMX", "XRANGEMX"};
            slotted_block(run, r, opt.graphmx, subs, status, [&](MaximaBlock& b, std::string_view k) {
                if (is(k, "OUTMX")) text_line(r, b.out);
                else if (is(k, "TYPEMX")) integer(r, b.type, 1);
                else if (is(k, "XRANGEMX")) range(r, b.x);
            });
        } else if (is(key, "PARMSX")) {
            read_block(r, {"OUTSX", "TIMESX", "XRANGESX"}, [&](std::string_view k) {
                if (is(k, "OUTSX")) text_line(r, opt.parms.out);
                else if (is(k, "TIMESX")) real(r, opt.parms.time, 1);
                else if (is(k, "XRANGESX")) range(r, opt.parms.x);
                return true;
            });
        } else if (is(key, "CONCXYZ")) {
            const Subkeys subs = {"OUTXYZ", "TIMEXYZ", "XYZ"};
            read_block(r, subs, [&](std::string_view k) {
                if (is(k, "OUTXYZ")) text_line(r, opt.xyz.out);
                else if (is(k, "TIMEXYZ")) real(r, opt.xyz.time, 1);
                else if (is(k, "XYZ")) return read_points(run, r, opt.xyz.points, subs, status);
                return true;
            });
        } else if (is(key, "CONCXYZT")) {
            const Subkeys subs = {"OUTXYZT", "TRXYZT", "XYZT"};
            read_block(r, subs, [&](std::string_view k) {
                if (is(k, "OUTXYZT")) text_line(r, opt.xyzt.out);
                else if (is(k, "TRXYZT")) range(r, opt.xyzt.t);
                else if (is(k, "XYZT")) return read_points(run, r, opt.xyzt.points, subs, status);
                return true;
            });
        } else {
            return false;
        }
        return true;
    };

    switch (read_keywords(r, on_key)) {
    // Ending at LAST or at Limit keeps the options as read, with nothing reported.
    case KeywordEnd::Last:
    case KeywordEnd::Limit:
        break;
    case KeywordEnd::Rejected: {
        // A key that on_key did not accept: the message listing the admissible keywords goes to
        // both console and report, and the run is aborted without a message number.
        const std::string msg = inadmissible_message(r.key(), kAllowed, "LSIALL");
        run.console().write(msg);
        run.report().write(msg);
        run.abort();
        break;
    }
    case KeywordEnd::Broken:
        // A record that could not be read raises message 2, with the reader's problem text as its
        // argument.
        run.error(2, status, {r.problem()});
        break;
    }
}

}  // namespace niv::lobard
