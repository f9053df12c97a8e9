#pragma once

#include "support/cleaned_recording_checks.h"
#include "support/scratch_directory.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace vindrel::testing {

// The two sizes of the summary line, or {0, 0} when there is none.
inline std::pair<std::uint64_t, std::uint64_t> summary_sizes(const std::string& output)
{
    std::smatch sizes;
    const std::string report = report_part(output);
    if (!std::regex_search(report, sizes, std::regex("Dateigroesse: ([0-9.]+) Bytes => ([0-9.]+) Bytes"))) {
        return {0, 0};
    }
    const auto number = [](std::string text) {
        std::erase(text, '.');
        return std::stoull(text);
    };
    return {number(sizes[1]), number(sizes[2])};
}

// Cleans the recording NAME.ts in `scratch` as a user does, with one command that
// writes NAME.CLEANED.ts, and checks the target against its source, the figures the
// report shows, an analysis run ("-a": the same report, nothing written) and a second
// cleaning of the target (the same bytes again), and a cleaning from a pipe into a
// pipe, which must give the same target. The recording's video has stuffing.
inline void clean_and_check_recording(const scratch_directory& scratch, const std::string& name,
                                      const std::set<std::uint16_t>& video)
{
    const std::string folder = scratch.folder().string();
    const std::string target = name + ".CLEANED.ts";
    const program_result cleaned = run_vindrel({name + ".ts"}, folder);
    ASSERT_EQ(cleaned.exit_status, 0) << cleaned.output << cleaned.error_output;
    const std::vector<std::uint8_t> source_bytes = read_file(scratch.path(name + ".ts"));
    const std::vector<std::uint8_t> target_bytes = read_file(scratch.path(target));

    const std::uint64_t removed = expect_cleaned_recording(source_bytes, target_bytes, video);
    EXPECT_GT(removed, 0u) << "no stuffing in the source's video";
    EXPECT_LT(target_bytes.size(), source_bytes.size());
    const std::pair<std::uint64_t, std::uint64_t> sizes{source_bytes.size(), target_bytes.size()};
    EXPECT_EQ(summary_sizes(cleaned.output), sizes) << cleaned.output;

    const std::vector<std::string> files = file_names(scratch.folder());
    const program_result analysed = run_vindrel({"-a", name + ".ts"}, folder);
    EXPECT_EQ(analysed.exit_status, 0) << analysed.output;
    EXPECT_EQ(report_without_duration(analysed.output), report_without_duration(cleaned.output));
    EXPECT_EQ(file_names(scratch.folder()), files) << "an analysis writes nothing";

    const program_result again = run_vindrel({target, "again.ts"}, folder);
    EXPECT_EQ(again.exit_status, 0) << again.output;
    const std::vector<std::uint8_t> again_bytes = read_file(scratch.path("again.ts"));
    EXPECT_TRUE(again_bytes == target_bytes) << "cleaning the target again changes it";
    if (again_bytes != target_bytes) {
        SCOPED_TRACE("the target cleaned again");
        expect_cleaned_recording(target_bytes, again_bytes, video);
    }

    child_options pipes;
    pipes.directory = folder;
    pipes.input_pipe = true;
    pipes.output_file = scratch.path("piped.ts");
    child_process piped = start_vindrel({"/dev/stdin", "/dev/stdout"}, pipes);
    EXPECT_TRUE(piped.write_input(source_bytes.data(), source_bytes.size()));
    piped.close_input();
    const program_result through_pipes = piped.finish();
    EXPECT_EQ(through_pipes.exit_status, 0) << through_pipes.output << through_pipes.error_output;
    EXPECT_TRUE(read_file(scratch.path("piped.ts")) == target_bytes) << "a pipe into a pipe gives another target";
}

} // namespace vindrel::testing
