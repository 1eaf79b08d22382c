// The keywords of lobard's keyword file (.LBU) and of vistor's (.VSU): the post-processors.
#include "schema.hpp"

// The tables give each entry's leading fields only; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace niv::keyschema {

namespace {

using enum Type;
using enum Kind;

// Note text for TYPEDT. It names eight quantity codes, one for each entry of TYPEDT's admitted
// list "1 2 3 4 5 6 7 8". A code added here needs its number added to that list as well, or the
// check rejects it.
constexpr std::string_view kTypes18 =
    "1 CA in volume %, 2 SZ, 3 SY, 4 b, 5 Beff = b + WF SY, 6 Heff = HF SZ, 7 CA in kg/m3, 8 concentration at (y, z) = (0, 0) in volume %";
// The same codes without the eighth, for TYPEDX and TYPEMX, whose admitted lists stop at 7. The
// check reports TYPEDX = 8 as not admitted.
constexpr std::string_view kTypes17 =
    "1 CA in volume %, 2 SZ, 3 SY, 4 b, 5 Beff = b + WF SY, 6 Heff = HF SZ, 7 CA in kg/m3";

// An output-file name taken as one Line value with no bounds. The trailing 40 sits in the place
// where TITLE's value has 60, the number of characters that program keeps.
Value out_file() { return {"file name", Line, "", "blank", kAny, kAny, "", 40}; }
// A time in seconds. A negative value breaks the first bound, which is an error. The second bound
// only marks the usual range, as AVTIMC = -1 against its usual 0 to 3600 s shows, so a time above
// 86400 s is a warning rather than an error. The fallback is the default text shown for the
// keyword, for example "3600" for TMAXE.
Value time_value(std::string_view fallback) { return {"time", Real, "s", fallback, kNonNegative, at_most(86400.0)}; }
// Min, max and step of a range, all in one unit. Only the step has a hard bound, kPositive, so
// XRANGESX = 0, 100, 0 is an error (dx > 0) while min and max may be any real. The defaults da, db
// and dc fill the positions the input leaves out.
std::vector<Value> triple(std::string_view a, std::string_view b, std::string_view c, std::string_view unit,
                          std::string_view da, std::string_view db, std::string_view dc) {
    return {{a, Real, unit, da}, {b, Real, unit, db}, {c, Real, unit, dc, kPositive}};
}
// A point's coordinates in metres. x and y are unbounded, z may not be negative, and none of them
// has a default.
std::vector<Value> xyz() {
    return {{"x", Real, "m", "none"}, {"y", Real, "m", "none"}, {"z", Real, "m", "none", kNonNegative}};
}

Keyword block(std::string_view name, std::string_view meaning, std::string_view note = "", int most = 0) {
    Keyword k{name, Block, "", meaning, {}, 1, 0, false, false, name, note};
    k.most = most;
    return k;
}
// A sub-keyword of one record. The third field names its block and must match a block() name
// exactly, because the check reports a sub-keyword found outside that block as an error.
Keyword sub(std::string_view name, std::string_view block, std::string_view meaning, std::vector<Value> v,
            std::string_view example, std::string_view note = "") {
    return {name, Plain, block, meaning, std::move(v), 1, 0, false, false, example, note};
}
// Adds the min/max/step note and sets ordered_range, so the check compares the first two values
// after they are merged with the defaults. For example, XRANGEDX = 2000 alone sets xmin to 2000
// against the default xmax of 1000, which is reported.
Keyword range_sub(std::string_view name, std::string_view block, std::string_view meaning, std::vector<Value> v,
                  std::string_view example) {
    Keyword k = sub(name, block, meaning, std::move(v), example, "min must not exceed max; the step must be greater than 0.");
    k.ordered_range = true;
    return k;
}
// Point lists. One record holds up to 10 rows: the first on the keyword line, the rest on indented
// lines.
Keyword points(std::string_view name, std::string_view block, std::string_view meaning, std::string_view example) {
    Keyword k = sub(name, block, meaning, xyz(), example,
                    "One point per row; further rows on indented lines. The points of several records are "
                    "joined; at most 20 points in all.");
    // most caps the rows of all records of the keyword together. Two full records of 10 rows plus
    // a third of 1 make 21, one over the cap, and the finding goes on the third record's line.
    k.rows = 10;
    k.required = 3;
    k.most = 20;
    return k;
}
// In the table, every block keyword is followed by its sub-keywords. The rules cover checks
// between values that the bounds of a single Value cannot express.
Schema make_lobard() {
    Schema s;
    s.program = "lobard";
    s.file_ext = "LBU";
    s.purpose =
        "lobard post-processes the model-data file NAME.RTM of the advection model: every product block "
        "writes one output file, named by its OUT... keyword. The blocks marked \"up to 6\" may be given "
        "up to six times, each for its own file; a seventh stops the run. Every sub-keyword follows its "
        "block keyword directly; ENDLEV (or any keyword not of the block) closes the block. A keyword "
        "lobard does not know where it stands stops the run with the \"Inadmissable keyword\" message. "
        "A time after the last time stored in NAME.RTM gives the values of the last stored time. "
        "A model-data file with a value that is not finite or beyond 1E15 in magnitude, times that "
        "do not increase, or stored positions of a time that do not each lie beyond the one before "
        "(a step lost in the rounding of X0) stops the run with the \"holds invalid data\" message "
        "naming the record.";
    // Each keyword's name and meaning must appear on the generated lobard-keywords.md page, so a
    // change here needs the docs regenerated or the reference-page test fails. AVTIMC appears
    // twice, at top level and inside ERRORFUN, with the same bounds.
    s.keywords = {
        {"TITLE", Plain, "", "title of the run (written nowhere)", {{"title", Line, "", "blank", kAny, kAny, "", 60}}, 1,
         0, false, false, "TITLE = 'Moving cloud, 300 s'", "At most 60 characters are kept."},
        {"AVTIMC", Plain, "", "averaging time of the concentrations; 0: none; not given: the model-data file's",
         {{"time", Real, "s", "from NAME.RTM", kAny, between(0.0, 3600.0)}}, 1, 0, false, false, "AVTIMC = 600",
         "A negative value counts as not given."},

        block("CONCBOX", "concentration on a box grid at one time (up to 6)", "", 6),
        sub("OUTB", "CONCBOX", "output file", {out_file()}, "OUTB = 'box-300s.dat'"),
        sub("TIMEB", "CONCBOX", "output time", {time_value("0")}, "TIMEB = 300"),
        range_sub("XRANGEB", "CONCBOX", "x range of the grid", triple("xmin", "xmax", "dx", "m", "0", "1000", "100"),
                  "XRANGEB = 0, 1000, 100"),
        range_sub("YRANGEB", "CONCBOX", "y range of the grid", triple("ymin", "ymax", "dy", "m", "0", "20", "10"),
                  "YRANGEB = 0, 20, 10"),
        range_sub("ZRANGEB", "CONCBOX", "z range of the grid", triple("zmin", "zmax", "dz", "m", "0", "10", "5"),
                  "ZRANGEB = 0, 10, 5"),

        block("CONCXYZ", "concentration at points at one time"),
        sub("OUTXYZ", "CONCXYZ", "output file", {out_file()}, "OUTXYZ = 'points.dat'"),
        sub("TIMEXYZ", "CONCXYZ", "output time", {time_value("0")}, "TIMEXYZ = 300"),
        points("XYZ", "CONCXYZ", "points x, y, z", "XYZ = 100, 0, 1"),

        block("CONCXYZT", "concentration at points over time"),
        sub("OUTXYZT", "CONCXYZT", "output file", {out_file()}, "OUTXYZT = 'history.dat'"),
        range_sub("TRXYZT", "CONCXYZT", "time range", triple("tmin", "tmax", "dt", "s", "0", "3600", "10"),
                  "TRXYZT = 0, 900, 10"),
        points("XYZT", "CONCXYZT", "points x, y, z", "XYZT = 100, 0, 1"),

        block("CONTOUR", "contours of the concentration in one plane at one time (up to 6)", "", 6),
        sub("OUTC", "CONTOUR", "output file", {out_file()}, "OUTC = 'contours.dat'"),
        sub("TIMEC", "CONTOUR", "output time", {time_value("0")}, "TIMEC = 300"),
        sub("RANGEC", "CONTOUR", "contour levels: lowest, highest, number",
            {{"cmin", Real, "volume %", "0", kNonNegative}, {"cmax", Real, "volume %", "99999", kNonNegative},
             {"levels", Integer, "", "-1", kAny, between(1.0, 50.0)}},
            "RANGEC = 0.1, 10, 5"),
        sub("XC", "CONTOUR", "x of a cross-wind plane", {{"x", Real, "m", "99999 (not given)"}}, "XC = 200"),
        sub("YC", "CONTOUR", "y of a vertical plane along the wind", {{"y", Real, "m", "99999 (not given)"}}, "YC = 0"),
        sub("ZC", "CONTOUR", "z of a horizontal plane", {{"z", Real, "m", "99999 (not given)"}}, "ZC = 1"),

        block("DOSAGE", "dosage (time integral of the concentration) at points",
              "A second DOSAGE block replaces file name and time; its points are added."),
        sub("OUTD", "DOSAGE", "output file", {out_file()}, "OUTD = 'dosage.dat'"),
        sub("TIMED", "DOSAGE", "dosage time (end of the integration)", {time_value("0")}, "TIMED = 900"),
        points("XYZD", "DOSAGE", "points x, y, z", "XYZD = 100, 0, 1"),

        block("ENVCURVE", "envelope of the peak concentration along the wind"),
        sub("OUTE", "ENVCURVE", "output file", {out_file()}, "OUTE = 'envelope.dat'"),
        sub("TMINE", "ENVCURVE", "first time", {time_value("0")}, "TMINE = 0"),
        sub("TMAXE", "ENVCURVE", "last time", {time_value("3600")}, "TMAXE = 900"),

        block("ERRORFUN", "averaging settings (only AVTIMC has an effect)"),
        sub("DURATION", "ERRORFUN", "duration (read, no effect)", {{"time", Real, "s", "none"}}, "DURATION = 900"),
        sub("PQSTAB", "ERRORFUN", "stability class A to F (read, no effect)",
            {{"class", Text, "", "none", kAny, kAny, "A B C D E F"}}, "PQSTAB = D"),
        sub("AVTIMC", "ERRORFUN", "averaging time, as the top-level AVTIMC",
            {{"time", Real, "s", "from NAME.RTM", kAny, between(0.0, 3600.0)}}, "AVTIMC = 600"),

        block("GRAPH2", "read and counted, produces nothing (up to 6)", "", 6),
        sub("OUT2", "GRAPH2", "file name (no file is written)", {out_file()}, "OUT2 = 'none.dat'"),
        sub("XRANGE2", "GRAPH2", "x range (no effect)",
            {{"xmin", Real, "m", "none"}, {"xmax", Real, "m", "none"}, {"dx", Real, "m", "none"}}, "XRANGE2 = 0, 1000, 10"),
        sub("HORAX2", "GRAPH2", "horizontal axis code (no effect)", {{"code", Integer, "", "none"}}, "HORAX2 = 1"),
        sub("VERAX2", "GRAPH2", "vertical axis code (no effect)", {{"code", Integer, "", "none"}}, "VERAX2 = 1"),

        block("GRAPHDT", "time history of a cross-section quantity at one x (up to 6)", "", 6),
        sub("OUTDT", "GRAPHDT", "output file", {out_file()}, "OUTDT = 'history-x100.dat'"),
        range_sub("TRANGEDT", "GRAPHDT", "time range", triple("tmin", "tmax", "dt", "s", "0", "3600", "10"),
                  "TRANGEDT = 0, 900, 10"),
        sub("TYPEDT", "GRAPHDT", "quantity", {{"type", Integer, "", "1", kAny, kAny, "1 2 3 4 5 6 7 8"}}, "TYPEDT = 1",
            kTypes18),
        sub("XVALDT", "GRAPHDT", "downwind position", {{"x", Real, "m", "0"}}, "XVALDT = 100"),

        block("GRAPHDX", "a cross-section quantity along the wind at one time (up to 6)", "", 6),
        sub("OUTDX", "GRAPHDX", "output file", {out_file()}, "OUTDX = 'line-300s.dat'"),
        sub("TIMEDX", "GRAPHDX", "output time", {time_value("0")}, "TIMEDX = 300"),
        sub("TYPEDX", "GRAPHDX", "quantity", {{"type", Integer, "", "1", kAny, kAny, "1 2 3 4 5 6 7"}}, "TYPEDX = 1",
            kTypes17),
        range_sub("XRANGEDX", "GRAPHDX", "x range", triple("xmin", "xmax", "dx", "m", "0", "1000", "10"),
                  "XRANGEDX = 0, 1000, 10"),

        block("GRAPHMX", "largest value over all stored times along the wind (up to 6)", "", 6),
        sub("OUTMX", "GRAPHMX", "output file", {out_file()}, "OUTMX = 'maxima.dat'"),
        sub("TYPEMX", "GRAPHMX", "quantity", {{"type", Integer, "", "1", kAny, kAny, "1 2 3 4 5 6 7"}}, "TYPEMX = 1",
            kTypes17),
        range_sub("XRANGEMX", "GRAPHMX", "x range", triple("xmin", "xmax", "dx", "m", "0", "1000", "10"),
                  "XRANGEMX = 0, 1000, 10"),

        block("PARMSX", "all cross-section parameters along the wind at one time"),
        sub("OUTSX", "PARMSX", "output file", {out_file()}, "OUTSX = 'parms-300s.dat'"),
        sub("TIMESX", "PARMSX", "output time", {time_value("0")}, "TIMESX = 300"),
        range_sub("XRANGESX", "PARMSX", "x range", triple("xmin", "xmax", "dx", "m", "0", "1000", "10"),
                  "XRANGESX = 0, 1000, 10"),

        {"LAST", End, "", "end of the input (added by nivkey when missing)", {}, 1, 0, false, false, "LAST", ""},
    };
    // Each rule names a keyword and carries a flag and a description. Its function takes what was
    // given and returns an empty string when the input passes, otherwise the message.
    s.rules = {
        {"RANGEC", true, "RANGEC: cmin not above cmax",
         [](const Given& g) {
             // The rule is checked only when RANGEC is given. The second argument of number
             // matches the table defaults (0 for cmin, 99999 for cmax), and the third picks the
             // value position. So RANGEC = 5 alone compares 5 with 99999 and passes, while RANGEC
             // = 5, 1 is reported.
             return g.has("RANGEC") && g.number("RANGEC", 0, 0) > g.number("RANGEC", 99999, 1)
                        ? std::string("RANGEC: the lowest level is above the highest")
                        : std::string();
         }},
        {"TMAXE", true, "TMINE not above TMAXE",
         [](const Given& g) {
             // There is no has() guard here. The defaults 0 and 3600 are those of TMINE and TMAXE
             // in the table, so with neither given the comparison 0 > 3600 fails and nothing is
             // reported. TMINE = 4000 alone is reported against the default 3600, and so is TMINE
             // = 900 with TMAXE = 600.
             return g.number("TMINE", 0) > g.number("TMAXE", 3600) ? std::string("TMINE is later than TMAXE")
                                                                   : std::string();
         }},
    };
    return s;
}

// vistor's schema has one CONTOUR block, holding a contour level that must be given and a plane
// height. Its AVTIMC may not be negative and is usually at most 600 s, unlike lobard's AVTIMC,
// which admits any value and is usually 0 to 3600 s.
Schema make_vistor() {
    Schema s;
    s.program = "vistor";
    s.file_ext = "VSU";
    s.purpose =
        "vistor (and its build vistorhf) draws the vertical and horizontal contour of one concentration "
        "of a steady plume from the plume results files NAME.FPR (vistorhf: NAME.HPR) and NAME.BR1. A "
        "keyword it does not know stops the reading with the \"Inadmissable keyword\" message; the run "
        "goes on with the values read so far.";
    // CMINC alone sets the first flag after 1, 0 to true, matching its note that it must be given.
    // The vistor test expects "CMINC is missing" when a CONTOUR block lacks it.
    s.keywords = {
        {"TITLE", Plain, "", "title of the run (written nowhere)", {{"title", Line, "", "blank", kAny, kAny, "", 60}}, 1,
         0, false, false, "TITLE = 'Jet release'", "At most 60 characters are kept."},
        {"AVTIMC", Plain, "", "averaging time; limited to 18.75 .. 600 s in the calculation",
         {{"time", Real, "s", "0 (acts as 18.75)", kNonNegative, at_most(600.0)}}, 1, 0, false, false, "AVTIMC = 600",
         ""},
        block("CONTOUR", "the contour to draw"),
        {"CMINC", Plain, "CONTOUR", "concentration of the contour", {{"level", Real, "volume %", "0", kPositive, at_most(100.0)}},
         1, 0, true, false, "CMINC = 0.5", "Must be given and greater than 0 (the contour search takes its logarithm)."},
        {"ZC", Plain, "CONTOUR", "height of the horizontal contour plane", {{"height", Real, "m", "0", kNonNegative}}, 1, 0,
         false, false, "ZC = 1.5", ""},
        {"LAST", End, "", "end of the input (added by nivkey when missing)", {}, 1, 0, false, false, "LAST", ""},
    };
    return s;
}

}  // namespace

// A function-local static: make_lobard runs once, on the first call, and C++ makes that
// initialisation thread-safe. Every later call returns a reference to the same Schema, valid until
// the program ends.
const Schema& lobard_schema() {
    static const Schema s = make_lobard();
    return s;
}

// The same single construction for vistor, so its keyword table and rules are built once and
// shared by all callers.
const Schema& vistor_schema() {
    static const Schema s = make_vistor();
    return s;
}

}  // namespace niv::keyschema
