// Support for fuzz targets: a fuzz input written to a scratch file, so that readers are driven
// through the same file layer the programs use.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <initializer_list>
#include <utility>

namespace niv::fuzz {

// A scratch folder of this process (on a memory file system when there is one).
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto d = base / ("nivartec-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes the bytes to NAME in the scratch folder and returns its path.
inline std::filesystem::path put(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const auto p = scratch() / name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f != nullptr) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return p;
}

}  // namespace niv::fuzz

#include <string_view>
#include <vector>

namespace niv::fuzz {

// Splits a fuzz input into parts at a separator line "@@\n" (the seeds use it to hold several
// files in one input).
inline std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size, std::size_t parts) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const auto at = all.find("@@\n");
        if (at == std::string_view::npos) break;
        out.push_back(all.substr(0, at));
        all.remove_prefix(at + 3);
    }
    out.push_back(all);
    out.resize(parts);
    return out;
}

// Empties the scratch folder and writes the given files into it.
inline void fresh_folder(std::initializer_list<std::pair<std::string, std::string_view>> files) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch(), ec)) std::filesystem::remove(e.path(), ec);
    for (const auto& [name, content] : files)
        put(name, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
}

}  // namespace niv::fuzz

#include <cctype>
#include <fstream>
#include <iterator>

namespace niv::fuzz {

// A number that is not finite, as the layout engine or a free-format write renders it, standing
// as a word of its own in a text.
inline bool holds_nonfinite(std::string_view text, std::string_view input) {
    static constexpr std::string_view kWords[] = {"NaN", "nan", "Inf", "inf", "Infinity", "infinity",
                                                  "INF", "NAN"};
    const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto lower = [](std::string_view v) {
        std::string l(v);
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
    };
    const std::string input_lower = lower(input);
    for (const std::string_view w : kWords) {
        // A word that the input itself holds, in any case, may be the user's text echoed (a
        // title, a name; keyword names are echoed in capitals).
        if (input_lower.find(lower(w)) != std::string::npos) continue;
        for (std::size_t at = text.find(w); at != std::string_view::npos; at = text.find(w, at + 1)) {
            const bool before = at > 0 && word_char(text[at - 1]);
            const bool after = at + w.size() < text.size() && word_char(text[at + w.size()]);
            if (!before && !after) return true;
        }
    }
    return false;
}

// Every file of the scratch folder but the inputs must hold finite numbers only: a whole
// program may end through an error, but never writes Infinity or NaN into a file.
inline void require_finite_outputs(const std::uint8_t* data, std::size_t size,
                                   std::initializer_list<std::string_view> inputs) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch(), ec)) {
        const std::string name = e.path().filename().string();
        bool is_input = false;
        for (const std::string_view in : inputs) is_input = is_input || name == in;
        if (is_input || !e.is_regular_file(ec)) continue;
        std::ifstream f(e.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (holds_nonfinite(text, input)) {
            std::fprintf(stderr, "non-finite number in %s\n", name.c_str());
            __builtin_trap();
        }
    }
}

}  // namespace niv::fuzz
