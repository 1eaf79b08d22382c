// The cloud-model program: start-up, input phase, then the cloud phase.
#include <cmath>

#include "niv/korval/catalogue.hpp"
#include "niv/korval/cloud.hpp"
#include "niv/korval/input.hpp"
#include "niv/layout.hpp"
#include "niv/korval/options.hpp"

namespace niv::korval {

// Runs one korval analysis from start to finish. It reads the analysis name from the title file
// and keeps that file, then opens the KVU keyword input, which must already exist, and the KVR
// report, which must be new. A failure at either step reports error 101, 103 or 104 and returns
// exit_status. The version banner is written, and init runs the input phase. Only when init
// returns Ready is run_cloud called. It receives a factors callback that holds a by-value copy of
// the option flags and the deposition and canyon values, and that callback aborts the run if
// row_factors reports a failure. The result is 1 after an abort, also 1 when init did not return
// Ready, and otherwise run_cloud's status.
int run_korval(Run& run, Answers answers) {
    KorvalState st;
    st.c.pi = 4.0f * std::atan(1.0f);

    // The analysis name; korval keeps the title file.
    const TitleRead title = read_title(run.dir(), CloseStatus::Keep);
    if (title.iostat != 0 || !title.name) {
        int code = title.iostat;
        run.error(101, code);
        return exit_status(run);
    }
    run.set_name(*title.name);

    File kvu;
    if (int code = run.open(kvu, "KVU", OpenStatus::Old); code != 0) {
        run.error(103, code);
        run.close_files();
        return exit_status(run);
    }
    if (int code = run.open(run.report(), "KVR", OpenStatus::New); code != 0) {
        run.error(104, code);
        run.close_files();
        return exit_status(run);
    }
    run.console().write(format_once("(\" KORVAL    Version \" A8)", kVersion));

    PageHeader page{std::string(kVersion), run_clock(), st.in.title};
    const InputEnd end = init(run, kvu, st, page, answers);
    kvu.close(CloseStatus::Keep);
    int status = 1;
    if (end == InputEnd::Ready) {
        CloudOutputs out;
        out.page = &page;
        options::OptionSettings os;
        os.flags = {st.in.imetp, st.in.idep, st.in.icany, st.in.ifluc, st.in.iavg};
        os.vd = st.vd; os.rlambda = st.rlambda; os.bldgh = st.in.bldgh; os.canyonw = st.in.canyonw; os.perctile = st.in.perctile;
        out.factors = [os, &run](float, float l, float h, float) {
            options::Failure f;
            const RowFactors r = options::row_factors(os, {l, h}, f);
            // A factor the formulas cannot give stops the run ("Execution aborts.").
            if (f) {
                run.console().write(f.text());
                run.abort();
            }
            return r;
        };
        status = run_cloud(run, st, out);
    }
    st.mmo.close(CloseStatus::Keep);
    run.close_files();
    return run.aborted() ? 1 : status;
}

}  // namespace niv::korval
