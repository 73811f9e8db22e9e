// The Windows printer against the print spooler (Wine's, in this build's printer prefix): a
// printer whose port is a file stands in for the default printer. What Wine's spooler cannot
// show, a printer that stops taking bytes or refuses them, is shown with a spooler of the
// test's own (support/win32/fake_spooler.h).
#include "platform/printer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/win32/spooler.h"
#include "support/win32/fake_spooler.h"
#include "support/win32/spooler_printer.h"

namespace morvik {
namespace {

using testing::FakeSpooler;
using testing::SpoolerPrinter;
using Calls = std::vector<std::string>;

// The print jobs once none is at work any more (its worker closes the printer just before it
// ends): looks for at most ten seconds. failed: one failed meanwhile.
PrintJobs jobs_once_ended() {
  PrintJobs seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    const PrintJobs jobs = print_jobs();
    seen.failed = seen.failed || jobs.failed;
    seen.printing = jobs.printing;
    if (!jobs.printing) break;
    Sleep(1);
  } while (std::chrono::steady_clock::now() < deadline);
  return seen;
}

// Writes one byte at a time until a write fails, for at most ten seconds: whether one did. That
// is at most 10,000 bytes, far fewer than a job holds, so only a refusal fails it.
bool write_until_refused(ByteSink& printer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    if (!printer.write("X")) return true;
    Sleep(1);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Every byte value, the echo's CR LF, and more than one write call of the spooler holds.
std::string all_bytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(WindowsPrinter, SendsEveryByteAsItIsToTheDefaultPrinter) {
  SpoolerPrinter spooler;
  ASSERT_TRUE(spooler.install());
  const std::string big(60000, 'x');  // with the rest, nearly all that a job holds
  {
    auto printer = start_printer();
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->write("HELLO\r\n"));
    EXPECT_TRUE(printer->write(all_bytes()));
    EXPECT_TRUE(printer->write(""));
    EXPECT_TRUE(printer->write(big));
    // Spooled: the printer gets the job when it ends.
    EXPECT_FALSE(spooler.printed_anything());
  }
  EXPECT_EQ(spooler.printed(), "HELLO\r\n" + all_bytes() + big);
}

TEST(WindowsPrinter, EachEchoIsAJobOfItsOwn) {
  SpoolerPrinter spooler;
  ASSERT_TRUE(spooler.install());
  start_printer()->write("ONE\r\n");
  EXPECT_EQ(spooler.printed(), "ONE\r\n");
  start_printer()->write("TWO\r\n");
  EXPECT_EQ(spooler.printed(), "TWO\r\n");  // the port file holds the last job
}

// The job starts at its first byte: an echo that carried none, also with an empty write, puts
// no job on the printer, and the next echo's job is printed as usual.
TEST(WindowsPrinter, AnEchoWithNoByteMakesNoJob) {
  SpoolerPrinter spooler;
  ASSERT_TRUE(spooler.install());
  {
    auto printer = start_printer();
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->write(""));
  }
  EXPECT_FALSE(spooler.printed_anything());
  EXPECT_FALSE(print_jobs().failed);
  start_printer()->write("NEXT");
  EXPECT_EQ(spooler.printed(), "NEXT");
}

// The printer's worker sits in WritePrinter, which does not return: each write of the run
// still returns at once, and so does the end of the echo. The job is printed whole once the
// printer takes bytes again.
TEST(WindowsPrinter, WritesReturnAtOnceWhileThePrinterTakesNothing) {
  FakeSpooler fake;
  fake.stop_taking();
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  EXPECT_TRUE(printer->write("FIRST\r\n"));
  ASSERT_TRUE(fake.wait_until_stuck()) << "the job's first bytes never reached WritePrinter";
  EXPECT_TRUE(printer->write("SECOND\r\n"));
  EXPECT_TRUE(printer->write(std::string(1000, 'y')));
  printer.reset();
  // Had a write or the end waited for the printer, it would have returned only when
  // WritePrinter gave up its wait.
  EXPECT_TRUE(fake.stuck()) << "a write waited for the printer";
  EXPECT_TRUE(print_jobs().printing);
  fake.go_on();
  ASSERT_TRUE(fake.wait_until_closed());
  EXPECT_EQ(fake.received(), "FIRST\r\nSECOND\r\n" + std::string(1000, 'y'));
  EXPECT_EQ(fake.calls(), (Calls{"StartDocPrinter RAW", "StartPagePrinter", "WritePrinter",
                                 "EndPagePrinter", "EndDocPrinter", "ClosePrinter"}));
  const PrintJobs jobs = jobs_once_ended();
  EXPECT_FALSE(jobs.failed);
  EXPECT_FALSE(jobs.printing);
}

// With the printer stuck on the job's first byte, the job holds print_job_hold_bytes more and
// no byte beyond: that write fails (57 for the run), and so does every later one. The job is
// given up, told by that write alone and not awaited at the end; the worker deletes it when
// WritePrinter returns, and hands the printer nothing more.
TEST(WindowsPrinter, AJobThatHoldsAllItMayFailsTheWriteAndIsDeleted) {
  FakeSpooler fake;
  fake.stop_taking();
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  EXPECT_TRUE(printer->write("X"));
  ASSERT_TRUE(fake.wait_until_stuck());
  const std::string piece(1024, 'q');
  static_assert(print_job_hold_bytes % 1024 == 0);
  for (std::size_t held = 0; held < print_job_hold_bytes; held += piece.size()) {
    ASSERT_TRUE(printer->write(piece)) << "refused with " << held << " bytes held";
  }
  EXPECT_FALSE(printer->write("!"));
  EXPECT_TRUE(fake.stuck()) << "the failing write waited for the printer";
  EXPECT_FALSE(printer->write("MORE"));
  EXPECT_FALSE(printer->write(""));
  PrintJobs jobs = print_jobs();
  EXPECT_FALSE(jobs.failed) << "told twice";
  EXPECT_FALSE(jobs.printing) << "a job given up is awaited";
  printer.reset();
  fake.go_on();
  ASSERT_TRUE(fake.wait_until_closed());
  EXPECT_EQ(fake.received(), "X");
  EXPECT_EQ(fake.calls(),
            (Calls{"StartDocPrinter RAW", "StartPagePrinter", "WritePrinter", "SetJob delete",
                   "EndPagePrinter", "EndDocPrinter", "ClosePrinter"}));
  jobs = print_jobs();
  EXPECT_FALSE(jobs.failed);
  EXPECT_FALSE(jobs.printing);
}

// Many writes of many sizes, far more than a job holds at once, to a printer that takes at
// most 1000 bytes a call: the printer gets every byte once, in order. The test writes on only
// when the printer has had all before, so the job never holds more than it may.
TEST(WindowsPrinter, TheJobsBytesReachThePrinterWholeAndInOrder) {
  FakeSpooler fake;
  fake.take_at_most(1000);
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  std::string sent;
  std::size_t held = 0;
  for (int i = 0; sent.size() < 700000; ++i) {
    std::string piece;
    const std::size_t size = 1 + (static_cast<std::size_t>(i) * 7919) % 9000;
    for (std::size_t k = 0; k < size; ++k) {
      piece += static_cast<char>((sent.size() + k) * 31 / 7);
    }
    if (held + piece.size() > print_job_hold_bytes) {
      ASSERT_TRUE(fake.wait_until_received(sent.size()));
      held = 0;
    }
    ASSERT_TRUE(printer->write(piece)) << "refused at byte " << sent.size();
    held += piece.size();
    sent += piece;
  }
  printer.reset();
  ASSERT_TRUE(fake.wait_until_closed());
  const std::string received = fake.received();
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "the bytes came out of order";
  EXPECT_EQ(fake.calls(), (Calls{"StartDocPrinter RAW", "StartPagePrinter", "WritePrinter",
                                 "EndPagePrinter", "EndDocPrinter", "ClosePrinter"}));
  EXPECT_FALSE(jobs_once_ended().failed);
}

// Finding and opening the printer are the worker's. With either held, as a print server that
// does not answer holds them, the start of the echo, its writes and its end return at once,
// and the job prints whole once the printer is open.
class WindowsPrinterOpening : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsPrinterOpening, NeverHoldsTheProgramsThread) {
  FakeSpooler fake;
  fake.hold_at(GetParam());
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(fake.wait_until_held()) << "no worker is in " << GetParam();
  EXPECT_TRUE(printer->write("WHILE\r\n"));
  EXPECT_TRUE(printer->write(std::string(1000, 'w')));
  EXPECT_TRUE(print_jobs().printing);
  printer.reset();
  // Had anything here waited for the open, it would have returned only when the held call
  // gave up its wait.
  EXPECT_TRUE(fake.in_held_call()) << "the echo waited for the printer to open";
  EXPECT_EQ(fake.calls(), Calls{}) << "the job started before its printer was open";
  fake.let_go();
  ASSERT_TRUE(fake.wait_until_closed());
  EXPECT_EQ(fake.received(), "WHILE\r\n" + std::string(1000, 'w'));
  EXPECT_EQ(fake.calls(), (Calls{"StartDocPrinter RAW", "StartPagePrinter", "WritePrinter",
                                 "EndPagePrinter", "EndDocPrinter", "ClosePrinter"}));
  EXPECT_FALSE(jobs_once_ended().failed);
  EXPECT_FALSE(fake.opened_on(GetCurrentThreadId())) << "the program's thread looked too";
}

INSTANTIATE_TEST_SUITE_P(Held, WindowsPrinterOpening,
                         ::testing::Values("GetDefaultPrinter", "OpenPrinter"),
                         [](const auto& info) { return std::string(info.param); });

struct OpenRefusalCase {
  const char* name;
  const char* refused;  // GetDefaultPrinter (no default printer) or OpenPrinter
  bool echo_on;         // whether the echo is still on when the worker has met it
};

class WindowsPrinterNotOpened : public ::testing::TestWithParam<OpenRefusalCase> {};

// A printer that cannot be found or opened is a failed printer, told once: by a write while the
// echo is on, else by print_jobs() after the echo. The bytes written before the worker met the
// refusal are taken, and no job is made of them.
TEST_P(WindowsPrinterNotOpened, IsToldOnceAndMakesNoJob) {
  const OpenRefusalCase& c = GetParam();
  FakeSpooler fake;
  fake.hold_at(c.refused);
  fake.refuse(c.refused);
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(fake.wait_until_held());
  EXPECT_TRUE(printer->write("JOB")) << "refused before the spooler refused";
  if (!c.echo_on) printer.reset();
  fake.let_go();
  if (c.echo_on) {
    EXPECT_TRUE(write_until_refused(*printer)) << "no write was told";
    EXPECT_FALSE(printer->write("MORE"));
    EXPECT_FALSE(jobs_once_ended().failed) << "told twice";
  } else {
    EXPECT_TRUE(jobs_once_ended().failed) << "not told after the echo";
    EXPECT_FALSE(print_jobs().failed) << "told twice";
  }
  EXPECT_EQ(fake.calls(), Calls{});
  EXPECT_EQ(fake.received(), "");
  EXPECT_FALSE(fake.opened_on(GetCurrentThreadId()));
}

// The worker's end is noticed as it comes (the host wakes the program with it): once the
// notice has come, print_jobs() already tells the failure, with the echo on or ended.
HANDLE job_ended_event = nullptr;
void note_job_ended() { SetEvent(job_ended_event); }

TEST_P(WindowsPrinterNotOpened, IsNoticedAsSoonAsTheWorkerMeetsIt) {
  const OpenRefusalCase& c = GetParam();
  job_ended_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(job_ended_event, nullptr);
  notify_print_job_ends(note_job_ended);
  FakeSpooler fake;
  fake.hold_at(c.refused);
  fake.refuse(c.refused);
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(fake.wait_until_held());
  if (!c.echo_on) printer.reset();
  EXPECT_EQ(WaitForSingleObject(job_ended_event, 0), WAIT_TIMEOUT) << "noticed before the end";
  fake.let_go();
  EXPECT_EQ(WaitForSingleObject(job_ended_event, 30000), WAIT_OBJECT_0) << "no notice came";
  EXPECT_TRUE(print_jobs().failed) << "noticed, but the failure was not seen";
  if (printer) {
    EXPECT_FALSE(printer->write("MORE"));
  }
  EXPECT_FALSE(print_jobs().failed) << "told twice";
  notify_print_job_ends(nullptr);
  CloseHandle(job_ended_event);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPrinterNotOpened,
    ::testing::Values(OpenRefusalCase{"NoDefaultPrinterWhileOn", "GetDefaultPrinter", true},
                      OpenRefusalCase{"NoDefaultPrinterAfter", "GetDefaultPrinter", false},
                      OpenRefusalCase{"OpenRefusedWhileOn", "OpenPrinter", true},
                      OpenRefusalCase{"OpenRefusedAfter", "OpenPrinter", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* refused;  // the spooler's call that fails
  bool echo_on;         // whether the echo is still on when the worker has met it
  Calls calls;
};

class WindowsPrinterRefused : public ::testing::TestWithParam<RefusalCase> {};

// A job that the spooler refuses is a failed printer, told once: by the next write while the
// echo is on (that job is then deleted), else by print_jobs() after the echo.
TEST_P(WindowsPrinterRefused, IsToldOnce) {
  const RefusalCase& c = GetParam();
  FakeSpooler fake;
  fake.refuse(c.refused);
  auto printer = start_printer();
  ASSERT_NE(printer, nullptr);
  EXPECT_TRUE(printer->write("JOB"));
  if (!c.echo_on) printer.reset();
  ASSERT_TRUE(fake.wait_until_closed());
  if (c.echo_on) {
    EXPECT_FALSE(printer->write("NEXT"));
    EXPECT_FALSE(print_jobs().failed) << "told twice";
  } else {
    EXPECT_TRUE(jobs_once_ended().failed);
    EXPECT_FALSE(print_jobs().failed) << "told twice";
  }
  EXPECT_EQ(fake.calls(), c.calls);
  EXPECT_FALSE(jobs_once_ended().printing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPrinterRefused,
    ::testing::Values(RefusalCase{"StartDocPrinter",
                                  "StartDocPrinter",
                                  true,
                                  {"StartDocPrinter RAW", "ClosePrinter"}},
                      RefusalCase{"WritePrinter",
                                  "WritePrinter",
                                  true,
                                  {"StartDocPrinter RAW", "StartPagePrinter", "WritePrinter",
                                   "SetJob delete", "EndPagePrinter", "EndDocPrinter",
                                   "ClosePrinter"}},
                      RefusalCase{"EndDocPrinter",
                                  "EndDocPrinter",
                                  false,
                                  {"StartDocPrinter RAW", "StartPagePrinter", "WritePrinter",
                                   "EndPagePrinter", "EndDocPrinter", "ClosePrinter"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoPrinterCase {
  const char* name;
  const wchar_t* default_name;  // nullptr: no default printer at all
};

class WindowsPrinterMissing : public ::testing::TestWithParam<NoPrinterCase> {};

// Against Wine's spooler: the echo starts, and its worker finds no printer to open. That is
// told by a write while the echo is on, else after it, even when it carried no byte.
TEST_P(WindowsPrinterMissing, IsToldAndPrintsNothing) {
  SpoolerPrinter spooler;
  if (GetParam().default_name != nullptr) {
    ASSERT_TRUE(spooler.name_as_default(GetParam().default_name));
  }
  {
    auto printer = start_printer();
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(write_until_refused(*printer)) << "no write was told";
  }
  EXPECT_FALSE(jobs_once_ended().failed) << "told twice";
  start_printer().reset();
  EXPECT_TRUE(jobs_once_ended().failed) << "not told after the echo";
  EXPECT_FALSE(spooler.printed_anything());
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsPrinterMissing,
                         ::testing::Values(NoPrinterCase{"NoDefaultPrinter", nullptr},
                                           NoPrinterCase{"DefaultPrinterRemoved",
                                                         SpoolerPrinter::kName},
                                           NoPrinterCase{"DefaultPrinterNameEmpty", L""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
