/*
 * Holds a traced child at a chosen system call stop, runs a callback there and then detaches. The
 * child's first stop must come before the options can be set; after that it is resumed from stop
 * to stop until one is wanted.
 */
#include "support/system_call_stop.h"

#include <csignal>
#include <sys/wait.h>

namespace vindrel::testing {

trace_outcome stop_at_system_call(pid_t run, const std::function<bool(const __ptrace_syscall_info&)>& wanted,
                                  const std::function<void()>& at_stop)
{
    int status = 0;
    if (waitpid(run, &status, 0) != run || !WIFSTOPPED(status)) {
        return WIFEXITED(status) && WEXITSTATUS(status) == 125 ? trace_outcome::not_traceable
                                                               : trace_outcome::no_such_call;
    }
    // The first option adds 0x80 to SIGTRAP at system call stops, which tells them from a real
    // SIGTRAP; the second kills the run if the tracer exits.
    if (ptrace(PTRACE_SETOPTIONS, run, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        return trace_outcome::no_such_call;
    }
    int passed_on = 0;
    for (;;) {
        // Resuming delivers the signal held in passed_on, so the run still gets its signals; 0
        // delivers none.
        if (ptrace(PTRACE_SYSCALL, run, nullptr, passed_on) != 0 || waitpid(run, &status, 0) != run ||
            !WIFSTOPPED(status)) {
            return trace_outcome::no_such_call;
        }
        // A stop that is no system call is a signal on its way to the run.
        passed_on = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
        __ptrace_syscall_info call{};
        if (passed_on != 0 || ptrace(PTRACE_GET_SYSCALL_INFO, run, sizeof call, &call) <= 0 || !wanted(call)) {
            continue;
        }
        at_stop();
        return ptrace(PTRACE_DETACH, run, nullptr, 0) == 0 ? trace_outcome::stopped : trace_outcome::no_such_call;
    }
}

} // namespace vindrel::testing
