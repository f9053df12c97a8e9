#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vindrel::testing {

// A fresh folder for one test, removed with everything in it afterwards.
class scratch_directory {
public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    std::string path(const std::string& name) const { return (root / name).string(); }
    const std::filesystem::path& folder() const { return root; }

private:
    std::filesystem::path root;
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);

} // namespace vindrel::testing
