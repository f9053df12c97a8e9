#include "support/library_cleaning.h"
#include "support/multiplex_generator.h"
#include "support/transport_rules.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vindrel::testing {
namespace {

// Multiplexes built from a seed, cleaned by the library and held against every rule.
// A failure names the seed's choices and each broken rule with its packet.
class generated_multiplex_test : public ::testing::TestWithParam<std::uint64_t> {};

std::string joined(const violations& found)
{
    return std::accumulate(found.begin(), found.end(), std::string(),
                           [](std::string text, const std::string& line) { return text + "\n  " + line; });
}

TEST_P(generated_multiplex_test, keeps_every_rule)
{
    const generated_multiplex multiplex = generate_multiplex(GetParam());
    // Chunks of odd sizes cut packets and PES anywhere.
    const std::size_t chunk = 1 + GetParam() * 7919 % 70000;
    const library_result target = clean_with_library(multiplex.bytes, chunk);
    cleaning_case checked(multiplex.bytes, target.bytes);
    checked.cleaned_again = clean_with_library(target.bytes, chunk).bytes;
    checked.counted_size = clean_with_library(multiplex.bytes, chunk, true).size;
    const violations found = check_all_rules(checked);
    EXPECT_TRUE(found.empty()) << multiplex.shape << joined(found);
}

INSTANTIATE_TEST_SUITE_P(seeds, generated_multiplex_test, ::testing::Range<std::uint64_t>(1, 301));

} // namespace
} // namespace vindrel::testing
