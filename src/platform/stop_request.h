#pragma once
// How a long-running helper program (the gateway simulator) learns that it
// should end: SIGINT or SIGTERM on POSIX; Ctrl+C, Ctrl+Break, the console
// closing or a line "stop" on standard input on Windows (where another
// program cannot send a signal).

namespace zephra::platform {

// Call first in main, before any thread starts: on POSIX the signals are
// blocked so that only wait_for_stop_request() receives them.
void prepare_stop_request();

// Blocks until a stop is requested.
void wait_for_stop_request();

}  // namespace zephra::platform
