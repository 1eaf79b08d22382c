// Reading the downwind records of the two plume results files: the near-field plume file
// (.FPR, or .HPR in the HF build) and the far-field Gaussian plume file (.BR1).
#pragma once

#include <span>
#include <string_view>

#include "niv/files.hpp"
#include "niv/layout.hpp"
#include "niv/vistor/contour.hpp"
#include "niv/vistor/variant.hpp"

namespace niv::vistor {

// Which results files deliver records.
enum class Source : int {
    Both = 0,       // both files opened, nothing read yet
    BothRead = 1,   // records come from the plume file first, then from .BR1
    PlumeOnly = 2,  // .BR1 missing or without a readable record
    FarOnly = 3,    // plume file missing, empty, or its records are used up
    Stop = 4,       // no further record
};

// Reads the next readable line of a results file, decoded with the layout into the values:
// blank lines are skipped, undecodable lines too (a non-finite field counts as undecodable)
// until the 500th of one search. False at the end of the file or after the 500th.
bool next_record(File& f, const Layout& layout, std::span<double> values);

class Results {
public:
    explicit Results(const Variant& v = kVariant);

    File plume;  // opened by the caller
    File far;    // opened by the caller
    Source state = Source::Both;

    // Reads the start records: the transition and first downwind record of .BR1 and the first
    // plume-file record (both files are stepped back so that the step reads see them again).
    void rdinit();
    // Reads the next downwind record into step(); sets the state to Stop when there is none.
    void nxtrec();

    const Start& start() const { return start_; }
    const Step& step() const { return step_; }
    bool grounded() const { return grounded_; }

private:
    bool read_plume(const Layout& layout, int fields);

    const Variant& v_;
    Start start_;
    Step step_;
    double rho_ = 0.0, u_ = 0.0, d_ = 0.0;
    double flow_ = 0.0;
    bool grounded_ = false;
};

}  // namespace niv::vistor
