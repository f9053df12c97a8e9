// inject_stuffing: puts zero-byte stuffing in front of chosen start codes of an MPEG
// video elementary stream, and says how many bytes a stuffing remover must then take
// out of the result.
//
//   inject_stuffing SOURCE TARGET KIND COUNT
//
// KIND is one of slice, picture, gop, extension, user_data, sequence, sequence_end;
// COUNT zero bytes go in front of every start code of that kind, except one at the very
// start of the stream. The standard allows any number of zero bytes before a start
// code, so the result decodes like the source. COUNT 0 copies the stream unchanged.
//
// It prints "inserted: N" (runs inserted) and "removable: N": the bytes beyond three of
// every zero run in front of a start code (or at the end of the stream) that follows
// slice data, counted by its own simple model: a run is in slice data when the last
// start code value before it is a slice start code (01..AF). Coded slice data itself
// never holds more than two zero bytes in a row, so those are all the runs there are.
// Tests compare that figure with what the remover reports.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

bool is_kind(const std::string& kind, std::uint8_t value)
{
    static const std::map<std::string, std::pair<int, int>> ranges = {
        {"slice", {0x01, 0xAF}},     {"picture", {0x00, 0x00}},  {"gop", {0xB8, 0xB8}},
        {"extension", {0xB5, 0xB5}}, {"user_data", {0xB2, 0xB2}}, {"sequence", {0xB3, 0xB3}},
        {"sequence_end", {0xB7, 0xB7}}};
    const auto range = ranges.at(kind);
    return value >= range.first && value <= range.second;
}

bool is_slice(int value) { return value >= 0x01 && value <= 0xAF; }

std::uint64_t removable(std::uint64_t run) { return run > 3 ? run - 3 : 0; }

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::cerr << "usage: inject_stuffing SOURCE TARGET KIND COUNT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string kind = argv[3];
    const std::size_t count = std::strtoul(argv[4], nullptr, 10);
    try {
        is_kind(kind, 0);
    } catch (const std::out_of_range&) {
        std::cerr << "inject_stuffing: unknown kind " << kind << "\n";
        return 2;
    }

    std::vector<std::uint8_t> target;
    target.reserve(source.size());
    std::uint64_t inserted = 0;
    std::uint64_t to_remove = 0;
    int last_value = -1;          // value of the last start code, -1 before the first
    std::size_t copied = 0;       // source bytes copied to the target so far
    std::size_t zeros_before = 0; // zero bytes in a row before the current position, since the last value byte
    for (std::size_t i = 0; i < source.size(); ++i) {
        const bool prefix = i + 3 < source.size() && source[i] == 0 && source[i + 1] == 0 && source[i + 2] == 1;
        if (!prefix) {
            zeros_before = source[i] == 0 ? zeros_before + 1 : 0;
            continue;
        }
        const std::uint8_t value = source[i + 3];
        std::size_t added = 0;
        if (i > 0 && is_kind(kind, value)) {
            target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(copied),
                          source.begin() + static_cast<std::ptrdiff_t>(i));
            target.insert(target.end(), count, 0x00);
            copied = i;
            added = count;
            inserted += count > 0 ? 1 : 0;
        }
        if (is_slice(last_value)) {
            to_remove += removable(zeros_before + added + 2);
        }
        last_value = value;
        zeros_before = 0;
        i += 3; // past the prefix and the value byte
    }
    if (is_slice(last_value)) {
        to_remove += removable(zeros_before); // zero bytes at the very end
    }
    target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(copied), source.end());

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(target.data()), static_cast<std::streamsize>(target.size()));
    if (!in || !out) {
        std::cerr << "inject_stuffing: cannot read " << argv[1] << " or write " << argv[2] << "\n";
        return 1;
    }
    std::cout << "inserted: " << inserted << "\nremovable: " << to_remove << "\n";
    return 0;
}
