// Test fixtures for the cloud: an ideal-gas mixture model standing in for the thermodynamics,
// a run state set up by hand for a small analysis, and a run in a temporary folder.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "niv/korval/catalogue.hpp"
#include "niv/korval/cloud.hpp"

namespace cloudtest {

namespace fs = std::filesystem;
using niv::korval::KorvalState;
using niv::korval::ThermoFailure;
using niv::korval::ThermoState;

// Adiabatic mixing of an ideal-gas pollutant (molar mass mm, heat capacity cp, released at tg)
// with dry air at ta; the heat per mole hestar is added. No condensation.
class IdealGas : public niv::korval::ThermoModel {
public:
    IdealGas(float mm, float cp, float tg, float ta) : mm_(mm), cp_(cp), tg_(tg), ta_(ta) {}
    ThermoFailure evaluate(float x, float hestar, ThermoState& s) override {
        ++calls;
        if (fail_after >= 0 && calls > fail_after) return {139, 0, " No convergence (test)\n", {}};
        const float cpmix = x * cp_ + (1.0f - x) * 29.12f;
        s.tmp = (x * cp_ * tg_ + (1.0f - x) * 29.12f * ta_ + hestar) / cpmix;
        const float tk = s.tmp + 273.15f;
        s.rhoma = (ta_ + 273.15f) * (x * mm_ + (1.0f - x) * 28.848f) / (tk * 28.848f);
        s.vma = tk / 273.15f;
        s.conc = 100.0f * x;
        s.fog = liquid > 0.0f ? 1 : 0;
        s.liquid = liquid;
        s.cpstar = cpmix;
        return {};
    }
    const niv::korval::Mixture& mixture() const override { return mix_; }

    int calls = 0;
    int fail_after = -1;   // fail every call after this many (-1: never)
    float liquid = 0.0f;   // liquid fraction reported (fog when > 0)

private:
    float mm_, cp_, tg_, ta_;
    niv::korval::Mixture mix_;
};

// A continuous release of a cold dense gas (molar mass 44, -40 degC, 10 kg/s for 60 s) into a
// neutral atmosphere, set up as the input phase leaves it: surface layer, release table, the
// mixture model and the initial cloud.
struct Analysis {
    float u0 = 3.0f;
    float rate = 10.0f;
    float duration = 60.0f;
    float tempgas = -40.0f;
    float mmgas = 44.0f;
    float tground = 15.0f;
    float dtmax = 2.0f;
    float toler = 0.01f;
    float tlast = 500.0f;
    int prtcode = 1;
};

inline void set_up(KorvalState& st, const Analysis& a) {
    using namespace niv::korval;
    st.c.pi = 4.0f * std::atan(1.0f);
    KorvalInput& in = st.in;
    in.title = "Cold CO2-like release, 10 kg/s for 60 s";
    in.title.resize(50, ' ');
    in.prtcode = a.prtcode;
    in.z0 = 10.0f;
    in.u0 = a.u0;
    in.airtemp = 15.0f;
    in.zairtemp = 0.0f;
    in.rh = 0.5f;
    in.tground = a.tground;
    in.zr = 0.1f;
    in.monin = 100000.0f;  // class D
    in.tempgas = a.tempgas;
    in.cpgas = 37.0f;
    in.mmgas = a.mmgas;
    in.diffdt2 = 2.2e-10f;
    in.viscdt2 = 1.7e-10f;
    in.spildata = {{a.rate, a.duration}};
    in.dtmax = a.dtmax;
    in.toler = a.toler;
    in.tlast = a.tlast;
    SurfaceLayer& sl = st.surface;
    sl.monin = in.monin;
    sl.airtemp = in.airtemp;  // measured at ground level
    sl.ustar = 0.41f * in.u0 / (std::log((in.z0 + in.zr) / in.zr) - psim(in.z0 / sl.monin));
    sl.thstar = sl.ustar * sl.ustar / (9.81f * (0.41f * 0.41f) * sl.monin);
    sl.vmair = (sl.airtemp + 273.15f) * 0.0224f / 273.15f;
    st.pollutant.mmgas = in.mmgas;
    st.pollutant.tempgas = in.tempgas;
    sl.mmwet = in.mmgas;
    sl.alpha = 0.15f;
    st.release = release_table(in.spildata);
    st.thermo = std::make_unique<IdealGas>(in.mmgas, in.cpgas, in.tempgas, in.airtemp);
    // The initial cloud: what is released in the first DTMAX*1.0E-6 s, as pure pollutant.
    CloudState& cl = st.cloud;
    cl.ngw = a.rate * in.dtmax * 1.0e-6f / in.mmgas * 1000.0f;
    cl.naw = 0.0f;
    ThermoState ts;
    st.thermo->evaluate(1.0f, 0.0f, ts);
    cl.tmp = ts.tmp;
    cl.rhoma = ts.rhoma;
    cl.vma = ts.vma;
    cl.conc = ts.conc;
    cl.l = 5.0f;
    cl.h = cl.ngw * ts.vma * 0.0224f / (st.c.pi * 25.0f);
}

inline IdealGas& gas(KorvalState& st) { return static_cast<IdealGas&>(*st.thermo); }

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
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream f(p);
    std::string line;
    while (std::getline(f, line)) lines.push_back(line);
    return lines;
}

inline int count_lines(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// One cloud phase in a temporary folder with an open report.
struct CloudRunner {
    TempDir dir;
    niv::Run run{niv::korval::catalogue(), dir.path};
    std::string console;
    KorvalState st;
    niv::korval::CloudResult result;
    int status = -1;

    explicit CloudRunner(const Analysis& a = {}) {
        run.console().capture(&console);
        run.set_name("TEST1");
        set_up(st, a);
    }
    int go(niv::korval::CloudOutputs out = {}) {
        if (run.open(run.report(), "KVR", niv::OpenStatus::New) != 0) return -1;
        status = niv::korval::run_cloud(run, st, out, &result);
        run.close_files();
        return status;
    }
    fs::path file(const std::string& ext) const { return dir.path / ("TEST1." + ext); }
    std::vector<std::string> lines(const std::string& ext) const { return read_lines(file(ext)); }
};

}  // namespace cloudtest
