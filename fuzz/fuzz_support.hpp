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
