/*
 * Turns a key = value plume description into the texts of fixed-layout results files and writes
 * them. parse_description fills a Description and checks that each quantity the requested kinds
 * need was given. near_records and far_records then sample its ranges at evenly spaced steps, and
 * fpr_text, hpr_text and br1_text render those records, one layout per record, failing when a
 * field overflows. run_plumegen calls these in that order, builds every text in memory, and
 * creates the files only after confirming that none of them exists.
 */
#include "plumegen.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "niv/files.hpp"
#include "niv/layout.hpp"
#include "niv/vistor/records.hpp"

namespace niv::plumegen {

namespace {

// Strips blanks, tabs and carriage returns at both ends; an input made only of these yields an
// empty string.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Each byte goes through unsigned char because passing a negative char to tolower is undefined.
std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Appends each number of a blank- or comma-separated list to out; fails when stod cannot consume a
// token whole or the value is infinite or NaN, so "1 4x" is rejected. An empty list succeeds with
// nothing appended, and the caller rejects that case itself.
bool numbers(const std::string& text, std::vector<double>& out) {
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', ' ');
    std::istringstream in(t);
    std::string tok;
    while (in >> tok) {
        std::size_t used = 0;
        double v = 0.0;
        try {
            v = std::stod(tok, &used);
        } catch (...) {
            return false;
        }
        if (used != tok.size() || !std::isfinite(v)) return false;
        out.push_back(v);
    }
    return true;
}

// Value at step k of n between the two given values: linearly, or as a power of the distance.
double linear(const Range& r, double t) { return r.first + (r.last - r.first) * t; }

// For concentrations and sigmas: with both values and both distances positive and the distances
// distinct, the exponent p makes the curve pass through both end points; for c = 20 0.05 over x =
// 1 400, p = ln(0.0025)/ln(400) = -1, so x = 20 gives 1. With a non-positive or repeated distance
// the steps are geometric in t instead, and a non-positive value falls back to a linear change.
double power(const Range& r, const Range& x, double xk, double t) {
    if (r.first > 0.0 && r.last > 0.0) {
        if (x.first > 0.0 && x.last > 0.0 && x.last != x.first) {
            const double p = std::log(r.last / r.first) / std::log(x.last / x.first);
            return r.first * std::pow(xk / x.first, p);
        }
        return r.first * std::pow(r.last / r.first, t);
    }
    return linear(r, t);
}

// Step position from 0 to 1: with n = 20, k = 19 gives 1; a single step (n = 1) sits at the first
// value.
double fraction(int k, int n) { return n > 1 ? static_cast<double>(k) / (n - 1) : 0.0; }

// Renders one record and appends it; a '*' anywhere in the rendered line is taken as an overflowed
// field, and the error quotes the line without its final character along with the file kind and
// the record number the caller passes.
bool render_checked(const Layout& lay, std::span<const Arg> args, std::string& out,
                    std::string& error, std::string_view what, int record) {
    const std::string line = lay.render(args);
    if (line.find('*') != std::string::npos) {
        error = std::string(what) + " record " + std::to_string(record) +
                ": a value does not fit its field in " + lay.text() + ": " +
                line.substr(0, line.size() - 1);
        return false;
    }
    out += line;
    return true;
}

// Each header line is written as given, one per line, ahead of the records of every file kind.
void write_header(std::span<const std::string> header, std::string& out) {
    for (const auto& h : header) out += h + "\n";
}

}  // namespace

// Reads the text line by line; a repeated key overwrites the earlier value, while header lines
// accumulate in order and write flags only ever switch on. Returns false at the first problem,
// with error naming the line.
bool parse_description(std::string_view text, Description& d, std::string& error) {
    std::istringstream in{std::string(text)};
    std::string raw;
    int lineno = 0;
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineno) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineno;
        // Everything from '#' on is a comment; a line that is empty after stripping is skipped.
        const auto hash = raw.find('#');
        std::string line = trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) return fail("expected key = value");
        // Keys are matched case-insensitively, while values keep their case.
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        if (key == "name") {
            if (value.empty() || value.size() > 8 || !niv::safe_file_name(value) ||
                value.find(' ') != std::string::npos)
                return fail("the name must be 1 to 8 characters without blanks, '/', '\\'");
            d.name = value;
            continue;
        }
        if (key == "header") {
            // The header text is taken from the raw line, so it keeps a '#' with what follows and
            // any trailing blanks; only spaces right after the first '=' are dropped.
            const std::string v = raw.substr(raw.find('=') + 1);
            const auto b = v.find_first_not_of(' ');
            d.header.push_back(b == std::string::npos ? std::string() : v.substr(b));
            continue;
        }
        if (key == "write") {
            std::istringstream w(value);
            std::string f;
            while (w >> f) {
                f = lower(f);
                if (f == "fpr") d.fpr = true;
                else if (f == "hpr") d.hpr = true;
                else if (f == "br1") d.br1 = true;
                else return fail("unknown file kind '" + f + "' (FPR, HPR or BR1)");
            }
            continue;
        }
        std::vector<double> v;
        // Every remaining key needs at least one number.
        if (!numbers(value, v) || v.empty()) return fail("'" + key + "' needs numbers");
        Range* r = nullptr;
        if (key == "x") r = &d.x;
        else if (key == "z") r = &d.z;
        else if (key == "d") r = &d.d;
        else if (key == "u") r = &d.u;
        else if (key == "phi") r = &d.phi;
        else if (key == "rho") r = &d.rho;
        else if (key == "c") r = &d.c;
        else if (key == "bx") r = &d.bx;
        else if (key == "h") r = &d.h;
        else if (key == "sy") r = &d.sy;
        else if (key == "sz") r = &d.sz;
        else if (key == "bc") r = &d.bc;
        // A range key with one value is constant (first = last); with two values they are the
        // first and the last step.
        if (r != nullptr) {
            if (v.size() > 2) return fail("'" + key + "' takes one or two values");
            r->first = v[0];
            r->last = v.size() > 1 ? v[1] : v[0];
            r->given = true;
            continue;
        }
        if (v.size() != 1) return fail("'" + key + "' takes one value");
        if (key == "steps" || key == "bsteps") {
            // Rejects fractions such as 2.5 and values outside 1 to 5000 before the cast to int.
            if (v[0] < 1 || v[0] > 5000 || v[0] != std::floor(v[0]))
                return fail("'" + key + "' must be a whole number from 1 to 5000");
            (key == "steps" ? d.steps : d.bsteps) = static_cast<int>(v[0]);
        } else if (key == "xtrans") {
            d.xtrans = v[0];
            d.xtrans_given = true;
        } else if (key == "cmean") {
            d.cmean = v[0];
            d.cmean_given = true;
        } else if (key == "cgauss") {
            d.cgauss = v[0];
            d.cgauss_given = true;
        } else {
            return fail("unknown key '" + key + "'");
        }
    }
    lineno = 0;
    if (d.name.empty()) return fail("no name given");
    if (!d.fpr && !d.hpr && !d.br1) return fail("no file to write (write = FPR HPR BR1)");
    // These ranges and steps are required only when FPR or HPR is written, since both files share
    // the near-field records.
    if (d.fpr || d.hpr) {
        const std::pair<const char*, const Range*> need[] = {{"x", &d.x},   {"z", &d.z},
                                                             {"d", &d.d},   {"u", &d.u},
                                                             {"phi", &d.phi}, {"rho", &d.rho},
                                                             {"c", &d.c}};
        for (const auto& [k, r] : need)
            if (!r->given) return fail(std::string("the plume file needs '") + k + "'");
        if (d.steps == 0) return fail("the plume file needs 'steps'");
    }
    if (d.br1) {
        const std::pair<const char*, const Range*> need[] = {
            {"bx", &d.bx}, {"h", &d.h}, {"sy", &d.sy}, {"sz", &d.sz}, {"bc", &d.bc}};
        for (const auto& [k, r] : need)
            if (!r->given) return fail(std::string("the BR1 file needs '") + k + "'");
        if (d.bsteps == 0) return fail("the BR1 file needs 'bsteps'");
        if (!d.xtrans_given || !d.cmean_given || !d.cgauss_given)
            return fail("the BR1 file needs 'xtrans', 'cmean' and 'cgauss'");
    }
    return true;
}

// One record per step; every quantity except c changes linearly, and c follows the power law
// through the x range, so it matches the two given concentrations at the first and last distance.
// steps stays 0 unless given, which yields no records.
std::vector<NearRecord> near_records(const Description& d) {
    std::vector<NearRecord> out;
    for (int k = 0; k < d.steps; ++k) {
        const double t = fraction(k, d.steps);
        const double x = linear(d.x, t);
        out.push_back({x, linear(d.z, t), linear(d.d, t), linear(d.u, t), linear(d.phi, t),
                       linear(d.rho, t), power(d.c, d.x, x, t)});
    }
    return out;
}

// Works like near_records for the BR1 downwind records, using bsteps and the bx range; both sigmas
// and the concentration follow power laws of bx.
std::vector<FarRecord> far_records(const Description& d) {
    std::vector<FarRecord> out;
    for (int k = 0; k < d.bsteps; ++k) {
        const double t = fraction(k, d.bsteps);
        const double x = linear(d.bx, t);
        out.push_back({x, linear(d.h, t), power(d.sy, d.bx, x, t), power(d.sz, d.bx, x, t),
                       power(d.bc, d.bx, x, t)});
    }
    return out;
}

bool fpr_text(std::span<const NearRecord> recs, std::span<const std::string> header,
              std::string& out, std::string& error) {
    using namespace niv::vistor;
    const Layout& first = layout(kFprFirstLayout);
    const Layout& step = layout(kFprStepLayout);
    write_header(header, out);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const NearRecord& r = recs[i];
        // Fields 6-8 and 11-14 carry quantities that vistor does not use; written as zero.
        const Arg a[] = {r.x, r.z, r.d, r.u, r.phi, 0.0, 0.0, 0.0, r.rho, r.c, 0.0, 0.0, 0.0, 0.0};
        // The first record has its own layout and takes kFprFirstFields of the values, later ones
        // kPlumeStepFields; rendering sees only that many leading elements of a.
        const std::size_t n = i == 0 ? kFprFirstFields : kPlumeStepFields;
        if (!render_checked(i == 0 ? first : step, std::span<const Arg>(a, n), out, error, "FPR",
                            static_cast<int>(i + 1)))
            return false;
    }
    return true;
}

bool hpr_text(std::span<const NearRecord> recs, std::span<const std::string> header,
              std::string& out, std::string& error) {
    using namespace niv::vistor;
    const Layout& lay = layout(kHprLayout);
    write_header(header, out);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const NearRecord& r = recs[i];
        // Concentration goes in the seventh field and density in the tenth, with the remaining
        // fields zero.
        const Arg a[] = {r.x, r.z, r.d, r.u, r.phi, 0.0, r.c, 0.0, 0.0, r.rho};
        if (!render_checked(lay, a, out, error, "HPR", static_cast<int>(i + 1))) return false;
    }
    return true;
}

bool br1_text(const Transition& t, std::span<const FarRecord> recs,
              std::span<const std::string> header, std::string& out, std::string& error) {
    const Layout& lay = layout(niv::vistor::kBr1Layout);
    write_header(header, out);
    // The transition record comes first, in the same layout as the downwind records, with zeros in
    // its second and fourth fields; errors number it 0.
    const Arg first[] = {t.xtrans, 0.0, t.cmean, 0.0, t.cgauss};
    if (!render_checked(lay, first, out, error, "BR1 transition", 0)) return false;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const FarRecord& r = recs[i];
        const Arg a[] = {r.x, r.h, r.sy, r.sz, r.c};
        if (!render_checked(lay, a, out, error, "BR1", static_cast<int>(i + 1))) return false;
    }
    return true;
}

int run_plumegen(std::span<const std::string> args, std::string& console) {
    // Exit status 2 marks wrong usage, and 1 marks any other failure.
    if (args.empty() || args.size() > 2) {
        console += "usage: plumegen DESCRIPTION [FOLDER]\n"
                   "  writes NAME.FPR, NAME.HPR and/or NAME.BR1 from a plume description\n";
        return 2;
    }
    std::ifstream in(args[0]);
    if (!in) {
        console += "plumegen: cannot read " + args[0] + "\n";
        return 1;
    }
    std::stringstream text;
    // The whole description is read into memory before parsing.
    text << in.rdbuf();
    Description d;
    std::string error;
    if (!parse_description(text.str(), d, error)) {
        console += "plumegen: " + args[0] + ": " + error + "\n";
        return 1;
    }
    // Without a FOLDER argument the files go to the current folder.
    const std::filesystem::path dir = args.size() > 1 ? std::filesystem::path(args[1]) : ".";

    struct Out {
        std::string ext;
        std::string text;
        std::size_t records;
    };
    std::vector<Out> outs;
    // Both lists are always built; the one for a kind that is not requested is normally empty
    // because its step count stays 0.
    const auto near = near_records(d);
    const auto far = far_records(d);
    if (d.fpr) {
        Out o{"FPR", {}, near.size()};
        if (!fpr_text(near, d.header, o.text, error)) {
            console += "plumegen: " + error + "\n";
            return 1;
        }
        outs.push_back(std::move(o));
    }
    if (d.hpr) {
        Out o{"HPR", {}, near.size()};
        if (!hpr_text(near, d.header, o.text, error)) {
            console += "plumegen: " + error + "\n";
            return 1;
        }
        outs.push_back(std::move(o));
    }
    if (d.br1) {
        // The BR1 count includes the transition record.
        Out o{"BR1", {}, far.size() + 1};
        if (!br1_text({d.xtrans, d.cmean, d.cgauss}, far, d.header, o.text, error)) {
            console += "plumegen: " + error + "\n";
            return 1;
        }
        outs.push_back(std::move(o));
    }
    // Nothing is written when any of the files exists already.
    for (const auto& o : outs) {
        const auto p = dir / (d.name + "." + o.ext);
        if (std::filesystem::exists(p)) {
            console += "plumegen: " + p.string() + " exists already; delete it and retry\n";
            return 1;
        }
    }
    // Each file is opened, written and closed before the next; a failure ends the loop, and files
    // created before it stay in place.
    for (const auto& o : outs) {
        niv::File f;
        const auto p = dir / (d.name + "." + o.ext);
        // A nonzero open status is reported as IOSTAT and ends the run.
        if (const int st = f.open(p, niv::OpenStatus::New); st != 0) {
            console += "plumegen: " + p.string() + " cannot be created (IOSTAT = " +
                       std::to_string(st) + ")\n";
            return 1;
        }
        f.write(o.text);
        if (const int st = f.close(); st != 0) {  // cut short: removed by the close
            console += "plumegen: " + p.string() + " cannot be written: " + std::strerror(st) +
                       " (IOSTAT = " + std::to_string(st) + ")\n";
            return 1;
        }
        // The count reported for BR1 includes its transition record.
        console += "plumegen: wrote " + p.string() + " (" + std::to_string(o.records) + " records)\n";
    }
    return 0;
}

}  // namespace niv::plumegen
