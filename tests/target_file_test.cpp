#include "remover/target_file.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

namespace vindrel::testing {
namespace {

TEST(target_file, writes_queued_ranges_in_order_beyond_one_batch)
{
    scratch_directory scratch;
    std::vector<std::uint8_t> data(50000);
    std::iota(data.begin(), data.end(), 0);

    target_file target;
    ASSERT_TRUE(target.prepare(scratch.path("out")));
    ASSERT_TRUE(target.create_replacement());
    std::vector<std::uint8_t> expected;
    // 300 ranges, more than one gathered write takes, of lengths 0 to 299.
    for (std::size_t i = 0, offset = 0; i < 300; offset += i, ++i) {
        ASSERT_TRUE(target.write(data.data() + offset, i));
        expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                        data.begin() + static_cast<std::ptrdiff_t>(offset + i));
    }
    ASSERT_EQ(target.commit(), target_file::commit_result::done);
    EXPECT_EQ(read_file(scratch.path("out")), expected);
}

TEST(target_file, reports_a_folder_it_cannot_create_in)
{
    scratch_directory scratch;
    target_file target;
    EXPECT_FALSE(target.prepare(scratch.path("missing/out")));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.folder()));
}

} // namespace
} // namespace vindrel::testing
