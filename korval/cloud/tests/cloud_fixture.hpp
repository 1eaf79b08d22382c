// Test fixtures for the cloud: an ideal-gas mixture model standing in for the thermodynamics,
// a small catalogue with the file messages of the cloud phase, a run in a temporary folder,
// and a small analysis of a dense-gas release.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "niv/korval/cloud.hpp"

namespace cloudtest {

namespace fs = std::filesystem;
using niv::korval::CloudInput;
using niv::korval::CloudThermoFailure;
using niv::korval::CloudThermoState;

// Adiabatic mixing of an ideal-gas pollutant (molar mass mm, heat capacity cp, released at tg)
// with dry air at ta; the heat per mole hestar is added. No condensation.
struct IdealGas {
    float mm, cp, tg, ta;
    int calls = 0;
    CloudThermoFailure operator()(float x, float hestar, CloudThermoState& s) {
        ++calls;
        const float cpmix = x * cp + (1.0f - x) * 29.12f;
        s.tmp = (x * cp * tg + (1.0f - x) * 29.12f * ta + hestar) / cpmix;
        const float tk = s.tmp + 273.15f;
        s.rhoma = (ta + 273.15f) * (x * mm + (1.0f - x) * 28.848f) / (tk * 28.848f);
        s.vma = tk / 273.15f;
        s.conc = 100.0f * x;
        s.fog = 0;
        s.liquid = 0.0f;
        s.cpstar = cpmix;
        return {};
    }
};

inline const niv::Message kMessages[] = {
    {107, 107, niv::Dest::ErrorFile, niv::Effect::Premature,
     "(\" ERROR: \" A8 \".KVO file cannot be opened;\" \" error number IOSTAT =\" I4)", "NC"},
    {108, 108, niv::Dest::ErrorFile, niv::Effect::Premature,
     "(\" ERROR: \" A8 \".RTL file cannot be opened;\" \" error number IOSTAT =\" I4)", "NC"},
    {139, 139, niv::Dest::Report, niv::Effect::Premature,
     "(\"ERROR: no convergence of iterative thermodynamic \" \"calculations in THRMNO \")", "",
     "(2/)"},
};
inline const niv::Catalogue kCatalogue{
    "KVE",
    kMessages,
    {101, 101, niv::Dest::Console, niv::Effect::Fatal, "(\" title\")"},
    {102, 102, niv::Dest::Console, niv::Effect::Fatal, "(\" error file\")"},
    {0, 0, niv::Dest::Report, niv::Effect::Premature,
     "(\" ERROR: Unknown error number; bug in KORVAL; contact ZEPOL\")"},
    "(\" ERROR: Premature end of KORVAL run because of errors;\" / "
    "\"        see listing of report file for list of errors\")"};

// A temporary analysis folder, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("niv_cloud_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

inline std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream f(p);
    std::string line;
    while (std::getline(f, line)) lines.push_back(line);
    return lines;
}

// A continuous release of a cold dense gas (molar mass 44, -40 degC) into a neutral atmosphere.
inline CloudInput dense_release() {
    CloudInput in;
    in.title = "Cold CO2-like release, 10 kg/s for 60 s";
    in.thermod = 1;
    in.prtcode = 1;
    in.z0 = 10.0f;
    in.u0 = 3.0f;
    in.airtemp_given = 15.0f;
    in.zairtemp = 2.0f;
    in.rh = 0.5f;
    in.tground = 15.0f;
    in.zr = 0.1f;
    in.stability = 4;
    in.tempgas = -40.0f;
    in.cpgas = 37.0f;
    in.mmgas = 44.0f;
    in.diffdt2 = 2.2e-10f;
    in.viscdt2 = 1.7e-10f;
    in.rstart = 5.0f;
    in.release = niv::korval::build_release_table({{10.0f, 60.0f}});
    in.dtstart = 0.1f;
    in.dtmax = 2.0f;
    in.toler = 0.01f;
    in.tlast = 500.0f;
    in.alpha = 0.15f;
    niv::korval::surface_layer(in);
    return in;
}

inline IdealGas gas_of(const CloudInput& in) {
    return IdealGas{in.mmgas, in.cpgas, in.tempgas, in.airtemp};
}

// One run of the cloud phase in a temporary folder with an open report.
struct CloudRunner {
    TempDir dir;
    niv::Run run{kCatalogue, dir.path};
    std::string console;
    niv::korval::CloudResult result;
    int status = -1;
    int thermo_calls = 0;

    CloudRunner() {
        run.console().capture(&console);
        run.set_name("TEST1");
        run.open(run.report(), "KVR", niv::OpenStatus::New);
    }
    int go(CloudInput& in, niv::korval::CloudOutputs out = {}) {
        IdealGas gas = gas_of(in);
        auto* calls = &thermo_calls;
        niv::korval::CloudThermo thermo = [gas, calls](float x, float h, CloudThermoState& s) mutable {
            ++*calls;
            return gas(x, h, s);
        };
        status = niv::korval::run_cloud(run, in, thermo, out, &result);
        run.close_files();
        return status;
    }
    fs::path file(const std::string& ext) const { return dir.path / ("TEST1." + ext); }
    std::vector<std::string> lines(const std::string& ext) const { return read_lines(file(ext)); }
};

}  // namespace cloudtest
