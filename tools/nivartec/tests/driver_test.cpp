#include "driver.hpp"
#include "niv/rtmgen.hpp"
#include "report.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace niv::driver {
namespace {

namespace fs = std::filesystem;

// The tests of the run itself use short keyword texts that the check would refuse.
Options opts(std::string program, std::string name) {
    Options o;
    o.command = std::move(program);
    o.name = std::move(name);
    o.check = false;
    return o;
}

// A folder with a stand-in program: it records its title file and input, writes a report
// and a footprint, and exits with the status given in STATUS (default 0).
struct Sandbox {
    fs::path root = fs::temp_directory_path() / ("nivartec-driver-" + std::to_string(::getpid()));
    fs::path bin = root / "bin";
    fs::path work = root / "work";
    Sandbox() {
        fs::remove_all(root);
        fs::create_directories(bin);
        fs::create_directories(work);
        std::ofstream(bin / "korval") << "#!/bin/sh\n"
                                         "cp 'NIVART$$.TIT' seen.tit\n"
                                         "name=$(head -n1 'NIVART$$.TIT')\n"
                                         "test -e \"$name.KVR\" && exit 1\n"
                                         "if test -e ASK; then printf 'Enter 0 or 1:  \\n'; read a; echo \"$a\" > answer; fi\n"
                                         "cat CONSOLE 2>/dev/null\n"
                                         "if test -e REPORT; then cp REPORT \"$name.KVR\"; else echo report > \"$name.KVR\"; fi\n"
                                         "echo footprint > \"$name.KVO\"\n"
                                         "exit $(cat STATUS 2>/dev/null || echo 0)\n";
        fs::permissions(bin / "korval", fs::perms::owner_all);
    }
    ~Sandbox() { fs::remove_all(root); }
    std::string get(const std::string& n) const {
        std::ifstream in(work / n);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int run(Options o, std::string& out, std::string& err) const {
        o.dir = work;
        std::ostringstream so, se;
        const int s = driver::run(o, bin, so, se);
        out = so.str();
        err = se.str();
        return s;
    }
};

TEST(Driver, TranslatesRunsAndListsWhatWasWritten) {
    Sandbox s;
    std::ofstream(s.work / "LEAK1.kvu.txt") << "TITLE = 'test'\nLAST\n";
    std::string out, err;
    EXPECT_EQ(s.run(opts("korval", "LEAK1"), out, err), 0);
    EXPECT_EQ(s.get("seen.tit"), "LEAK1\n");
    fs::remove(s.work / "seen.tit");
    EXPECT_NE(s.get("LEAK1.KVU").find("TITLE\n         0         1         1\nC\ntest"), std::string::npos);
    EXPECT_NE(out.find("LEAK1.kvu.txt translated into LEAK1.KVU"), std::string::npos) << out;
    EXPECT_NE(out.find("  LEAK1.KVR  7 bytes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  LEAK1.KVO  10 bytes\n"), std::string::npos) << out;

    // A second run is refused before the program starts: the blocking outputs are named.
    EXPECT_EQ(s.run(opts("korval", "LEAK1"), out, err), 1);
    EXPECT_NE(out.find("LEAK1.KVR exists from an earlier run; korval will not overwrite it"), std::string::npos) << out;
    EXPECT_NE(err.find("korval is not run: 2 outputs of an earlier run would block it (LEAK1.KVR, LEAK1.KVO); "
                       "--force removes them"), std::string::npos) << err;
    EXPECT_EQ(s.get("LEAK1.KVR"), "report\n");
    EXPECT_FALSE(fs::exists(s.work / "seen.tit"));
    fs::remove(s.work / "LEAK1.KVR");
    fs::remove(s.work / "LEAK1.KVO");
    s.run(opts("korval", "LEAK1"), out, err);

    // --force removes them first; the exit status of the program is passed through.
    std::ofstream(s.work / "STATUS") << "3";
    Options forced = opts("korval", "LEAK1");
    forced.force = true;
    EXPECT_EQ(s.run(forced, out, err), 3);
    EXPECT_NE(out.find("removed LEAK1.KVR of an earlier run"), std::string::npos) << out;
}

TEST(Driver, KeepsAParsedFileNewerThanItsTextAndStopsOnBadText) {
    Sandbox s;
    std::ofstream(s.work / "A.kvu.txt") << "TITLE = 'from text'\n";
    std::ofstream(s.work / "A.KVU") << "hand-made\n";
    fs::last_write_time(s.work / "A.kvu.txt", fs::last_write_time(s.work / "A.KVU") - std::chrono::hours(1));
    std::string out, err;
    EXPECT_EQ(s.run(opts("korval", "A"), out, err), 0);
    EXPECT_EQ(s.get("A.KVU"), "hand-made\n");
    EXPECT_NE(out.find("A.KVU is newer than A.kvu.txt: kept as it is"), std::string::npos) << out;

    std::ofstream(s.work / "B.kvu.txt") << "TITLE = 'unterminated\n";
    EXPECT_EQ(s.run(opts("korval", "B"), out, err), kInputRefused);
    EXPECT_NE(err.find("B.kvu.txt:1: error: unterminated quoted text\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(s.work / "B.KVU"));
    EXPECT_FALSE(fs::exists(s.work / "B.KVR"));  // the program was not run
}

// korval's console: the step lines become a progress line and go to NAME.log with the rest; the
// report's ERROR lines are shown, and a skipped keyword turns a normal end into status 1.
TEST(Driver, KorvalConsoleProgressAndReportMessages) {
    Sandbox s;
    std::ofstream(s.work / "LEAK.kvu.txt") << "CONTROL\nTLAST = 100\nLAST\n";
    std::ofstream console(s.work / "CONSOLE");
    console << " KORVAL    Version 0.0 Beta\n";
    for (int t = 5; t <= 100; t += 5) console << "Cumulative mass of gas released is \n " << t << ".0 " << t * 2 << ".5\n";
    console << " Normal end\n";
    console.close();
    std::ofstream(s.work / "REPORT") << " page 1\nERROR in input keyword sequence; KEYWORD = TLAZT\n WARNING: something\n";
    std::ofstream(s.work / "ASK");
    Options o = opts("korval", "LEAK");
    o.uf6_case = 1;
    std::string out, err;
    EXPECT_EQ(s.run(o, out, err), 1);
    EXPECT_EQ(s.get("answer"), "1\n");
    EXPECT_EQ(out.find("Enter 0 or 1:"), std::string::npos) << out;  // answered by --uf6-case
    EXPECT_NE(out.find("answered with case 1\n KORVAL    Version 0.0 Beta\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" Normal end\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Cumulative"), std::string::npos) << out;
    EXPECT_NE(out.find("korval simulated time 50 s of 100 s\n"), std::string::npos) << out;
    EXPECT_NE(out.find("reached the simulated time 100 s of TLAST = 100 s in 20 steps"), std::string::npos) << out;
    EXPECT_EQ(s.get("LEAK.log").find("Enter 0 or 1:  \n KORVAL"), 0u);
    EXPECT_NE(s.get("LEAK.log").find("Cumulative mass of gas released is \n 100.0 200.5\n"), std::string::npos);
    EXPECT_NE(err.find("LEAK.KVR: ERROR in input keyword sequence; KEYWORD = TLAZT\n"), std::string::npos) << err;
    EXPECT_NE(err.find("LEAK.KVR: WARNING: something\n"), std::string::npos) << err;
    EXPECT_NE(err.find("skipped a keyword"), std::string::npos) << err;
}

// The keyword text is checked before the run: an error stops the driver (status 2, the program
// is not started), a warning is shown and the run goes on; --no-check runs the text as it is.
TEST(Driver, ChecksTheKeywordTextFirst) {
    Sandbox s;
    const std::string good =
        "CONTROL\nTLAST = 300\nENDLEV\nAMBIENT\nU0 = 3\nENDLEV\nDISP\nZR = 0.1\nENDLEV\n"
        "GASDATA\nTEMPGAS = -40\nMMGAS = 44\nDIFFDT2 = 2E-10\nVISCDT2 = 2E-10\nENDLEV\nSPILL\nSPILDATA = 10, 600\nENDLEV\n";
    Options o = opts("korval", "C");
    o.check = true;
    std::string out, err;
    std::ofstream(s.work / "C.kvu.txt") << std::string(good).replace(good.find("TLAST = 300"), 11, "TLAZT = 300");
    EXPECT_EQ(s.run(o, out, err), kInputRefused);
    EXPECT_NE(err.find("C.kvu.txt:2: error: unknown keyword TLAZT; did you mean TLAST?"), std::string::npos) << err;
    EXPECT_NE(err.find("korval is not run: 1 error in C.kvu.txt"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(s.work / "seen.tit"));

    o.check = false;
    EXPECT_EQ(s.run(o, out, err), 0);
    EXPECT_TRUE(fs::exists(s.work / "seen.tit"));
    EXPECT_EQ(err.find("TLAZT"), std::string::npos) << err;

    o = opts("korval", "D");
    o.check = true;
    std::ofstream(s.work / "D.kvu.txt") << std::string(good).replace(good.find("U0 = 3"), 6, "U0 = 40");
    EXPECT_EQ(s.run(o, out, err), 0);
    EXPECT_NE(err.find("D.kvu.txt:5: warning: U0 = 40 m/s is unusual"), std::string::npos) << err;
}

// A lobard time outside the times stored in the model-data file is a warning before the run.
TEST(Driver, LobardTimeOutsideTheStoredTimes) {
    Sandbox s;
    std::ofstream(s.bin / "lobard") << "#!/bin/sh\nexit 0\n";
    fs::permissions(s.bin / "lobard", fs::perms::owner_all);
    // Header record (3 stored times), then one record per time starting with its time.
    std::ofstream rtm(s.work / "M.RTM", std::ios::binary);
    for (const float first : {3.0f, 60.0f, 120.0f, 180.0f}) {
        const float rec[5] = {first, 0.0f, 0.0f, 0.0f, 0.0f};
        rtm.write(reinterpret_cast<const char*>(rec), sizeof rec);
    }
    rtm.close();
    std::ofstream(s.work / "M.lbu.txt") << "GRAPHDX\nTIMEDX = 5000\nENDLEV\nPARMSX\nTIMESX = 120\nENDLEV\n";
    Options o = opts("lobard", "M");
    o.check = true;
    std::string out, err;
    EXPECT_EQ(s.run(o, out, err), 0);
    EXPECT_EQ(err, "M.lbu.txt:2: warning: TIMEDX = 5000 s is after the last time stored in M.RTM (180 s): lobard "
                   "gives the values of that time\n");
}

TEST(Driver, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        {{"korval", "LEAK1"}, ""},
        {{"chain", "LEAK1", "--force"}, ""},
        {{"dicmak", "D1", "--ext", "DCT", "--out", "OUT.DIC"}, ""},
        {{"korval", "X", "--uf6-case", "1", "--no-check"}, ""},
        {{"--help"}, ""},
        {{"korval"}, "give a command"},
        {{"painter", "X"}, "unknown command"},
        {{"korval", "X", "--uf6-case", "2"}, "0 or 1"},
        {{"korval", "X", "--dir"}, "--dir needs FOLDER"},
        {{"korval", "TOOLONGNAME"}, "1 to 8 characters"},
        {{"korval", "../x"}, "1 to 8 characters"},
        {{"korval", "X", "--bogus"}, "unknown option"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> store = {"nivartec"};
        store.insert(store.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(a.data());
        Options o;
        const std::string p = parse(static_cast<int>(argv.size()), argv.data(), o);
        if (c.problem.empty()) {
            EXPECT_EQ(p, "");
        } else {
            EXPECT_NE(p.find(c.problem), std::string::npos) << p;
        }
    }
}

// Zones: the levels come from NAME.zones.txt when none is given; a level no source reaches is
// said again at the end.
TEST(Driver, ZonesOfTheLevelsOfTheLevelsFile) {
    Sandbox s;
    rtmgen::Cloud cloud;  // peak 5 vol%
    ASSERT_EQ(rtmgen::write_rtm(s.work / "CLOUD.RTM", rtmgen::build(cloud).records), 0);
    std::string out, err;
    EXPECT_EQ(s.run(opts("zones", "CLOUD"), out, err), kInputRefused);
    EXPECT_NE(err.find("CLOUD.zones.txt"), std::string::npos) << err;
    std::ofstream(s.work / "CLOUD.zones.txt") << "# levels\nLOW=1 vol%\n\nTOO=20 vol%\n";
    EXPECT_EQ(s.run(opts("zones", "CLOUD"), out, err), 0) << err;
    EXPECT_NE(out.find("not reached:\n  TOO (20 vol%) from model-data"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(s.work / "CLOUD.zones.svg"));
    // Given on the command line, the levels replace the file's; the results are kept unless forced.
    Options o = opts("zones", "CLOUD");
    o.zone_args = {"--level", "MID=2.5vol%"};
    EXPECT_EQ(s.run(o, out, err), 1);
    o.force = true;
    EXPECT_EQ(s.run(o, out, err), 0) << err;
    EXPECT_NE(s.get("CLOUD.zones.csv").find("MID"), std::string::npos);
    EXPECT_EQ(s.get("CLOUD.zones.csv").find("TOO"), std::string::npos);
}

// The chain: korval, drift, then lobard only when the analysis has a lobard option file. drift's
// NAME.dru.txt is keyword text already: checked and copied into NAME.DRU, not translated.
TEST(Driver, ChainRunsDriftAndPassesItsKeywordText) {
    Sandbox s;
    const auto stand_in = [&](const std::string& program, const std::string& body) {
        std::ofstream(s.bin / program) << "#!/bin/sh\nname=$(head -n1 'NIVART$$.TIT')\necho " << program
                                       << " >> order\n" << body << "\n";
        fs::permissions(s.bin / program, fs::perms::owner_all);
    };
    stand_in("drift", "cp \"$name.DRU\" seen.dru 2>/dev/null; echo data > \"$name.RTM\"; echo report > \"$name.DRR\"");
    stand_in("lobard", "echo report > \"$name.LBR\"");
    std::ofstream(s.work / "GAS.kvu.txt") << "TITLE = 'gas'\nLAST\n";
    std::ofstream(s.work / "GAS.dru.txt") << "* output times\n TSTAR= 900, 1200\n XSTEP= 5.0  * m\n";
    std::string out, err;
    EXPECT_EQ(s.run(opts("chain", "GAS"), out, err), 0) << err;
    EXPECT_EQ(s.get("order"), "drift\n");  // korval's stand-in writes no order line
    EXPECT_EQ(s.get("seen.dru"), "* output times\n TSTAR= 900, 1200\n XSTEP= 5.0  * m\n");
    EXPECT_NE(out.find("GAS.dru.txt copied into GAS.DRU"), std::string::npos) << out;
    EXPECT_NE(out.find("  GAS.RTM  5 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("no lobard option file (GAS.LBU or its text): lobard is not run"), std::string::npos) << out;

    // With an option file lobard runs last; a .dru.txt line that is no keyword line stops the
    // chain before drift, naming the line.
    std::ofstream(s.work / "GAS.lbu.txt") << "TITLE = 'x'\nLAST\n";
    Options forced = opts("chain", "GAS");
    forced.force = true;
    fs::remove(s.work / "order");
    EXPECT_EQ(s.run(forced, out, err), 0) << err;
    EXPECT_EQ(s.get("order"), "drift\nlobard\n");
    EXPECT_TRUE(fs::exists(s.work / "GAS.LBR"));

    std::ofstream(s.work / "GAS.dru.txt") << " TSTAR= 900\n = 5\n COLOUR= 2\n";
    fs::remove(s.work / "order");
    EXPECT_EQ(s.run(forced, out, err), kInputRefused);
    EXPECT_NE(err.find("GAS.dru.txt:2: not a keyword line: = 5\n"), std::string::npos) << err;
    EXPECT_NE(err.find("GAS.dru.txt:3: unknown keyword COLOUR (drift ignores it)\n"), std::string::npos) << err;
    EXPECT_EQ(s.get("order"), "");
}

// The report page: one self-contained file with the zone table, every plot inline (ids made
// unique per picture), the inputs and the file list; kept unless forced.
TEST(Driver, ReportPageOfAnAnalysis) {
    Sandbox s;
    rtmgen::Cloud cloud;
    ASSERT_EQ(rtmgen::write_rtm(s.work / "CLOUD.RTM", rtmgen::build(cloud).records), 0);
    std::ofstream(s.work / "CLOUD.zones.txt") << "LOW=1 vol%\nTOO=20 vol%\n";
    std::ofstream(s.work / "cloud.txt") << "times 10\n";  // a description shown with the inputs
    std::string out, err;
    ASSERT_EQ(s.run(opts("report", "CLOUD"), out, err), 0) << err;
    const std::string page = s.get("CLOUD.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(page.find("<table class=\"zones\">"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"text\">LOW</td>"), std::string::npos);
    EXPECT_NE(page.find("not reached"), std::string::npos);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_EQ(page.find("<?xml"), std::string::npos);
    EXPECT_NE(page.find("id=\"zones-zone-"), std::string::npos);
    EXPECT_NE(page.find("<h3>cloud.txt</h3>"), std::string::npos);
    EXPECT_NE(page.find("CLOUD.RTM"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http"), page.find("http://www.w3.org/2000/svg"));  // only the SVG namespace
    EXPECT_EQ(s.run(opts("report", "CLOUD"), out, err), 1);
    Options o = opts("report", "CLOUD");
    o.force = true;
    EXPECT_EQ(s.run(o, out, err), 0) << err;
}

TEST(Driver, InlineSvgIdsAreUniquePerPicture) {
    const std::string svg = "<?xml version=\"1.0\"?>\n<svg><clipPath id=\"plot0\"/><g clip-path=\"url(#plot0)\"/></svg>\n";
    EXPECT_EQ(inline_svg(svg, "f2"), "<svg><clipPath id=\"f2-plot0\"/><g clip-path=\"url(#f2-plot0)\"/></svg>\n");
}

// A sweep is refused before anything runs when its keywords are not in the keyword text.
TEST(Driver, SweepRefusals) {
    Sandbox s;
    std::ofstream(s.work / "GAS.kvu.txt") << "AMBIENT\nU0 = 5.0   * m/s\nENDLEV\nLAST\n";
    struct Case {
        std::vector<std::string> vary;
        const char* says;
    } cases[] = {
        {{}, "at least one --vary"},
        {{"U0"}, "KEY=V1,V2"},
        {{"U0=1,,2"}, "empty value"},
        {{"U0=1", "u0=2"}, "given twice"},
        {{"PQSTAB=D,F"}, "no line \"PQSTAB = ...\" in GAS.kvu.txt"},
        {{"U0='5'"}, "quote"},
    };
    for (const auto& c : cases) {
        Options o = opts("sweep", "GAS");
        o.vary = c.vary;
        std::string out, err;
        EXPECT_EQ(s.run(o, out, err), kInputRefused);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(s.work / "GAS.sweep"));
}

}  // namespace
}  // namespace niv::driver

namespace niv::driver {
namespace {

// An error file with text is shown before the results; an empty one (a clean run) is not, and
// the zones come before the other results when the analysis has them.
TEST(Driver, ReportPageShowsTheProgramsMessagesFirst) {
    const fs::path dir = fs::temp_directory_path() / ("nivartec-report-msg-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "A.LBE") << " ERROR 12: the model-data file A.RTM cannot be opened\n";
    std::ofstream(dir / "A.KVE");
    std::string page = report_page(dir, "A", "");
    const auto messages = page.find("<section id=\"messages\"");
    ASSERT_NE(messages, std::string::npos);
    EXPECT_LT(messages, page.find("<section id=\"results\""));
    EXPECT_NE(page.find("<h3>A.LBE</h3>\n<pre> ERROR 12: the model-data file A.RTM cannot be opened"), std::string::npos);
    EXPECT_EQ(page.find("<h3>A.KVE</h3>"), std::string::npos);
    EXPECT_LT(page.find("<section id=\"results\""), page.find("<section id=\"zones\""));  // no zones: results first

    // The release and weather keywords of korval's text head the page, with their notes.
    std::ofstream(dir / "A.kvu.txt") << "* a comment: U0 = 9\nAMBIENT\nU0 = 5.0   * wind speed at Z0 (m/s)\n"
                                        "*PQSTAB = F   * an inactive suggestion\nPQSTAB = D\nENDLEV\n";
    page = report_page(dir, "A", "");
    EXPECT_LT(page.find("<section id=\"scenario\""), page.find("<section id=\"results\""));
    EXPECT_NE(page.find("<th class=\"text\">wind speed (m/s)</th><td class=\"text\">5.0</td><td class=\"text\">"
                        "<code>U0</code> &middot; wind speed at Z0 (m/s)</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"text\">D</td>"), std::string::npos);
    EXPECT_EQ(page.find("<td class=\"text\">F</td>"), std::string::npos);
    EXPECT_EQ(page.find("<td class=\"text\">9</td>"), std::string::npos);

    fs::remove(dir / "A.LBE");
    std::ofstream(dir / "A.zones.csv")
        << "source,level,value,unit,level_vol_percent,reached,distance_m,half_width_m,area_m2,t_first_s,t_last_s,"
           "lower_bound,peak_in_unit\nmodel-data,HIGH,20,ppm,0.002,yes,2919.97,272.12,701814.7,930.69,944.59,no,199.5\n";
    // A sweep's summary picture is one of the page's figures, its ids made its own.
    std::ofstream(dir / "A.sweep.svg") << "<?xml version=\"1.0\"?>\n<svg><clipPath id=\"plot0\"/></svg>\n";
    page = report_page(dir, "A", "");
    EXPECT_NE(page.find("<figure id=\"figure-sweep\">\n<svg><clipPath id=\"sweep-plot0\"/>"), std::string::npos);
    EXPECT_EQ(page.find("<section id=\"messages\""), std::string::npos);
    EXPECT_LT(page.find("<section id=\"zones\""), page.find("<section id=\"results\""));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace niv::driver
