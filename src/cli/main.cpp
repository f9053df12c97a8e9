#include "cli/command_line.h"
#include "platform/platform.h"
#include "remover/fatal_error.h"
#include "remover/stuffing_remover.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// An allocation that fails ends the run at once, as an interruption does but with an
// error: throwing would need memory itself, and the runtime's reserve for that may be
// missing too when memory is this short.
[[noreturn]] void on_out_of_memory()
{
    vindrel::platform::end_for_lack_of_memory("Fehler: Nicht genug Arbeitsspeicher!\n");
}

// Everything from the banner to the report; returns the exit status.
int run_command_line(const std::vector<std::string>& arguments, bool own_window)
{
    vindrel::job_settings job = vindrel::parse_arguments(arguments);
    // A source such as /dev/stdin has no name of its own to derive a target name from.
    if (!job.source_name.empty() && job.target_name.empty() &&
        !vindrel::platform::names_caller_file(job.source_name)) {
        job.target_name = vindrel::default_target_name(job.source_name);
    }
    // Decided before the first line goes out: a stream written to standard output must
    // not hold a single byte of console text.
    vindrel::platform::file_handle caller_target = vindrel::platform::no_file;
    if (job.write_target && !job.source_name.empty() && !job.too_many_names) {
        caller_target = vindrel::platform::take_caller_target(job.target_name);
    }

    std::puts("vindrel v1.4 - (c) 2026 die vindrel-Entwickler");
    std::puts("");
    if (arguments.size() == 1) {
        vindrel::print_usage(arguments[0].c_str());
        return 1;
    }
    if (job.source_name.empty()) {
        std::puts("Fehler: Quelldateiname fehlt!");
        return 1;
    }
    if (job.too_many_names) {
        std::puts("Fehler: Zu viele Dateinamen! Erlaubt sind eine Quelldatei und eine Zieldatei.");
        return 1;
    }
    if (job.write_target && job.target_name.empty()) {
        std::puts("Fehler: Zieldateiname fehlt!");
        return 1;
    }

    auto remover = std::make_unique<vindrel::stuffing_remover>(job.source_name.c_str(), job.target_name.c_str(),
                                                                job.verbose, job.write_target);
    remover->caller_target = caller_target;
    remover->ask_before_replacing = own_window;
    try {
        remover->run();
    } catch (const vindrel::fatal_error& error) {
        std::puts(error.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    std::set_new_handler(on_out_of_memory);
    vindrel::platform::start_process("Fehler: Abgebrochen!\n");
    const std::vector<std::string> arguments = vindrel::platform::command_line_arguments(argc, argv);
    // A window opened for this run alone closes with it: keep it open until the
    // report or the error has been read.
    const bool own_window = vindrel::platform::console_window_of_its_own();
    const int status = run_command_line(arguments, own_window);
    if (own_window) {
        std::printf("\nZum Schließen des Fensters eine Taste drücken ...");
        std::fflush(stdout);
        vindrel::platform::wait_for_key();
    }
    return status;
}
