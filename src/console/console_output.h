#pragma once

namespace vindrel {

// Makes standard output behave the same on every platform: the texts are UTF-8 and
// lines end in a single line feed. On Windows that means telling the console to show
// UTF-8 and switching standard output out of text mode, which would turn every line
// feed into a carriage return and a line feed.
void prepare_console_output();

} // namespace vindrel
