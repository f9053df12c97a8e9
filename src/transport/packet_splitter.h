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

// Cuts a byte stream fed in chunks of any size into 188-byte packets, the same way
// however the chunks cut it. In sync, every packet is handed out straight from the
// chunk, without a copy; one that a chunk boundary cuts is completed from the next.
// Once the sync is lost, a sync byte counts as a packet start only when a whole
// packet later another sync byte follows.
class packet_splitter {
public:
    template <packet_handler Handler>
    void split(const std::uint8_t* data, std::size_t length, Handler& handler)
    {
        std::size_t position = 0;
        while (position < length) {
            if (lost || partial_length != 0) {
                position += split_slowly(data + position, length - position, handler);
            } else if (data[position] != sync_byte) {
                lost = true;
            } else if (length - position < packet_size) {
                partial_length = length - position;
                std::memcpy(partial, data + position, partial_length);
                position = length;
            } else {
                handler.packet(data + position);
                position += packet_size;
            }
        }
    }

    // The data has ended: what is left passes on as it is.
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
    // Takes what it can of the data into the packet being completed or the search for
    // the sync; returns how many bytes it took (at least one).
    template <packet_handler Handler>
    std::size_t split_slowly(const std::uint8_t* data, std::size_t length, Handler& handler)
    {
        if (!lost) {
            const std::size_t count = std::min(packet_size - partial_length, length);
            std::memcpy(partial + partial_length, data, count);
            partial_length += count;
            if (partial_length == packet_size) {
                partial_length = 0;
                handler.packet(partial);
            }
            return count;
        }
        if (partial_length == 0 && data[0] != sync_byte) {
            const void* hit = std::memchr(data, sync_byte, length);
            const std::size_t end =
                hit == nullptr ? length : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
            handler.unaligned(data, end);
            return end;
        }
        // A candidate packet and the byte after it.
        const std::size_t count = std::min(packet_size + 1 - partial_length, length);
        std::memcpy(partial + partial_length, data, count);
        partial_length += count;
        if (partial_length < packet_size + 1) {
            return count;
        }
        if (partial[packet_size] == sync_byte) {
            handler.packet(partial);
            lost = false;
            // The confirming sync byte begins the next packet.
            partial[0] = sync_byte;
            partial_length = 1;
            return count;
        }
        // No packet starts here: on to the next sync byte among the bytes held.
        const auto* next = static_cast<const std::uint8_t*>(std::memchr(partial + 1, sync_byte, packet_size));
        const std::size_t skip = next == nullptr ? partial_length : static_cast<std::size_t>(next - partial);
        handler.unaligned(partial, skip);
        std::memmove(partial, partial + skip, partial_length - skip);
        partial_length -= skip;
        return count;
    }

    std::uint8_t partial[packet_size + 1];
    std::size_t partial_length = 0;
    // The last bytes were no packet: a packet start must be confirmed.
    bool lost = false;
};

} // namespace vindrel::transport
