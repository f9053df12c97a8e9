#pragma once

#include "support/multiplex_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vindrel::testing {

// The promises a cleaned transport stream keeps towards its source, one function per
// rule. Each returns its violations as text naming the packet and the reason; none
// needs a test framework, so that the fuzzer runs them as the tests do.

using violations = std::vector<std::string>;

// A source, its target and what the cleaning said, read once for all the rules.
struct cleaning_case {
    cleaning_case(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& target);

    const std::vector<std::uint8_t>& source_bytes;
    const std::vector<std::uint8_t>& target_bytes;
    // The target cleaned once more, and the size an analysis of the source counted.
    std::optional<std::vector<std::uint8_t>> cleaned_again;
    std::optional<std::uint64_t> counted_size;

    // Empty when the file is not whole packets.
    std::vector<model_packet> source, target;
    bool readable = false;
    struct video {
        model_track source;
        model_cleaning expected;
        model_track target;
    };
    std::vector<video> videos; // every PID the source's tables ever call cleanable video
};

// The target is whole 188-byte packets when the source is.
violations whole_packets(const cleaning_case& c);
// Every packet of a PID that is not video passes byte for byte and in order; null
// packets are gone.
violations other_packets_unchanged(const cleaning_case& c);
// Each such packet keeps its place among the video packets: between the same PES, and
// within a packet's payload of where the source had it in the video data.
violations other_packets_keep_their_place(const cleaning_case& c);
// The packets before a video PID's first PES start pass unchanged; each cleaned PES's
// payload is the source's with the stuffing gone.
violations video_cleaned(const cleaning_case& c);
// PES headers as in the source, apart from the new length of a bounded PES.
violations pes_headers_kept(const cleaning_case& c);
// Every adaptation field's content (PCR, private data, random access, discontinuity,
// splicing) in order, on the same PES, and still on its first packet when it stood
// there.
violations adaptation_fields_kept(const cleaning_case& c);
// Counters run on wherever the source's did; its gaps stay at their places; a
// duplicate is read once.
violations counters_continuous(const cleaning_case& c);
// A packet that carries bytes of a packet marked with the transport error indicator
// is marked too.
violations error_marks_kept(const cleaning_case& c);
// A packet whose adaptation field cannot be read passes unchanged (the counter aside)
// and in its place.
violations unreadable_packets_pass(const cleaning_case& c);
// A PES that is scrambled, or whose PID stops being video while it lasts, passes as
// it came (the counters aside).
violations uncleanable_pes_pass(const cleaning_case& c);
// A PES that had a PAT and a PMT packet right in front of its first packet still has
// (packets of the other video PIDs aside), and the PES before it ends before them.
violations tables_stay_in_front(const cleaning_case& c);
// Cleaning the target again gives the same bytes.
violations idempotent(const cleaning_case& c);
// An analysis counts the size a cleaning writes.
violations sizes_agree(const cleaning_case& c);

struct transport_rule {
    const char* name;
    violations (*check)(const cleaning_case&);
};

inline constexpr transport_rule transport_rules[] = {
    {"whole packets", whole_packets},
    {"other packets unchanged", other_packets_unchanged},
    {"other packets keep their place", other_packets_keep_their_place},
    {"video cleaned", video_cleaned},
    {"PES headers kept", pes_headers_kept},
    {"adaptation fields kept", adaptation_fields_kept},
    {"counters continuous", counters_continuous},
    {"error marks kept", error_marks_kept},
    {"unreadable packets pass", unreadable_packets_pass},
    {"uncleanable PES pass", uncleanable_pes_pass},
    {"tables stay in front", tables_stay_in_front},
    {"idempotent", idempotent},
    {"sizes agree", sizes_agree},
};

// Every rule's violations, each line led by the rule's name.
violations check_all_rules(const cleaning_case& c);

} // namespace vindrel::testing
