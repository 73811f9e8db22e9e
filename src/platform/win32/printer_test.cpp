// The Windows printer against the print spooler (Wine's, in this build's printer prefix): a
// printer whose port is a file stands in for the default printer.
#include "platform/printer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/spooler_printer.h"

namespace morvik {
namespace {

using testing::SpoolerPrinter;

// Every byte value, the echo's CR LF, and more than one write call of the spooler holds.
std::string all_bytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(WindowsPrinter, SendsEveryByteAsItIsToTheDefaultPrinter) {
  SpoolerPrinter spooler;
  ASSERT_TRUE(spooler.install());
  const std::string big(200000, 'x');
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

struct NoPrinterCase {
  const char* name;
  const wchar_t* default_name;  // nullptr: no default printer at all
};

class WindowsPrinterMissing : public ::testing::TestWithParam<NoPrinterCase> {};

TEST_P(WindowsPrinterMissing, StartsNoJob) {
  SpoolerPrinter spooler;
  if (GetParam().default_name != nullptr) {
    ASSERT_TRUE(spooler.name_as_default(GetParam().default_name));
  }
  EXPECT_EQ(start_printer(), nullptr);
  EXPECT_FALSE(spooler.printed_anything());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPrinterMissing,
    ::testing::Values(NoPrinterCase{"NoDefaultPrinter", nullptr},
                      NoPrinterCase{"DefaultPrinterRemoved", SpoolerPrinter::kName},
                      NoPrinterCase{"DefaultPrinterNameEmpty", L""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik
