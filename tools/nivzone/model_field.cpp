/*
 * Wraps a lobard model-data file so the zone code can ask for plume parameters, axis
 * concentration, half-width at a level, the lobard window and the cloud centre at a position and
 * time. read sets up a lobard Run in a private scratch folder, reads the header and body,
 * optionally averages over time, and checks that the stored times increase and each position step
 * is positive. The Run and the data are then kept for the object's life and used by every query,
 * which passes floats to lobard. The destructor drops the Run before removing the scratch folder.
 */
#include "model_field.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "niv/lobard/concentration.hpp"
#include "niv/lobard/lobard.hpp"
#include "niv/lobard/products.hpp"

namespace niv::zones {

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

ModelField::ModelField() = default;

ModelField::~ModelField() {
    // The Run works inside scratch_, so it is destroyed before the folder goes; removal errors are
    // ignored through ec.
    run_.reset();
    if (!scratch_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(scratch_, ec);
    }
}

// Each failure returns nullptr with `why` set, and the destructor of f then removes the scratch
// folder.
std::unique_ptr<ModelField> ModelField::read(const std::filesystem::path& rtm, double avtime, std::string& why) {
    std::unique_ptr<ModelField> f(new ModelField());
    // lobard's error routine writes into files of the analysis folder; a private scratch folder
    // takes them, so that reading a model-data file leaves nothing behind in the user's folder.
    std::string tmpl = (std::filesystem::temp_directory_path() / "nivzone-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the created folder's path afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        why = "cannot make a scratch folder in " + std::filesystem::temp_directory_path().string();
        return nullptr;
    }
    f->scratch_ = tmpl;
    f->run_ = std::make_unique<Run>(lobard::catalogue(), f->scratch_);
    Run& run = *f->run_;
    // lobard's messages name the analysis: the file's stem when it can name files, else ZONES.
    const std::string stem = rtm.stem().string();
    run.set_name(stem.size() <= 8 && file_name(stem, "LBE") ? stem : "ZONES");
    std::string console;
    run.console().capture(&console);
    run.open(run.report(), "LBR", OpenStatus::New);
    f->data_ = std::make_unique<lobard::ModelData>();
    File file;
    if (const int iostat = file.open(rtm, OpenStatus::Old, Form::Unformatted, lobard::kRecordLength); iostat != 0) {
        why = rtm.string() + ": cannot be opened (IOSTAT = " + std::to_string(iostat) + ")";
        return nullptr;
    }
    // read_body runs only when the header was read.
    const bool ok = f->data_->read_header(run, file) && f->data_->read_body(run, file);
    if (ok && f->data_->ntim() < 1) {
        why = rtm.string() + ": the model-data file holds no stored time";
        return nullptr;
    }
    // Averaging applies only to data that was read and only for a positive avtime.
    if (ok && avtime > 0) lobard::average(run, *f->data_, static_cast<float>(avtime));
    if (!ok || run.aborted()) {
        // The files are closed before they are read back. Non-blank lines of the LBE and LBR files
        // are joined by "; " with their leading blanks removed.
        run.close_files();
        std::string msg = slurp(run.path("LBE")) + slurp(run.path("LBR"));
        std::string text;
        std::istringstream lines(msg);
        for (std::string l; std::getline(lines, l);) {
            if (l.find_first_not_of(' ') == std::string::npos) continue;
            text += (text.empty() ? "" : "; ") + l.substr(l.find_first_not_of(' '));
        }
        why = rtm.string() + ": " + (text.empty() ? "cannot be read" : text);
        return nullptr;
    }
    // lobard times are numbered from 1. !(t > back) also rejects a NaN time.
    for (int i = 1; i <= f->data_->ntim(); ++i) {
        const double t = f->data_->t(i);
        if (!f->times_.empty() && !(t > f->times_.back())) {
            why = rtm.string() + ": the stored times do not increase (time " + std::to_string(i) + ")";
            return nullptr;
        }
        if (!(f->data_->dx(i) > 0)) {
            why = rtm.string() + ": the position step of time " + std::to_string(i) + " is not positive";
            return nullptr;
        }
        f->times_.push_back(t);
    }
    return f;
}

bool ModelField::params(double x, double t, lobard::Params& p) const {
    return data_->lbdat(*run_, static_cast<float>(x), static_cast<float>(t), p);
}

bool ModelField::window(double t, double& xs, double& xe) const {
    // False outside the stored time span.
    if (times_.empty() || t < times_.front() || t > times_.back()) return false;
    float a = 0, b = 0;
    data_->window(*run_, static_cast<float>(t), a, b);
    xs = a;
    xe = b;
    return true;
}

double ModelField::axis(double x, double t) const {
    lobard::Params p;
    // The concentration at y = 0, z = 0; 0 when lobard has no parameters there.
    if (!params(x, t, p)) return 0;
    return lobard::conc(0.0f, 0.0f, p.ca, p.sz, p.sy, p.b, data_->alpha());
}

// -1 means no parameters or an axis below c; otherwise cntour's lateral extent, never below 0.
double ModelField::half_width(double x, double t, double c) const {
    lobard::Params p;
    if (!params(x, t, p)) return -1;
    if (lobard::conc(0.0f, 0.0f, p.ca, p.sz, p.sy, p.b, data_->alpha()) < c) return -1;
    float ycon = 0, zcon = 0;
    lobard::cntour(p.ca, p.sz, p.sy, p.b, static_cast<float>(c), 0.0f, 0.0f, data_->alpha(), ycon, zcon);
    return std::max(0.0f, ycon);
}

double ModelField::scan_step(double t) const {
    // Between stored positions the field is linear, and between stored times it is the blend
    // of two such fields: half the smaller step of the two neighbouring times steps over no
    // region where the level is reached.
    const int n = data_->ntim();
    // j is the last stored time at or before t, or 1 before the first. Times {0, 60, 120}, steps
    // {10, 20, 40} and t = 90 give j = 2, h = min(20, 40) and a step of 10.
    int j = 1;
    while (j < n && data_->t(j + 1) <= t) ++j;
    double h = data_->dx(j);
    if (j < n) h = std::min(h, static_cast<double>(data_->dx(j + 1)));
    return 0.5 * h;
}

double ModelField::centre(double t) const {
    const int n = data_->ntim();
    // Before the first or after the last stored time, the centre is held at that end's value.
    if (n == 1 || t <= times_.front()) return data_->xmaxc(1);
    if (t >= times_.back()) return data_->xmaxc(n);
    int j = 1;
    while (j < n && data_->t(j + 1) <= t) ++j;
    // Linear between neighbouring stored times: with the times above, t = 90 gives f = 0.5,
    // halfway between the two centres.
    const double f = (t - data_->t(j)) / (data_->t(j + 1) - data_->t(j));
    return data_->xmaxc(j) + (data_->xmaxc(j + 1) - data_->xmaxc(j)) * f;
}

}  // namespace niv::zones
