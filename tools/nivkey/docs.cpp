/*
 * Builds Markdown reference pages from the keyword schemas. Each program gets one page listing its
 * top-level keywords, each block with a sample layout and a table, the end keywords and the checks
 * between keywords; separate pages cover output files and file writers. Every page starts with the
 * kGenerated note. reference_pages builds the program and output pages first and then puts an
 * index page in front of them.
 */
#include "docs.hpp"

#include <sstream>

#include "outputs.hpp"
#include "schema.hpp"

namespace niv::keyschema {

namespace {

// A Markdown comment placed first on every page, so it does not show when the page is rendered.
constexpr std::string_view kGenerated =
    "<!-- Written by `nivkey --docs docs` from the keyword schema (tools/nivkey/schema_*.cpp) and the\n"
    "     table of output files (tools/nivkey/outputs.cpp); edit those, not this page. -->\n";

// Escapes '|' so that text cannot split a table cell; every other character passes unchanged.
std::string cell(std::string_view s) {
    std::string out;
    for (const char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out.empty() ? "" : out;
}

std::string type_name(Type t) {
    switch (t) {
    case Type::Real: return "real";
    case Type::Integer: return "integer";
    case Type::Text: return "text";
    case Type::Line: return "text line";
    }
    return "";
}

// Text lines show their width, choices are listed comma-separated in schema order, and a range
// without bounds shows as "any".
std::string admitted(const Value& v) {
    if (v.type == Type::Line) return "up to " + std::to_string(v.width) + " characters";
    if (!v.choices.empty()) {
        std::string out;
        std::size_t pos = 0;
        std::string_view c = v.choices;
        while (pos < c.size()) {
            const auto e = c.find(' ', pos);
            out += (out.empty() ? "" : ", ") + std::string(c.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos));
            if (e == std::string_view::npos) break;
            pos = e + 1;
        }
        return out;
    }
    return v.admissible.bounded() ? v.admissible.text() : "any";
}

// Only Plain keywords of the given block appear. A keyword with several values spans several table
// rows, and only the first row carries its name, meaning and example. A keyword with no values
// gets one row with the value columns left empty.
void keyword_table(std::ostringstream& o, const Schema& s, std::string_view block) {
    o << "| keyword | meaning | value | type | unit | default | admitted | usual | example |\n"
         "|---|---|---|---|---|---|---|---|---|\n";
    for (const auto& k : s.keywords) {
        if (k.block != block || k.kind != Kind::Plain) continue;
        if (k.values.empty()) {
            o << "| `" << k.name << "` | " << cell(k.meaning) << " | | | | | | | `" << cell(k.example) << "` |\n";
            continue;
        }
        for (std::size_t i = 0; i < k.values.size(); ++i) {
            const Value& v = k.values[i];
            const bool first = i == 0;
            o << "| ";
            if (first) o << "`" << k.name << "`";
            o << " | " << (first ? cell(k.meaning) : std::string()) << " | "
              << cell(v.name) << " | " << type_name(v.type) << " | " << cell(v.unit) << " | " << cell(v.fallback) << " | "
              << cell(admitted(v)) << " | " << (v.usual.bounded() ? v.usual.text() : "") << " | "
              << "";
            if (first) o << "`" << cell(k.example) << "`";
            o << " |\n";
        }
    }
    // The notes follow the table as a list, preceded by a blank line only when at least one
    // keyword has something to say.
    bool any = false;
    for (const auto& k : s.keywords) {
        if (k.block != block || k.kind != Kind::Plain) continue;
        std::string extra;
        if (k.needed) extra += "Must be given. ";
        if (k.rows > 1) extra += "Up to " + std::to_string(k.rows) + " rows in one keyword (indented lines). ";
        if (k.note.empty() && extra.empty()) continue;
        if (!any) o << "\n";
        any = true;
        o << "- `" << k.name << "`: " << extra << k.note << "\n";
    }
}

std::string program_page(const Schema& s) {
    std::ostringstream o;
    // The extension as given names the translated file, and its lower-case form names the text
    // file, so DAT gives NAME.DAT from NAME.dat.txt.
    std::string ext(s.file_ext);
    std::string lower_ext = ext;
    for (char& c : lower_ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    o << kGenerated << "\n# " << s.program << ": keywords of NAME." << ext << "\n\n"
      << "Written as keyword text NAME." << lower_ext << ".txt, translated by `nivkey` (or `nivartec " << s.program
      << " NAME`) into NAME." << ext << ". `nivkey --check NAME." << lower_ext
      << ".txt` checks a text against this page: a value outside \"admitted\" is an error and stops the run "
         "through `nivartec`; a value outside \"usual\" is a warning.\n\n"
      << s.purpose << "\n\n";
    // The top-level section is written only when at least one Plain keyword has no block.
    bool top = false;
    for (const auto& k : s.keywords) top = top || (k.block.empty() && k.kind == Kind::Plain);
    if (top) {
        o << "## Top-level keywords\n\n";
        keyword_table(o, s, "");
        o << "\n";
    }
    for (const auto& k : s.keywords) {
        if (k.kind != Kind::Block) continue;
        o << "## Block `" << k.name << "`: " << k.meaning << "\n\n";
        if (!k.note.empty()) o << k.note << "\n\n";
        o << "    " << k.name << "\n";
        for (const auto& sub : s.keywords)
            if (sub.block == k.name && !sub.example.empty() && sub.stored_as.empty()) o << "    " << sub.example << "\n";
        o << "    ENDLEV\n\n";
        keyword_table(o, s, k.name);
        o << "\n";
    }
    o << "## End of the input\n\n";
    for (const auto& k : s.keywords)
        if (k.kind == Kind::End) o << "- `" << k.name << "`: " << k.meaning << "\n";
    if (!s.rules.empty()) {
        o << "\n## Checks between keywords\n\n";
        for (const auto& r : s.rules) o << "- " << (r.error ? "error" : "warning") << ": " << r.text << "\n";
    }
    return o.str();
}

std::string index_page(const std::vector<Page>& pages) {
    std::ostringstream o;
    o << kGenerated << "\n# NIVARTEC reference\n\n";
    for (const auto& p : pages) {
        // Takes the text after the first "\n# " up to the end of that line as the link title, so
        // each page needs a level-one heading after its first line.
        const auto nl = p.text.find("\n# ");
        const auto end = p.text.find('\n', nl + 3);
        o << "- [" << p.text.substr(nl + 3, end - nl - 3) << "](" << p.file << ")\n";
    }
    return o.str();
}

}  // namespace

std::vector<Page> reference_pages() {
    std::vector<Page> pages;
    for (const Schema* s : schemas()) pages.push_back({std::string(s->program) + "-keywords.md", program_page(*s)});
    pages.push_back({"output-files.md", std::string(kGenerated) + "\n" + output_files_page()});
    pages.push_back({"file-writers.md", std::string(kGenerated) + "\n" + file_writers_page()});
    // The index is built from the other pages before it is inserted, so it does not list itself
    // and stays first.
    pages.insert(pages.begin(), {"README.md", index_page(pages)});
    return pages;
}

}  // namespace niv::keyschema
