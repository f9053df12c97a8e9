// On Windows the program switches the console to UTF-8 for its own text and puts the
// code page back when it ends, so that what runs in the console afterwards shows its
// text as before. The test runs it in cmd under wine, in a console set to code page
// 850, between copies of a probe file to the console: the console decodes those bytes
// in its current output code page, so the probe shows which one it is.

#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_binary.h"
#include "support/wine_console.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vindrel::testing {
namespace {

// "[Ü]" in UTF-8, and how code page 850 shows its bytes C3 9C.
const std::vector<std::uint8_t> probe{'[', 0xC3, 0x9C, ']'};
const std::string probe_in_850 = "[├£]";
const std::string probe_in_utf8 = "[Ü]";

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST(console_code_page, is_left_as_it_was_found_after_a_run_and_after_an_error)
{
    if (!testing_windows_build()) {
        GTEST_SKIP() << "only a Windows console has code pages";
    }
    scratch_directory scratch;
    std::filesystem::copy_file(windows_executable(), scratch.path("vindrel.exe"));
    // 629 bytes, 500 of them stuffing.
    const stream_builder stream = stream_builder().picture().slice(0x01, 100).stuffing(500).start_code(0xB7);
    write_file(scratch.path("in.m2v"), stream.bytes);
    write_file(scratch.path("probe.txt"), probe);

    const std::string show_probe = "copy /b probe.txt CON";
    terminal_session console = start_in_wine_console(
        {"cmd", "/c",
         "chcp 850 & " + show_probe + " & vindrel.exe in.m2v out.m2v & " + show_probe +
             " & vindrel.exe missing.m2v & " + show_probe},
        scratch.folder().string());
    // The error line, in UTF-8 while the program runs, then the last probe.
    const std::string ending = "Fehler: Fehler beim Öffnen der Quelldatei!\n"
                               "Hinweis: missing.m2v: Datei oder Ordner nicht gefunden.\n" +
                               probe_in_850;
    ASSERT_TRUE(console.wait_for_text(ending)) << console.shown();
    console.wait_for_end();

    const std::string shown = console.shown();
    EXPECT_TRUE(shown.ends_with(visible_text(ending))) << shown;
    EXPECT_EQ(occurrences(shown, visible_text(probe_in_850)), 3u) << shown;
    EXPECT_EQ(occurrences(shown, visible_text(probe_in_utf8)), 0u) << shown;
    // The first run completed, with the probe after its report.
    const std::size_t report = shown.find(visible_text("Dateigroesse: 629 Bytes => 129 Bytes"));
    ASSERT_NE(report, std::string::npos) << shown;
    EXPECT_NE(shown.find(visible_text(probe_in_850), report), std::string::npos) << shown;
}

} // namespace
} // namespace vindrel::testing
