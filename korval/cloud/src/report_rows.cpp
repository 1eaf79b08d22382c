// The results pages of the report: table headings per output mode, the interpretation legend.
#include "niv/korval/cloud.hpp"
#include "niv/layout.hpp"

namespace niv::korval {

// THERMOD 3 gets a 176-column heading with mass fractions and uranium and fluorine concentrations.
// Any other value gets the 128-column heading. In the formats, n("=") repeats a rule, "/" starts a
// new record, and Tn jumps to column n.
void write_results_heading(File& report, int thermod) {
    if (thermod == 3) {
        report.write(format(
            "(/ 1X 176(\"=\") / 2X \"    TIME\" \"  RADIUS\" \"  CENTER\" \" LEADING\" \"  HEIGHT\" "
            "\"     CUF6\" \"   CUO2F2\" \"      CHF\" \"     CH2O\" \"     CAIR\" \"   FVUF6\" "
            "\" RICHARDSON\" \"   TEMP.\" \"     HE*\" \"   RHOM/\" \"     WGL\" \"     VEL\" "
            "\"  MIX. MASS\" \"      U   \" \"      F   \" / 2X \"      s \" \"     m  \" "
            "\"     m  \" \"  EDGE m\" \"     m  \" 5(\"    %mass\") \"     %  \" \"   NUMBER  \" "
            "\"   degC \" \"  J/mole\" \"   RHOA \" \"      % \" \"     m/s\" \"        kg \" "
            "\"  (mg/m^3)\" \"  (mg/m^3)\" / 1X 176(\"=\") /)"));
        return;
    }
    // The tab positions line up with the columns of the standard results row written for THERMOD 1
    // and 2.
    report.write(format(
        "(/ 1X 128(\"=\") / T8 \"TIME\" T17 \"RADIUS\" T25 \"CENTRE\" T35 \"LEADING\" "
        "T44 \"HEIGHT\" T54 \"CONC\" T61 \"Richardson\" T74 \"TEMP.\" T85 \"HE*\" T93 \"RHOM/\" "
        "T103 \"WGL\" T111 \"VEL\" T119 \"VISIB\" / T9 \"s\" T20 \"m\" T28 \"m\" T35 \"EDGE m\" "
        "T46 \"m\" T54 \"vol%\" T63 \"number\" T74 \"degC\" T83 \"J/mole\" T93 \"RHOA\" "
        "T104 \"%\" T111 \"m/s\" T121 \"0/1\" / 1X 128(\"=\") /)"));
}

// Writes the interpretation legend under the results: a title record, then records holding two
// entries, the first at column 2 and the second at column 75.
void write_legend(File& report, int thermod) {
    // Shared by both legends, so the common entries read the same in either mode.
    static constexpr const char* kTime = "TIME:       elapsed time (s)";
    static constexpr const char* kRadius = "RADIUS:     radius of (cylindrical) cloud (m)";
    static constexpr const char* kCentre = "CENTRE:     position of cloud centre (m)";
    static constexpr const char* kEdge = "LEAD. EDGE: position of cloud leading edge (m)";
    static constexpr const char* kHeight = "HEIGHT:     height of (cylindrical) cloud (m)";
    static constexpr const char* kRich = "Richardson number is defined in documentation";
    static constexpr const char* kTemp = "TEMP:       cloud bulk temperature (degC)";
    static constexpr const char* kHe =
        "HE*:        heat transfer (ground to cloud) per mole mixture (J/mole)";
    static constexpr const char* kRho = "RHOM/RHOA:  cloud density/ambient density (-)";
    static constexpr const char* kWgl =
        "WGL:        proportion of cloud aerosol present as liquid (%)";
    static constexpr const char* kVel = "VEL:        cloud bulk velocity (m/s)";
    if (thermod == 3) {
        // Each loop pass appends one two-entry record, and the records are joined by slashes.
        std::string text = "(//a//t2,a,t75,a/";
        for (int i = 0; i < 13; ++i) {
            if (i > 0) text += "/";
            text += "t2,a,t75,a";
        }
        text += ")";
        const Arg a[] = {"Interpretation:",
                         kTime,
                         kRadius,
                         kCentre,
                         kEdge,
                         kHeight,
                         "CUF6:       mass fraction of total UF6 (%)",
                         "CUO2F2:     mass fraction of UO2F2 (%)",
                         "CHF:        mass fraction of total HF (%)",
                         "CH2O:       mass fraction of water vapor (%)",
                         "CAIR:       mass fraction of air (%)",
                         "FVUF6:      mole-fraction of UF6 in vapor (%)",
                         kRich,
                         kTemp,
                         kHe,
                         kRho,
                         kWgl,
                         kVel,
                         "MASS:       mixture mass (kg)",
                         "U:          uranium concentration (mg/m^3)",
                         "F:          fluorine concentration (mg/m^3)"};
        // The format is built at run time here, so its layout is made on each call.
        report.write(layout(text).render(a));
        return;
    }
    const Arg a[] = {"Interpretation:",
                     kTime,
                     kRadius,
                     kCentre,
                     kEdge,
                     kHeight,
                     "CONC:       pollutant concentration (vol%)",
                     kRich,
                     kTemp,
                     kHe,
                     kRho,
                     kWgl,
                     kVel,
                     "VISIB:      indicates whether cloud is visible as a fog (1) or not (0)"};
    // Six two-entry records and a last one-entry record hold the thirteen items after the title.
    // Being static, the layout is constructed once.
    static const Layout legend(
        "(//A//T2,A,T75,A/T2,A,T75,A/T2,A,T75,A/T2,A,T75,A/T2,A,T75,A/T2,A,T75,A/T2,A/)");
    report.write(legend.render(a));
}

}  // namespace niv::korval
