#pragma once

#include "cli/command_line.h"

#include <string>

namespace vindrel {

// What the source holds, for its default target name, known before the run opens it
// (a FIFO may keep the run waiting, and the target is announced first). A regular
// file is looked at without taking anything from it; a FIFO or a device, which
// cannot be looked into without losing what is read, is judged by its extension, and
// so is a source that is missing, cannot be opened or is empty.
source_kind guess_source_kind(const std::string& source_name);

} // namespace vindrel
