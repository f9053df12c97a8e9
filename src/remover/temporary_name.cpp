#include "remover/temporary_name.h"

#include <random>
#include <string_view>

namespace vindrel {

namespace {

// The longest name a folder entry may have on the usual file systems, in bytes.
constexpr std::size_t longest_file_name = 255;

// The length of the longest front part of `name` of at most `length` bytes that ends
// between two UTF-8 characters, so that the shortened name stays readable.
std::size_t cut_between_characters(std::string_view name, std::size_t length)
{
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

} // namespace

std::string temporary_name_for(const std::string& target)
{
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string suffix = ".vindrel-";
    for (int i = 0; i < 6; ++i) {
        suffix += letters[pick(generator)];
    }
    suffix += ".tmp";

    // A target whose name is nearly as long as a name may be gets a shortened one, so
    // that the temporary file can be made beside it.
    const std::size_t slash = target.find_last_of("/\\");
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(target).substr(name_start);
    const std::size_t kept = cut_between_characters(name, std::min(name.size(), longest_file_name - suffix.size()));
    return target.substr(0, name_start + kept) + suffix;
}

} // namespace vindrel
