/*
 * Builds MPEG transport streams for tests out of a sequence of choices, so that the same input
 * bytes and layout give the same stream. Each elementary stream is made whole first: make_video
 * writes a video with zero runs, cut_into_pes divides it, and pid_packets turns each PES into
 * packet plans that carry their adaptation fields and damage. generate_multiplex then interleaves
 * the plans of the PIDs with tables and null packets, and packet_writer gives them counters and
 * clock values as they go out. The functions that choose draw from one choice_source in a fixed
 * order, so an added, dropped or moved draw changes what follows it.
 */
#include "support/multiplex_generator.h"

#include "support/transport_builder.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <sstream>

namespace vindrel::testing {

using bytes = std::vector<std::uint8_t>;

// Keeps a pointer to the input for steering and does not copy the bytes, so `data` must outlive
// the draws that still read it. The same bytes also seed `state`, which takes over once the
// steering bytes are used up.
choice_source::choice_source(const std::uint8_t* data, std::size_t size) : steering(data), steering_left(size), state(0)
{
    for (std::size_t i = 0; i < size; ++i) {
        // The added 1 makes a zero byte count: without it, inputs of one and of five zero bytes
        // would both leave the state at 0 and give the same sequence.
        state = state * 1099511628211u + data[i] + 1;
    }
}

std::uint64_t choice_source::next()
{
    // splitmix64: small, fast and the same on every machine.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    // From here on a copy is mixed; `state` itself moves by one fixed addition per call, so the
    // sequence depends on nothing but the seed and the number of calls.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Returns a value from 0 to bound - 1. The input's own bytes decide first, two per draw, so that
// changing a byte pair changes one particular choice; after them the generator decides.
std::uint32_t choice_source::below(std::uint32_t bound)
{
    // A bound of 0 has no valid result and would divide by zero below. It gives 0 and uses up
    // neither steering bytes nor a generator step.
    if (bound == 0) {
        return 0;
    }
    if (steering_left >= 2) {
        // The pair is read high byte first: 0x01 0x2C is 300, which for a bound of 7 gives 6. Two
        // bytes reach no further than 65535, so a larger bound has its upper values drawn by the
        // generator alone.
        const std::uint32_t value = (std::uint32_t{steering[0]} << 8) | steering[1];
        steering += 2;
        steering_left -= 2;
        return value % bound;
    }
    // A single steering byte left over at the end is not used as a choice, though it has gone into
    // the seed.
    return static_cast<std::uint32_t>(next() % bound);
}

namespace {

constexpr std::uint16_t null_packet_pid = 0x1FFF;

// ---- video elementary streams ----------------------------------------------------

struct video_stream {
    bytes data;
    // Parallel to `i_frame`. An I-frame's start is its sequence header, not its picture start
    // code, so a PES cut there begins with the headers.
    std::vector<std::size_t> picture_starts;
    std::vector<bool> i_frame;
    // Zero runs in front of start codes: where they begin and how long they are.
    std::vector<std::pair<std::size_t, std::size_t>> zero_runs;
};

// The limits make_video draws within. `gop_length` must not be 0, since pictures are counted
// modulo it, and `most_slices` must stay small enough for slice numbers to be valid slice start
// codes.
struct video_shape {
    int pictures;
    int gop_length;
    int most_slices;
    std::uint32_t slice_low, slice_high;
    int stuffing_share; // percent of start codes after slice data with a zero run
    // The upper limit for the less frequent long runs; the others stay within 40 bytes.
    std::uint32_t longest_run;
    // Bytes of video at most: a slice is cut short there, and no picture follows.
    std::size_t most_bytes;
};

// Appends exactly `length` bytes that cannot be taken for a start code or for stuffing: at most
// two zeros stand together, and the byte after them is 0x02 or higher.
void filler(bytes& data, choice_source& choices, std::size_t length, bool zeros_inside)
{
    for (std::size_t i = 0; i < length; ++i) {
        // Needs room for two zeros and the byte that closes them. With 3 bytes left no zeros are
        // begun, so the data neither grows past `length` nor ends in a zero.
        if (zeros_inside && i + 3 < length && choices.percent(2)) {
            // One or two zero bytes inside slice data, as coded video has them.
            const std::size_t zeros = choices.between(1, 2);
            data.insert(data.end(), zeros, 0x00);
            // The zeros count towards `length`; the loop's own step counts the byte that follows
            // them.
            i += zeros;
        }
        data.push_back(static_cast<std::uint8_t>(choices.between(0x02, 0xFF)));
    }
}

void start_code(bytes& data, std::uint8_t value)
{
    data.insert(data.end(), {0x00, 0x00, 0x01, value});
}

video_stream make_video(choice_source& choices, const video_shape& shape)
{
    video_stream video;
    bytes& data = video.data;
    // Zero runs go only behind slice data. The flag is false at the beginning and again after each
    // picture's headers, so no run stands before the first picture or between headers and the
    // first slice.
    bool after_slice = false;
    const auto zero_run = [&] {
        if (after_slice && choices.percent(static_cast<std::uint32_t>(shape.stuffing_share))) {
            const std::size_t length =
                choices.percent(70) ? choices.between(1, 40) : choices.between(1, shape.longest_run);
            // The recorded length includes the two zeros of the start code that follows: 5
            // inserted zeros are noted as a run of 7. After the last slice no start code follows,
            // so that entry reaches two bytes past the data, and users must limit positions to the
            // data's size.
            video.zero_runs.emplace_back(data.size(), length + 2);
            data.insert(data.end(), length, 0x00);
        }
    };
    for (int picture = 0; picture < shape.pictures && data.size() < shape.most_bytes; ++picture) {
        const bool intra = picture % shape.gop_length == 0;
        // The run comes before the picture's start is noted, so it belongs to the end of the
        // previous picture and a PES cut at the picture begins with a start code.
        zero_run();
        video.picture_starts.push_back(data.size());
        video.i_frame.push_back(intra);
        if (intra) {
            start_code(data, 0xB3); // sequence header
            data.insert(data.end(), {0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81});
            start_code(data, 0xB5); // sequence extension
            data.insert(data.end(), {0x14, 0x8A, 0x82, 0x01, 0x01, 0x80});
            start_code(data, 0xB8); // GOP
            data.insert(data.end(), {0x08, 0x00, 0x40, 0x80});
        }
        const int temporal = picture % shape.gop_length;
        start_code(data, 0x00);
        data.insert(data.end(),
                    {static_cast<std::uint8_t>(temporal >> 2),
                     static_cast<std::uint8_t>(((temporal & 3) << 6) | ((intra ? 1 : 2) << 3) | 0x07), 0xFF, 0xF8});
        start_code(data, 0xB5); // picture coding extension
        data.insert(data.end(), {0x8F, 0xFF, 0xF3, 0x41, 0x80});
        after_slice = false;
        const int slices = choices.between(1, static_cast<std::uint32_t>(shape.most_slices));
        for (int slice = 1; slice <= slices; ++slice) {
            zero_run();
            start_code(data, static_cast<std::uint8_t>(slice));
            // Headers and zero runs are not limited and can carry the data past `most_bytes`.
            // Taking the smaller value keeps the unsigned subtraction from wrapping: at 1010 bytes
            // of 1000 the room is 0, and the remaining slices are bare start codes.
            const std::size_t room = shape.most_bytes - std::min(shape.most_bytes, data.size());
            filler(data, choices, std::min<std::size_t>(choices.between(shape.slice_low, shape.slice_high), room),
                   true);
            after_slice = true;
        }
    }
    // A run at the very end of the video, with no start code to close it.
    zero_run();
    return video;
}

// ---- PES and packets -------------------------------------------------------------

// One packet as the multiplexer means it; its counter and PCR value are given when
// it goes out.
struct packet_plan {
    std::uint16_t pid = 0;
    bool unit_start = false;
    bytes payload;
    std::uint8_t flags = 0; // adaptation field flags other than PCR and private data
    bool pcr = false;
    std::optional<std::uint8_t> splice_countdown;
    bytes private_data;
    // Must be set for any other field content to be written: field_of and field_size ignore the
    // PCR, splice countdown and private data without it.
    bool has_field = false;
    // Damage.
    bool lost = false;
    // The packet goes out twice in a row, byte for byte the same, counter and PCR included.
    bool duplicated = false;
    bool error = false;
    bool scrambled = false;
    // An adaptation field longer than a packet: nothing after it can be read.
    bool unreadable = false;
    // Added to the PID's counter before the packet is written. It may be 0, and then the
    // discontinuity flag stands on a packet whose counter runs on as usual.
    int counter_jump = 0; // with the discontinuity flag
    // Set on the first packet of a PES that begins with an I-frame; generate_multiplex uses it to
    // put tables in front of that packet.
    bool i_frame_start = false;
};

// Gives the adaptation field from its flags byte on, without the length byte and the stuffing,
// which packet_writer adds. It is built when the packet is written because the PCR value is not
// known before.
bytes field_of(const packet_plan& plan, std::uint64_t pcr_value)
{
    if (!plan.has_field) {
        return {};
    }
    bytes field;
    if (plan.pcr) {
        field = pcr_field(pcr_value, plan.flags);
    } else {
        field.push_back(plan.flags);
    }
    // The optional parts must follow the standard's order of PCR, splice countdown, private data,
    // since a reader finds each one by the flags of those before it. Each part sets its flag in
    // the first byte.
    if (plan.splice_countdown) {
        field[0] |= 0x04;
        field.push_back(*plan.splice_countdown);
    }
    if (!plan.private_data.empty()) {
        field[0] |= 0x02;
        field.push_back(static_cast<std::uint8_t>(plan.private_data.size()));
        field.insert(field.end(), plan.private_data.begin(), plan.private_data.end());
    }
    return field;
}

// Counts the same parts as field_of plus the length byte, and the two must change together: with a
// smaller size here the payload would be too long, and the stuffing count in packet_writer would
// wrap. A PCR with 12 private bytes takes 2 + 6 + 13 = 21, which leaves 163 for payload.
std::size_t field_size(const packet_plan& plan)
{
    if (!plan.has_field) {
        return 0;
    }
    return 2 + (plan.pcr ? 6 : 0) + (plan.splice_countdown ? 1 : 0) +
           (plan.private_data.empty() ? 0 : 1 + plan.private_data.size());
}

// How a PID's packets get their adaptation fields and their damage.
struct packet_habits {
    bool carries_pcr = false;
    // Turned into a whole percentage per packet, so spacing is random and rounded: 8 gives 12%, 30
    // gives 3%. It must not be 0.
    int pcr_every = 8;
    int private_share = 0;
    int random_access = 0; // percent of I-frame PES that say so
    int discontinuity_share = 0;
    int splice_share = 0;
    int pcr_only_share = 0;
    int lost_share = 0;
    int duplicate_share = 0;
    int error_share = 0;
    int unreadable_share = 0;
    // From this packet of the PID on, every packet is scrambled; -1 for none.
    long scrambled_from = -1;
};

// Plans one PID's packets in their order of sending. Plans are appended by pes() or directly, and
// `next` is the first one not yet sent; generate_multiplex advances it, so a PID's own packets
// never change places.
class pid_packets {
public:
    pid_packets(std::uint16_t pid, const packet_habits& habits) : pid(pid), habits(habits) {}

    void pes(choice_source& choices, const bytes& pes_bytes, bool i_frame)
    {
        std::size_t at = 0;
        bool first = true;
        while (at < pes_bytes.size()) {
            // Packets without payload go between the packets of a PES, not in front of its first
            // one. They do not advance the continuity counter.
            if (!first && choices.percent(static_cast<std::uint32_t>(habits.pcr_only_share))) {
                packet_plan only;
                only.pid = pid;
                only.has_field = true;
                only.pcr = habits.carries_pcr;
                plans.push_back(decorate(choices, only));
            }
            packet_plan plan;
            plan.pid = pid;
            plan.unit_start = first;
            plan.i_frame_start = first && i_frame;
            if (first && i_frame && choices.percent(static_cast<std::uint32_t>(habits.random_access))) {
                plan.has_field = true;
                plan.flags |= 0x40;
            }
            // The first packet of each PES carries a PCR when the PID carries them, and no draw is
            // made for it.
            if (habits.carries_pcr && (first || choices.percent(100 / static_cast<std::uint32_t>(habits.pcr_every)))) {
                plan.has_field = true;
                plan.pcr = true;
            }
            if (choices.percent(static_cast<std::uint32_t>(habits.private_share))) {
                plan.has_field = true;
                plan.private_data.resize(choices.between(1, 12));
                for (std::uint8_t& byte : plan.private_data) {
                    byte = static_cast<std::uint8_t>(choices.below(256));
                }
            }
            if (choices.percent(static_cast<std::uint32_t>(habits.splice_share))) {
                plan.has_field = true;
                plan.splice_countdown = static_cast<std::uint8_t>(choices.below(256));
            }
            if (choices.percent(static_cast<std::uint32_t>(habits.discontinuity_share))) {
                plan.has_field = true;
                plan.flags |= 0x80;
                plan.counter_jump = static_cast<int>(choices.below(16));
            }
            // Must come before the plan is appended, because the plan's index is read from the
            // size of `plans`.
            decorate(choices, plan);
            // The field's content has to be complete here, since every byte of it comes off the
            // payload.
            const std::size_t room = 184 - field_size(plan);
            // Multiplexers fill packets; some leave the last of a PES, or one now and
            // then, short.
            std::size_t take = std::min(room, pes_bytes.size() - at);
            // Shortens some packets that could have been full. The bytes left over go into the
            // next packet, so the PES itself is unchanged.
            if (take == room && choices.percent(3)) {
                take = choices.between(1, static_cast<std::uint32_t>(room));
            }
            plan.payload.assign(pes_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                pes_bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
            // A short payload needs a field as filler. This comes after `room` was worked out, so
            // 183 bytes remain possible: the field is then just a length byte of 0.
            if (plan.payload.size() < 184) {
                plan.has_field = true;
            }
            at += take;
            first = false;
            plans.push_back(std::move(plan));
        }
    }

    std::uint16_t pid;
    packet_habits habits;
    std::vector<packet_plan> plans;
    std::size_t next = 0;

private:
    // Sets the damage in place and returns the same plan, so that a caller can append it directly.
    packet_plan& decorate(choice_source& choices, packet_plan& plan)
    {
        const long index = static_cast<long>(plans.size());
        plan.lost = choices.percent(static_cast<std::uint32_t>(habits.lost_share));
        // A lost packet is not duplicated, as neither copy would appear in the output.
        plan.duplicated = !plan.lost && choices.percent(static_cast<std::uint32_t>(habits.duplicate_share));
        plan.error = choices.percent(static_cast<std::uint32_t>(habits.error_share));
        plan.unreadable = choices.percent(static_cast<std::uint32_t>(habits.unreadable_share));
        plan.scrambled = habits.scrambled_from >= 0 && index >= habits.scrambled_from;
        return plan;
    }
};

// Cuts a video into PES: whole pictures, or pieces between `low` and `high` bytes that
// end inside a zero run as often as one is at hand; every I-frame starts a PES when
// `at_i_frames`.
std::vector<std::pair<std::size_t, std::size_t>> cut_into_pes(choice_source& choices, const video_stream& video,
                                                              bool whole_pictures, std::size_t low, std::size_t high,
                                                              bool at_i_frames)
{
    std::vector<std::size_t> forced;
    for (std::size_t p = 0; p < video.picture_starts.size(); ++p) {
        if (whole_pictures || (at_i_frames && video.i_frame[p])) {
            forced.push_back(video.picture_starts[p]);
        }
    }
    // The end of the data closes the list. As `at` stays below it, the search for the next
    // boundary stops there at the latest, even with no picture boundary listed.
    forced.push_back(video.data.size());
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    std::size_t at = 0;
    auto next_forced = forced.begin();
    while (at < video.data.size()) {
        // Passes boundaries already reached, such as the first picture's start at 0, which would
        // otherwise make an empty piece and stop the loop from advancing.
        while (*next_forced <= at) {
            ++next_forced;
        }
        // `low` must be at least 1 for the loop to advance. Whole pictures are drawn sizes too: a
        // picture longer than the drawn size is split into several pieces.
        std::size_t end = at + choices.between(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high));
        if (choices.percent(50)) {
            for (const auto& [run_start, run_length] : video.zero_runs) {
                if (run_start > at + low && run_start <= at + high && run_length > 1) {
                    // Puts the cut inside the run, with at least one zero on either side. A run of
                    // 7 at 1000 is cut between 1001 and 1006; at 1006 the next piece begins with
                    // the last zero and the 0x01 of the start code. Such a piece can be longer
                    // than `high`.
                    end = run_start + choices.between(1, static_cast<std::uint32_t>(run_length - 1));
                    break;
                }
            }
        }
        // Applied last, so that neither the drawn size nor a run can carry a piece over a forced
        // boundary or past the data.
        end = std::min(end, *next_forced);
        pieces.emplace_back(at, end);
        at = end;
    }
    return pieces;
}

// ---- tables ----------------------------------------------------------------------

std::uint32_t crc32(const bytes& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) {
        crc ^= std::uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// Writes 16 bits, high byte first, with the reserved bits that stand above a shorter value.
// `value` must not reach into them: 0xE0 with PID 0x100 gives 0xE1 0x00.
void push16(bytes& data, unsigned high_bits, unsigned value)
{
    data.push_back(static_cast<std::uint8_t>(high_bits | (value >> 8)));
    data.push_back(static_cast<std::uint8_t>(value));
}

// A section from its table_id to its CRC, behind a pointer field.
bytes section(std::uint8_t table_id, std::uint16_t extension, std::uint8_t version, std::uint8_t number,
              std::uint8_t last, const bytes& body)
{
    bytes data{table_id, 0, 0};
    push16(data, 0x00, extension);
    // The version has five bits, and the lowest bit marks the section as valid now: version 1
    // gives 0xC3.
    data.push_back(static_cast<std::uint8_t>(0xC1 | ((version & 0x1F) << 1)));
    data.push_back(number);
    data.push_back(last);
    data.insert(data.end(), body.begin(), body.end());
    // The length counts what follows the length field, including the four CRC bytes not yet added.
    // A PAT with one programme has 12 bytes here, so its length is 13.
    const std::size_t length = data.size() - 3 + 4;
    data[1] = static_cast<std::uint8_t>(0xB0 | (length >> 8));
    data[2] = static_cast<std::uint8_t>(length);
    // The CRC covers the length bytes, so they have to be filled in first. The pointer field is
    // not part of the section and is inserted afterwards.
    const std::uint32_t crc = crc32(data);
    for (int shift = 24; shift >= 0; shift -= 8) {
        data.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    data.insert(data.begin(), 0x00);
    return data;
}

struct programme {
    std::uint16_t number;
    std::uint16_t pmt_pid;
    std::uint16_t pcr_pid;
    // Stream type and PID, in the order of the PMT. Table changes rely on it: the first entry is
    // the programme's video, and a temporary entry is added at the end.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> streams;
    std::uint8_t version = 0;
};

struct table_state {
    std::uint16_t transport_stream_id = 1;
    std::uint8_t pat_version = 0;
    bool two_sections = false;
    std::vector<programme> programmes;
    // Parallel to `programmes`. A programme that is not listed loses its PAT entry and its PMT,
    // while the packets of its streams keep coming.
    std::vector<bool> listed;
};

// The whole section must fit into this one packet, at most 183 bytes with its pointer field,
// because nothing here continues it in another.
packet_plan table_packet(std::uint16_t pid, bytes payload)
{
    packet_plan plan;
    plan.pid = pid;
    plan.unit_start = true;
    plan.has_field = true; // the rest of the packet is stuffing
    plan.payload = std::move(payload);
    return plan;
}

std::vector<packet_plan> table_packets(const table_state& tables)
{
    std::vector<bytes> entries;
    for (std::size_t p = 0; p < tables.programmes.size(); ++p) {
        if (tables.listed[p]) {
            bytes entry;
            push16(entry, 0x00, tables.programmes[p].number);
            push16(entry, 0xE0, tables.programmes[p].pmt_pid);
            entries.push_back(entry);
        }
    }
    std::vector<packet_plan> packets;
    // A second section needs a second entry. With nothing listed there is still one PAT section,
    // with an empty body.
    const std::size_t sections = tables.two_sections && entries.size() > 1 ? 2 : 1;
    for (std::size_t s = 0; s < sections; ++s) {
        bytes body;
        // Deals the entries out in turn: with two sections, the first takes entries 0, 2 and so
        // on, the second takes 1, 3 and so on.
        for (std::size_t e = s; e < entries.size(); e += sections) {
            body.insert(body.end(), entries[e].begin(), entries[e].end());
        }
        packets.push_back(
            table_packet(0, section(0x00, tables.transport_stream_id, tables.pat_version, static_cast<std::uint8_t>(s),
                                    static_cast<std::uint8_t>(sections - 1), body)));
    }
    for (std::size_t p = 0; p < tables.programmes.size(); ++p) {
        if (!tables.listed[p]) {
            continue;
        }
        const programme& pr = tables.programmes[p];
        bytes body;
        push16(body, 0xE0, pr.pcr_pid);
        push16(body, 0xF0, 0);
        for (const auto& [type, pid] : pr.streams) {
            body.push_back(type);
            push16(body, 0xE0, pid);
            push16(body, 0xF0, 0);
        }
        packets.push_back(table_packet(pr.pmt_pid, section(0x02, pr.number, pr.version, 0, 0, body)));
    }
    return packets;
}

// ---- the multiplex ---------------------------------------------------------------

// Writes packets with their counters and the clock of the multiplex.
class packet_writer {
public:
    // Gives a plan its counter and clock value and appends the 188-byte packet. Calls must come in
    // sending order, as both values run on from one call to the next.
    void write(const packet_plan& plan)
    {
        std::uint8_t& counter = counters[plan.pid];
        if (plan.counter_jump != 0) {
            counter = static_cast<std::uint8_t>((counter + plan.counter_jump) & 0x0F);
        }
        const bytes field = field_of(plan, clock);
        const bool has_payload = !plan.payload.empty();
        const bool has_field = plan.has_field || plan.payload.size() < 184;
        // The counter kept for a PID is the one its next payload packet gets. A packet without
        // payload repeats the one before it, so counter 0 is written as 15 there.
        bytes packet{
            0x47, static_cast<std::uint8_t>((plan.error ? 0x80 : 0) | (plan.unit_start ? 0x40 : 0) | (plan.pid >> 8)),
            static_cast<std::uint8_t>(plan.pid),
            static_cast<std::uint8_t>((plan.scrambled ? 0x80 : 0) | (has_field ? 0x20 : 0) | (has_payload ? 0x10 : 0) |
                                      ((has_payload ? counter : counter - 1) & 0x0F))};
        if (has_field) {
            // The four header bytes, the length byte, the field and the payload make 188: with 100
            // bytes of payload the length is 83. A payload of 183 gives length 0, which leaves no
            // room even for a flags byte.
            const std::size_t length = 183 - plan.payload.size();
            packet.push_back(static_cast<std::uint8_t>(length));
            if (length > 0) {
                bytes content = field.empty() ? bytes{0x00} : field;
                packet.insert(packet.end(), content.begin(), content.end());
                packet.insert(packet.end(), length - content.size(), 0xFF);
            }
        }
        packet.insert(packet.end(), plan.payload.begin(), plan.payload.end());
        // Done on the finished packet, so its size stays 188 while its length byte claims 200. In
        // a packet planned without a field, that byte replaces the first one of the payload.
        if (plan.unreadable) {
            packet[3] |= 0x20;
            packet[4] = 200;
        }
        if (plan.scrambled) {
            // What a descrambler would need: bytes that no longer read as video.
            for (std::size_t i = packet.size() - plan.payload.size(); i < packet.size(); ++i) {
                packet[i] ^= static_cast<std::uint8_t>(0x5A + i);
            }
        }
        // The counter moves on before a lost packet is dropped, which is what makes the gap a
        // reader sees. Losing a packet without payload leaves no gap.
        if (has_payload) {
            counter = static_cast<std::uint8_t>((counter + 1) & 0x0F);
        }
        // A lost packet takes its time like any other, so later PCRs do not shift; the second copy
        // of a duplicate takes none.
        clock += 27'000'000 / 5000; // some 7.5 Mbit/s
        if (plan.lost) {
            return;
        }
        out.insert(out.end(), packet.begin(), packet.end());
        if (plan.duplicated) {
            out.insert(out.end(), packet.begin(), packet.end());
        }
    }

    bytes out;

private:
    std::map<std::uint16_t, std::uint8_t> counters;
    std::uint64_t clock = 27'000'000;
};

// Indexed by `pcr_place`, so the order must match the cases that choose each programme's PCR PID.
const char* const pcr_places[] = {"video", "own PID", "sound"};

// Adds a PID's special shares to the description, leaving out those that are 0, so that a failing
// test can show what its stream held.
void describe(std::ostringstream& shape, const pid_packets& packets)
{
    const packet_habits& h = packets.habits;
    shape << "; PID " << packets.pid << ":";
    for (const auto& [share, what] : {std::pair{h.random_access, "random access"},
                                      {h.discontinuity_share, "discontinuity"},
                                      {h.splice_share, "splicing"},
                                      {h.pcr_only_share, "PCR-only packets"},
                                      {h.lost_share, "lost"},
                                      {h.duplicate_share, "duplicated"},
                                      {h.error_share, "error-marked"}, {h.unreadable_share, "unreadable field"}}) {
        if (share > 0) {
            shape << " " << what << " " << share << "%";
        }
    }
    if (h.scrambled_from >= 0) {
        shape << " scrambled from its packet " << h.scrambled_from;
    }
}

} // namespace

// Works in stages: draw the general shape, plan the packets of each PID, draw the table changes,
// then interleave and write. Returns the stream with a text describing its shape.
generated_multiplex generate_multiplex(choice_source& choices, const multiplex_layout& layout)
{
    std::ostringstream shape;
    const bool damage = layout.damage;
    // A recorder writes the one programme it records.
    const int programmes = layout.tables_before_i_frames ? 1 : static_cast<int>(choices.between(1, 2));
    const bool two_videos_in_one = programmes == 1 && choices.percent(30);
    const int pcr_place = static_cast<int>(choices.below(3));
    const int bounded_mode = static_cast<int>(choices.below(3)); // unbounded, bounded, mixed
    const bool whole_pictures = choices.percent(35);
    const std::size_t low = choices.percent(50) ? choices.between(150, 600) : choices.between(600, 8000);
    const std::size_t high = choices.percent(60) ? std::min<std::size_t>(low * choices.between(1, 4), 65000)
                                                 : choices.between(static_cast<std::uint32_t>(low), 65000);
    // Values repeated in such a list are more likely: two of the five entries are 0, so about 40%
    // of the streams have no private data.
    const int private_share = static_cast<int>(std::array{0, 0, 5, 30, 100}[choices.below(5)]);
    const int null_share = static_cast<int>(std::array{0, 2, 10}[choices.below(3)]);
    shape << programmes << " programme(s)" << (two_videos_in_one ? ", two video PIDs in one" : "") << "; PCR on "
          << pcr_places[pcr_place] << "; " << std::array{"unbounded", "bounded", "mixed"}[bounded_mode] << " PES of "
          << (whole_pictures ? "whole pictures"
                             : "pieces of " + std::to_string(low) + ".." + std::to_string(high) + " bytes")
          << "; private data on " << private_share << "%; null packets " << null_share << "%";

    // The streams of each programme: video on 0x100 (0x200), sound on 0x110 (0x210),
    // a PCR of its own on 0x1F0 (0x1F1); a second video PID in one programme on 0x101.
    table_state tables;
    std::vector<pid_packets> pids;
    std::vector<std::uint16_t> video_pids;
    for (int p = 0; p < programmes; ++p) {
        const auto base = static_cast<std::uint16_t>(0x100 * (p + 1));
        const std::uint16_t pcr_pid = pcr_place == 0   ? base
                                      : pcr_place == 1 ? static_cast<std::uint16_t>(0x1F0 + p)
                                                       : base + 0x10;
        programme pr{static_cast<std::uint16_t>(p + 1), static_cast<std::uint16_t>(0x20 + p), pcr_pid, {}};
        pr.streams.emplace_back(0x02, base);
        video_pids.push_back(base);
        if (two_videos_in_one) {
            pr.streams.emplace_back(0x02, base + 1);
            video_pids.push_back(base + 1);
        }
        pr.streams.emplace_back(0x03, base + 0x10);
        tables.programmes.push_back(pr);
        tables.listed.push_back(true);
    }

    // Damage and table changes, each on a share of the seeds.
    const bool damaged = damage && choices.percent(60);
    const auto habits_for = [&](bool video, bool pcr) {
        packet_habits habits;
        habits.carries_pcr = pcr;
        habits.pcr_every = static_cast<int>(choices.between(2, 30));
        habits.private_share = private_share;
        habits.random_access = video ? static_cast<int>(std::array{0, 100, 50}[choices.below(3)]) : 0;
        habits.splice_share = choices.percent(15) ? 5 : 0;
        habits.discontinuity_share = damaged && choices.percent(20) ? 2 : 0;
        habits.pcr_only_share = pcr && choices.percent(30) ? 10 : 0;
        if (damaged) {
            // Now and then many: dozens of gaps in one large PES.
            habits.lost_share = choices.percent(40) ? (choices.percent(30) ? 8 : 2) : 0;
            habits.duplicate_share = choices.percent(40) ? 3 : 0;
            habits.error_share = choices.percent(30) ? 3 : 0;
            habits.unreadable_share = choices.percent(15) ? 1 : 0;
        }
        return habits;
    };

    for (std::size_t v = 0; v < video_pids.size(); ++v) {
        const std::uint16_t pid = video_pids[v];
        // A programme names one PCR PID, its first video here, so the second video on 0x101
        // carries none.
        const bool carries_pcr = (pid & 0xFF) == 0 && pcr_place == 0;
        pid_packets packets(pid, habits_for(true, carries_pcr));
        video_shape vs{};
        // One draw sets slice size and picture count together, so that streams with large slices
        // have few pictures and their size stays moderate.
        const int size_class = static_cast<int>(choices.below(3));
        vs.slice_low = std::array{20u, 200u, 2000u}[size_class];
        vs.slice_high = std::array{400u, 3000u, 15000u}[size_class];
        vs.most_slices = static_cast<int>(choices.between(1, 6));
        vs.pictures = std::min(layout.most_pictures, static_cast<int>(std::array{30, 16, 6}[size_class]) +
                                                         static_cast<int>(choices.below(6)));
        // A recorder's cuts need I-frames to cut at: three at least.
        vs.gop_length = static_cast<int>(
            choices.between(2, layout.tables_before_i_frames ? std::max(2, std::min(12, vs.pictures / 3)) : 12));
        // The share is drawn even when stuffing is turned off, so this switch does not shift the
        // steering of the next draws.
        vs.stuffing_share = static_cast<int>(std::array{0, 20, 60, 100}[choices.below(4)]) * (layout.stuffing ? 1 : 0);
        vs.longest_run = std::array{40u, 600u, 5000u}[choices.below(3)];
        vs.most_bytes = layout.most_video_bytes;
        if (damaged && choices.percent(15)) {
            // Has to be set before the first call of pes(), which reads the habits while it plans.
            packets.habits.scrambled_from = static_cast<long>(choices.between(10, 200));
        }
        const video_stream video = make_video(choices, vs);
        shape << "; video " << pid << ": " << video.picture_starts.size() << " pictures, slices " << vs.slice_low << ".."
              << vs.slice_high << ", stuffing " << vs.stuffing_share << "% up to " << vs.longest_run;
        std::uint64_t pts = 90000;
        for (const auto& [from, to] :
             cut_into_pes(choices, video, whole_pictures, low, high, layout.tables_before_i_frames || v == 0)) {
            const bool bounded = bounded_mode == 1 || (bounded_mode == 2 && choices.percent(50));
            bool i_frame = false;
            for (std::size_t p = 0; p < video.picture_starts.size(); ++p) {
                // True when the PES starts exactly where an I-frame does; an I-frame that begins
                // inside the PES does not count.
                i_frame = i_frame || (video.i_frame[p] && video.picture_starts[p] == from);
            }
            // A bounded PES holds at most 65535 bytes after its length field.
            for (std::size_t at = from; at < to;) {
                // Keeping to 65000 bytes of video leaves 535 for the rest of the PES header. The
                // parts of a split piece share one PTS, and the first alone can count as an
                // I-frame start.
                const std::size_t end = bounded ? std::min(to, at + 65000) : to;
                packets.pes(choices,
                            pes_packet(0xE0, pts,
                                       bytes(video.data.begin() + static_cast<std::ptrdiff_t>(at),
                                             video.data.begin() + static_cast<std::ptrdiff_t>(end)),
                                       bounded),
                            i_frame && at == from);
                at = end;
            }
            pts += 3600;
        }
        describe(shape, packets);
        pids.push_back(std::move(packets));
    }
    // Sound: MP2 frames in bounded PES, about one packet in five of the multiplex.
    for (int p = 0; p < programmes; ++p) {
        const auto pid = static_cast<std::uint16_t>(0x100 * (p + 1) + 0x10);
        pid_packets packets(pid, habits_for(false, pcr_place == 2));
        // Relies on the videos having been added to `pids` first, in programme order. A sound
        // packet for every four of video makes one in five.
        const std::size_t video_packets = pids[static_cast<std::size_t>(p)].plans.size();
        std::uint64_t pts = 90000;
        while (packets.plans.size() < video_packets / 4 + 2) {
            bytes frame(choices.between(200, 1200));
            for (std::uint8_t& byte : frame) {
                // Leaves out zero, so the sound holds neither start codes nor zero runs.
                byte = static_cast<std::uint8_t>(choices.between(1, 255));
            }
            packets.pes(choices, pes_packet(0xC0, pts, frame, true), false);
            // 24 ms at 90 kHz, the length of an MP2 frame of 1152 samples at 48 kHz.
            pts += 2160;
        }
        describe(shape, packets);
        pids.push_back(std::move(packets));
    }
    if (pcr_place == 1) {
        for (int p = 0; p < programmes; ++p) {
            // Default habits keep this PID free of damage. Its packets are PCRs without payload,
            // so their counter stays the same throughout.
            pid_packets packets(static_cast<std::uint16_t>(0x1F0 + p), packet_habits{});
            for (std::size_t i = 0; i < pids[0].plans.size() / 10 + 1; ++i) {
                packet_plan plan;
                plan.pid = packets.pid;
                plan.has_field = true;
                plan.pcr = true;
                packets.plans.push_back(plan);
            }
            pids.push_back(std::move(packets));
        }
    }

    // Table changes, each at a packet of the multiplex chosen now.
    std::size_t total = 0;
    for (const pid_packets& p : pids) {
        total += p.plans.size();
    }
    // The values index the list of names used for the description, so both must keep the same
    // order.
    enum change {
        new_version,
        new_stream_id,
        pat_in_two_sections,
        programme_leaves,
        programme_returns,
        video_called_sound,
        video_is_video_again,
        stream_type_change
    };
    // Sorted by step, with changes at the same step in the order they were added. A programme that
    // leaves and returns at one step therefore leaves first.
    std::multimap<std::size_t, change> changes;
    bool empty_pat_first = false;
    if (damage && choices.percent(50)) {
        empty_pat_first = choices.percent(25);
        const auto at = [&] { return static_cast<std::size_t>(choices.below(static_cast<std::uint32_t>(total))); };
        if (choices.percent(30)) {
            changes.emplace(at(), new_version);
        }
        if (choices.percent(30)) {
            changes.emplace(at(), new_stream_id);
        }
        if (programmes == 2 && choices.percent(40)) {
            changes.emplace(at(), pat_in_two_sections);
        }
        if (programmes == 2 && choices.percent(30)) {
            const std::size_t leaves = at();
            changes.emplace(leaves, programme_leaves);
            // The sum can lie beyond the last step, and then the change back does not happen: with
            // 1000 packets, leaving at 700 and returning at 1300 means the programme stays away to
            // the end.
            changes.emplace(leaves + choices.below(static_cast<std::uint32_t>(total)), programme_returns);
        }
        if (programmes == 2 && choices.percent(30)) {
            const std::size_t called = at();
            changes.emplace(called, video_called_sound);
            changes.emplace(called + choices.below(static_cast<std::uint32_t>(total)), video_is_video_again);
        }
        if (choices.percent(15)) {
            changes.emplace(at(), stream_type_change);
        }
        shape << "; table changes:";
        if (empty_pat_first) {
            shape << " empty PAT first";
        }
        for (const auto& [when, what] : changes) {
            shape << " " << std::array{"version",           "stream id",          "two sections", "programme leaves",
                                       "programme returns", "video called sound", "video again",  "stream type"}[what]
                  << "@" << when;
        }
    }

    packet_writer writer;
    const auto write_tables = [&] {
        for (const packet_plan& plan : table_packets(tables)) {
            writer.write(plan);
        }
    };
    if (empty_pat_first) {
        table_state empty = tables;
        std::fill(empty.listed.begin(), empty.listed.end(), false);
        for (const packet_plan& plan : table_packets(empty)) {
            writer.write(plan);
        }
        // The empty PAT went out as version 0, so the first real one needs another number to be
        // seen as new.
        tables.pat_version = 1;
    }
    write_tables();
    const std::size_t table_interval = choices.between(20, 400);
    auto next_change = changes.begin();
    for (std::size_t step = 0;; ++step) {
        std::size_t left = 0;
        for (const pid_packets& p : pids) {
            left += p.plans.size() - p.next;
        }
        // Each step sends one planned packet, so the loop ends after `total` steps, and changes
        // set for later steps are not applied.
        if (left == 0) {
            break;
        }
        // Applies every change that is due before the step's packet is chosen. The tables are
        // written after each one, so two changes at one step appear as two successive states.
        for (; next_change != changes.end() && next_change->first <= step; ++next_change) {
            programme& second = tables.programmes.back();
            switch (next_change->second) {
            case new_version:
                tables.pat_version = static_cast<std::uint8_t>((tables.pat_version + 1) & 0x1F);
                tables.programmes[0].version = static_cast<std::uint8_t>((tables.programmes[0].version + 1) & 0x1F);
                break;
            case new_stream_id:
                ++tables.transport_stream_id;
                break;
            case pat_in_two_sections:
                tables.two_sections = true;
                tables.pat_version = static_cast<std::uint8_t>((tables.pat_version + 1) & 0x1F);
                break;
            case programme_leaves:
            case programme_returns:
                tables.listed.back() = next_change->second == programme_returns;
                tables.pat_version = static_cast<std::uint8_t>((tables.pat_version + 1) & 0x1F);
                break;
            case video_called_sound:
                // Lists the first programme's video PID as sound in the second programme, so the
                // two PMTs disagree about 0x100 until the entry is removed.
                second.streams.emplace_back(0x03, 0x100);
                second.version = static_cast<std::uint8_t>((second.version + 1) & 0x1F);
                break;
            case video_is_video_again:
                if (second.streams.back().second == 0x100) {
                    second.streams.pop_back();
                }
                second.version = static_cast<std::uint8_t>((second.version + 1) & 0x1F);
                break;
            case stream_type_change:
                // Changes what the PMT says and nothing else: the packets of this PID were planned
                // before and stay as they are.
                tables.programmes[0].streams[0].first = 0x1B;
                tables.programmes[0].version = static_cast<std::uint8_t>((tables.programmes[0].version + 1) & 0x1F);
                break;
            }
            write_tables();
        }
        // A PID chosen in proportion to what it has left, so that all end together.
        std::uint32_t pick = choices.below(static_cast<std::uint32_t>(left));
        pid_packets* chosen = nullptr;
        for (pid_packets& p : pids) {
            const std::size_t remaining = p.plans.size() - p.next;
            if (pick < remaining) {
                chosen = &p;
                break;
            }
            pick -= static_cast<std::uint32_t>(remaining);
        }
        const packet_plan& plan = chosen->plans[chosen->next++];
        // Tables go either right before an I-frame of the first video or at a fixed interval of
        // steps: with an interval of 20, before the packets of steps 19, 39 and so on.
        if (layout.tables_before_i_frames ? plan.i_frame_start && plan.pid == video_pids[0]
                                          : step % table_interval == table_interval - 1) {
            write_tables();
        }
        writer.write(plan);
        // Null packets come on top of the planned ones. They move the clock but not the step
        // count, so they do not shift table changes.
        if (choices.percent(static_cast<std::uint32_t>(null_share))) {
            packet_plan null;
            null.pid = null_packet_pid;
            null.payload.assign(184, 0xFF);
            writer.write(null);
        }
    }
    return {std::move(writer.out), shape.str()};
}

} // namespace vindrel::testing
