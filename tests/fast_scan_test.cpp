#include "stuffing/byte_search.h"
#include "support/recording_listener.h"
#include "support/reference_detector.h"

#include <gtest/gtest.h>

#include <random>

namespace vindrel::testing {
namespace {

std::uint32_t naive_zero_pair(const std::vector<std::uint8_t>& data, std::uint32_t from)
{
    for (std::uint32_t i = from; i < data.size(); ++i) {
        if (data[i] == 0 && (i + 1 == data.size() || data[i + 1] == 0)) {
            return i;
        }
    }
    return static_cast<std::uint32_t>(data.size());
}

std::uint32_t naive_non_zero(const std::vector<std::uint8_t>& data, std::uint32_t from)
{
    while (from < data.size() && data[from] == 0) {
        ++from;
    }
    return from;
}

// Every start offset against every place of the byte that ends the search (or the run
// of zeros at the end), in data long enough to cross several 16-byte blocks.
TEST(byte_search, finds_the_same_byte_as_a_plain_loop_at_every_alignment)
{
    for (std::uint32_t size = 0; size <= 150; ++size) {
        for (std::uint32_t mark = 0; mark <= size; ++mark) {
            std::vector<std::uint8_t> sparse(size, 0x47); // one zero pair at `mark`
            std::vector<std::uint8_t> zeros(size, 0x00);  // one non-zero byte at `mark`
            for (std::uint32_t i = 0; i < size; i += 3) {
                sparse[i] = 0x00; // lone zero bytes that are no pair
            }
            if (mark < size) {
                sparse[mark] = 0x00;
                zeros[mark] = 0x01;
            }
            if (mark + 1 < size) {
                sparse[mark + 1] = 0x00;
            }
            const std::uint32_t trailing = mark < size ? size - mark - 1 : size;
            EXPECT_EQ(count_trailing_zeros(zeros.data(), size), trailing) << size << "/" << mark;
            EXPECT_EQ(count_trailing_zeros_portable(zeros.data(), size), trailing) << size << "/" << mark;
            EXPECT_EQ(all_zero(zeros.data(), size), mark == size) << size << "/" << mark;
            EXPECT_EQ(all_zero_portable(zeros.data(), size), mark == size) << size << "/" << mark;
            for (std::uint32_t from = 0; from <= size; ++from) {
                SCOPED_TRACE(std::to_string(size) + "/" + std::to_string(mark) + "/" + std::to_string(from));
                EXPECT_EQ(find_zero_pair(sparse.data(), from, size), naive_zero_pair(sparse, from));
                EXPECT_EQ(find_zero_pair_portable(sparse.data(), from, size), naive_zero_pair(sparse, from));
                EXPECT_EQ(find_non_zero(zeros.data(), from, size), naive_non_zero(zeros, from));
                EXPECT_EQ(find_non_zero_portable(zeros.data(), from, size), naive_non_zero(zeros, from));
            }
        }
    }
}

// A random stream made of the things that matter to the detector: start codes of every
// class, zero runs of every length, and payload with lone zero bytes.
std::vector<std::uint8_t> random_stream(std::mt19937& random, std::size_t pieces)
{
    std::vector<std::uint8_t> stream{0x00, 0x00, 0x01, 0xB3};
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> short_run(0, 12);
    std::uniform_int_distribution<int> long_run(13, 300);
    for (std::size_t i = 0; i < pieces; ++i) {
        switch (kind(random)) {
        case 0: // a slice, picture or other start code
        case 1:
            stream.insert(stream.end(), {0x00, 0x00, 0x01, static_cast<std::uint8_t>(byte(random))});
            break;
        case 2:
            stream.insert(stream.end(), short_run(random), 0x00);
            break;
        case 3:
            stream.insert(stream.end(), long_run(random), 0x00);
            break;
        case 4:
            stream.push_back(0x01);
            break;
        default:
            for (int n = short_run(random) * 4; n > 0; --n) {
                stream.push_back(static_cast<std::uint8_t>(byte(random) % 4 == 0 ? 0 : byte(random)));
            }
        }
    }
    return stream;
}

TEST(fast_scan, reports_what_the_byte_by_byte_detector_reports)
{
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        const std::vector<std::uint8_t> stream = random_stream(random, 200);
        for (std::size_t chunk_size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{16},
                                       std::size_t{17}, std::size_t{64}, std::size_t{1000}, stream.size()}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", chunk size " + std::to_string(chunk_size));
            ASSERT_EQ(detector_events(stream, chunk_size), detector_events<reference_detector>(stream, stream.size()));
        }
    }
}

// A chunk of zeros inside a stuffing region taken in one step, as the transport cleaner
// takes such a payload, leaves the detector where a scan of it would.
TEST(fast_scan, zeros_taken_in_one_step_inside_stuffing_report_what_a_scan_reports)
{
    std::mt19937 random(20261231);
    for (int round = 0; round < 300; ++round) {
        const std::vector<std::uint8_t> stream = random_stream(random, 200);
        for (std::size_t chunk_size : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{184}}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", chunk size " + std::to_string(chunk_size));
            stuffing_detector detector;
            recording_listener listener;
            for_each_chunk(stream.size(), {chunk_size}, [&](std::size_t offset, std::uint32_t length) {
                listener.chunk_offset = offset;
                if (detector.in_stuffing() && all_zero(stream.data() + offset, length)) {
                    detector.lengthen_stuffing(length);
                } else {
                    detector.scan(stream.data() + offset, length, listener);
                }
            });
            detector.finish(listener);
            ASSERT_EQ(listener.events, detector_events(stream, chunk_size));
        }
    }
}

// Stuffing and start codes at every offset against 8, 16, 32 and 64 byte boundaries,
// split into chunks at every place around them.
TEST(fast_scan, runs_at_every_alignment_and_chunk_split)
{
    for (std::size_t offset = 0; offset < 64; ++offset) {
        for (std::size_t run : {3, 4, 5, 15, 16, 17, 33, 64, 65}) {
            std::vector<std::uint8_t> stream{0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0x01};
            stream.insert(stream.end(), offset, 0x47);
            stream.insert(stream.end(), run, 0x00);
            stream.insert(stream.end(), {0x01, 0x00, 0x47, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00});
            stream.insert(stream.end(), run, 0x00);
            const auto expected = detector_events<reference_detector>(stream, stream.size());
            for (std::size_t chunk_size = 1; chunk_size <= stream.size(); chunk_size += 5) {
                SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(run) + "/" + std::to_string(chunk_size));
                ASSERT_EQ(detector_events(stream, chunk_size), expected);
            }
        }
    }
}

} // namespace
} // namespace vindrel::testing
