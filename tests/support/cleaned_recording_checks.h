#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace vindrel::testing {

// What a transport stream should become, checked packet by packet against its source
// (as test failures):
// - every packet of a PID that is not video passes byte for byte, all in their order;
//   null packets are gone;
// - each video PID's packets before its first PES start pass unchanged; from there on
//   its PES keep their headers (a length that was not 0 is the new length) and their
//   payload is the video without its stuffing, where a zero run that crosses into the
//   next PES leaves that PES beginning with the run's last zeros;
// - continuity counters run on, with each gap of the source at its place in the data;
// - every PCR comes out in order, between the same packets of other PIDs, with no video
//   data from after it in front of it; the rest of each adaptation field comes out in
//   order, in the same PES, and on its first packet when it was there;
// - packets are full except at a PES end, a gap, or to carry such a field.
// `video` are the video PIDs the source's tables are expected to name. Returns the bytes
// of stuffing the video held.
std::uint64_t expect_cleaned_recording(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& target,
                                       const std::set<std::uint16_t>& video);

} // namespace vindrel::testing
