#include "runtime/end_of_run.h"

#include <algorithm>

#include "runtime/run_end.h"

namespace morvik {

namespace {

constexpr std::string_view module_name = "MORVIK11";

}  // namespace

void write_error_report(const RunError& error, const std::function<void(std::string_view)>& put) {
  put("\r\n");
  put(error_message(error.number()));
  put(" in line No line number in module ");
  put(module_name);
  put(" at address ");
  put(error.place().text());
  put("\r\n");
}

std::string error_report(const RunError& error) {
  std::string report;
  write_error_report(error, [&](std::string_view part) { report += part; });
  return report;
}

void await_print_jobs(RunControl& control, const std::function<PrintJobs()>& look,
                      std::chrono::milliseconds limit, Place place) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    const PrintJobs jobs = look();
    if (jobs.failed) raise_error(ErrorNumber::device_io_error, place);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!jobs.printing || left.count() <= 0) return;
    // The end of a job wakes the wait; a look every tenth of a second all the same, for a
    // system that does not tell of it.
    if (!control.wait_at_end(std::min(left, std::chrono::milliseconds(100)))) return;
  }
}

RunOutcome run_to_end(RunEnvironment& environment, const std::function<void()>& body) {
  RunOutcome outcome;
  bool wait_for_key = false;
  auto report = [&](const RunError& error) {
    outcome.exit_status = 255;
    wait_for_key = true;
    environment.write_standard_output(error_report(error));
  };

  try {
    body();
  } catch (const RunError& error) {
    report(error);
  } catch (const RunEnd& end) {
    switch (end.kind) {
      case RunEnd::Kind::normal:
        break;
      case RunEnd::Kind::break_key:
        environment.discard_typed_ahead();
        environment.write_standard_output("*Break*");
        wait_for_key = true;
        break;
      case RunEnd::Kind::signal:
        outcome.end_signal = end.signal_number;
        environment.end_screen_line();
        break;
    }
  }

  // Close all; a channel that fails is closed before its error is raised, so the loop goes on
  // with the channels that remain.
  for (;;) {
    try {
      environment.close_all();
      break;
    } catch (const RunError& error) {
      report(error);
    }
  }
  try {
    environment.finish_print_jobs();
  } catch (const RunError& error) {
    report(error);
  }

  if (wait_for_key && outcome.end_signal == 0 && environment.console_dialogue()) {
    environment.write_standard_output("\r\nHit any key to return to system");
    environment.short_delay();
    environment.discard_typed_ahead();
    environment.wait_for_key_press();
    environment.discard_typed_ahead();
    environment.write_standard_output("\r\n");
  }
  environment.restore();
  return outcome;
}

}  // namespace morvik
