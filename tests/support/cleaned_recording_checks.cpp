#include "support/cleaned_recording_checks.h"

#include "support/reference_detector.h"
#include "support/region_listener.h"
#include "support/transport_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace vindrel::testing {

namespace {

std::vector<std::pair<std::size_t, std::size_t>> stuffing_regions(const std::vector<std::uint8_t>& video)
{
    reference_detector detector;
    region_listener listener;
    detector.scan(video.data(), static_cast<std::uint32_t>(video.size()), listener);
    detector.finish(listener);
    return listener.regions;
}

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::ostringstream text;
    text << std::hex;
    for (const std::uint8_t byte : bytes) {
        text << (byte < 16 ? " 0" : " ") << int{byte};
    }
    return text.str();
}

// Each PES of a track: where it starts and ends in the data and where its header ends.
struct unit_bounds {
    std::size_t start, header_end, end;
};

std::vector<unit_bounds> units_of(const video_track& track)
{
    std::vector<unit_bounds> units;
    for (std::size_t u = 0; u < track.unit_starts.size(); ++u) {
        const std::size_t start = track.unit_starts[u];
        const std::size_t end = u + 1 < track.unit_starts.size() ? track.unit_starts[u + 1] : track.data.size();
        const std::size_t header = pes_header_length(track.data, start);
        units.push_back({start, header == 0 || start + header > end ? end : start + header, end});
    }
    return units;
}

// The payloads of a track's PES one after the other: the video.
std::vector<std::uint8_t> video_of(const video_track& track, std::vector<std::size_t>* data_offsets = nullptr)
{
    std::vector<std::uint8_t> video;
    for (const unit_bounds& unit : units_of(track)) {
        for (std::size_t at = unit.header_end; at < unit.end; ++at) {
            video.push_back(track.data[at]);
            if (data_offsets != nullptr) {
                data_offsets->push_back(at);
            }
        }
    }
    return video;
}

// A video track as the cleaning should leave it. Which zeros of a run go is seen only
// where the run crosses a PES boundary (the last three stay there) or where a gap or a
// field stands in it; `kept_before` gives for each offset of the source's data how many
// bytes stay in front of it when a run keeps its last three zeros, `kept_before_at_most`
// when it keeps its first three, and a place in the target between the two is right.
struct cleaned_track {
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> unit_starts;
    std::vector<std::size_t> kept_before;
    std::vector<std::size_t> kept_before_at_most;
    std::uint64_t removed = 0;
};

cleaned_track clean_model(const video_track& source)
{
    std::vector<std::size_t> data_offsets;
    const std::vector<std::uint8_t> video = video_of(source, &data_offsets);
    std::vector<bool> kept(source.data.size(), true);
    std::vector<bool> kept_first_zeros(source.data.size(), true);
    cleaned_track cleaned;
    for (const auto& [start, length] : stuffing_regions(video)) {
        for (std::size_t i = 0; i < length; ++i) {
            kept[data_offsets[start - 3 + i]] = false;
            kept_first_zeros[data_offsets[start + i]] = false;
        }
        cleaned.removed += length;
    }
    for (const std::vector<bool>* mask : {&kept, &kept_first_zeros}) {
        std::vector<std::size_t>& before = mask == &kept ? cleaned.kept_before : cleaned.kept_before_at_most;
        before.push_back(0);
        for (const bool stays : *mask) {
            before.push_back(before.back() + (stays ? 1 : 0));
        }
    }
    for (const unit_bounds& unit : units_of(source)) {
        const std::size_t start = cleaned.data.size();
        cleaned.unit_starts.push_back(start);
        for (std::size_t at = unit.start; at < unit.end; ++at) {
            if (kept[at]) {
                cleaned.data.push_back(source.data[at]);
            }
        }
        const bool bounded = unit.start + 6 <= unit.end && (source.data[unit.start + 4] | source.data[unit.start + 5]);
        if (bounded) {
            const std::size_t length = cleaned.data.size() - start - 6;
            cleaned.data[start + 4] = static_cast<std::uint8_t>(length >> 8);
            cleaned.data[start + 5] = static_cast<std::uint8_t>(length);
        }
    }
    return cleaned;
}

void expect_same_data(const std::vector<std::uint8_t>& target, const std::vector<std::uint8_t>& expected,
                      std::uint16_t pid)
{
    const auto [at, ignored] = std::mismatch(target.begin(), target.end(), expected.begin(), expected.end());
    if (at == target.end() && target.size() == expected.size()) {
        return;
    }
    const std::size_t offset = static_cast<std::size_t>(at - target.begin());
    const auto around = [offset](const std::vector<std::uint8_t>& bytes) {
        const std::size_t from = offset < 8 ? 0 : offset - 8;
        return hex({bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset + 24, bytes.size()))});
    };
    ADD_FAILURE() << "video PID " << pid << ": the target's data (" << target.size() << " bytes) differs from the "
                  << "cleaned source's (" << expected.size() << " bytes) at offset " << offset
                  << "\n  target:   " << around(target) << "\n  expected: " << around(expected);
}

} // namespace

std::uint64_t expect_cleaned_recording(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& target,
                                       const std::set<std::uint16_t>& video)
{
    const std::vector<transport_packet> from = read_packets(source);
    const std::vector<transport_packet> to = read_packets(target);
    EXPECT_EQ(video_pids(from), video) << "the source's tables";
    const auto passes = [&](const transport_packet& p) { return p.pid != null_pid && !video.count(p.pid); };

    // Every other packet byte for byte, in order; no null packets.
    std::vector<std::size_t> passed_before_source, passed_before_target;
    std::vector<const transport_packet*> passed_source, passed_target;
    for (const auto& [packets, passed, before] : {std::tuple{&from, &passed_source, &passed_before_source},
                                                  std::tuple{&to, &passed_target, &passed_before_target}}) {
        for (const transport_packet& p : *packets) {
            before->push_back(passed->size());
            if (passes(p)) {
                passed->push_back(&p);
            }
        }
    }
    EXPECT_EQ(std::count_if(to.begin(), to.end(), [](const auto& p) { return p.pid == null_pid; }), 0)
        << "null packets in the target";
    EXPECT_EQ(passed_target.size(), passed_source.size()) << "packets of the other PIDs";
    for (std::size_t i = 0; i < std::min(passed_source.size(), passed_target.size()); ++i) {
        if (passed_source[i]->bytes != passed_target[i]->bytes) {
            ADD_FAILURE() << "packet " << i << " of the other PIDs differs: source packet " << passed_source[i]->index
                          << " (PID " << passed_source[i]->pid << "), target packet " << passed_target[i]->index
                          << " (PID " << passed_target[i]->pid << ")";
            break;
        }
    }

    // A PCR of another PID: no video data that followed it in the source goes before it.
    std::vector<std::pair<std::size_t, std::size_t>> clock_packets; // source index, target index
    for (std::size_t i = 0; i < std::min(passed_source.size(), passed_target.size()); ++i) {
        if (passed_source[i]->pcr) {
            clock_packets.emplace_back(passed_source[i]->index, passed_target[i]->index);
        }
    }

    std::uint64_t removed = 0;
    for (const std::uint16_t pid : video) {
        SCOPED_TRACE("video PID " + std::to_string(pid));
        const video_track original = read_video_track(from, pid);
        const video_track cleaned = read_video_track(to, pid);
        const cleaned_track expected = clean_model(original);
        removed += expected.removed;
        const auto place_is_right = [&](std::size_t source_offset, std::size_t target_offset) {
            return target_offset >= expected.kept_before[source_offset] &&
                   target_offset <= expected.kept_before_at_most[source_offset];
        };

        // The packets before the first PES start pass unchanged; fields that had to
        // go alone in front of the first PES may follow them.
        EXPECT_TRUE(cleaned.leading.size() >= original.leading.size() &&
                    std::equal(original.leading.begin(), original.leading.end(), cleaned.leading.begin()))
            << "the " << original.leading.size() << " packets before the first PES start pass unchanged";
        for (std::size_t i = original.leading.size(); i < cleaned.leading.size(); ++i) {
            EXPECT_FALSE(cleaned.leading_payload[i]) << "video data in front of the first PES";
        }
        EXPECT_EQ(cleaned.unit_starts, expected.unit_starts) << "where the PES begin";
        expect_same_data(cleaned.data, expected.data, pid);

        // Stuffing is gone from the video: cleaning it again finds nothing.
        EXPECT_TRUE(stuffing_regions(video_of(cleaned)).empty()) << "stuffing left in the target's video";

        // Continuity: the source's gaps, at their places, and no others.
        EXPECT_EQ(cleaned.gaps.size(), original.gaps.size()) << "gaps in the continuity counters";
        for (std::size_t g = 0; g < std::min(cleaned.gaps.size(), original.gaps.size()); ++g) {
            EXPECT_EQ(cleaned.gaps[g].missing, original.gaps[g].missing) << "gap " << g;
            EXPECT_TRUE(place_is_right(original.gaps[g].offset, cleaned.gaps[g].offset))
                << "gap " << g << " at " << cleaned.gaps[g].offset << " in the target's data, at "
                << original.gaps[g].offset << " in the source's, where "
                << expected.kept_before[original.gaps[g].offset] << " bytes stay in front of it";
        }

        // Adaptation fields after the packets that pass unchanged: every PCR in order,
        // among the same packets of the other PIDs; the rest of each field in order, in
        // the same PES, and on its first packet when it was.
        std::vector<adaptation_event> was_pcrs, is_pcrs, was_others, is_others;
        for (const auto& [track, pcrs, others] : {std::tuple{&original, &was_pcrs, &was_others},
                                                  std::tuple{&cleaned, &is_pcrs, &is_others}}) {
            for (const adaptation_event& event : track->events) {
                if (event.pid_packet < original.leading.size()) {
                    continue;
                }
                if (event.pcr) {
                    pcrs->push_back(event);
                }
                if (!event.other.empty()) {
                    others->push_back(event);
                }
            }
        }
        EXPECT_EQ(is_pcrs.size(), was_pcrs.size()) << "PCRs";
        for (std::size_t e = 0; e < std::min(is_pcrs.size(), was_pcrs.size()); ++e) {
            const adaptation_event& was = was_pcrs[e];
            const adaptation_event& is = is_pcrs[e];
            EXPECT_EQ(is.pcr, was.pcr) << "PCR " << e;
            EXPECT_EQ(passed_before_target[is.packet_index], passed_before_source[was.packet_index])
                << "packets of other PIDs in front of PCR " << e << " (source packet " << was.packet_index
                << ", target packet " << is.packet_index << ")";
        }
        EXPECT_EQ(is_others.size(), was_others.size()) << "adaptation fields that say more than a PCR";
        for (std::size_t e = 0; e < std::min(is_others.size(), was_others.size()); ++e) {
            const adaptation_event& was = was_others[e];
            const adaptation_event& is = is_others[e];
            EXPECT_EQ(hex(is.other), hex(was.other)) << "adaptation field " << e;
            EXPECT_EQ(is.unit, was.unit) << "PES of adaptation field " << e;
            EXPECT_EQ(is.on_unit_start, was.on_unit_start) << "adaptation field " << e << " on the PES's first packet";
        }
        for (const auto& [source_index, target_index] : clock_packets) {
            const std::size_t before_in_source = original.data_before_packet[source_index];
            EXPECT_LE(cleaned.data_before_packet[target_index], expected.kept_before_at_most[before_in_source])
                << "video data in front of the PCR packet " << target_index << " that came after it in the source";
        }

        // No packets beyond need.
        EXPECT_LE(cleaned.short_packets, original.events.size())
            << "packets that are not full without a PES end, a gap or a field to carry";
        EXPECT_LE(cleaned.field_only_packets, original.events.size()) << "packets with only an adaptation field";
    }
    return removed;
}

} // namespace vindrel::testing
