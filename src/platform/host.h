// What the program's entry needs of the host system for one run: whether standard input and
// output are the console, the starting folder's files, the standard streams as bytes, the
// console session when there is one to draw on, the printer, and the signals and ending of the
// process. Each system has its own (linux/host.cpp, win32/host.cpp).
#pragma once

#include <memory>
#include <string_view>

#include "platform/byte_sink.h"
#include "platform/byte_source.h"
#include "platform/device_control.h"
#include "platform/file_system.h"
#include "platform/key_source.h"
#include "platform/printer.h"
#include "platform/terminal_painter.h"

namespace morvik {

class RunEvents;
class Waker;

// A console that can be drawn on: its size and painter, its keyboard in raw mode, and giving it
// back to the system.
class ConsoleSession {
 public:
  virtual ~ConsoleSession() = default;
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  virtual TerminalPainter& painter() = 0;
  // Sets the console up for drawing.
  virtual void start() = 0;
  // Takes the console's size anew (after the window changed size).
  virtual void update_size() = 0;
  // Raw mode and the keyboard monitor, which sets the monitor keys' requests in events. Throws
  // StartError (platform/start_failure.h) when the monitor cannot be had.
  virtual std::unique_ptr<KeyboardMonitor> start_keyboard(RunEvents& events) = 0;
  // Gives the console back as at the end of the run.
  virtual void restore() = 0;
  // Job control: whether the process is in the background, giving the console back for a stop,
  // and taking it again once continued (stopping once more first while still in the background).
  virtual bool in_background() = 0;
  virtual void give_back() = 0;
  virtual void take_back() = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual bool stdin_is_console() = 0;
  virtual bool stdout_is_console() = 0;
  // The files below the starting folder, and the device questions of their handles.
  virtual std::unique_ptr<FileSystem> root_file_system() = 0;
  virtual std::unique_ptr<DeviceControl> device_control() = 0;
  // What the run's events wake so that waits on files end at once; nullptr for none.
  virtual const Waker* file_waits_waker() = 0;
  // How many processors the process may run on (its affinity); at least 1.
  virtual unsigned usable_processors() = 0;
  // Standard input read as bytes (when it is not the console session's keyboard), standard
  // output written as bytes (when nothing draws on it).
  virtual std::unique_ptr<ByteSource> standard_input() = 0;
  virtual std::unique_ptr<ByteSink> standard_output() = 0;
  // Writes to standard output at once, with nothing allocated (for the last words when memory
  // ran out).
  virtual void write_standard_output_now(std::string_view text) noexcept = 0;
  // The console that can be drawn on, null when there is none (redirected streams, a terminal
  // that cannot address the cursor).
  virtual std::unique_ptr<ConsoleSession> console_session() = 0;
  // A print job; null when none can be started.
  virtual std::unique_ptr<ByteSink> start_printer() = 0;
  // What became of the print jobs, without waiting (platform/printer.h).
  virtual PrintJobs print_jobs() = 0;
  // Puts back what the handlers of signals and console events replaced, at the end of the run.
  virtual void stop_handling_signals() = 0;
  // Stops the process for a stop request and returns once it is continued.
  virtual void stop_process(int signal_number) = 0;
  // Ends the process after the orderly end that the signal (or console event) asked for.
  [[noreturn]] virtual void end_by_signal(int signal_number) = 0;
};

// The host of this system. Its handlers of signals and console events set the run's events
// from now until it is destroyed; one at a time.
std::unique_ptr<Host> make_host(RunEvents& events);

}  // namespace morvik
