#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vindrel::transport {

// Whether the cleaned stream is built byte by byte, or only measured (an analysis).
enum class output_mode { bytes, count_only };

// Where the packets of the cleaned stream go, in their final order. Cleaning and
// analysis make the same calls, so the figures of an analysis are those of a
// cleaning; an analysis only skips the copies, whose bytes nobody would read.
class cleaned_output {
public:
    explicit cleaned_output(output_mode mode) : keep_bytes(mode == output_mode::bytes) {}

    void append(const std::uint8_t* data, std::size_t length)
    {
        if (keep_bytes) {
            bytes.insert(bytes.end(), data, data + length);
        }
        length_ += length;
    }
    // Room for `length` bytes at the end, to be filled by the caller; none when only counting.
    std::uint8_t* extend(std::size_t length)
    {
        length_ += length;
        if (!keep_bytes) {
            return nullptr;
        }
        bytes.resize(bytes.size() + length);
        return bytes.data() + bytes.size() - length;
    }

    bool builds_bytes() const { return keep_bytes; }

    std::size_t size() const { return length_; }
    // The bytes, when they are built; otherwise none.
    const std::uint8_t* data() const { return bytes.data(); }
    std::vector<std::uint8_t>::const_iterator begin() const { return bytes.begin(); }
    std::vector<std::uint8_t>::const_iterator end() const { return bytes.end(); }
    void clear()
    {
        bytes.clear();
        length_ = 0;
    }

private:
    bool keep_bytes;
    std::vector<std::uint8_t> bytes;
    std::size_t length_ = 0;
};

} // namespace vindrel::transport
