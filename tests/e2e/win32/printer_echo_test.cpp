// The printer echo on Windows, from the echo switch request to the bytes the print spooler
// got: the console with the printer of the Windows host, switched by the break test on the
// request that the keyboard monitor makes for Ctrl+Print Screen. Under ctest the program has
// no console, so no key can be pressed: the test makes the request itself. The default printer
// is one whose port is a file (support/spooler_printer.h), or none.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/program.h"
#include "console/console.h"
#include "platform/host.h"
#include "runtime/end_of_run.h"
#include "runtime/error_number.h"
#include "runtime/run_control.h"
#include "runtime/run_error.h"
#include "support/console_fakes.h"
#include "support/fake_spooler.h"
#include "support/spooler_printer.h"

namespace morvik {
namespace {

using testing::FakeSpooler;
using testing::RecordingSink;
using testing::SpoolerPrinter;
using Clock = std::chrono::steady_clock;

// A console with redirected standard output, its echo switched by control's break test and
// started on the Windows host's printer, connected as the program connects them.
struct EchoRun {
  EchoRun() : host(make_host(control.events())), console(nullptr, &output) {
    connect_printer_echo(console, control, *host);
  }
  ~EchoRun() {
    disconnect_printer_echo(control);
    host->stop_handling_signals();
  }
  void switch_echo() {
    control.events().request_echo_switch();
    control.break_test();
  }

  RunControl control;
  std::unique_ptr<Host> host;
  RecordingSink output;
  Console console;
};

TEST(WindowsPrinterEcho, PrintsWhatTheConsoleShowsWithCrLfWhileOn) {
  SpoolerPrinter spooler;
  ASSERT_TRUE(spooler.install());
  EchoRun run;
  run.console.write_line("BEFORE");
  run.switch_echo();
  ASSERT_TRUE(run.console.printer_on());
  run.console.write(" ABC");
  run.console.write_line(" FINISHED");
  run.console.write("\x81\xE9\t|\nX");  // an LF in a text is a line end too
  run.console.line_end();
  run.switch_echo();
  EXPECT_FALSE(run.console.printer_on());
  run.console.write_line("AFTER");
  run.console.flush();
  EXPECT_EQ(spooler.printed(), " ABC FINISHED\r\n\x81\xE9\t|\r\nX\r\n");
  EXPECT_EQ(run.output.text, "BEFORE\r\n ABC FINISHED\r\n\x81\xE9\t|\r\nX\r\nAFTER\r\n");
}

// The job is printed when the run ends with the echo still on, as the program's end closes it.
TEST(WindowsPrinterEcho, AJobStillOpenIsPrintedWhenTheEchoIsClosed) {
  SpoolerPrinter spooler;
  ASSERT_TRUE(spooler.install());
  EchoRun run;
  run.switch_echo();
  run.console.write("*Break*");
  EXPECT_FALSE(spooler.printed_anything());
  run.console.close_printer();
  EXPECT_EQ(spooler.printed(), "*Break*");
}

// The end of the run with a job whose printer has stopped taking bytes (a spooler of the
// test's own, as Wine's never stalls): the end's wait for print jobs lasts its bound and no
// longer, with the job still at the printer. A job that the printer takes is waited for only
// until it has been handed over whole.
TEST(WindowsPrinterEcho, TheEndWaitsForAStuckJobNoLongerThanItsBound) {
  FakeSpooler fake;
  fake.stop_taking();
  EchoRun run;
  run.switch_echo();
  ASSERT_TRUE(run.console.printer_on());
  run.console.write_line("STUCK");
  ASSERT_TRUE(fake.wait_until_stuck());
  run.console.close_printer();

  const auto bound = std::chrono::milliseconds(400);
  Clock::time_point start = Clock::now();
  await_print_jobs(run.control, [&] { return run.host->print_jobs(); }, bound);
  const auto waited = Clock::now() - start;
  // Its looks end on whole milliseconds, so it may come a little short of the bound.
  EXPECT_GE(waited, bound / 2) << "the end did not wait for the job";
  EXPECT_LT(waited, bound + std::chrono::seconds(3)) << "the end waited past its bound";
  EXPECT_TRUE(fake.stuck());

  fake.go_on();
  start = Clock::now();
  await_print_jobs(run.control, [&] { return run.host->print_jobs(); }, std::chrono::seconds(20));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "a job handed over still awaited";
  EXPECT_EQ(fake.received(), "STUCK\r\n");
  EXPECT_FALSE(run.host->print_jobs().printing);
  const auto calls = fake.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "EndDocPrinter");
}

struct NoPrinterCase {
  const char* name;
  const wchar_t* default_name;  // nullptr: no default printer at all
};

class WindowsPrinterEchoMissing : public ::testing::TestWithParam<NoPrinterCase> {};

// Without a printer, switching the echo on is 57 "Device I/O error", reported like any run-time
// error.
TEST_P(WindowsPrinterEchoMissing, IsADeviceIoError) {
  SpoolerPrinter spooler;
  if (GetParam().default_name != nullptr) {
    ASSERT_TRUE(spooler.name_as_default(GetParam().default_name));
  }
  EchoRun run;
  try {
    run.switch_echo();
    FAIL() << "the echo went on without a printer";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::device_io_error);
    // The report's line: the message, the module, the place as four hex digits, a colon and
    // four more.
    const std::string start =
        "\r\nDevice I/O error in line No line number in module MORVIK11 at address ";
    const std::string report = error_report(error);
    EXPECT_EQ(report.substr(0, start.size()), start);
    ASSERT_EQ(report.size(), start.size() + 9 + 2) << report;
    EXPECT_EQ(report.substr(start.size() + 4, 1), ":") << report;
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  }
  EXPECT_FALSE(run.console.printer_on());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPrinterEchoMissing,
    ::testing::Values(NoPrinterCase{"NoDefaultPrinter", nullptr},
                      NoPrinterCase{"DefaultPrinterRemoved", SpoolerPrinter::kName}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
