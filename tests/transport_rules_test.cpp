/*
 * Builds a source and its correct target as 188-byte packets, lets one table entry alter them, and
 * expects check_all_rules to report the rule that entry names, or nothing at all for the entry
 * without a rule. An entry's function may edit the source, the packets of the target, the second
 * cleaning or the counted size. It runs after the target has been derived from the source and
 * before the target is joined into bytes, so an edit to the source alone makes the two disagree.
 * The base streams are generated once for each layout and shared; every test works on its own
 * copy.
 */
#include "support/multiplex_generator.h"
#include "support/transport_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

namespace vindrel::testing {
namespace {

// The rule checks must let a correct cleaning pass and catch each kind of fault, or
// the generated multiplexes prove nothing. Without stuffing, the correct cleaning of a
// generated stream only leaves out its null packets; each case below then breaks one
// promise in it.

using bytes = std::vector<std::uint8_t>;
using packets = std::vector<bytes>;

constexpr std::uint16_t video_pid = 0x100;

std::uint16_t pid_of(const bytes& packet)
{
    // The PID is 13 bits: the low five of byte 1, then byte 2. Bytes 0x41 0x00 give 0x100, as the
    // mask drops the unit start bit.
    return static_cast<std::uint16_t>(((packet[1] & 0x1Fu) << 8) | packet[2]);
}
bool starts_unit(const bytes& packet)
{
    return (packet[1] & 0x40) != 0;
}
std::size_t payload_start(const bytes& packet)
{
    // The length in byte 4 doesn't count itself, hence 5 plus the length: a field of length 7 puts
    // the payload at 12, one of length 0 at 5.
    return (packet[3] & 0x20) ? 5 + std::size_t{packet[4]} : 4;
}

// A cleaning and what comes with it, for a fault to break.
struct cleaning {
    bytes source;
    packets target;
    // Left empty, the test uses the target itself, as an idempotent cleaning would give.
    std::optional<bytes> again;
    // Left empty, the test uses the size of the joined target.
    std::optional<std::uint64_t> counted;
};

// The index of the first target packet from `from` on that matches.
std::size_t find(const packets& stream, std::size_t from, const std::function<bool(const bytes&)>& matches)
{
    for (std::size_t i = from; i < stream.size(); ++i) {
        if (matches(stream[i])) {
            return i;
        }
    }
    // Throwing fails a case that finds nothing to break, and lets callers use the result as an
    // index unchecked.
    throw std::runtime_error("the stream has no such packet");
}

bool video_start(const bytes& p)
{
    return pid_of(p) == video_pid && starts_unit(p);
}
bool video_inside(const bytes& p)
{
    // The payload bit matters: faults change the last byte as video and expect the packet to take
    // part in the counter.
    return pid_of(p) == video_pid && !starts_unit(p) && (p[3] & 0x10);
}

struct fault_case {
    const char* name;
    // The rule that must report it; empty: none may.
    const char* rule;
    bool recorder_layout;
    std::function<void(cleaning&)> fault;
};

std::ostream& operator<<(std::ostream& out, const fault_case& c)
{
    return out << c.name;
}

const fault_case cases[] = {
    {"correct_cleaning", "", false, [](cleaning&) {}},
    {"null_packet_kept", "other packets unchanged", false,
     [](cleaning& c) {
         bytes null(188, 0xFF);
         null[0] = 0x47;
         // With the 0xFF that the fill left in byte 2, this gives PID 0x1FFF with the three flags
         // above it clear.
         null[1] = 0x1F;
         null[3] = 0x10;
         c.target.insert(c.target.begin() + 5, null);
     }},
    {"packet_moved_in_front_of_a_pes_start", "other packets keep their place", false,
     [](cleaning& c) {
         const std::size_t start = find(c.target, 10, video_start);
         const std::size_t other =
             find(c.target, start, [](const bytes& p) { return pid_of(p) != video_pid && pid_of(p) != video_pid + 1; });
         // The copy is taken before the erase shifts the packets. As other lies behind start,
         // erasing leaves start valid: with 12 and 15, packet 15 lands at 12 and 12 to 14 move up
         // by one, so the video packets keep their own order.
         const bytes moved = c.target[other];
         c.target.erase(c.target.begin() + static_cast<std::ptrdiff_t>(other));
         c.target.insert(c.target.begin() + static_cast<std::ptrdiff_t>(start), moved);
     }},
    {"video_byte_changed", "video cleaned", false,
     [](cleaning& c) { c.target[find(c.target, 10, video_inside)].back() ^= 0x01; }},
    {"bounded_length_wrong", "PES headers kept", false,
     [](cleaning& c) {
         bytes& start = c.target[find(c.target, 10, video_start)];
         // Offset 5 in a PES header is the low byte of its length field, after the three-byte
         // start code, the stream id and the high byte.
         ++start[payload_start(start) + 5];
     }},
    {"random_access_flag_set", "adaptation fields kept", false,
     [](cleaning& c) {
         // A field of length 0 has no flags byte; byte 5 would then be payload, and flipping it
         // would break a different rule.
         bytes& packet =
             c.target[find(c.target, 10, [](const bytes& p) { return video_inside(p) && (p[3] & 0x20) && p[4] > 0; })];
         packet[5] ^= 0x40;
     }},
    {"counter_skipped", "counters continuous", false,
     [](cleaning& c) {
         bytes& packet = c.target[find(c.target, 10, video_inside)];
         // Only the low four bits count, and they wrap: 0x3F becomes 0x30, with the upper bits
         // kept.
         packet[3] = static_cast<std::uint8_t>((packet[3] & 0xF0) | ((packet[3] + 1) & 0x0F));
     }},
    {"duplicate_read_twice", "counters continuous", false,
     [](cleaning& c) {
         const std::size_t at = find(c.target, 10, video_inside);
         c.target.insert(c.target.begin() + static_cast<std::ptrdiff_t>(at), c.target[at]);
     }},
    {"error_mark_dropped", "error marks kept", false,
     [](cleaning& c) {
         packets source;
         for (std::size_t at = 0; at < c.source.size(); at += 188) {
             source.emplace_back(c.source.begin() + static_cast<std::ptrdiff_t>(at),
                                 c.source.begin() + static_cast<std::ptrdiff_t>(at + 188));
         }
         // Only the source gets the transport error bit, so the target looks as if the cleaning
         // had lost it.
         source[find(source, 10, video_inside)][1] |= 0x80;
         c.source = std::accumulate(source.begin(), source.end(), bytes(), [](bytes all, const bytes& p) {
             all.insert(all.end(), p.begin(), p.end());
             return all;
         });
     }},
    {"unreadable_packet_changed", "unreadable packets pass", false,
     [](cleaning& c) {
         // A video packet whose adaptation field says it is longer than the packet, in
         // the source and the target; the target then changes it.
         bytes& packet = c.target[find(c.target, 10, video_inside)];
         // The search has to come before the edits: until then the target's packet is an exact
         // copy of one in the source.
         const auto in_source = std::search(c.source.begin(), c.source.end(), packet.begin(), packet.end());
         for (std::uint8_t* p : {packet.data(), &*in_source}) {
             p[3] |= 0x20;
             // At most 183 bytes can follow the length byte in a packet, so 200 can't fit.
             p[4] = 200;
         }
         packet.back() ^= 0x01;
     }},
    {"scrambled_pes_changed", "uncleanable PES pass", false,
     [](cleaning& c) {
         // The source's video is scrambled from its last PES on; the target clears the bits.
         for (std::size_t at = c.source.size(); at >= 188; at -= 188) {
             std::uint8_t* packet = c.source.data() + at - 188;
             if (pid_of(bytes(packet, packet + 4)) == video_pid) {
                 // Set before the check for a unit start, so that the packet opening the PES is
                 // marked too.
                 packet[3] |= 0x80;
                 if (packet[1] & 0x40) {
                     break;
                 }
             }
         }
     }},
    {"tables_behind_an_i_frame_start", "tables stay in front", true,
     [](cleaning& c) {
         const std::size_t first = find(c.target, 0, video_start);
         const std::size_t start = find(c.target, first + 1, [](const bytes& p) { return video_start(p); });
         const std::size_t i_frame = find(c.target, start, [&](const bytes& p) {
             // The index comes from the packet's address, which works because find hands over the
             // vector's own elements.
             const std::size_t at = static_cast<std::size_t>(&p - c.target.data());
             return video_start(p) && pid_of(c.target[at - 1]) == 0x20 && pid_of(c.target[at - 2]) == 0;
         });
         // The order PID 0, PID 0x20, video start becomes PID 0, video start, PID 0x20.
         std::swap(c.target[i_frame], c.target[i_frame - 1]);
     }},
    {"second_cleaning_differs", "idempotent", false,
     [](cleaning& c) {
         c.again = std::accumulate(c.target.begin(), c.target.end(), bytes(), [](bytes all, const bytes& p) {
             all.insert(all.end(), p.begin(), p.end());
             return all;
         });
         c.again->back() ^= 0x01;
     }},
    {"analysis_counts_otherwise", "sizes agree", false, [](cleaning& c) { c.counted = 188; }},
};

class transport_rules_test : public ::testing::TestWithParam<fault_case> {};

generated_multiplex find_base_stream(bool recorder_layout);

// A stream without stuffing with bounded PES, private data on every packet and, in the
// recorder's layout, tables in front of every I-frame.
const generated_multiplex& base_stream(bool recorder_layout)
{
    // Both streams are built on the first call and live until the program ends, so the returned
    // reference stays valid.
    static const generated_multiplex streams[] = {find_base_stream(false), find_base_stream(true)};
    return streams[recorder_layout ? 1 : 0];
}

generated_multiplex find_base_stream(bool recorder_layout)
{
    multiplex_layout layout;
    layout.damage = false;
    layout.stuffing = false;
    layout.tables_before_i_frames = recorder_layout;
    for (std::uint64_t seed = 1;; ++seed) {
        generated_multiplex multiplex = generate_multiplex(seed, layout);
        // These texts must match what generate_multiplex writes into shape, as the search over
        // seeds ends only on a match.
        if (multiplex.shape.starts_with("1 programme(s); ") &&
            multiplex.shape.find("; bounded PES") != std::string::npos &&
            multiplex.shape.find("private data on 100%") != std::string::npos) {
            return multiplex;
        }
    }
}

TEST_P(transport_rules_test, report_the_fault_they_are_for)
{
    const fault_case& fault = GetParam();
    const generated_multiplex& multiplex = base_stream(fault.recorder_layout);
    cleaning c;
    c.source = multiplex.bytes;
    for (std::size_t at = 0; at < c.source.size(); at += 188) {
        bytes packet(c.source.begin() + static_cast<std::ptrdiff_t>(at),
                     c.source.begin() + static_cast<std::ptrdiff_t>(at + 188));
        if (pid_of(packet) != 0x1FFF) {
            c.target.push_back(std::move(packet));
        }
    }
    fault.fault(c);
    const bytes target = std::accumulate(c.target.begin(), c.target.end(), bytes(), [](bytes all, const bytes& p) {
        all.insert(all.end(), p.begin(), p.end());
        return all;
    });
    cleaning_case checked(c.source, target);
    checked.cleaned_again = c.again.value_or(target);
    checked.counted_size = c.counted.value_or(target.size());
    const violations found = check_all_rules(checked);
    const std::string all =
        std::accumulate(found.begin(), found.end(), std::string(),
                        [](std::string text, const std::string& line) { return text + "\n" + line; });
    if (std::string(fault.rule).empty()) {
        EXPECT_TRUE(found.empty()) << multiplex.shape << all;
    } else {
        // Further rules may report the same fault. The colon keeps a rule whose name merely begins
        // alike from counting.
        EXPECT_TRUE(
            std::any_of(found.begin(), found.end(),
                        [&](const std::string& line) { return line.starts_with(std::string(fault.rule) + ":"); }))
            << "\"" << fault.rule << "\" does not report it; what is reported:" << all;
    }
}

// The case names become parts of test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(faults, transport_rules_test, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
