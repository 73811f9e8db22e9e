#include <memory>
#include <new>

#include "app/command_line.h"
#include "app/program.h"
#include "platform/host.h"
#include "runtime/memory_reserve.h"
#include "runtime/run_control.h"

int main(int argc, char* argv[]) {
  using namespace morvik;
  if (const auto status = answer_command_line(argc, argv)) return *status;
  // Room for the failure of an allocation to be thrown and reported, even when a run starts
  // with almost no memory. Without even a part of it, no exception could be thrown either.
  MemoryReserve reserve(4, 8 * 1024);
  if (MemoryReserve::held() == 0) return report_no_memory_to_start();
  // The run's one control: the host's signal handlers and the keyboard monitor set its events,
  // the driver, the extraction, the channels and line entry run its break test.
  RunControl control;
  std::unique_ptr<Host> host;
  try {
    host = make_host(control.events());
  } catch (const std::bad_alloc&) {
    // The part of the reserve just given back may be enough for the host, and with it the
    // report of the program's start.
    try {
      host = make_host(control.events());
    } catch (const std::bad_alloc&) {
      return report_no_memory_to_start();
    }
  }
  return run_program(*host, control);
}
