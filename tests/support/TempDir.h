#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace support {

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents with exactly these bytes.
inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder of its own under /tmp, removed with everything in it when this goes.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "ornamo") {
        std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken its own write permission away to provoke failures.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path; }
    [[nodiscard]] std::string File(const std::string& name) const { return (path / name).string(); }

    // Writes a file in the folder and returns its path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::string file = File(name);
        WriteBytes(file, bytes);
        return file;
    }

private:
    std::filesystem::path path;
};

}  // namespace support
