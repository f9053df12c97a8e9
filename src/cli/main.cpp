#include "cli/command_line.h"
#include "cli/source_kind_guess.h"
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

// One job from the announcement to the report or the error; returns the exit status.
// Each job gets a remover of its own: nothing of one carries over into the next.
int run_job(const std::string& source_name, const std::string& target_name, const vindrel::job_settings& job,
            vindrel::platform::file_handle caller_target, bool ask_before_replacing)
{
    auto remover = std::make_unique<vindrel::stuffing_remover>(source_name.c_str(), target_name.c_str(),
                                                                job.verbose, job.write_target);
    remover->caller_target = caller_target;
    remover->ask_before_replacing = ask_before_replacing;
    try {
        remover->run();
    } catch (const vindrel::fatal_error& error) {
        std::puts(error.what());
        return 1;
    }
    return 0;
}

// Files dropped on the program, in a window where nobody can type a target name: every
// one is a source, cleaned into its default target, whatever became of those before it.
int run_dropped_files(const vindrel::job_settings& job)
{
    const int files = static_cast<int>(job.file_names.size());
    int done = 0;
    for (int i = 0; i < files; ++i) {
        // An empty line between one report and the next announcement.
        if (i > 0) {
            std::puts("");
        }
        const std::string& source_name = job.file_names[i];
        const std::string target_name =
            vindrel::default_target_name(source_name, vindrel::guess_source_kind(source_name));
        if (run_job(source_name, target_name, job, vindrel::platform::no_file, true) == 0) {
            ++done;
        }
    }
    if (files > 1) {
        std::printf("\n%d von %d Dateien %s.\n", done, files, job.write_target ? "bereinigt" : "analysiert");
    }
    return done == files ? 0 : 1;
}

// Everything from the banner to the report; returns the exit status.
int run_command_line(const std::vector<std::string>& arguments, bool own_window)
{
    const vindrel::argument_context context{
        [](const std::string& name) {
            return vindrel::platform::status_of(name).type != vindrel::platform::file_type::missing;
        },
        vindrel::platform::slash_begins_options()};
    vindrel::job_settings job = vindrel::parse_arguments(arguments, context);
    const bool target_named = !job.target_name.empty();
    // A source such as /dev/stdin has no name of its own to derive a target name from.
    if (!job.source_name.empty() && job.target_name.empty() &&
        !vindrel::platform::names_caller_file(job.source_name)) {
        job.target_name = vindrel::default_target_name(job.source_name, vindrel::guess_source_kind(job.source_name));
    }
    // Decided before the first line goes out: a stream written to standard output must
    // not hold a single byte of console text.
    const bool run_requested = job.unknown_option.empty() && !job.show_help && !job.show_version;
    vindrel::platform::file_handle caller_target = vindrel::platform::no_file;
    if (run_requested && job.write_target && !job.source_name.empty() && !job.too_many_names) {
        caller_target = vindrel::platform::take_caller_target(job.target_name);
    }

    const char* const banner = "vindrel v" VINDREL_VERSION " - (c) 2026 die vindrel-Entwickler";
    if (job.show_version && !job.show_help && job.unknown_option.empty()) {
        std::puts(banner);
        return 0;
    }
    std::puts(banner);
    std::puts("");
    if (!job.unknown_option.empty()) {
        std::printf("Fehler: Unbekannter Parameter: %s\n", job.unknown_option.c_str());
        if (job.unknown_option.starts_with('/')) {
            std::puts("Hinweis: Bekannt sind -v, -a, -h, /?, --help und --version.");
        } else {
            std::printf("Hinweis: Bekannt sind -v, -a, -h, --help und --version; eine Datei, deren Name mit - "
                        "beginnt, als ./%s angeben.\n",
                        job.unknown_option.c_str());
        }
        return 1;
    }
    if (arguments.size() == 1 || job.show_help) {
        vindrel::print_usage(arguments[0].c_str());
        // Started by a double click: the way to give it files is to drop them on it.
        if (own_window && arguments.size() == 1) {
            std::puts("");
            std::puts("Zum Bereinigen die Dateien im Explorer auf vindrel.exe ziehen und dort loslassen.");
        }
        return job.show_help ? 0 : 1;
    }
    if (own_window && !job.file_names.empty()) {
        return run_dropped_files(job);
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
    // A file named on the command line may be one of the sources: `vindrel *.m2v` with two
    // files names the second as the target. Whoever can answer is asked before it is
    // replaced; the default target is the result of an earlier run and is replaced as ever.
    const bool ask_before_replacing = own_window || (target_named && vindrel::platform::person_can_answer());
    return run_job(job.source_name, job.target_name, job, caller_target, ask_before_replacing);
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
    if (own_window) {
        vindrel::platform::keep_window_open_with("\nZum Schließen des Fensters eine Taste drücken ...");
    }
    const int status = run_command_line(arguments, own_window);
    if (own_window) {
        vindrel::platform::wait_for_key_to_close(status);
    }
    return status;
}
