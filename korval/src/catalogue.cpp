// The numbered messages of the cloud model: input errors 11..99 go to the report and let the
// checks go on; file errors 101..108 end the run; run-time errors from 111 on go to the report
// after two empty lines. Every fatal error but 101 and 102 closes with the premature-end message
// in the error file.
#include "niv/korval/catalogue.hpp"

#include <array>

namespace niv::korval {

namespace {

using enum Dest;
using enum Effect;

// Shared text of message 1 and of messages 4 to 10. init raises message 1 when input errors end
// the input phase, so this line in the report points back to the errors listed at its top. The
// leading 2/ of the Fortran-style format puts two line ends before the text.
constexpr std::string_view kInputErrorsSummary =
    "(2/ \" ERRORS IN INPUT-DATA FILE; PROGRAM TERMINATED\" / \" SEE (TOP OF) REPORT FILE\")";

// Each entry holds an inclusive range of numbers (4 to 10 share one text, as do 138 and 139), the
// destination, the effect on the run, a Fortran-style format and, where the format takes values, a
// further string. Entries are listed in rising order of number. Message 49 takes one text: the
// input reader passes the keyword, with trailing blanks cut, whose record could not be read or
// held text where a number belongs. Only 121 and 122 have the Return effect. Entry 998 has no
// destination and writes the one text it is given.
constexpr std::array kMessages = {
    Message{1, 1, Report, Premature, kInputErrorsSummary},
    Message{4, 10, Report, Premature, kInputErrorsSummary},
    Message{32, 32, Report, InputError, "(\" ERROR: Missing keyword U0 (reference ambient speed)\")"},
    Message{33, 33, Report, InputError, "(\" ERROR: Value for keyword Z0 must be greater than zero\")"},
    Message{34, 34, Report, InputError, "(\" ERROR: Missing keyword ZR (surface roughness)\")"},
    Message{35, 35, Report, InputError, "(\" ERROR: Value for keyword PQSTAB must be A,B,C,D,E or F\")"},
    Message{36, 36, Report, InputError, "(\" ERROR: Value for keyword U0 must be greater than zero\")"},
    Message{37, 37, Report, InputError, "(\" ERROR: Value for keyword ZR must be greater than zero\")"},
    Message{38, 38, Report, InputError, "(\" ERROR: Value for keyword INICONC must be >0 and <=1\")"},
    Message{39, 39, Report, InputError, "(\" ERROR: DIFFDT2 and VISCDT2 must both be greater than zero\")"},
    Message{41, 41, Report, InputError, "(\" ERROR: At most 8 species may be given\")"},
    Message{42, 42, Report, InputError, "(\" ERROR: At most 49 rows of SPILDATA may be given\")"},
    Message{43, 43, Report, InputError, "(\" ERROR: SPILDATA rates and durations must be >=0, first duration >0\")"},
    Message{44, 44, Report, InputError, "(\" ERROR: Waterpickup no option when THERMOD = 2\")"},
    Message{45, 45, Report, InputError, "(\" ERROR: Value for keyword THERMOD must be 1, 2 or 3\")"},
    Message{46, 46, Report, InputError, "(\" ERROR: Sum of WATERPOL and EXGASPOL must be <=1\")"},
    Message{47, 47, Report, InputError, "(\" ERROR: Value for keyword TOLER must not be negative\")"},
    Message{48, 48, Report, InputError, "(\" ERROR: DTMAX (or NINTSTEP) must be greater than zero\")"},
    Message{49, 49, Report, InputError, "(\" ERROR: Keyword record cannot be read: \" A)", "X"},
    Message{50, 50, Report, InputError, "(\" ERROR: either ENTHPOL or TEMPGAS must be specified\")"},
    Message{51, 51, Report, InputError, "(\" ERROR: MMGAS must be greater than 44 for THERMOD = 3\")"},
    Message{52, 52, Report, InputError, "(\" ERROR: SPILLTOT must be greater than zero for THERMOD = 3\")"},
    Message{53, 53, Report, InputError, "(\" ERROR: HFLIQFR cannot be specified for THERMOD=1\")"},
    Message{54, 54, Report, InputError, "(\" ERROR: GASTEMP must be specified for HFLIQFR>0\")"},
    Message{55, 55, Report, InputError, "(\" ERROR: DTSTART must be greater than zero\")"},
    Message{56, 56, Report, InputError,
            "(\" ERROR: NINTSTEP (or DTMAX with TOLER = 0) must not exceed 1000\")"},
    Message{57, 57, Report, InputError,
            "(\" ERROR: DTSTART/NINTSTEP must be at least 1.0E-6 s when TOLER = 0\")"},
    Message{58, 58, Report, InputError,
            "(\" ERROR: the first SPILDATA rate must be greater than zero (it forms the initial cloud)\")"},
    Message{59, 59, Report, InputError,
            "(\" ERROR: MMGAS (molar mass of the dry pollutant) must be greater than zero\")"},
    Message{103, 103, ErrorFile, Premature,
            "(\" ERROR: \" A8 \".KVU input file cannot be opened;\" \" error number IOSTAT =\" I4)", "NC"},
    Message{104, 104, ErrorFile, Premature,
            "(\" ERROR: \" A8 \".KVR report file cannot be opened;\" \" error number IOSTAT =\" I4)", "NC"},
    Message{107, 107, ErrorFile, Premature,
            "(\" ERROR: \" A8 \".KVO file cannot be opened;\" \" error number IOSTAT =\" I4)", "NC"},
    Message{108, 108, ErrorFile, Premature,
            "(\" ERROR: \" A8 \".RTL file cannot be opened;\" \" error number IOSTAT =\" I4)", "NC"},
    // An output file that cannot be written (a full disk, a file-size limit): the run ends.
    Message{109, 109, ErrorFile, Fatal,
            "(\" ERROR: \" A \" file cannot be written;\" \" error number IOSTAT =\" I4)", "XC"},
    Message{111, 111, Report, Premature,
            "(2/ \" ERROR: in subroutine QA04A (called by routine CHKMIN)\" \" required accuracy is not reached in MAXIT iterations\")"},
    Message{112, 112, Report, Premature,
            "(2/ \" ERROR: value of ALPHA does not give a minumum of the\" \" least-square integral (in wind profile fit)\")"},
    Message{113, 113, Report, Premature,
            "(2/ \" ERROR: in subroutine QA04A (called by routine FCTWEN)\" \" required accuracy is not reached in MAXIT iterations\")"},
    Message{121, 121, Report, Return,
            "(2/ \" ERROR: no convergence after IEND iteration steps in\" \" subroutine RTMI\")"},
    Message{122, 122, Report, Return,
            "(2/ \" ERROR: basic assumption FCT(XLI)*FCT(XRI) <= 0 is not\" \" satisfied in subroutine RTMI\")"},
    Message{131, 131, Report, Premature,
            "(2/ \" ERROR: failure to converge in solution to HF-thermo\" \"dynamic equations\" / "
            "\"        initial call of routine THERMO by routine INPT\" "
            "\" (added heat from surface HESTAR=0,FRAMOL=\" I2 \"%)\")",
            "C"},
    Message{133, 133, Report, Premature,
            "(2/ \" ERROR: failure to converge in solution to HF-thermo\" \"dynamic equations\" / "
            "\"        very first call of routine HFTHRM (above\" \" blanket or at breakpoint);\" / "
            "\"        NAESOL output error code TERMC = \" I5)",
            "C"},
    Message{136, 136, Report, Premature,
            "(2/ \"ERROR: either a single 2-component or a series of \" \"1-component aerosols are allowed for\")"},
    Message{137, 137, Report, Premature,
            "(2/ \"ERROR: negative determinant encountered in evaluation of\" \" square equation for amount of two-component aerosol\")"},
    Message{138, 139, Report, Premature,
            "(2/ \"ERROR: no convergence of iterative thermodynamic \" \"calculations in THRMNO \")"},
    Message{998, 998, None, Premature, "(A)"},
};

// The fields, in order, are these: the suffix "KVE" (the same one message 102 names for the error
// file), the table above, messages 101 and 102 kept apart from it, an entry numbered 0 whose text
// reports an unknown error number, the premature-end text, and 109, which is the number of the
// write-failure entry in the table. 101 and 102 are written to the console rather than to the
// error file. The text of 102 is the one that says the error file itself cannot be opened, and 101
// concerns the file holding the analysis name.
constexpr Catalogue kCatalogue{
    "KVE",
    kMessages,
    Message{101, 101, Console, Fatal,
            "(\" ERROR: file NIVART$$.TIT containing name of analysis\" \" cannot be opened;\" / "
            "\" error number IOSTAT =\" I4 \"; run terminated\")",
            "C"},
    Message{102, 102, Console, Fatal,
            "(\" ERROR: \" A8 \".KVE error file cannot be opened;\" \" error number IOSTAT =\" I4)", "NC"},
    Message{0, 0, Report, Premature, "(\" ERROR: Unknown error number; bug in KORVAL; contact ZEPOL\")"},
    "(\" ERROR: Premature end of KORVAL run because of errors;\" / "
    "\"        see listing of report file for list of errors\")",
    109,
};

}  // namespace

// Hands out the single constexpr catalogue by reference. Because it is constant-initialised, it is
// complete before any dynamic initialisation runs, so even callers during static start-up see the
// whole table. The returned reference stays valid for the life of the program.
const Catalogue& catalogue() { return kCatalogue; }

}  // namespace niv::korval
