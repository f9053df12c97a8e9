#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vindrel::transport {

// Gathers the table sections carried on one PID: a section may begin anywhere after
// the pointer field, span several packets, and share a packet with the next one.
// Sections that fail their CRC are dropped; so is one that a lost packet cut.
class section_reader {
public:
    // The payload of one packet of the PID. Each complete section that passes its
    // CRC goes to `on_section`.
    template <class F>
    void take(const std::uint8_t* payload, std::size_t length, bool unit_start, bool continuous, F&& on_section)
    {
        if (!continuous) {
            collected = 0;
            collecting = false;
        }
        std::size_t position = 0;
        if (unit_start) {
            if (length == 0) {
                return;
            }
            const std::size_t pointer = payload[0];
            position = 1;
            // The bytes before the pointer's target end the section begun before.
            const std::size_t tail_end = std::min(length, position + pointer);
            if (collecting) {
                position = append(payload, position, tail_end, on_section);
            }
            position = tail_end;
            collecting = false;
            collected = 0;
            while (position < length && payload[position] != 0xFF) {
                collecting = true;
                position = append(payload, position, length, on_section);
            }
        } else if (collecting) {
            position = append(payload, position, length, on_section);
            // A new section may follow the one just ended only after a unit start.
        }
    }

private:
    // The header's three bytes and the longest length its 12 bits can give.
    static constexpr std::size_t capacity = 3 + 0xFFF;

    template <class F>
    std::size_t append(const std::uint8_t* payload, std::size_t from, std::size_t end, F& on_section)
    {
        while (from < end) {
            std::size_t wanted = 3;
            if (collected >= 3) {
                const std::size_t section_length = (section[1] & 0x0F) << 8 | section[2];
                // Too short for even its CRC: damage, with nothing more to gather for it.
                if (section_length < 4) {
                    collected = 0;
                    collecting = false;
                    return from;
                }
                wanted = 3 + section_length;
            }
            const std::size_t count = std::min(wanted - collected, end - from);
            std::copy(payload + from, payload + from + count, section.begin() + static_cast<std::ptrdiff_t>(collected));
            collected += count;
            from += count;
            if (collected == wanted && wanted > 3) {
                if (crc_matches(std::span(section.data(), collected))) {
                    on_section(std::span<const std::uint8_t>(section.data(), collected));
                }
                collected = 0;
                collecting = false;
                return from;
            }
        }
        return from;
    }

    static bool crc_matches(std::span<const std::uint8_t> bytes);

    std::array<std::uint8_t, capacity> section{};
    std::size_t collected = 0;
    bool collecting = false;
};

} // namespace vindrel::transport
