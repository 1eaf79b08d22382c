// The cloud of a model-data file (NAME.RTM) as a field of ground-level concentrations, read and
// evaluated with lobard's own code: its reader, its lookup between stored positions and times,
// its concentration of a cross-section and its contour half-width, and, when asked, its time
// averaging of the stored axis concentrations.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "niv/lobard/model_data.hpp"
#include "niv/run.hpp"
#include "zones.hpp"

namespace niv::zones {

class ModelField : public Field {
public:
    // Reads the file; on failure returns nullptr and the messages lobard's reader gave in `why`.
    // avtime > 0 averages the axis concentrations over that time, as lobard does.
    static std::unique_ptr<ModelField> read(const std::filesystem::path& rtm, double avtime, std::string& why);
    ~ModelField() override;

    const std::vector<double>& base_times() const override { return times_; }
    bool window(double t, double& xs, double& xe) const override;
    double axis(double x, double t) const override;
    double half_width(double x, double t, double c) const override;
    double scan_step(double t) const override;
    double centre(double t) const override;
    const lobard::ModelData& data() const { return *data_; }

private:
    ModelField();
    bool params(double x, double t, lobard::Params& p) const;
    std::filesystem::path scratch_;        // folder of the lookup's own report and error file
    std::unique_ptr<Run> run_;             // lobard's error routine; its messages go to scratch_
    std::unique_ptr<lobard::ModelData> data_;
    std::vector<double> times_;
};

}  // namespace niv::zones
