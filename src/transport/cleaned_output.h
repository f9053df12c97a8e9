#pragma once

#include "transport/byte_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vindrel::transport {

// Whether the cleaned stream is built byte by byte, or only measured (an analysis).
enum class output_mode { bytes, count_only };

// Where the packets of the cleaned stream go, in their final order. Cleaning and
// analysis make the same calls, so the figures of an analysis are those of a
// cleaning; an analysis only skips the copies, whose bytes nobody would read.
//
// Bytes that lie in the chunk being cleaned are not copied: the output refers to them
// where they are, and a run of packets that pass one behind the other in the chunk is
// one piece. Everything else (packets made anew, bytes held from an earlier chunk) is
// copied into a store of its own. The caller takes the pieces before the chunk's
// bytes change.
class cleaned_output {
public:
    explicit cleaned_output(output_mode mode) : keep_bytes(mode == output_mode::bytes) {}

    // The bytes that may be referred to rather than copied, until the next call.
    void begin_chunk(const std::uint8_t* data, std::size_t length)
    {
        chunk = data;
        chunk_end = data == nullptr ? nullptr : data + length;
    }

    void append(const std::uint8_t* data, std::size_t length)
    {
        if (keep_bytes) {
            if (chunk != nullptr && data >= chunk && data + length <= chunk_end) {
                refer(data, length);
            } else {
                std::memcpy(extend_store(length), data, length);
            }
        }
        length_ += length;
    }
    // Room for `length` bytes at the end, to be filled by the caller; none when only counting.
    std::uint8_t* extend(std::size_t length)
    {
        length_ += length;
        return keep_bytes ? extend_store(length) : nullptr;
    }

    bool builds_bytes() const { return keep_bytes; }

    std::size_t size() const { return length_; }
    // Hands each piece of the bytes to `take(data, length)`, in order; none when only counting.
    template <class Take>
    void for_each_piece(Take&& take) const
    {
        for (const piece& p : pieces) {
            take(p.direct != nullptr ? p.direct : store.data() + p.stored, p.length);
        }
    }
    void append_to(std::vector<std::uint8_t>& bytes) const
    {
        for_each_piece(
            [&](const std::uint8_t* data, std::size_t length) { bytes.insert(bytes.end(), data, data + length); });
    }
    void clear()
    {
        pieces.clear();
        store.clear();
        length_ = 0;
    }

private:
    // Bytes in the chunk (`direct`), or at `stored` in the store.
    struct piece {
        const std::uint8_t* direct;
        std::size_t stored;
        std::size_t length;
    };

    void refer(const std::uint8_t* data, std::size_t length)
    {
        if (!pieces.empty() && pieces.back().direct != nullptr &&
            pieces.back().direct + pieces.back().length == data) {
            pieces.back().length += length;
        } else {
            pieces.push_back({data, 0, length});
        }
    }

    std::uint8_t* extend_store(std::size_t length)
    {
        if (!pieces.empty() && pieces.back().direct == nullptr) {
            pieces.back().length += length;
        } else {
            pieces.push_back({nullptr, store.size(), length});
        }
        return store.extend(length);
    }

    bool keep_bytes;
    const std::uint8_t* chunk = nullptr;
    const std::uint8_t* chunk_end = nullptr;
    std::vector<piece> pieces;
    byte_buffer store;
    std::size_t length_ = 0;
};

} // namespace vindrel::transport
