// How every run ends, whatever ended it: a failure is reported with its message and place,
// the break key shows "*Break*", every file is closed so nothing written is lost, the user
// may be asked for a key before the screen goes back to the shell, and the exit status says
// how it went.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/printer.h"
#include "runtime/run_control.h"
#include "runtime/run_error.h"

namespace morvik {

// The text of an error report: a line end, the message, the module and the place, a line end.
std::string error_report(const RunError& error);
// The same text handed to put in parts, none of which needs memory of its own: for a report
// when no memory is left.
void write_error_report(const RunError& error, const std::function<void(std::string_view)>& put);

// What the end of the run needs from the rest of the program.
class RunEnvironment {
 public:
  virtual ~RunEnvironment() = default;
  // Close all: every open channel closed, its buffer written out first; may raise a RunError
  // for one channel after closing it.
  virtual void close_all() = 0;
  // Ends the printer echo, whose job then prints on by itself, and waits a few seconds for the
  // print jobs still printing (await_print_jobs); may raise 57 for a job that failed.
  virtual void finish_print_jobs() {}
  // Writes to standard output at the cursor, character by character.
  virtual void write_standard_output(std::string_view text) = 0;
  // Writes to standard output at once with nothing allocated: the report when memory is short
  // even for writing it, or once the terminal was given back.
  virtual void write_standard_output_now(std::string_view text) noexcept = 0;
  virtual void discard_typed_ahead() = 0;
  // Whether standard input and standard output are both the console.
  virtual bool console_dialogue() const = 0;
  // Waits for one key press, not echoed.
  virtual void wait_for_key_press() = 0;
  // A short pause before the key wait, so a key held down is not taken.
  virtual void short_delay() = 0;
  // Removes the keyboard monitor and gives the terminal back as it was. Throws std::bad_alloc
  // only when memory stayed short for it even after the reserve was given back.
  virtual void restore() = 0;
  // Before an end by signal: a line end on the screen when its cursor is not in column 1, so
  // that what the shell then writes does not join the line being typed.
  virtual void end_screen_line() {}
};

// The wait for the print jobs at the end of the run: looks at them until none is printing, for
// at most limit, and raises 57 "Device I/O error" when one has failed. The keyboard stays live
// meanwhile (RunControl::wait_at_end): a break or an ending signal ends the wait at once. Jobs
// still printing then are left to finish on their own.
void await_print_jobs(RunControl& control, const std::function<PrintJobs()>& look,
                      std::chrono::milliseconds limit, Place place = Place());

struct RunOutcome {
  int exit_status = 0;
  int end_signal = 0;  // non-zero: the process is to end by this signal
};

// Runs body (the program's own logic) and ends the run: after a run-time error the report and
// status 255; after the break key "*Break*" and the status unchanged; after a signal that asks
// for the end (SIGTERM, SIGHUP, ...) an orderly end without report, the screen's line ended.
// Then Close all and the wait for the print jobs (a further error of either is reported the
// same way), the key wait after an error or a break on the console, and the restore.
//
// Memory that runs out anywhere (std::bad_alloc from body or from a step of the end itself)
// is the run-time error 7 "Out of memory" at memory_place: the memory reserve is given back
// first, and the end goes on as after any other error. A report that cannot be made for want
// of memory is written with write_standard_output_now. A step of the end that runs out of
// memory again and again is given up after a few tries; a restore that fails so is told by a
// plain report after it, with status 255.
RunOutcome run_to_end(RunEnvironment& environment, const std::function<void()>& body,
                      Place memory_place = Place());

}  // namespace morvik
