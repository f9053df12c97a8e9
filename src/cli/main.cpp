#include "cli/command_line.h"
#include "console/console_output.h"
#include "remover/fatal_error.h"
#include "remover/stuffing_remover.h"

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    vindrel::prepare_console_output();
    std::puts("vindrel v1.4 - (c) 2026 die vindrel-Entwickler");
    std::puts("");
    if (argc == 1) {
        vindrel::print_usage(argv[0]);
        return 1;
    }

    vindrel::job_settings job = vindrel::parse_arguments({argv, argv + argc});
    if (job.source_name.empty()) {
        std::puts("Fehler: Quelldateiname fehlt!");
        return 1;
    }
    if (job.too_many_names) {
        std::puts("Fehler: Zu viele Dateinamen! Erlaubt sind eine Quelldatei und eine Zieldatei.");
        return 1;
    }
    if (job.target_name.empty()) {
        job.target_name = vindrel::default_target_name(job.source_name);
    }

    auto remover = std::make_unique<vindrel::stuffing_remover>(job.source_name.c_str(), job.target_name.c_str(),
                                                                job.verbose, job.write_target);
    try {
        remover->run();
    } catch (const vindrel::fatal_error& error) {
        std::puts(error.what());
        return 1;
    }
    return 0;
}
