/*
 * Reads the plume results file and the .BR1 far-field file record by record and turns each record
 * into a Step for the contour calculation. rdinit has to run once before any nxtrec. It reads the
 * first two .BR1 records to set the start values, then the first plume record to fix the
 * cross-section area and the flux, and steps each file back afterwards. nxtrec gives plume records
 * until the plume file ends, then far-field records until .BR1 ends, with state moving among Both,
 * BothRead, PlumeOnly, FarOnly and Stop. Every read fills a member array through In binders and
 * shares the line_ buffer.
 */
#include "niv/vistor/results.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace niv::vistor {

// Each In is built on one caller double, so layout.read fills the span directly; the line buffer
// is a local throwaway.
bool next_record(File& f, const Layout& layout, std::span<double> values) {
    std::vector<In> vars;
    vars.reserve(values.size());
    for (double& v : values) vars.emplace_back(v);
    std::string line;
    return next_record(f, layout, vars, line);
}

// The bad count is per call and blank lines do not add to it, so 500 unreadable non-blank lines in
// one search give false as at end of file.
bool next_record(File& f, const Layout& layout, std::span<const In> vars, std::string& line) {
    int bad = 0;
    for (;;) {
        // End of file (or a failed read) ends the search.
        if (f.read_line(line) != 0) return false;
        if (line.size() > kLineBuffer) line.resize(kLineBuffer);
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        if (layout.read(line, vars) == ReadStatus::Ok) return true;
        if (++bad >= 500) return false;
    }
}

Results::Results(const Variant& v)
    : v_(v),
      first_layout_(layout(v.first_layout)),
      step_layout_(layout(v.step_layout)),
      br1_layout_(layout(kBr1Layout)) {
    // Reading through plume_vars_ and br1_vars_ fills plume_fields_ and br1_fields_.
    plume_vars_.reserve(plume_fields_.size());
    for (double& x : plume_fields_) plume_vars_.emplace_back(x);
    br1_vars_.reserve(br1_fields_.size());
    for (double& x : br1_fields_) br1_vars_.emplace_back(x);
}

// Only the first `fields` fields are bound; the rest stay 0 from the fill. Field constants are
// 1-based, hence the -1. On false, step_ keeps the previous record's values.
bool Results::read_plume(const Layout& layout, int fields) {
    auto& f = plume_fields_;
    f.fill(0.0);
    const std::span<const In> vars(plume_vars_.data(), static_cast<std::size_t>(fields));
    if (!next_record(plume, layout, vars, line_))
        return false;
    step_ = Step{};
    step_.far_field = false;
    step_.x = f[kFieldX - 1];
    step_.z = f[kFieldZ - 1];
    d_ = f[kFieldD - 1];
    u_ = f[kFieldU - 1];
    Inclination& inc = inclination_;
    const double phi = f[kFieldPhi - 1];
    // A bitwise comparison runs reduce_phi only when the inclination read changes; NaN matches
    // itself and -0 differs from +0.
    if (!inc.known || std::bit_cast<std::uint64_t>(phi) != std::bit_cast<std::uint64_t>(inc.read)) {
        // Reduces into one turn and hands back its cosine, e.g. -10 gives 350.
        inc.phi = reduce_phi(phi, inc.cos_pr);
        inc.read = phi;
        inc.known = true;
    }
    step_.phi = inc.phi;
    step_.cos_pr = inc.cos_pr;
    rho_ = f[static_cast<std::size_t>(v_.density_field - 1)];
    step_.c = f[static_cast<std::size_t>(v_.conc_field - 1)];
    return true;
}

void Results::rdinit() {
    if (state == Source::Both || state == Source::FarOnly) {
        std::array<double, kBr1Fields> t{};
        std::array<double, kBr1Fields> d{};
        const auto far_record = [&](std::array<double, kBr1Fields>& out) {
            br1_fields_.fill(0.0);
            if (!next_record(far, br1_layout_, br1_vars_, line_)) return false;
            out = br1_fields_;
            return true;
        };
        if (!far_record(t) || !far_record(d)) {
            if (state == Source::FarOnly) {
                state = Source::Stop;
                return;
            }
            state = Source::PlumeOnly;
        } else {
            // t is the first .BR1 record and d the second; d[1], d[2] and d[3] are read as height,
            // sigma-y and sigma-z.
            const double h1 = d[1];
            const double sy1 = d[2];
            const double sz1 = d[3];
            const double cmean = t[2];
            double cgauss = t[4];
            if (sz1 > 0.0 && sy1 > 0.0 && cmean > 0.0) {
                start_.xtrans = t[0];
                // zm is the mean height of the Gaussian folded at the ground (gaussf(x) is
                // exp(-x*x/2)).
                const double zm = h1 * erfa(h1 / (std::sqrt(2.0) * sz1)) +
                                  std::sqrt(2.0 / kPi) * sz1 * gaussf(h1 / sz1);
                cgauss = cgauss * (gaussf((h1 - zm) / sz1) + gaussf((h1 + zm) / sz1)) /
                         (1.0 + gaussf(2.0 * h1 / sz1));
                // When zm and h1 differ by more than about 1% of zm, xtrans becomes -1 in place of
                // the distance.
                if (std::abs(zm - h1) > static_cast<double>(0.01f) * zm) start_.xtrans = -1.0;
                // Clamped between ratio_floor() (about 1.285) and 2; a quotient of 3 gives 2.
                start_.ratio = std::min(std::max(cgauss / cmean, ratio_floor()), 2.0);
                start_.shape = sy1 / sz1;
            } else {
                // Start records that give no cross-section: the values used without .BR1.
                start_ = Start{};
            }
            far.backspace();
            // In FarOnly no plume file was opened, so the first plume record is not read.
            if (state == Source::FarOnly) return;
            state = Source::BothRead;
        }
    }
    if (state == Source::PlumeOnly) start_ = Start{};

    if (!read_plume(first_layout_, v_.first_fields)) {
        // An empty plume file beside a readable .BR1 is as if the plume file were missing.
        state = state == Source::BothRead ? Source::FarOnly : Source::Stop;
        return;
    }
    // Circle area and mass flux: d=2, u=1, rho=1.2 give area pi and flow about 3.77.
    step_.area = kPi * d_ * d_ / 4.0;
    flow_ = kPi * d_ * d_ * u_ * rho_ / 4.0;
    plume.backspace();
}

void Results::nxtrec() {
    if (state == Source::BothRead || state == Source::PlumeOnly) {
        if (read_plume(step_layout_, kPlumeStepFields)) {
            // Grounded when the section's vertical half-extent exceeds the centre height: d=4, cos
            // 1 and z=1.5 give 2 > 1.5.
            if (std::abs(*step_.cos_pr) * d_ / 2.0 > step_.z) {
                // The cross-section reaches the ground: the flux of the last free record
                // spreads over the area that this speed and density need.
                step_.area = flow_ / (rho_ * u_);
                grounded_ = true;
            } else {
                step_.area = kPi * d_ * d_ / 4.0;
                flow_ = kPi * d_ * d_ * u_ * rho_ / 4.0;
            }
            return;
        }
        if (state == Source::PlumeOnly) {
            state = Source::Stop;
            return;
        }
        // The far-field read below follows in this same call.
        state = Source::FarOnly;
    }
    if (state == Source::FarOnly) {
        br1_fields_.fill(0.0);
        if (!next_record(far, br1_layout_, br1_vars_, line_)) {
            state = Source::Stop;
            return;
        }
        const auto& d = br1_fields_;
        // Far-field records carry no inclination; the last plume record's phi is kept.
        const double phi = step_.phi;
        step_ = Step{};
        step_.far_field = true;
        step_.phi = phi;
        step_.x = d[0];
        step_.z = d[1];
        step_.sy = d[2];
        step_.sz = d[3];
        // The file's axis concentration includes the ground image; keep one Gaussian.
        step_.c = d[4] / (1.0 + gaussf(2.0 * d[1] / d[3]));
        return;
    }
    state = Source::Stop;
}

}  // namespace niv::vistor
