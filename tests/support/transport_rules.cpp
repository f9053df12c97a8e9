#include "support/transport_rules.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace vindrel::testing {

namespace {

constexpr std::size_t packet_bytes = 188;
constexpr std::uint16_t null_packet_pid = 0x1FFF;
// A rule stops after this many violations: the first ones say what is wrong.
constexpr std::size_t most_reported = 8;

class report {
public:
    template <class... Parts>
    void add(const Parts&... parts)
    {
        if (found.size() < most_reported) {
            std::ostringstream text;
            (text << ... << parts);
            found.push_back(text.str());
        } else if (found.size() == most_reported) {
            found.push_back("(and more)");
        }
    }
    bool full() const { return found.size() > most_reported; }
    violations found;
};

bool same_packet(const model_packet& a, const model_packet& b)
{
    return std::equal(a.bytes, a.bytes + packet_bytes, b.bytes);
}

// The same packet apart from its continuity counter.
bool same_but_counter(const model_packet& a, const model_packet& b)
{
    return std::equal(a.bytes, a.bytes + 3, b.bytes) && (a.bytes[3] & 0xF0) == (b.bytes[3] & 0xF0) &&
           std::equal(a.bytes + 4, a.bytes + packet_bytes, b.bytes + 4);
}

std::string around(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t end, std::size_t at)
{
    const std::size_t first = std::max(from, at < 8 ? 0 : at - 8);
    const std::size_t last = std::min(end, at + 16);
    return first < last ? hex_of(data.data() + first, last - first) : std::string(" (none)");
}

// Packets of PIDs that are never video, and not null packets, with their file indices.
std::vector<std::size_t> other_packets(const std::vector<model_packet>& packets, const std::set<std::uint16_t>& video)
{
    std::vector<std::size_t> indices;
    for (const model_packet& packet : packets) {
        if (packet.pid != null_packet_pid && !video.count(packet.pid)) {
            indices.push_back(packet.index);
        }
    }
    return indices;
}

std::set<std::uint16_t> video_pids_of(const cleaning_case& c)
{
    std::set<std::uint16_t> pids;
    for (const cleaning_case::video& v : c.videos) {
        pids.insert(v.source.pid);
    }
    return pids;
}

// The PES a file packet follows: the last one whose first packet came before it, and
// whether that PES's packets have all come.
std::pair<int, bool> place_among(const model_track& track, std::size_t index)
{
    int unit = -1;
    for (std::size_t u = 0;
         u < track.pes.size() && !track.pes[u].packets.empty() && track.pes[u].packets.front() < index; ++u) {
        unit = static_cast<int>(u);
    }
    const bool ended = unit < 0 || track.pes[static_cast<std::size_t>(unit)].packets.back() < index;
    return {unit, ended};
}

// Rules that pair the PES of source and target apply only when they have as many;
// the video rule reports when they have not.
bool pes_counts_match(const cleaning_case::video& v)
{
    return v.target.pes.size() == v.source.pes.size();
}

std::size_t first_packet(const model_pes& pes)
{
    return pes.packets.empty() ? 0 : pes.packets.front();
}

std::vector<std::uint8_t> header_of(const model_track& track, const model_pes& pes)
{
    return {track.data.begin() + static_cast<std::ptrdiff_t>(pes.start),
            track.data.begin() + static_cast<std::ptrdiff_t>(pes.header_end)};
}

// The file packet that holds a byte of a track's data; 0 past its end.
std::size_t packet_of_byte(const model_track& track, std::size_t at)
{
    return at < track.data_packet.size() ? track.data_packet[at] : 0;
}

// Where the cleaned data may put what stood in front of byte `at` of the source's
// data: after `low` bytes, if its zero run keeps its last three zeros, up to `high`,
// if it keeps its first three.
struct kept_range {
    std::size_t low, high;
    bool holds(std::size_t at) const { return at >= low && at <= high; }
};

kept_range kept_in_front_of(const cleaning_case::video& v, std::size_t at)
{
    return {v.expected.kept_before[at], v.expected.kept_before_at_most[at]};
}

// A rule that reads both files as packets: it finds nothing when they cannot be read.
template <class Check>
violations when_readable(const cleaning_case& c, Check check)
{
    report r;
    if (c.readable) {
        check(r);
    }
    return r.found;
}

// check(v, r) for every video PID.
template <class Check>
violations for_each_video(const cleaning_case& c, Check check)
{
    return when_readable(c, [&](report& r) {
        for (const cleaning_case::video& v : c.videos) {
            check(v, r);
        }
    });
}

// check(u) for PES u of a video PID from `first` on, while the report has room.
template <class Check>
void for_each_pes(const cleaning_case::video& v, std::size_t first, const report& r, Check check)
{
    for (std::size_t u = first; u < v.source.pes.size() && !r.full(); ++u) {
        check(u);
    }
}

// check(v, u, r) for PES u from `first` on of every video PID whose source and target
// have as many PES.
template <class Check>
violations for_each_paired_pes(const cleaning_case& c, std::size_t first, Check check)
{
    return for_each_video(c, [&](const cleaning_case::video& v, report& r) {
        if (pes_counts_match(v)) {
            for_each_pes(v, first, r, [&](std::size_t u) { check(v, u, r); });
        }
    });
}

// The first of the pairs of two lists, `from` and `to` long, that are not the same;
// the shorter length when all are.
template <class Same>
std::size_t first_difference(std::size_t from, std::size_t to, Same same)
{
    std::size_t i = 0;
    while (i < std::min(from, to) && same(i)) {
        ++i;
    }
    return i;
}

// check(i) for the i-th pair of two lists, while the report has room.
template <class Check>
void for_each_pair(std::size_t from, std::size_t to, const report& r, Check check)
{
    for (std::size_t i = 0; i < std::min(from, to) && !r.full(); ++i) {
        check(i);
    }
}

} // namespace

cleaning_case::cleaning_case(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& target)
    : source_bytes(source), target_bytes(target)
{
    auto from = read_model_packets(source);
    auto to = read_model_packets(target);
    readable = from.has_value() && to.has_value();
    if (!readable) {
        return;
    }
    this->source = std::move(*from);
    this->target = std::move(*to);
    const std::vector<std::set<std::uint16_t>> cleanable = cleanable_video(this->source);
    std::set<std::uint16_t> pids;
    for (const auto& set : cleanable) {
        pids.insert(set.begin(), set.end());
    }
    for (const std::uint16_t pid : pids) {
        video v;
        v.source = read_model_track(this->source, cleanable, pid);
        v.expected = clean_model_track(v.source);
        v.target = read_target_track(this->target, v.source);
        videos.push_back(std::move(v));
    }
}

violations whole_packets(const cleaning_case& c)
{
    report r;
    if (c.source_bytes.size() % packet_bytes != 0) {
        return {};
    }
    if (c.target_bytes.size() % packet_bytes != 0) {
        r.add("the target's ", c.target_bytes.size(), " bytes are not whole packets");
    }
    for (std::size_t at = 0; at + packet_bytes <= c.target_bytes.size() && !r.full(); at += packet_bytes) {
        if (c.target_bytes[at] != 0x47) {
            r.add("target packet ", at / packet_bytes, " has no sync byte");
        }
    }
    return r.found;
}

violations other_packets_unchanged(const cleaning_case& c)
{
    return when_readable(c, [&](report& r) {
        const std::set<std::uint16_t> video = video_pids_of(c);
        const std::vector<std::size_t> from = other_packets(c.source, video);
        const std::vector<std::size_t> to = other_packets(c.target, video);
        if (from.size() != to.size()) {
            r.add("the source has ", from.size(), " packets of other PIDs, the target ", to.size());
        }
        // Only the first difference: everything after it is shifted.
        const std::size_t i = first_difference(
            from.size(), to.size(), [&](std::size_t k) { return same_packet(c.source[from[k]], c.target[to[k]]); });
        if (i < std::min(from.size(), to.size())) {
            r.add("packet ", i, " of the other PIDs differs: source packet ", from[i], " (PID ", c.source[from[i]].pid,
                  "), target packet ", to[i], " (PID ", c.target[to[i]].pid, ")");
        }
        const auto null_packet = std::find_if(c.target.begin(), c.target.end(),
                                              [](const model_packet& packet) { return packet.pid == null_packet_pid; });
        if (null_packet != c.target.end()) {
            r.add("target packet ", null_packet->index, " is a null packet");
        }
    });
}

namespace {

// A packet that passes keeps its place among the packets of a video PID: between the
// same PES, and within a packet's payload of where the cleaned data puts it.
void check_place(const cleaning_case& c, const cleaning_case::video& v, std::size_t from, std::size_t to, report& r)
{
    const auto [source_unit, source_ended] = place_among(v.source, from);
    const auto [target_unit, target_ended] = place_among(v.target, to);
    if (source_unit != target_unit || (source_ended && !target_ended)) {
        r.add("source packet ", from, " (PID ", c.source[from].pid, ") came ", source_ended ? "after the end of" : "inside",
              " PES ", source_unit, " of video PID ", v.source.pid, "; as target packet ", to, " it comes ",
              target_ended ? "after the end of" : "inside", " PES ", target_unit);
        return;
    }
    const std::size_t was = v.source.data_before[from];
    const std::size_t is = v.target.data_before[to];
    const kept_range kept = kept_in_front_of(v, was);
    if (is + 184 < kept.low || is > kept.high + 184) {
        r.add("source packet ", from, " (PID ", c.source[from].pid, ") stood after ", was, " bytes of video PID ",
              v.source.pid, ", of which ", kept.low, " stay; as target packet ", to, " it stands after ", is);
    }
}

} // namespace

violations other_packets_keep_their_place(const cleaning_case& c)
{
    const std::set<std::uint16_t> video = video_pids_of(c);
    const std::vector<std::size_t> from = other_packets(c.source, video);
    const std::vector<std::size_t> to = other_packets(c.target, video);
    return for_each_video(c, [&](const cleaning_case::video& v, report& r) {
        if (pes_counts_match(v)) {
            for_each_pair(from.size(), to.size(), r, [&](std::size_t i) { check_place(c, v, from[i], to[i], r); });
        }
    });
}

violations unreadable_packets_pass(const cleaning_case& c)
{
    return when_readable(c, [&](report& r) {
        std::vector<std::size_t> from, to;
        for (const auto& [packets, indices] : {std::pair{&c.source, &from}, std::pair{&c.target, &to}}) {
            for (const model_packet& packet : *packets) {
                // A copy sent twice is read once, whatever its adaptation field.
                if (!packet.field_readable && !packet.duplicate) {
                    indices->push_back(packet.index);
                }
            }
        }
        if (from.size() != to.size()) {
            r.add("the source has ", from.size(), " packets whose adaptation field cannot be read, the target ",
                  to.size());
        }
        for_each_pair(from.size(), to.size(), r, [&](std::size_t i) {
            if (!same_but_counter(c.source[from[i]], c.target[to[i]])) {
                r.add("source packet ", from[i],
                      ", whose adaptation field cannot be read, is changed in target packet ", to[i]);
                return;
            }
            for (const cleaning_case::video& v : c.videos) {
                if (pes_counts_match(v)) {
                    check_place(c, v, from[i], to[i], r);
                }
            }
        });
    });
}

violations video_cleaned(const cleaning_case& c)
{
    return for_each_video(c, [&](const cleaning_case::video& v, report& r) {
        const std::uint16_t pid = v.source.pid;
        if (v.target.leading.size() != v.source.leading.size()) {
            r.add("video PID ", pid, ": ", v.source.leading.size(), " packets before the first PES start became ",
                  v.target.leading.size());
        } else {
            const std::size_t count = v.source.leading.size();
            const std::size_t i = first_difference(count, count, [&](std::size_t k) {
                return same_packet(c.source[v.source.leading[k]], c.target[v.target.leading[k]]);
            });
            if (i < count) {
                r.add("video PID ", pid, ": source packet ", v.source.leading[i],
                      " before the first PES start is changed as target packet ", v.target.leading[i]);
            }
        }
        if (!pes_counts_match(v)) {
            r.add("video PID ", v.source.pid, ": the target has ", v.target.pes.size(), " PES, the source ",
                  v.source.pes.size());
            return;
        }
        for_each_pes(v, 0, r, [&](std::size_t u) {
            if (!v.source.pes[u].cleaned) {
                return;
            }
            const model_pes& is = v.target.pes[u];
            const std::size_t want_from =
                v.expected.unit_starts[u] + (v.source.pes[u].header_end - v.source.pes[u].start);
            const std::size_t want_end =
                u + 1 < v.expected.unit_starts.size() ? v.expected.unit_starts[u + 1] : v.expected.data.size();
            const auto got = v.target.data.begin();
            const auto want = v.expected.data.begin();
            const std::size_t got_length = is.end - is.header_end;
            const std::size_t want_length = want_end - want_from;
            const auto [a, b] = std::mismatch(
                got + static_cast<std::ptrdiff_t>(is.header_end), got + static_cast<std::ptrdiff_t>(is.end),
                want + static_cast<std::ptrdiff_t>(want_from), want + static_cast<std::ptrdiff_t>(want_end));
            if (got_length == want_length && a == got + static_cast<std::ptrdiff_t>(is.end)) {
                return;
            }
            const std::size_t offset = static_cast<std::size_t>(a - got) - is.header_end;
            r.add("video PID ", pid, ", PES ", u, " (source packet ", first_packet(v.source.pes[u]), ", target packet ",
                  first_packet(is), "): its payload of ", got_length, " bytes should be ", want_length,
                  " and differs at byte ", offset,
                  "\n  target:  ", around(v.target.data, is.header_end, is.end, is.header_end + offset),
                  "\n  expected:", around(v.expected.data, want_from, want_end, want_from + offset));
        });
    });
}

violations pes_headers_kept(const cleaning_case& c)
{
    return for_each_paired_pes(c, 0, [&](const cleaning_case::video& v, std::size_t u, report& r) {
        const model_pes& was = v.source.pes[u];
        const model_pes& is = v.target.pes[u];
        if (!was.cleaned) {
            return;
        }
        std::vector<std::uint8_t> want = header_of(v.source, was);
        const std::vector<std::uint8_t> got = header_of(v.target, is);
        if (want.size() >= 6 && (want[4] | want[5]) != 0) {
            const std::size_t length = is.end - is.start - 6;
            want[4] = static_cast<std::uint8_t>(length >> 8);
            want[5] = static_cast<std::uint8_t>(length);
        }
        if (got != want) {
            r.add("video PID ", v.source.pid, ", PES ", u, " (target packet ", first_packet(is), "): header",
                  hex_of(got.data(), got.size()), " should be", hex_of(want.data(), want.size()));
        }
    });
}

violations adaptation_fields_kept(const cleaning_case& c)
{
    return for_each_video(c, [&](const cleaning_case::video& v, report& r) {
        std::vector<const field_event*> was_pcr, is_pcr, was_other, is_other;
        for (const auto& [track, pcrs, others] :
             {std::tuple{&v.source, &was_pcr, &was_other}, std::tuple{&v.target, &is_pcr, &is_other}}) {
            for (const field_event& event : track->events) {
                if (event.pcr) {
                    pcrs->push_back(&event);
                }
                if (!event.other.empty()) {
                    others->push_back(&event);
                }
            }
        }
        if (was_pcr.size() != is_pcr.size()) {
            r.add("video PID ", v.source.pid, ": ", was_pcr.size(), " PCRs in the source, ", is_pcr.size(),
                  " in the target");
        }
        const std::size_t e = first_difference(was_pcr.size(), is_pcr.size(),
                                               [&](std::size_t k) { return was_pcr[k]->pcr == is_pcr[k]->pcr; });
        if (e < std::min(was_pcr.size(), is_pcr.size())) {
            r.add("video PID ", v.source.pid, ": PCR ", e, " of source packet ", was_pcr[e]->packet,
                  " differs in target packet ", is_pcr[e]->packet);
        }
        if (was_other.size() != is_other.size()) {
            r.add("video PID ", v.source.pid, ": ", was_other.size(),
                  " adaptation fields that say more than a PCR in the source, ", is_other.size(), " in the target");
        }
        for_each_pair(was_other.size(), is_other.size(), r, [&](std::size_t k) {
            const field_event& was = *was_other[k];
            const field_event& is = *is_other[k];
            // A field may come to a PES's first packet when the stuffing before its place
            // goes, but not leave it.
            if (was.other != is.other || was.unit != is.unit || (was.on_unit_start && !is.on_unit_start)) {
                r.add("video PID ", v.source.pid, ": the adaptation field of source packet ", was.packet, " (",
                      hex_of(was.other.data(), was.other.size()), ", PES ", was.unit,
                      was.on_unit_start ? ", its first packet" : "", ") is in target packet ", is.packet, " (",
                      hex_of(is.other.data(), is.other.size()), ", PES ", is.unit,
                      is.on_unit_start ? ", its first packet" : "", ")");
            }
        });
    });
}

violations counters_continuous(const cleaning_case& c)
{
    return for_each_video(c, [&](const cleaning_case::video& v, report& r) {
        if (v.target.duplicates > v.source.duplicates) {
            r.add("video PID ", v.source.pid, ": the target repeats ", v.target.duplicates, " packets, the source ",
                  v.source.duplicates);
        }
        // A gap that the cleaning brings to the place of a discontinuity, with no kept byte
        // between them, has no packet of its own to show on: the discontinuity takes it in.
        // Where the target shows a jump at a place right for the gap, a kept zero came
        // between them.
        std::vector<std::pair<std::size_t, int>> was;
        std::vector<std::size_t> was_packets; // the packet that showed each one's first gap
        // A packet whose adaptation field cannot be read passes with its own counter: the
        // gaps in front of it and behind it stay two jumps, whatever bytes went between.
        const auto counter_passes_between = [&](std::size_t from, std::size_t to) {
            for (std::size_t p = from; p < to; ++p) {
                const model_packet& packet = c.source[p];
                if (packet.pid == v.source.pid && !packet.field_readable && packet.has_payload && !packet.duplicate) {
                    return true;
                }
            }
            return false;
        };
        // The packet of the last gap that went into `was`.
        std::size_t last_gap_packet = 0;
        for (std::size_t n = 0; n < v.source.gaps.size(); ++n) {
            const auto& gap = v.source.gaps[n];
            const kept_range kept = kept_in_front_of(v, gap.first);
            const auto in_range = [&](std::size_t at) { return kept.holds(at); };
            // A jump at that place may be that of the gaps before it, when the source had a
            // discontinuity between them and this one: the jumps from `from` on are not.
            const auto jump_in_range = [&](std::size_t from) {
                const std::size_t skipped = std::min(from, v.target.gaps.size());
                return std::any_of(v.target.gaps.begin() + static_cast<std::ptrdiff_t>(skipped), v.target.gaps.end(),
                                   [&](const std::pair<std::size_t, int>& jump) { return in_range(jump.first); });
            };
            const bool discontinuity_after_last_gap = std::any_of(
                v.source.discontinuity_packets.begin(), v.source.discontinuity_packets.end(),
                [&](std::size_t d) { return d > last_gap_packet && d < v.source.gap_packets[n]; });
            const bool merged =
                std::any_of(v.target.discontinuities.begin(), v.target.discontinuities.end(), in_range) &&
                (!jump_in_range(0) || (discontinuity_after_last_gap && !jump_in_range(was.size())));
            // Two gaps with no kept byte between them are one jump of both sizes. In a zero
            // run the zeros kept decide that: where the target has one jump at a place right for
            // both that the gaps before do not yet make up, the zeros between them went.
            if (merged) {
                continue;
            }
            const auto one_jump = [&] {
                const kept_range before = kept_in_front_of(v, was.back().first);
                if (before.low == kept.low && before.high == kept.high) {
                    return true;
                }
                const std::size_t g = was.size() - 1;
                return g < v.target.gaps.size() && v.target.gaps[g].second != was.back().second &&
                       std::max(before.low, kept.low) <= v.target.gaps[g].first &&
                       v.target.gaps[g].first <= std::min(before.high, kept.high);
            };
            if (!was.empty() && !counter_passes_between(last_gap_packet, v.source.gap_packets[n]) && one_jump()) {
                was.back().second += gap.second;
            } else {
                was.push_back(gap);
                was_packets.push_back(v.source.gap_packets[n]);
            }
            last_gap_packet = v.source.gap_packets[n];
        }
        // Counters count modulo 16: gaps that merge into one jump of 16 packets show none.
        for (std::size_t g = was.size(); g-- > 0;) {
            was[g].second &= 0x0F;
            if (was[g].second == 0) {
                was.erase(was.begin() + static_cast<std::ptrdiff_t>(g));
                was_packets.erase(was_packets.begin() + static_cast<std::ptrdiff_t>(g));
            }
        }
        const auto& is = v.target.gaps;
        for (std::size_t g = 0; g < std::max(was.size(), is.size()) && !r.full(); ++g) {
            if (g >= was.size()) {
                r.add("video PID ", v.source.pid, ": a counter jump of ", is[g].second, " after ", is[g].first,
                      " bytes of the target's data (target packet ",
                      packet_of_byte(v.target, is[g].first),
                      ") that the source does not have");
                break;
            }
            if (g >= is.size()) {
                r.add("video PID ", v.source.pid, ": the gap of ", was[g].second, " packets in front of source packet ",
                      packet_of_byte(v.source, was[g].first), " is gone in the target");
                break;
            }
            const kept_range kept = kept_in_front_of(v, was[g].first);
            // On the same side of every discontinuity as in the source, counted in packets: a
            // discontinuity may stand at the same place in the data.
            const auto discontinuities_before = [](const model_track& track, std::size_t packet) {
                return std::count_if(track.discontinuity_packets.begin(), track.discontinuity_packets.end(),
                                     [&](std::size_t d) { return d < packet; });
            };
            if (was[g].second != is[g].second || !kept.holds(is[g].first) ||
                discontinuities_before(v.source, was_packets[g]) !=
                    discontinuities_before(v.target, v.target.gap_packets[g])) {
                r.add("video PID ", v.source.pid, ": gap ", g, " of ", was[g].second,
                      " packets in front of source packet ", packet_of_byte(v.source, was[g].first), " (after ",
                      kept.low, " bytes kept) is one of ", is[g].second, " after ", is[g].first,
                      " bytes of the target");
                break;
            }
        }
    });
}

violations error_marks_kept(const cleaning_case& c)
{
    return for_each_video(c, [&](const cleaning_case::video& v, report& r) {
        // Where a byte came from is sure only while the target's data is the expected.
        const std::size_t sure = static_cast<std::size_t>(
            std::mismatch(v.target.data.begin(), v.target.data.end(), v.expected.data.begin(), v.expected.data.end())
                .first -
            v.target.data.begin());
        std::size_t last_reported = SIZE_MAX;
        for (std::size_t at = 0; at < sure && !r.full(); ++at) {
            if (v.target.data[at] == 0) {
                continue; // which zero of a run stays is not fixed
            }
            const model_packet& from = c.source[v.source.data_packet[v.expected.source_of[at]]];
            const model_packet& to = c.target[v.target.data_packet[at]];
            if (from.error && !to.error && to.index != last_reported) {
                r.add("video PID ", v.source.pid, ": target packet ", to.index, " carries bytes of source packet ",
                      from.index, ", which is marked as damaged, without the mark");
                last_reported = to.index;
            }
        }
    });
}

violations uncleanable_pes_pass(const cleaning_case& c)
{
    return for_each_paired_pes(c, 0, [&](const cleaning_case::video& v, std::size_t u, report& r) {
        const model_pes& was = v.source.pes[u];
        const model_pes& is = v.target.pes[u];
        if (was.cleaned) {
            return;
        }
        const bool same_count = was.packets.size() == is.packets.size();
        const auto unchanged = [&](std::size_t k) {
            return same_but_counter(c.source[was.packets[k]], c.target[is.packets[k]]);
        };
        const std::size_t differs =
            same_count ? first_difference(was.packets.size(), is.packets.size(), unchanged) : 0;
        if (!same_count || differs < was.packets.size()) {
            r.add("video PID ", v.source.pid, ", PES ", u, " (source packet ", first_packet(was),
                  "), which cannot be cleaned, does not pass as it came: ",
                  same_count ? "source packet " + std::to_string(was.packets[differs]) + " differs in target packet " +
                                   std::to_string(is.packets[differs])
                             : std::to_string(was.packets.size()) + " packets became " +
                                   std::to_string(is.packets.size()));
        }
    });
}

violations tables_stay_in_front(const cleaning_case& c)
{
    const auto is_table = [](const model_packet& packet, std::uint8_t table_id) {
        return packet.unit_start && packet.has_payload && packet.payload_start + 1 < packet_bytes &&
               packet.payload_start + 1 + packet.bytes[packet.payload_start] < packet_bytes &&
               packet.bytes[packet.payload_start + 1 + packet.bytes[packet.payload_start]] == table_id;
    };
    const std::set<std::uint16_t> video = video_pids_of(c);
    return for_each_paired_pes(c, 1, [&](const cleaning_case::video& v, std::size_t u, report& r) {
        const std::size_t first = first_packet(v.source.pes[u]);
        if (first < 2 || c.source[first - 2].pid != 0 || !is_table(c.source[first - 2], 0x00) ||
            !is_table(c.source[first - 1], 0x02)) {
            return;
        }
        const std::size_t now = first_packet(v.target.pes[u]);
        // Packets of the other video PIDs, made anew, may stand between: their bytes
        // may come from either side.
        std::size_t at = now;
        const auto previous = [&] {
            do {
                --at;
            } while (at > 0 && video.count(c.target[at].pid) && c.target[at].pid != v.source.pid);
            return at;
        };
        const bool in_front = now >= 2 && same_packet(c.target[previous()], c.source[first - 1]) && at > 0 &&
                              same_packet(c.target[previous()], c.source[first - 2]);
        const std::size_t previous_end = v.target.pes[u - 1].packets.back();
        if (!in_front || previous_end > at) {
            r.add("video PID ", v.source.pid, ", PES ", u, ": source packet ", first,
                  " followed a PAT and a PMT packet; as target packet ", now,
                  in_front ? " it still does, but the PES before it ends behind them in target packet "
                           : " it does not",
                  in_front ? std::to_string(previous_end) : std::string());
        }
    });
}

violations idempotent(const cleaning_case& c)
{
    report r;
    if (!c.cleaned_again || *c.cleaned_again == c.target_bytes) {
        return r.found;
    }
    const auto& again = *c.cleaned_again;
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(again.begin(), again.end(), c.target_bytes.begin(), c.target_bytes.end()).first - again.begin());
    r.add("cleaning the target again gives ", again.size(), " bytes instead of ", c.target_bytes.size(),
          ", differing first in packet ", at / packet_bytes, " (byte ", at % packet_bytes, ")");
    return r.found;
}

violations sizes_agree(const cleaning_case& c)
{
    report r;
    if (c.counted_size && *c.counted_size != c.target_bytes.size()) {
        r.add("an analysis counts ", *c.counted_size, " bytes, the cleaning wrote ", c.target_bytes.size());
    }
    return r.found;
}

violations check_all_rules(const cleaning_case& c)
{
    violations all;
    if (!c.readable && c.source_bytes.size() % packet_bytes == 0) {
        all.push_back("whole packets: the target cannot be read as packets");
    }
    for (const transport_rule& rule : transport_rules) {
        for (const std::string& found : rule.check(c)) {
            all.push_back(std::string(rule.name) + ": " + found);
        }
    }
    return all;
}

} // namespace vindrel::testing
