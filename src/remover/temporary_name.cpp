#include "remover/temporary_name.h"

#include <random>
#include <string_view>

namespace vindrel {

std::string temporary_name_for(const std::string& target)
{
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string name = target + ".vindrel-";
    for (int i = 0; i < 6; ++i) {
        name += letters[pick(generator)];
    }
    return name + ".tmp";
}

} // namespace vindrel
