// The UF6 box behind THERMO's interface (THERMOD = 3).
#include "detail.hpp"

namespace niv::korval::uf6 {

InitialBox initial_box(int icase, double mw_uf6, double release_kg, double t_release,
                       const std::filesystem::path& frc_file, std::string_view frc_name) {
    InitialBox r;
    Fractions f;
    if (icase == 1) {
        FrcRead frc = read_frc_file(frc_file, frc_name);
        if (frc.stop) {
            r.stop = std::move(frc.stop);
            return r;
        }
        f = frc.f;
    }
    r.stop = box_init(r.box, icase, mw_uf6, release_kg, t_release, icase == 1 ? &f : nullptr,
                      r.warnings);
    return r;
}

Uf6Model::Uf6Model(const MixtureInput& in, const Box& box) : m_(ambient_mixture(in)), box_(box) {
    update_mixture(box_);
}

ThermoFailure Uf6Model::evaluate(float /*x*/, float /*hestar*/, ThermoState& s) {
    // Between the second calls of the steps the box does not move: every evaluation of the cloud
    // equations sees the box as the last step left it.
    const Outputs o = outputs(box_, m_.rho_air, m_.in.cpgas);
    s.tmp = static_cast<float>(box_.t - 273.15);
    s.rhoma = static_cast<float>(o.rhoma);
    s.vma = static_cast<float>(o.vma);
    s.conc = static_cast<float>(o.conc);
    s.fog = o.fog;
    s.liquid = static_cast<float>(o.liquid);
    s.cpstar = static_cast<float>(o.cpstar);
    return {};
}

Stop Uf6Model::advance(const StepInput& in) {
    StepInput use = in;
    if (have_prev_) {
        use.air_rate = (in.air_rate + prev_.air_rate) / 2.0;
        use.hestar = (in.hestar + prev_.hestar) / 2.0;
        use.l = (in.l + prev_.l) / 2.0;
        use.h = (in.h + prev_.h) / 2.0;
    }
    prev_ = in;
    have_prev_ = true;
    // The heat from the ground since the previous step, for the whole box as it stands before
    // this step's chemistry brings the entrained air in.
    const double q_added = (use.hestar - hestar_prev_) * box_.n_tot;
    hestar_prev_ = use.hestar;
    ChemStep cs;
    cs.air_rate = use.air_rate * 1000.0;  // g/s
    cs.dt = in.dt;
    cs.xwa = m_.xwa;
    cs.t_air = static_cast<double>(m_.in.airtemp) + 273.15;
    cs.rh = m_.in.rh;
    cs.rho_air = m_.rho_air;
    cs.l = use.l;
    cs.h = use.h;
    if (Stop s = uf6chem(box_, cs, nullptr, &chem_passes_)) return s;
    box_.q_added = q_added;
    return uf6thrm(box_, warnings_, nullptr, &solver_);
}

StepOutcome Uf6Model::after_step(const StepEnd& e) {
    StepOutcome out;
    Stop s = advance({entrained_air(e.entrainment), e.dt, e.hestar, e.l, e.h});
    out.warnings = take_warnings();
    out.stop = std::move(s.lines);
    out.moved = out.stop.empty();
    return out;
}

std::optional<std::string> Uf6Model::report_row(const RowValues& r) const {
    return uf6::report_row(r, box_);
}

std::optional<std::array<float, 3>> Uf6Model::component_concentrations(float rhoma) const {
    return mass_concentrations(box_, rhoma, m_.rho_air);
}

std::optional<std::string> Uf6Model::state_file_text() const { return lnk_text(box_); }

std::vector<std::string> Uf6Model::take_warnings() {
    std::vector<std::string> w;
    w.swap(warnings_);
    return w;
}

}  // namespace niv::korval::uf6
