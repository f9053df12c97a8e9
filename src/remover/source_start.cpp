#include "remover/source_start.h"

#include "transport/packet.h"

#include <algorithm>
#include <cstring>

namespace vindrel {

namespace {

constexpr std::uint8_t sequence_header_code[] = {0x00, 0x00, 0x01, 0xB3};
constexpr std::uint8_t ebml_magic[] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr std::size_t m2ts_packet_size = 192;
constexpr std::size_t m2ts_time_stamp_size = 4;
// As many packets as the run looks at for a stream that begins with one.
constexpr std::size_t packets_looked_at = 5;

bool begins_with(const std::uint8_t* data, std::size_t length, std::size_t offset, const void* bytes,
                 std::size_t count)
{
    return length >= offset + count && std::memcmp(data + offset, bytes, count) == 0;
}

// A sync byte after each packet's time stamp, for the first packets in the data.
bool shows_m2ts_packets(const std::uint8_t* data, std::size_t length)
{
    if (length < m2ts_packet_size) {
        return false;
    }
    for (std::size_t offset = m2ts_time_stamp_size; offset < length && offset < packets_looked_at * m2ts_packet_size;
         offset += m2ts_packet_size) {
        if (data[offset] != transport::sync_byte) {
            return false;
        }
    }
    return true;
}

// Where the first whole packet of a stream cut in the middle of a packet begins; 0 when
// there is none. Five whole packets in a row must follow, so that a sync byte by chance
// in other data is not taken for one.
std::size_t first_whole_packet(const std::uint8_t* data, std::size_t length)
{
    const std::size_t needed = packets_looked_at * transport::packet_size;
    for (std::size_t offset = 1; offset < transport::packet_size && offset + needed <= length; ++offset) {
        if (transport::starts_with_packets(data + offset, length - offset)) {
            return offset;
        }
    }
    return 0;
}

} // namespace

source_start recognise_start(const std::uint8_t* data, std::size_t length)
{
    length = std::min(length, recognition_length);
    if (length == 0) {
        return {start_kind::empty};
    }
    if (transport::starts_with_packets(data, length)) {
        return {start_kind::transport_stream};
    }
    if (begins_with(data, length, 0, sequence_header_code, sizeof sequence_header_code)) {
        return {start_kind::sequence_header};
    }
    if (begins_with(data, length, 0, ebml_magic, sizeof ebml_magic)) {
        return {start_kind::matroska};
    }
    if (begins_with(data, length, 4, "ftyp", 4)) {
        return {start_kind::mp4};
    }
    if (shows_m2ts_packets(data, length)) {
        return {start_kind::m2ts};
    }
    if (const std::size_t first = first_whole_packet(data, length); first != 0) {
        return {start_kind::transport_stream, first};
    }
    return {start_kind::other};
}

} // namespace vindrel
