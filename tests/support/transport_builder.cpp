/*
 * Builds MPEG transport streams in memory for tests, down to chosen header bits. Table and PES
 * calls cut their content into payloads and hand them to packet(), which appends to the public
 * `bytes` and stamps the PID's counter. The free functions return PES bytes, sections and
 * adaptation contents, which the caller passes in. Calls chain, and their order is the packet
 * order of the stream.
 */
#include "support/transport_builder.h"

#include <algorithm>
#include <stdexcept>

namespace vindrel::testing {

namespace {

// Bit by bit, highest bit first, with no final inversion, so a reader that runs the same sum over
// a section and its CRC gets 0.
std::uint32_t mpeg_crc32(const std::vector<std::uint8_t>& data)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : data) {
        crc ^= std::uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// `value` is not masked, so it must leave the bits of `high_bits` free: 0xE0 with PID 0x100 gives
// E1 00.
void push16(std::vector<std::uint8_t>& bytes, unsigned high_bits, unsigned value)
{
    bytes.push_back(static_cast<std::uint8_t>(high_bits | (value >> 8)));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

} // namespace

std::vector<std::uint8_t> psi_section(std::uint8_t table_id, const std::vector<std::uint8_t>& body)
{
    // The length counts what follows its own field, the body and the 4 CRC bytes: a body of 9
    // bytes gives 13, written B0 0D.
    const std::size_t length = body.size() + 4;
    // Sized first and filled in: an insert behind a braced list makes GCC 12 warn of a
    // bounds error that is none.
    std::vector<std::uint8_t> bytes(3 + body.size());
    bytes[0] = table_id;
    bytes[1] = static_cast<std::uint8_t>(0xB0 | (length >> 8));
    bytes[2] = static_cast<std::uint8_t>(length);
    std::copy(body.begin(), body.end(), bytes.begin() + 3);
    const std::uint32_t crc = mpeg_crc32(bytes);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    // Put in front only now, because the CRC covers the section from its table id and not the
    // pointer field.
    bytes.insert(bytes.begin(), 0x00); // pointer field
    return bytes;
}

transport_builder& transport_builder::tables(const std::vector<programme>& programmes)
{
    std::vector<std::uint8_t> pat{0x00, 0x01, 0xC1, 0x00, 0x00};
    for (const programme& p : programmes) {
        push16(pat, 0x00, p.number);
        push16(pat, 0xE0, p.pmt_pid);
    }
    // A section must fit one packet. The pointer field, section header and CRC take 8 of the 184
    // bytes, so more than 42 programmes make packet() throw.
    packet(0, true, psi_section(0x00, pat));
    for (const programme& p : programmes) {
        std::vector<std::uint8_t> pmt;
        push16(pmt, 0x00, p.number);
        pmt.insert(pmt.end(), {0xC1, 0x00, 0x00});
        push16(pmt, 0xE0, p.pcr_pid);
        push16(pmt, 0xF0, 0);
        for (const auto& [type, pid] : p.streams) {
            pmt.push_back(type);
            push16(pmt, 0xE0, pid);
            push16(pmt, 0xF0, 0);
        }
        packet(p.pmt_pid, true, psi_section(0x02, pmt));
    }
    return *this;
}

transport_builder& transport_builder::packet(std::uint16_t pid, bool unit_start,
                                             const std::vector<std::uint8_t>& payload,
                                             const std::vector<std::uint8_t>& adaptation)
{
    if (payload.size() > 184 || (!adaptation.empty() && adaptation.size() + 1 + payload.size() > 184)) {
        throw std::invalid_argument("packet contents do not fit");
    }
    const bool has_payload = !payload.empty();
    // Without contents to say, a field is still needed whenever the payload alone does not fill
    // the 184 bytes.
    const bool has_adaptation = !adaptation.empty() || payload.size() < 184;
    std::uint8_t& counter = counters[pid];
    bytes.push_back(0x47);
    push16(bytes, unit_start ? 0x40 : 0x00, pid);
    bytes.push_back(static_cast<std::uint8_t>((has_adaptation ? 0x20 : 0) | (has_payload ? 0x10 : 0) | counter));
    if (has_adaptation) {
        // The length byte does not count itself. A payload of 183 gives length 0 and no flag byte;
        // one of 100 gives length 83, a flag byte of 0 and 82 stuffing bytes.
        const std::size_t length = 183 - payload.size();
        bytes.push_back(static_cast<std::uint8_t>(length));
        if (length > 0) {
            const std::size_t said = std::max<std::size_t>(adaptation.size(), 1);
            bytes.insert(bytes.end(), adaptation.begin(), adaptation.end());
            if (adaptation.empty()) {
                bytes.push_back(0x00);
            }
            bytes.insert(bytes.end(), length - said, 0xFF);
        }
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (has_payload) {
        counter = (counter + 1) & 0x0F;
    }
    return *this;
}

transport_builder& transport_builder::null_packets(int count)
{
    for (int i = 0; i < count; ++i) {
        packet(0x1FFF, false, std::vector<std::uint8_t>(184, 0xFF));
    }
    return *this;
}

transport_builder& transport_builder::lose(std::uint16_t pid, int count)
{
    // Modulo 16, so a loss of 16 packets leaves no trace in the counter.
    counters[pid] = (counters[pid] + count) & 0x0F;
    return *this;
}

transport_builder& transport_builder::pes(std::uint16_t pid, const std::vector<std::uint8_t>& pes_bytes,
                                          const std::map<std::size_t, std::vector<std::uint8_t>>& adaptation)
{
    std::size_t at = 0;
    // Fields numbered directly after the last data go out in packets without payload; the first
    // number without a field then ends the loop.
    for (std::size_t index = 0; at < pes_bytes.size() || adaptation.count(index); ++index) {
        const auto field = adaptation.find(index);
        const std::vector<std::uint8_t> content =
            field == adaptation.end() ? std::vector<std::uint8_t>{} : field->second;
        // A field costs its contents and a length byte: a 200-byte PES with 7 bytes of contents at
        // packet 0 is cut into 176 and 24.
        const std::size_t room = content.empty() ? 184 : 183 - content.size();
        const std::size_t take = std::min(room, pes_bytes.size() - at);
        packet(pid, index == 0, {pes_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 pes_bytes.begin() + static_cast<std::ptrdiff_t>(at + take)},
               content);
        at += take;
    }
    return *this;
}

std::vector<std::uint8_t> pes_packet(std::uint8_t stream_id, std::uint64_t pts,
                                     const std::vector<std::uint8_t>& payload, bool bounded)
{
    std::vector<std::uint8_t> bytes{0x00, 0x00, 0x01, stream_id};
    // The 8 are the three header bytes and five PTS bytes written below, so a bounded payload can
    // hold 65527 bytes.
    const std::size_t length = bounded ? 8 + payload.size() : 0;
    if (length > 0xFFFF) {
        throw std::invalid_argument("a bounded PES holds at most 65535 bytes after its length");
    }
    push16(bytes, 0x00, static_cast<unsigned>(length));
    bytes.insert(bytes.end(), {0x80, 0x80, 0x05});
    // The 33 bits of the PTS are split 3, 15 and 15, each group closed by a marker bit of 1. A PTS
    // of 90000 gives 21 00 05 BF 21.
    bytes.push_back(static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
    bytes.push_back(static_cast<std::uint8_t>(pts >> 22));
    bytes.push_back(static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)));
    bytes.push_back(static_cast<std::uint8_t>(pts >> 7));
    bytes.push_back(static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE)));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<std::uint8_t> pcr_field(std::uint64_t pcr_27mhz, std::uint8_t other_flags)
{
    // The base counts at 90 kHz and the extension holds the remaining 27 MHz ticks, 0 to 299.
    // 27000000 gives base 90000 and extension 0, written 10 00 00 AF C8 7E 00.
    const std::uint64_t base = pcr_27mhz / 300;
    const std::uint64_t extension = pcr_27mhz % 300;
    return {static_cast<std::uint8_t>(0x10 | other_flags),
            static_cast<std::uint8_t>(base >> 25),
            static_cast<std::uint8_t>(base >> 17),
            static_cast<std::uint8_t>(base >> 9),
            static_cast<std::uint8_t>(base >> 1),
            static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (extension >> 8)),
            static_cast<std::uint8_t>(extension)};
}

std::vector<std::uint8_t> private_data_field(const std::vector<std::uint8_t>& data, std::uint8_t other_flags)
{
    std::vector<std::uint8_t> field(2 + data.size());
    // `other_flags` only sets bits; the bytes of a field it announces are not added here.
    field[0] = static_cast<std::uint8_t>(0x02 | other_flags);
    field[1] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), field.begin() + 2);
    return field;
}

} // namespace vindrel::testing
