// The time loop of the cloud model: output decision, end tests, step-size control, the
// integration of each step, results rows and page control, and the normal end with the
// footprint and the link files.
#include <algorithm>
#include <cmath>
#include <optional>

#include "niv/korval/cloud.hpp"
#include "niv/layout.hpp"
#include "niv/korval/uf6.hpp"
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

// Console line in list-directed style: each value after a blank.
std::string list_line(float a, float b) { return format("(2(1X G15.8))", a, b); }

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

int run_cloud(Run& run, KorvalState& st, CloudOutputs out, CloudResult* result_out) {
    CloudResult res;
    const KorvalInput& in = st.in;
    const Constants& c = st.c;
    File& rep = run.report();
    const auto done = [&](CloudEnd end, int status) {
        res.end = end;
        if (result_out != nullptr) *result_out = std::move(res);
        return status;
    };
    const auto both = [&](const std::string& text) {
        if (rep.is_open()) rep.write(text);
        run.console().write(text);
    };
    if (!st.thermo) return done(CloudEnd::Error, 1);

    std::optional<PageHeader> own_page;
    PageHeader* page = out.page;
    if (page == nullptr) {
        own_page.emplace(kKorvalVersion, run_clock(), in.title);
        page = &*own_page;
    }
    const int thermod = in.thermod;
    page->set_heading([thermod](File& f) { write_results_heading(f, thermod); });

    CloudModel model(st, *st.thermo, &run);
    // A UF6 release (THERMOD = 3) is carried by the UF6 box: its report rows, the second
    // THERMO call of each step and the state file at the end all need the box itself.
    auto* const uf6box = dynamic_cast<uf6::Uf6Model*>(st.thermo.get());
    if (thermod == 3 && uf6box == nullptr) {
        run.console().write(" THERMOD = 3 without the UF6 box model - no cloud computed\n");
        return done(CloudEnd::Error, 1);
    }
    CloudModel::State y = {st.cloud.l, st.cloud.naw, st.cloud.ngw, st.cloud.he, st.cloud.dx, st.cloud.ub};
    float h = st.cloud.h;
    const DerivFn deriv = [&model](const CloudModel::State& s, float t, int& n,
                                   CloudModel::State& dy) { model.deriv(s, t, n, dy); };

    const bool any_option =
        in.imetp == 1 || in.idep == 1 || in.icany == 1 || in.ifluc == 1 || in.iavg == 1;
    // The additional-options file is opened by the input phase when any option is on.
    File& mmo = out.mmo != nullptr ? *out.mmo : st.mmo;
    const bool mmo_rows = any_option && mmo.is_open();
    if (mmo_rows && out.mmo_heading) mmo.write(options::mmo_heading(thermod));

    // Start-up of the loop.
    float t = 0.0f;
    const bool fixed = std::fabs(in.toler) < 1.0e-8f;
    float steparg = fixed ? in.dtstart / in.dtmax : 0.0f;
    const float dtmx = in.toler > 0.0f ? in.dtmax : 0.0f;
    float hestar = y[3] / (y[1] + y[2]);
    int m = 0;
    float tlastout = 0.0f;
    float molfrac = 0.0f;
    float dt = in.dtstart;
    if (in.prtcode == 2) rep.write(format("(2/ \" CONTROL - START TIME LOOP\")"));

    CloudEnd end = CloudEnd::LastTime;
    for (;;) {
        // Output decision.
        const float d = dtmx > 1.0e-6f ? dtmx : 1.0e-6f;
        const float r = std::fmod(t + 1.0e-8f, d) - 1.0e-8f;
        if (r <= 1.0e-8f || t - tlastout >= std::min(dtmx, 0.25f * t)) {
            tlastout = t;
            const ThermoState& ts = model.ts();
            if (res.rows.size() >= 200) {
                rep.write(format("(/ A / A / A / A /)", "Result array in main program too small.",
                                 "Increase value of DTMAX in input file (CONTROL block).",
                                 "Seek expert advice if needed.", "Error in routine KVMAIN."));
                run.console().write(format(
                    "(1X A / 1X A / 1X A / 1X A)", "Result array in main program too small.",
                    "Increase value of DTMAX in input file (CONTROL block).",
                    "Seek expert advice if needed.", "Error in routine KVMAIN."));
                run.console().write("Error in routine KVMAIN.\n");
                return done(CloudEnd::TableFull, 1);
            }
            ResultRow row{t, y[0], y[4], y[0] + y[4], h, ts.conc, ts.tmp,
                          ts.fog == 1 ? 1.0f : -1.0f, molfrac, hestar};
            res.rows.push_back(row);
            if (in.prtcode != 0) {
                page->pagehd(rep, 1);
                // The factors of the additional options; a factor that cannot be computed has
                // written its message and aborted the run, which ends before its row.
                const RowFactors factors =
                    mmo_rows && out.factors ? out.factors(t, y[0], h, ts.conc) : RowFactors{};
                if (run.aborted()) return done(CloudEnd::Error, 1);
                if (thermod == 3) {
                    rep.write(uf6::report_row({t, y[0], y[4], row.edge, h, model.ri(), ts.tmp, hestar,
                                               ts.rhoma, ts.liquid, y[5]},
                                              uf6box->box()));
                    if (mmo_rows) {
                        const auto mc = uf6::mass_concentrations(uf6box->box(), ts.rhoma,
                                                                 st.thermo->mixture().rho_air);
                        mmo.write(options::mmo_row_thermod3(t, mc[0], mc[1], mc[2], factors));
                    }
                } else {
                    static const Layout kRow(
                        "(T5 F7.1 T15 F7.2 T24 F7.2 T33 F7.2 T43 F6.2 T53 F6.2 T62 1P E9.3 T72 0P "
                        "F7.2 T82 F7.2 T92 F6.3 T101 F5.2 T109 F5.2 T122 I1)");
                    const Arg a[] = {t,         y[0],     y[4],      row.edge,  h,
                                     ts.conc,   model.ri(), ts.tmp,  hestar,    ts.rhoma,
                                     ts.liquid, y[5],     ts.fog == 1 ? 1 : 0};
                    rep.write(kRow.render(a));
                    if (mmo_rows && thermod == 1)
                        mmo.write(options::mmo_row_thermod1(t, ts.conc, factors));
                }
                if (ts.liquid > 0.8f) {
                    page->pagehd(rep, 1);
                    rep.write(format("(A / A / A)", " WARNING: liquid fraction is so high that model",
                                     " assumptions (no dropout, liquid dispersed as fog)",
                                     " might be invalid."));
                }
                page_end(rep, *page, thermod, false);

                // End tests: the cloud moves with the wind at half its height; the cloud is no
                // longer heavier than the air.
                const float ua = in.u0 * std::pow(0.5f * h / in.z0, st.surface.alpha);
                if (t > 0.0f && y[5] >= ua) {
                    end = CloudEnd::Velocity;
                    break;
                }
                if (ts.rhoma <= 1.0005f) {
                    both(format("(2/ \" Cloud becoming buoyant - END OF RUN.\" / "
                                "\" KORVAL only suitable for heavy gases.\" / "
                                "\" RHOM/RHOA <= 1.0005 in routine KVMAIN.\" / "
                                "\" Program stops normally.\" 2/)"));
                    end = CloudEnd::Buoyant;
                    break;
                }
            }
        }

        // Step size.
        const CloudModel::State saved = y;
        model.clear_options();
        if (in.prtcode == 2) {
            rep.write(format("(/ \" CONTROL : TIME= \" F6.2 \" L = \" G15.10 \" NAW = \" G15.10 / "
                             "\" NGW = \" G15.10 \" HE = \" G15.10 \" DX = \" G15.10)",
                             t, y[0], y[1], y[2], y[3], y[4]));
            rep.write(format("(\" CALL INTEGRATION\")"));
        }
        if (in.tlast - t < 1.0e-6f) {
            end = CloudEnd::LastTime;
            break;
        }
        if (m <= 2 && std::fabs(in.toler) >= 1.0e-6f) {
            dt = control_step(t, dt, dtmx, m);
            steparg = dt;
        }
        float tn = t + dt;
        int n = 6;
        CloudModel::State work = saved;
        const IntegrationStatus status =
            dt > 0.0f && !(tn > t) ? IntegrationStatus::NoProgress
                                   : integration(deriv, n, t, steparg, tn, work, in.toler, m, &rep);
        if (run.aborted() || model.failed()) return done(CloudEnd::Error, 1);
        if (status == IntegrationStatus::DirectionError) return done(CloudEnd::Direction, 1);
        if (status == IntegrationStatus::NoProgress) {
            run.console().write(format("(A 1P E13.6 A / A)",
                                       " Time step too small: the time no longer advances at T =", t,
                                       " s.", " Reduce NINTSTEP or increase DTSTART."));
            run.console().write(" Abnormal end to run - no output \n");
            res.final_state = y;
            return done(CloudEnd::NoProgress, 1);
        }
        if (n == 0) {
            run.console().write(format("(A / A / A)", " An integration error has occurred ",
                                       " The most likely cause is the initial pool",
                                       " is too large for the initial release rate"));
            run.console().write(" Abnormal end to run - no output \n");
            res.final_state = y;
            return done(CloudEnd::Integration, 1);
        }
        dt = tn - t;
        y = work;
        // The cloud holds exactly what was released: a step across a corner of the release
        // table integrates a rate that jumps inside the step, so the integrated NGW is replaced
        // by the initial cloud's plus the released amount.
        y[2] = st.cloud.ngw + 1000.0f *
                                  (released_mass(st.release, tn) - released_mass(st.release, 0.0f)) /
                                  st.surface.mmwet;
        const Pollutant& pol = st.pollutant;
        const float released =
            ((1.0f - pol.waterpol) * pol.mmgas + pol.waterpol * c.mm_water) * y[2] / 1000.0f;
        run.console().write("Cumulative mass of gas released is \n");
        run.console().write(list_line(tn, released));
        const float nm = y[1] + y[2];
        if (in.prtcode == 2) {
            rep.write(format("(/ \" CONTROL : TNEXT= \" F6.2 \" L= \" G15.10 \" NAW= \" G15.10 / "
                             "10X \" NGW= \" G15.10 \" HESTAR= \" G15.10)",
                             tn, y[0], y[1], y[2], hestar));
        }
        molfrac = y[2] / nm;
        hestar = y[3] / nm;
        if (in.prtcode == 2) rep.write(format("(\" CALL THERMO\")"));
        if (!model.thermo(molfrac, hestar)) return done(CloudEnd::Error, 1);
        h = nm * c.molar_volume * model.ts().vma / (c.pi * (y[0] * y[0]));
        if (thermod == 3) {
            const uf6::Stop s6 = uf6box->advance({uf6::entrained_air(model.entrainment()), dt, hestar, y[0], h});
            for (const auto& l : uf6box->take_warnings()) run.console().write(l + "\n");
            if (s6) { run.console().write(s6.text()); return done(CloudEnd::Error, 1); }
            if (!model.thermo(molfrac, hestar)) return done(CloudEnd::Error, 1);
        }
        if (in.prtcode == 2) {
            rep.write(format("(1X \"CONTROL : TNEXT\" F6.2 \" L= \" G15.10 \" H= \" G15.10 "
                             "\" X= \" G15.10 / 10X \" TMP= \" G15.10 \" RHOMA= \" F6.4)",
                             tn, y[0], h, molfrac, model.ts().tmp, model.ts().rhoma));
        }
        if (t >= in.tlast) {
            end = CloudEnd::LastTime;
            break;
        }
        t = t + dt;
    }

    // Normal end.
    page_end(rep, *page, thermod, true);
    res.te = t;
    res.final_state = y;
    res.final_tmp = model.ts().tmp;
    const ThermoState& ts = model.ts();
    const ResultRow current{t, y[0], y[4], y[0] + y[4], h, ts.conc, ts.tmp,
                            ts.fog == 1 ? 1.0f : -1.0f, molfrac, hestar};
    const ResultRow end_row = end_state_row(res.rows, current, t);
    res.end_row = end_row;
    const float tend = res.rows.back().time;
    res.footprint = build_footprint(res.rows, end_row, t, in.dtmax, in.u0);

    File kvo;
    if (int iostat = run.open(kvo, "KVO", OpenStatus::New); iostat != 0) {
        run.error(107, iostat);
        return done(end, 1);
    }
    write_kvo(kvo, res.footprint, tend);
    kvo.close(CloseStatus::Keep);
    if (run.aborted()) return done(end, 1);  // the footprint could not be written
    if (thermod == 3) {
        // The UF6 state replaces an older one only once it is complete (written under a
        // temporary name, then renamed).
        File lnk;
        if (run.open(lnk, "lnk", OpenStatus::Unknown) != 0) {
            run.console().write(uf6::Stop{{"Error opening LNK file"}}.text());
            return done(end, 1);
        }
        lnk.write(uf6::lnk_text(uf6box->box()));
        lnk.close(CloseStatus::Keep);
        if (run.aborted()) return done(end, 1);
    }

    File rtl;
    if (int iostat = run.open(rtl, "RTL", OpenStatus::New); iostat != 0) {
        run.error(108, iostat);
        return done(end, 1);
    }
    write_rtl(rtl, st, tend, res.final_tmp);
    rtl.close(CloseStatus::Keep);
    // Everything written so far must be on the disk before the run calls its end normal.
    rep.flush();
    mmo.flush();
    if (run.aborted()) return done(end, 1);

    run.console().write(" Normal end of KORVAL run\n");
    return done(end, 0);
}

}  // namespace niv::korval
