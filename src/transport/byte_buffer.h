#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace vindrel::transport {

// A growing run of bytes for the hot paths: appending is one bounds test and one copy,
// and growing never fills the new room first, since every byte is written before it is read.
class byte_buffer {
public:
    std::size_t size() const { return used; }
    std::size_t capacity() const { return room; }
    bool empty() const { return used == 0; }
    std::uint8_t* data() { return bytes.get(); }
    const std::uint8_t* data() const { return bytes.get(); }
    std::uint8_t& operator[](std::size_t index) { return bytes[index]; }

    // Room for `count` more bytes at the end, which the caller fills.
    std::uint8_t* extend(std::size_t count)
    {
        if (used + count > room) {
            grow(used + count);
        }
        std::uint8_t* at = bytes.get() + used;
        used += count;
        return at;
    }
    void append(const std::uint8_t* data, std::size_t count)
    {
        if (count != 0) {
            std::memcpy(extend(count), data, count);
        }
    }
    void append_zeros(std::size_t count)
    {
        if (count != 0) {
            std::memset(extend(count), 0, count);
        }
    }
    // `count` zeros in front of the byte at `at`.
    void insert_zeros(std::size_t at, std::size_t count)
    {
        extend(count);
        std::memmove(bytes.get() + at + count, bytes.get() + at, used - count - at);
        std::memset(bytes.get() + at, 0, count);
    }
    void shrink_to(std::size_t count) { used = count; }
    void erase_front(std::size_t count)
    {
        std::memmove(bytes.get(), bytes.get() + count, used - count);
        used -= count;
    }
    void clear() { used = 0; }

private:
    void grow(std::size_t wanted)
    {
        std::size_t larger = room < 256 ? 256 : room;
        while (larger < wanted) {
            larger *= 2;
        }
        std::unique_ptr<std::uint8_t[]> moved(new std::uint8_t[larger]);
        if (used != 0) {
            std::memcpy(moved.get(), bytes.get(), used);
        }
        bytes = std::move(moved);
        room = larger;
    }

    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t used = 0;
    std::size_t room = 0;
};

} // namespace vindrel::transport
