#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vindrel::transport {

// Whether the cleaned stream is built byte by byte, or only measured (an analysis).
enum class output_mode { bytes, count_only };

// Where the packets of the cleaned stream go. Cleaning and analysis make the same
// calls, so the figures of an analysis are those of a cleaning; an analysis only
// skips the copies, whose bytes nobody would read.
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

    // Puts what `append_now` appends in front of what was appended since `mark`.
    template <class Append>
    void insert_before(std::size_t mark, Append append_now)
    {
        if (!keep_bytes) {
            // Only the sum counts, and it does not depend on the order.
            append_now();
            return;
        }
        moved.assign(bytes.begin() + static_cast<std::ptrdiff_t>(mark), bytes.end());
        bytes.resize(mark);
        length_ = mark;
        append_now();
        append(moved.data(), moved.size());
    }

    bool builds_bytes() const { return keep_bytes; }
    // Bytes that are only counted: every packet made is a whole one.
    void count(std::size_t length) { length_ += length; }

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
    // What insert_before() moves behind the bytes appended now.
    std::vector<std::uint8_t> moved;
};

} // namespace vindrel::transport
