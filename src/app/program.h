// The program's entry: sets up the console, the keyboard and the files for one run on the host
// that main made, runs the driver and ends the run.
#pragma once

#include <chrono>

#include "platform/host.h"
#include "runtime/run_control.h"

namespace morvik {

class Console;

// One run on host, whose signal handlers and keyboard set the events of control (as
// make_host(control.events()) made it). Returns the exit status, or ends the process for the
// signal that ended the run. key_wait_delay: the pause before the final key wait, so that a
// key still held down is not taken for the answer.
int run_program(Host& host, RunControl& control,
                std::chrono::milliseconds key_wait_delay = std::chrono::milliseconds(250));

// The report of a run that has no memory even to start (no reserve, or no host): written to
// standard output in parts that need no memory, before the terminal is touched. Returns the
// exit status, 255.
int report_no_memory_to_start();

// The printer echo as a run has it: each echo a print job of the host, switched on the echo
// switch request at control's next break test. disconnect_printer_echo takes the handler back.
void connect_printer_echo(Console& console, RunControl& control, Host& host);
void disconnect_printer_echo(RunControl& control);

}  // namespace morvik
