// Support for fuzz targets: a fuzz input written to a scratch file, so that readers are driven
// through the same file layer the programs use.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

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
