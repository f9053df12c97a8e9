#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vindrel::testing {

// A program run in a pseudo-terminal of its own, as in a terminal window: its standard
// input, output and error are the terminal, which the test reads and types into. The
// terminal starts raw, so that keys arrive exactly as typed whenever the program or its
// console reads them. A program that hangs is killed after two minutes.
class terminal_session {
public:
    // Starts `command` (element 0 is looked up in PATH) in `directory`, with these
    // "NAME=value" entries added to its environment, in a terminal `columns` wide.
    terminal_session(const std::vector<std::string>& command, const std::string& directory,
                     const std::vector<std::string>& environment = {}, unsigned short columns = 120);
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;
    ~terminal_session();

    // Reads the terminal until what it shows holds `text` (compared as visible_text):
    // true, or false when the program ends or a minute passes first.
    bool wait_for_text(const std::string& text);
    // Reads the terminal for up to `time`; whether the program ended meanwhile.
    bool ends_within(std::chrono::milliseconds time);
    void type(const std::string& keys);
    // Ctrl-C as a terminal gives it: SIGINT to the programs of the session, which wine
    // turns into the console's Ctrl-C event.
    void press_ctrl_c();
    // Waits up to a minute for the end and returns the exit status, or -1.
    int wait_for_end();
    // What the terminal has shown so far, as visible_text.
    std::string shown() const;
    // What the program has written to the terminal so far, byte for byte.
    const std::string& written() const { return output; }

private:
    // Reads what arrives within `time`; false when the terminal has nothing more to give.
    bool read_for(std::chrono::milliseconds time);
    bool ended();

    pid_t pid = -1;
    int terminal = -1;
    int exit_status = -1;
    bool finished = false;
    std::string output;
};

// Text as a terminal shows it, reduced to what can be compared whatever the renderer:
// without control sequences, blanks and line ends. A console renderer may draw the
// same text with cursor movements in place of blanks and its own line breaks.
std::string visible_text(const std::string& text);

} // namespace vindrel::testing
