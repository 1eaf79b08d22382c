// Reading the downwind records of the two plume results files: the near-field plume file
// (.FPR, or .HPR in the HF build) and the far-field Gaussian plume file (.BR1).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// The same into prepared variables, with a line buffer kept by the caller from record to
// record (no allocation per record).
bool next_record(File& f, const Layout& layout, std::span<const In> vars, std::string& line);

class Results {
public:
    explicit Results(const Variant& v = kVariant);
    // The record variables point into the object itself.
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;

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
    // Set up once for all records: the layouts (a look-up by text costs a hash of the text),
    // the fields and the variables that read into them, and the line buffer.
    const Layout& first_layout_;
    const Layout& step_layout_;
    const Layout& br1_layout_;
    std::array<double, kFprFirstFields> plume_fields_{};
    std::array<double, kBr1Fields> br1_fields_{};
    std::vector<In> plume_vars_;
    std::vector<In> br1_vars_;
    std::string line_;
    Start start_;
    Step step_;
    double rho_ = 0.0, u_ = 0.0, d_ = 0.0;
    double flow_ = 0.0;
    bool grounded_ = false;
    // The inclination of the last plume record as read, reduced, and its cosine: consecutive
    // records often give the same one.
    struct Inclination {
        bool known = false;
        double read = 0.0, phi = 0.0, cos_pr = 0.0;
    } inclination_;
};

}  // namespace niv::vistor
