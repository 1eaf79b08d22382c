// The time loop of the cloud model: output decision, end tests, step-size control, the
// integration of each step, results rows and page control, and the normal end with the
// footprint and the link files.
#include <algorithm>
#include <cmath>
#include <optional>

#include "niv/korval/cloud.hpp"
#include "niv/layout.hpp"
#include "niv/korval/options.hpp"

namespace niv::korval {

namespace {

// Page end: when the page is full, or at the end of the run, the rest of the page is filled
// with blank records and the interpretation legend follows.
void page_end(File& report, const PageHeader& page, int thermod, bool halt) {
    const int lines = page.lines();
    if (lines != PageHeader::kPageLength && !halt) return;
    for (int i = 0; i < PageHeader::kPageLength - lines + 1; ++i) report.write(format("(\"   \")"));
    write_legend(report, thermod);
}

// Console line in list-directed style: each value after a blank, written into `out` (emptied
// first).
void list_line(std::string& out, float a, float b) {
    static const Layout kLine("(2(1X G15.8))");
    const Arg args[] = {a, b};
    out.clear();
    kLine.render_to(out, args);
}

ResultRow interpolate(const ResultRow& a, const ResultRow& b, float w) {
    const auto f = [w](float x, float y) { return x + w * (y - x); };
    return {f(a.time, b.time),     f(a.radius, b.radius), f(a.centre, b.centre),
            f(a.edge, b.edge),     f(a.height, b.height), f(a.conc, b.conc),
            f(a.tmp, b.tmp),       f(a.visib, b.visib),   f(a.molfrac, b.molfrac),
            f(a.hestar, b.hestar)};
}

// The shortest step the step control may take: a step of rounding size would end the run in
// the integrator as a step of the wrong sign.
float min_step(float t) {
    const float ulp = std::nextafter(std::fabs(t), INFINITY) - std::fabs(t);
    return std::max(1.0e-6f, 8.0f * ulp);
}

}  // namespace

float control_step(float t, float dt, float dtmx, int m) {
    if (m > 0) dt = std::min(dtmx, 2.0f * dt);
    if (dtmx <= 0.0f) return dt;
    const float r = std::fmod(t + 1.0e-8f, dtmx) - 1.0e-8f;
    if (r < 1.0e-8f && t > 0.0f) dt = dtmx;
    if (std::fabs(r) > 1.0e-8f && std::fabs(dt - dtmx) < 1.0e-8f) {
        // Shorten the step so that it ends on a multiple of DTMAX, unless that leaves a step of
        // rounding size (T just below a multiple of DTMAX).
        const float shortened = dtmx - r;
        dt = shortened < min_step(t) ? dtmx : shortened;
    }
    return dt;
}

ResultRow end_state_row(const std::vector<ResultRow>& rows, const ResultRow& current, float te) {
    ResultRow end_row = current;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const ResultRow& a = rows[i];
        const ResultRow& b = rows[i + 1];
        if ((b.time - te) * (a.time - te) <= 0.0f) {
            const float span = b.time - a.time;
            const float w = span != 0.0f ? (te - a.time) / span : 0.0f;
            end_row = interpolate(a, b, w);
        }
    }
    return end_row;
}

namespace {

// How a pass of the loop ends the run: the reason and the exit status.
struct LoopEnd {
    CloudEnd end;
    int status;
};

// The time loop (KVMAIN's loop): its state and its steps, in the order the loop takes them.
class TimeLoop {
public:
    TimeLoop(Run& run, KorvalState& st, CloudOutputs& out, PageHeader& page, CloudResult& res)
        : run_(run), st_(st), in_(st.in), rep_(run.report()), page_(page), out_(out), res_(res),
          model_(st, *st.thermo, &run), mmo_(out.mmo != nullptr ? *out.mmo : st.mmo) {}

    // The loop from its start to the end of the run: the end reached and the exit status.
    LoopEnd run() {
        start();
        for (;;) {
            std::optional<LoopEnd> e;
            if (output_due()) e = output();
            if (!e) e = advance();
            if (!e) continue;
            // An end with status 0 is a normal end: the footprint and the link files follow.
            return e->status == 0 ? finish(e->end) : *e;
        }
    }

    const CloudModel::State& state() const { return y_; }

private:
    // A. Start-up: the cloud of the input phase, the step argument of the integrator, the
    // effective maximum step DTMX, the additional-options heading.
    void start() {
        const int thermod = in_.thermod;
        page_.set_heading([thermod](File& f) { write_results_heading(f, thermod); });
        const CloudState& c = st_.cloud;
        y_ = {c.l, c.naw, c.ngw, c.he, c.dx, c.ub};
        h_ = c.h;
        const bool any_option =
            in_.imetp == 1 || in_.idep == 1 || in_.icany == 1 || in_.ifluc == 1 || in_.iavg == 1;
        // The additional-options file is opened by the input phase when any option is on.
        mmo_rows_ = any_option && mmo_.is_open();
        if (mmo_rows_ && out_.mmo_heading) mmo_.write(options::mmo_heading(thermod));
        const bool fixed = std::fabs(in_.toler) < 1.0e-8f;
        steparg_ = fixed ? in_.dtstart / in_.dtmax : 0.0f;
        dtmx_ = in_.toler > 0.0f ? in_.dtmax : 0.0f;
        hestar_ = y_[3] / (y_[1] + y_[2]);
        dt_ = in_.dtstart;
        if (in_.prtcode == 2) rep_.write(format("(2/ \" CONTROL - START TIME LOOP\")"));
    }

    // B.1-2. Output decision: on a multiple of DTMX, or when the time since the last output
    // reaches min(DTMX, T/4). The first pass always outputs.
    bool output_due() const {
        const float d = dtmx_ > 1.0e-6f ? dtmx_ : 1.0e-6f;
        const float r = std::fmod(t_ + 1.0e-8f, d) - 1.0e-8f;
        return r <= 1.0e-8f || t_ - tlastout_ >= std::min(dtmx_, 0.25f * t_);
    }

    // B.3-6. An output: the row is stored, printed (PRTCODE 1 and 2) and the end tests made.
    std::optional<LoopEnd> output() {
        tlastout_ = t_;
        if (res_.rows.size() >= 200) return table_full();
        const ThermoState& ts = model_.ts();
        const ResultRow row{t_,      y_[0],   y_[4],  y_[0] + y_[4],  h_, ts.conc, ts.tmp,
                            ts.fog == 1 ? 1.0f : -1.0f, molfrac_, hestar_};
        res_.rows.push_back(row);
        if (in_.prtcode == 0) return std::nullopt;
        if (!print_row(row)) return LoopEnd{CloudEnd::Error, 1};
        return end_tests();
    }

    // B.3: more than 200 output rows.
    LoopEnd table_full() {
        rep_.write(format("(/ A / A / A / A /)", "Result array in main program too small.",
                          "Increase value of DTMAX in input file (CONTROL block).",
                          "Seek expert advice if needed.", "Error in routine KVMAIN."));
        run_.console().write(format("(1X A / 1X A / 1X A / 1X A)",
                                    "Result array in main program too small.",
                                    "Increase value of DTMAX in input file (CONTROL block).",
                                    "Seek expert advice if needed.", "Error in routine KVMAIN."));
        run_.console().write("Error in routine KVMAIN.\n");
        return {CloudEnd::TableFull, 1};
    }

    // B.5: page control, the results row (the model's own row, or the standard one), the row
    // of the additional-options file, the liquid-fraction warning, the page end. False when a
    // factor of the additional options could not be computed (its message is out, the run is
    // aborted).
    bool print_row(const ResultRow& row) {
        const ThermoState& ts = model_.ts();
        const ThermoModel& thermo = *st_.thermo;
        page_.pagehd(rep_, 1);
        const RowFactors factors =
            mmo_rows_ && out_.factors ? out_.factors(t_, y_[0], h_, ts.conc) : RowFactors{};
        if (run_.aborted()) return false;
        const RowValues values{t_, y_[0], y_[4], row.edge, h_, model_.ri(), ts.tmp, hestar_,
                               ts.rhoma, ts.liquid, y_[5]};
        if (auto own = thermo.report_row(values)) rep_.write(*own);
        else rep_.write(standard_row(line_, values, ts));
        if (mmo_rows_) {
            if (auto c = thermo.component_concentrations(ts.rhoma)) {
                options::mmo_row_thermod3(line_, t_, (*c)[0], (*c)[1], (*c)[2], factors);
                mmo_.write(line_);
            } else if (in_.thermod == 1) {
                options::mmo_row_thermod1(line_, t_, ts.conc, factors);
                mmo_.write(line_);
            }
        }
        if (ts.liquid > 0.8f) {
            page_.pagehd(rep_, 1);
            rep_.write(format("(A / A / A)", " WARNING: liquid fraction is so high that model",
                              " assumptions (no dropout, liquid dispersed as fog)",
                              " might be invalid."));
        }
        page_end(rep_, page_, in_.thermod, false);
        return true;
    }

    // The results row of THERMOD 1 and 2.
    static const std::string& standard_row(std::string& out, const RowValues& v,
                                           const ThermoState& ts) {
        static const Layout kRow(
            "(T5 F7.1 T15 F7.2 T24 F7.2 T33 F7.2 T43 F6.2 T53 F6.2 T62 1P E9.3 T72 0P "
            "F7.2 T82 F7.2 T92 F6.3 T101 F5.2 T109 F5.2 T122 I1)");
        const Arg a[] = {v.time,  v.radius, v.centre, v.edge,   v.height,   ts.conc, v.ri,
                         v.tmp,   v.hestar, v.rhoma,  v.liquid, v.ub,       ts.fog == 1 ? 1 : 0};
        out.clear();
        kRow.render_to(out, a);
        return out;
    }

    // B.6: the cloud moves with the wind at half its height; the cloud is no longer heavier
    // than the air.
    std::optional<LoopEnd> end_tests() {
        const ThermoState& ts = model_.ts();
        const float ua = in_.u0 * std::pow(0.5f * h_ / in_.z0, st_.surface.alpha);
        if (t_ > 0.0f && y_[5] >= ua) return LoopEnd{CloudEnd::Velocity, 0};
        if (ts.rhoma <= 1.0005f) {
            const std::string text = format(
                "(2/ \" Cloud becoming buoyant - END OF RUN.\" / "
                "\" KORVAL only suitable for heavy gases.\" / "
                "\" RHOM/RHOA <= 1.0005 in routine KVMAIN.\" / \" Program stops normally.\" 2/)");
            if (rep_.is_open()) rep_.write(text);
            run_.console().write(text);
            return LoopEnd{CloudEnd::Buoyant, 0};
        }
        return std::nullopt;
    }

    // C. One step: trace lines, the end test at TLAST, the step size, the integration, the
    // state copied back, the mixture and the height, the model's own state. A normal end comes
    // back with status 0.
    std::optional<LoopEnd> advance() {
        const CloudModel::State saved = y_;
        model_.clear_options();
        if (in_.prtcode == 2) {
            rep_.write(format("(/ \" CONTROL : TIME= \" F6.2 \" L = \" G15.10 \" NAW = \" G15.10 / "
                              "\" NGW = \" G15.10 \" HE = \" G15.10 \" DX = \" G15.10)",
                              t_, y_[0], y_[1], y_[2], y_[3], y_[4]));
            rep_.write(format("(\" CALL INTEGRATION\")"));
        }
        if (in_.tlast - t_ < 1.0e-6f) return LoopEnd{CloudEnd::LastTime, 0};
        control_step_size();
        float tn = t_ + dt_;
        if (auto e = integrate(saved, tn)) return e;
        dt_ = tn - t_;
        hold_released_mass(tn);
        if (!update_mixture(tn)) return LoopEnd{CloudEnd::Error, 1};
        if (t_ >= in_.tlast) return LoopEnd{CloudEnd::LastTime, 0};
        t_ = t_ + dt_;
        return std::nullopt;
    }

    // C.4: with error control, after a pass of at most two steps the step grows and ends on a
    // multiple of DTMX; otherwise DT and the step argument stay.
    void control_step_size() {
        if (m_ <= 2 && std::fabs(in_.toler) >= 1.0e-6f) {
            dt_ = control_step(t_, dt_, dtmx_, m_);
            steparg_ = dt_;
        }
    }

    // C.5: INTEGRATION from T to TN (which it may shorten); a stop of the derivative routine, a
    // step argument of the wrong sign or a step that cannot move the time on ends the run.
    std::optional<LoopEnd> integrate(const CloudModel::State& saved, float& tn) {
        int n = 6;
        CloudModel::State work = saved;
        const IntegrationStatus status =
            dt_ > 0.0f && !(tn > t_)
                ? IntegrationStatus::NoProgress
                : integration(model_, n, t_, steparg_, tn, work, in_.toler, m_, &rep_);
        if (run_.aborted() || model_.failed()) return LoopEnd{CloudEnd::Error, 1};
        if (status == IntegrationStatus::DirectionError) return LoopEnd{CloudEnd::Direction, 1};
        if (status == IntegrationStatus::NoProgress) {
            run_.console().write(format("(A 1P E13.6 A / A)",
                                        " Time step too small: the time no longer advances at T =",
                                        t_, " s.", " Reduce NINTSTEP or increase DTSTART."));
            run_.console().write(" Abnormal end to run - no output \n");
            return LoopEnd{CloudEnd::NoProgress, 1};
        }
        if (n == 0) {
            run_.console().write(format("(A / A / A)", " An integration error has occurred ",
                                        " The most likely cause is the initial pool",
                                        " is too large for the initial release rate"));
            run_.console().write(" Abnormal end to run - no output \n");
            return LoopEnd{CloudEnd::Integration, 1};
        }
        y_ = work;
        return std::nullopt;
    }

    // C.6: the cloud holds exactly what was released: a step across a corner of the release
    // table integrates a rate that jumps inside the step, so the integrated NGW is replaced by
    // the initial cloud's plus the released amount. Then the console's mass line.
    void hold_released_mass(float tn) {
        const ReleaseTable& rel = st_.release;
        y_[2] = st_.cloud.ngw +
                1000.0f * (released_mass(rel, tn) - released_mass(rel, 0.0f)) / st_.surface.mmwet;
        const Pollutant& pol = st_.pollutant;
        const float released =
            ((1.0f - pol.waterpol) * pol.mmgas + pol.waterpol * st_.c.mm_water) * y_[2] / 1000.0f;
        run_.console().write("Cumulative mass of gas released is \n");
        list_line(line_, tn, released);
        run_.console().write(line_);
    }

    // C.7-10: mole fraction, HESTAR, THERMO, the height from the molar volume; the model's own
    // state after the step (the UF6 box), then THERMO again when it moved.
    bool update_mixture(float tn) {
        const float nm = y_[1] + y_[2];
        if (in_.prtcode == 2) {
            rep_.write(format("(/ \" CONTROL : TNEXT= \" F6.2 \" L= \" G15.10 \" NAW= \" G15.10 / "
                              "10X \" NGW= \" G15.10 \" HESTAR= \" G15.10)",
                              tn, y_[0], y_[1], y_[2], hestar_));
        }
        molfrac_ = y_[2] / nm;
        hestar_ = y_[3] / nm;
        if (in_.prtcode == 2) rep_.write(format("(\" CALL THERMO\")"));
        if (!model_.thermo(molfrac_, hestar_)) return false;
        const Constants& c = st_.c;
        h_ = nm * c.molar_volume * model_.ts().vma / (c.pi * (y_[0] * y_[0]));
        const StepOutcome o = st_.thermo->after_step({model_.entrainment(), dt_, hestar_, y_[0], h_});
        for (const auto& l : o.warnings) run_.console().write(l + "\n");
        if (!o.stop.empty()) {
            for (const auto& l : o.stop) run_.console().write(l + "\n");
            return false;
        }
        if (o.moved && !model_.thermo(molfrac_, hestar_)) return false;
        if (in_.prtcode == 2) {
            rep_.write(format("(1X \"CONTROL : TNEXT\" F6.2 \" L= \" G15.10 \" H= \" G15.10 "
                              "\" X= \" G15.10 / 10X \" TMP= \" G15.10 \" RHOMA= \" F6.4)",
                              tn, y_[0], h_, molfrac_, model_.ts().tmp, model_.ts().rhoma));
        }
        return true;
    }

    // E. Normal end: the page closed with the legend, the end row, the footprint (.KVO), the
    // model's state file, the link file (.RTL).
    LoopEnd finish(CloudEnd end) {
        page_end(rep_, page_, in_.thermod, true);
        res_.te = t_;
        res_.final_state = y_;
        res_.final_tmp = model_.ts().tmp;
        const ThermoState& ts = model_.ts();
        const ResultRow current{t_, y_[0], y_[4], y_[0] + y_[4], h_, ts.conc, ts.tmp,
                                ts.fog == 1 ? 1.0f : -1.0f, molfrac_, hestar_};
        res_.end_row = end_state_row(res_.rows, current, t_);
        const float tend = res_.rows.back().time;
        res_.footprint = build_footprint(res_.rows, res_.end_row, t_, in_.dtmax, in_.u0);

        File kvo;
        if (int iostat = run_.open(kvo, "KVO", OpenStatus::New); iostat != 0) {
            run_.error(107, iostat);
            return {end, 1};
        }
        write_kvo(kvo, res_.footprint, tend);
        kvo.close(CloseStatus::Keep);
        if (run_.aborted()) return {end, 1};  // the footprint could not be written
        if (auto text = st_.thermo->state_file_text()) {
            // The model's state replaces an older one only once it is complete (written under a
            // temporary name, then renamed).
            File lnk;
            if (run_.open(lnk, "lnk", OpenStatus::Unknown) != 0) {
                run_.console().write("Error opening LNK file\n");
                return {end, 1};
            }
            lnk.write(*text);
            lnk.close(CloseStatus::Keep);
            if (run_.aborted()) return {end, 1};
        }
        File rtl;
        if (int iostat = run_.open(rtl, "RTL", OpenStatus::New); iostat != 0) {
            run_.error(108, iostat);
            return {end, 1};
        }
        write_rtl(rtl, st_, tend, res_.final_tmp);
        rtl.close(CloseStatus::Keep);
        // Everything written so far must be on the disk before the run calls its end normal.
        rep_.flush();
        mmo_.flush();
        if (run_.aborted()) return {end, 1};
        run_.console().write(" Normal end of KORVAL run\n");
        return {end, 0};
    }

    Run& run_;
    KorvalState& st_;
    const KorvalInput& in_;
    File& rep_;
    PageHeader& page_;
    CloudOutputs& out_;
    CloudResult& res_;
    CloudModel model_;
    File& mmo_;
    bool mmo_rows_ = false;
    CloudModel::State y_{};
    float h_ = 0.0f;
    float t_ = 0.0f;
    float steparg_ = 0.0f;  // step argument of the integrator
    float dtmx_ = 0.0f;     // effective maximum step
    float dt_ = 0.0f;
    float hestar_ = 0.0f;
    float tlastout_ = 0.0f;  // time of the last output
    float molfrac_ = 0.0f;
    int m_ = 0;  // steps of the integrator's last pass
    // The text of a results row or console line of a step, kept between steps so that a line
    // is built in the room of the last one instead of a new string per line.
    std::string line_;
};

}  // namespace

int run_cloud(Run& run, KorvalState& st, CloudOutputs out, CloudResult* result_out) {
    CloudResult res;
    const auto done = [&](CloudEnd end, int status) {
        res.end = end;
        if (result_out != nullptr) *result_out = std::move(res);
        return status;
    };
    if (!st.thermo) return done(CloudEnd::Error, 1);
    std::optional<PageHeader> own_page;
    PageHeader* page = out.page;
    if (page == nullptr) {
        own_page.emplace(kKorvalVersion, run_clock(), st.in.title);
        page = &*own_page;
    }
    TimeLoop loop(run, st, out, *page, res);
    const LoopEnd e = loop.run();
    if (e.end == CloudEnd::Integration || e.end == CloudEnd::NoProgress)
        res.final_state = loop.state();
    return done(e.end, e.status);
}

}  // namespace niv::korval
