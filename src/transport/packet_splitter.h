#pragma once

#include "transport/packet.h"

#include <algorithm>
#include <cstring>

namespace vindrel::transport {

// What the splitter hands out: whole packets, and the bytes between them where the
// stream has lost its sync (garbage, a cut packet), which pass on as they are.
template <class H>
concept packet_handler = requires(H& handler, const std::uint8_t* data, std::size_t length) {
    handler.packet(data);
    handler.unaligned(data, length);
};

// Cuts a byte stream fed in chunks of any size into 188-byte packets. A packet that
// a chunk boundary cuts is completed from the next chunk; every other packet is
// handed out straight from the chunk, without a copy.
class packet_splitter {
public:
    template <packet_handler Handler>
    void split(const std::uint8_t* data, std::size_t length, Handler& handler)
    {
        std::size_t position = 0;
        if (partial_length != 0) {
            const std::size_t wanted = std::min(packet_size - partial_length, length);
            std::memcpy(partial + partial_length, data, wanted);
            partial_length += wanted;
            position = wanted;
            if (partial_length < packet_size) {
                return;
            }
            partial_length = 0;
            handler.packet(partial);
        }
        while (position < length) {
            if (data[position] != sync_byte) {
                const std::size_t next = next_sync(data, position, length);
                handler.unaligned(data + position, next - position);
                position = next;
                continue;
            }
            if (length - position < packet_size) {
                partial_length = length - position;
                std::memcpy(partial, data + position, partial_length);
                return;
            }
            handler.packet(data + position);
            position += packet_size;
        }
    }

    // The data has ended: a packet cut short passes on as it is.
    template <packet_handler Handler>
    void finish(Handler& handler)
    {
        if (partial_length != 0) {
            handler.unaligned(partial, partial_length);
            partial_length = 0;
        }
    }

    std::size_t pending_bytes() const { return partial_length; }

private:
    // The next sync byte from which a whole packet's distance leads to another sync
    // byte or past the data; `length` when there is none.
    static std::size_t next_sync(const std::uint8_t* data, std::size_t from, std::size_t length)
    {
        while (from < length) {
            const void* hit = std::memchr(data + from, sync_byte, length - from);
            if (hit == nullptr) {
                return length;
            }
            const auto index = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
            if (index + packet_size >= length || data[index + packet_size] == sync_byte) {
                return index;
            }
            from = index + 1;
        }
        return length;
    }

    std::uint8_t partial[packet_size];
    std::size_t partial_length = 0;
};

} // namespace vindrel::transport
