#pragma once

#include <functional>
#include <sys/ptrace.h>
#include <sys/types.h>

namespace vindrel::testing {

enum class trace_outcome { stopped, not_traceable, no_such_call };

// Traces `run`, started with child_options::traced, from its exec until it enters or
// leaves a system call for which `wanted` is true, calls `at_stop` while the run is held
// there, and lets it go on untraced. So a test can change the files around the run at a
// known point of it, with nothing left to timing.
trace_outcome stop_at_system_call(pid_t run, const std::function<bool(const __ptrace_syscall_info&)>& wanted,
                                  const std::function<void()>& at_stop);

} // namespace vindrel::testing
