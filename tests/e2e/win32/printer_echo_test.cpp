// The printer echo on Windows, from the echo switch request to the bytes the print spooler
// got: the console with the printer of the Windows host, switched by the break test on the
// request that the keyboard monitor makes for Ctrl+P or Ctrl+Print Screen. In-process the test
// makes the request itself; and morvik-convert.exe on a console of its own takes those keys
// typed into that console. The default printer is one whose port is a file
// (support/win32/spooler_printer.h), or none.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "console/console.h"
#include "platform/host.h"
#include "runtime/end_of_run.h"
#include "runtime/error_number.h"
#include "runtime/run_control.h"
#include "runtime/run_error.h"
#include "support/console_fakes.h"
#include "support/win32/console_run.h"
#include "support/win32/fake_spooler.h"
#include "support/win32/spooler_printer.h"

namespace morvik {
namespace {

using testing::ConsoleRun;
using testing::FakeSpooler;
using testing::RecordingSink;
using testing::ScratchDir;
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
  await_print_jobs(
      run.control, [&] { return run.host->print_jobs(); }, bound);
  const auto waited = Clock::now() - start;
  // Its looks end on whole milliseconds, so it may come a little short of the bound.
  EXPECT_GE(waited, bound / 2) << "the end did not wait for the job";
  EXPECT_LT(waited, bound + std::chrono::seconds(3)) << "the end waited past its bound";
  EXPECT_TRUE(fake.stuck());

  fake.go_on();
  start = Clock::now();
  await_print_jobs(
      run.control, [&] { return run.host->print_jobs(); }, std::chrono::seconds(20));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "a job handed over still awaited";
  EXPECT_EQ(fake.received(), "STUCK\r\n");
  EXPECT_FALSE(run.host->print_jobs().printing);
  const auto calls = fake.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "EndDocPrinter");
}

// The report's line of 57: the message, the module, the place as four hex digits, a colon and
// four more.
void expect_device_io_report(const RunError& error) {
  EXPECT_EQ(error.number(), ErrorNumber::device_io_error);
  const std::string start =
      "\r\nDevice I/O error in line No line number in module MORVIK11 at address ";
  const std::string report = error_report(error);
  EXPECT_EQ(report.substr(0, start.size()), start);
  ASSERT_EQ(report.size(), start.size() + 9 + 2) << report;
  EXPECT_EQ(report.substr(start.size() + 4, 1), ":") << report;
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
}

// A key as the console reports it: virtual key, character, Ctrl held, and whether its press
// comes before its release.
struct Key {
  WORD virtual_key;
  wchar_t character;
  bool ctrl = false;
  bool pressed = true;
};
// The presses and releases of the keys, written into the console at once.
void type(const ConsoleRun& run, std::initializer_list<Key> keys) {
  std::vector<INPUT_RECORD> records;
  for (const Key& key : keys) {
    for (const bool down : {true, false}) {
      if (down && !key.pressed) continue;
      INPUT_RECORD record{};
      record.EventType = KEY_EVENT;
      KEY_EVENT_RECORD& k = record.Event.KeyEvent;
      k.bKeyDown = down ? TRUE : FALSE;
      k.wRepeatCount = 1;
      k.wVirtualKeyCode = key.virtual_key;
      k.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key.virtual_key, 0));
      k.uChar.UnicodeChar = key.character;
      k.dwControlKeyState = (key.ctrl ? LEFT_CTRL_PRESSED : 0) |
                            (key.virtual_key == VK_SNAPSHOT ? ENHANCED_KEY : 0);
      records.push_back(record);
    }
  }
  run.write(records);
}

// An echo key typed at the first prompt switches the echo on, and is not typed into the answer:
// from the answer on, everything the console shows reaches the printer, and the job prints
// when the run ends. The keys are Ctrl+P, and Ctrl+Print Screen with its release alone, as a
// console gets it when the system takes the press. The echo is known to be on before the
// answer ends: the key is read, then the console made smaller, and the break test that draws
// the screen anew at its new size (the function-key row on its new bottom row) switches the
// echo in the same turn, before the editor takes another key.
TEST(WindowsPrinterEcho, AnEchoKeyAtAPromptSwitchesTheEchoOn) {
  const Key enter{VK_RETURN, L'\r'}, one{'1', L'1'}, two{'2', L'2'}, ctrl_t{'T', L'\x14', true};
  const struct {
    const char* name;
    Key key;
  } cases[] = {
      {"Ctrl+P", Key{'P', L'\x10', true}},
      {"Ctrl+Print Screen released alone", Key{VK_SNAPSHOT, 0, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolerPrinter spooler;
    ASSERT_TRUE(spooler.install());
    ScratchDir dir;
    dir.write("FLIST.DAT", "ABC\r\n");
    dir.write("MORVIK/ABC.TXT", "20060101,1\n20060102,2\n");
    ConsoleRun run(dir.path());
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.wait_for(" ENTER CHOICE [ 2 ] ?")) << run.screen_text();
    type(run, {one, ctrl_t});
    ASSERT_TRUE(run.wait_for("1       2       3")) << run.screen_text();
    type(run, {c.key});
    ASSERT_TRUE(run.wait_until_input_read());
    ASSERT_TRUE(run.resize(60, 20)) << GetLastError();
    ASSERT_TRUE(run.wait_for("\n1       2       3       4       5       6       7       8\n"))
        << run.screen_text();
    type(run, {two, enter});
    ASSERT_TRUE(run.wait_for(" MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ?")) << run.screen_text();
    type(run, {enter});
    ASSERT_TRUE(run.wait_for("PRESS ENTER TO CONTINUE?")) << run.screen_text();
    EXPECT_NE(run.screen_text().find(" ENTER CHOICE [ 2 ] ? 12\n"), std::string::npos)
        << "the echo key was typed into the answer\n"
        << run.screen_text();
    EXPECT_FALSE(spooler.printed_anything()) << "spooled: printed when the job ends";
    type(run, {enter});
    EXPECT_EQ(run.status(), 0u) << run.screen_text();
    EXPECT_EQ(spooler.printed(),
              "12\r\n\r\n MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? \r\n\r\n ABC\r\n\r\n FINISHED"
              "\r\n\r\nPRESS ENTER TO CONTINUE? \r\n");
  }
}

struct NoPrinterCase {
  const char* name;
  const wchar_t* default_name;  // nullptr: no default printer at all
  bool echo_on;                 // whether the echo is still on when the printer is missed
};

class WindowsPrinterEchoMissing : public ::testing::TestWithParam<NoPrinterCase> {};

// Without a printer the echo goes on, and its worker finds no printer to open. That is 57
// "Device I/O error", reported like any run-time error: at a console write while the echo is
// on, else at the end's look at the print jobs.
TEST_P(WindowsPrinterEchoMissing, IsADeviceIoError) {
  const NoPrinterCase& c = GetParam();
  SpoolerPrinter spooler;
  if (c.default_name != nullptr) {
    ASSERT_TRUE(spooler.name_as_default(c.default_name));
  }
  EchoRun run;
  run.switch_echo();
  ASSERT_TRUE(run.console.printer_on());
  try {
    if (c.echo_on) {
      // A character at a time until the worker has missed the printer, for at most ten
      // seconds: far fewer bytes than a job holds, so only the missing printer ends it.
      for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;
           Sleep(1)) {
        run.console.write("X");
      }
    } else {
      run.switch_echo();
      await_print_jobs(
          run.control, [&] { return run.host->print_jobs(); }, std::chrono::seconds(10));
    }
    FAIL() << "the echo went on without a printer";
  } catch (const RunError& error) {
    expect_device_io_report(error);
  }
  EXPECT_FALSE(spooler.printed_anything());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPrinterEchoMissing,
    ::testing::Values(NoPrinterCase{"NoDefaultPrinterWhileOn", nullptr, true},
                      NoPrinterCase{"NoDefaultPrinterAfter", nullptr, false},
                      NoPrinterCase{"DefaultPrinterRemovedWhileOn", SpoolerPrinter::kName, true},
                      NoPrinterCase{"DefaultPrinterRemovedAfter", SpoolerPrinter::kName, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
