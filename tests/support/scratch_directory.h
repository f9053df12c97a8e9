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
void append_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> file_names(const std::filesystem::path& folder);
// A stream of `size` bytes, most of them a hole that reads as zero bytes: a sequence
// header and a slice start code, then stuffing to the end. It takes no room on the disk
// and a run over it takes long enough to be caught in the middle.
void write_sparse_stream(const std::string& path, std::uint64_t size);

} // namespace vindrel::testing
