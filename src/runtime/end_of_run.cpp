#include "runtime/end_of_run.h"

#include <algorithm>
#include <new>
#include <optional>

#include "runtime/memory_reserve.h"
#include "runtime/run_end.h"

namespace morvik {

namespace {

constexpr std::string_view module_name = "MORVIK11";

// How often a step of the end is tried when memory runs out in it: the reserve is given back
// after the first failure, and a step that finds no memory even then is given up in the end.
constexpr int end_step_tries = 3;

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
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!jobs.printing || left.count() <= 0) return;
    // The end of a job wakes the wait; a look every tenth of a second all the same, for a
    // system that does not tell of it.
    if (!control.wait_at_end(std::min(left, std::chrono::milliseconds(100)))) return;
  }
}

RunOutcome run_to_end(RunEnvironment& environment, const std::function<void()>& body,
                      Place memory_place) {
  RunOutcome outcome;
  bool wait_for_key = false;
  // The report goes through the console; when that cannot have memory (or its printer echo
  // fails meanwhile), the same text is written at once, in parts that need none.
  auto report = [&](const RunError& error) noexcept {
    outcome.exit_status = 255;
    wait_for_key = true;
    try {
      environment.write_standard_output(error_report(error));
      return;
    } catch (const std::bad_alloc&) {
      MemoryReserve::give_back_all();
    } catch (const RunError&) {
    }
    write_error_report(error,
                       [&](std::string_view part) { environment.write_standard_output_now(part); });
  };
  auto out_of_memory = [&]() noexcept {
    MemoryReserve::give_back_all();
    report(RunError(ErrorNumber::out_of_memory, memory_place));
  };

  std::optional<RunEnd> end;
  try {
    body();
  } catch (const RunError& error) {
    report(error);
  } catch (const RunEnd& run_end) {
    end = run_end;
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  if (end) {
    try {
      switch (end->kind) {
        case RunEnd::Kind::normal: break;
        case RunEnd::Kind::break_key:
          wait_for_key = true;
          environment.discard_typed_ahead();
          environment.write_standard_output("*Break*");
          break;
        case RunEnd::Kind::signal:
          outcome.end_signal = end->signal_number;
          environment.end_screen_line();
          break;
      }
    } catch (const RunError& error) {
      report(error);
    } catch (const std::bad_alloc&) {
      out_of_memory();
    }
  }

  // Close all; a channel that fails is closed before its error is raised, so the loop goes on
  // with the channels that remain. One that runs out of memory stays open and is tried again.
  for (int short_of_memory = 0; short_of_memory < end_step_tries;) {
    try {
      environment.close_all();
      break;
    } catch (const RunError& error) {
      report(error);
    } catch (const std::bad_alloc&) {
      out_of_memory();
      ++short_of_memory;
    }
  }
  try {
    environment.finish_print_jobs();
  } catch (const RunError& error) {
    report(error);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }

  // The key wait, once; when memory runs out in it, the report of that comes first and the
  // wait is made again after it.
  for (int tries = 0; tries < end_step_tries; ++tries) {
    if (!wait_for_key || outcome.end_signal != 0) break;
    try {
      if (!environment.console_dialogue()) break;
      environment.write_standard_output("\r\nHit any key to return to system");
      environment.short_delay();
      environment.discard_typed_ahead();
      environment.wait_for_key_press();
      wait_for_key = false;
      environment.discard_typed_ahead();
      environment.write_standard_output("\r\n");
      break;
    } catch (const std::bad_alloc&) {
      if (!wait_for_key) break;  // the key was pressed: only the last line end is missing
      out_of_memory();
    }
  }
  try {
    environment.restore();
  } catch (const std::bad_alloc&) {
    // The terminal is given back as far as it could be; the report follows it plainly.
    outcome.exit_status = 255;
    MemoryReserve::give_back_all();
    write_error_report(RunError(ErrorNumber::out_of_memory, memory_place),
                       [&](std::string_view part) { environment.write_standard_output_now(part); });
  }
  return outcome;
}

}  // namespace morvik
