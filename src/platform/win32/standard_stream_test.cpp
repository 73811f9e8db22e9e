// The standard streams written at once on Windows: to a console as the console's characters
// (the code page 437 glyphs of the bytes, whatever the console's code page), redirected as the
// bytes they are; a failure told by the system's message in the user's language, in code page
// 437 as the program's other texts.
#include "platform/standard_stream.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/system_message.h"
#include "support/win32/test_console.h"

namespace morvik {
namespace {

// The standard handle of a stream set to another handle until the guard is destroyed.
class StandardHandleTo {
 public:
  StandardHandleTo(DWORD which, HANDLE handle) : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which, handle);
  }
  ~StandardHandleTo() { SetStdHandle(which_, saved_); }
  StandardHandleTo(const StandardHandleTo&) = delete;
  StandardHandleTo& operator=(const StandardHandleTo&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

struct StreamCase {
  const char* name;
  StandardStream stream;
  DWORD handle;
};

class StandardStreamWrite : public ::testing::TestWithParam<StreamCase> {};

// A pipe takes every byte as it is: no line end is added or changed, and no byte is translated.
TEST_P(StandardStreamWrite, ARedirectedStreamGetsTheBytesAsTheyAre) {
  const std::string bytes("LF\nCR LF\r\nNUL\0high\xff\x80\x9b", 22);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  std::string failure = "untouched";
  bool written = false;
  {
    const StandardHandleTo to(GetParam().handle, write_end);
    written = write_standard_stream(GetParam().stream, bytes, failure);
  }
  CloseHandle(write_end);
  std::string got;
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
  CloseHandle(read_end);
  EXPECT_TRUE(written);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(failure, "untouched");
}

// A console shows each byte as its code page 437 glyph on a console of code page 850, where
// the bytes 0x9B and 0x9D are other letters; the line end still ends the line.
TEST_P(StandardStreamWrite, AConsoleShowsTheBytesAsTheirPcGlyphs) {
  ASSERT_EQ(test::attach_test_console(), "");
  const HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(buffer, INVALID_HANDLE_VALUE);
  const UINT code_page = GetConsoleOutputCP();
  ASSERT_TRUE(SetConsoleOutputCP(850));
  ASSERT_TRUE(SetConsoleCursorPosition(buffer, COORD{0, 0}));
  std::string failure;
  bool written = false;
  {
    const StandardHandleTo to(GetParam().handle, buffer);
    written = write_standard_stream(GetParam().stream, "A\x9b\x9d\x82\r\nB", failure);
  }
  SetConsoleOutputCP(code_page);
  EXPECT_TRUE(written) << failure;
  wchar_t first[5] = {};
  wchar_t second[2] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(buffer, first, 5, COORD{0, 0}, &read));
  ASSERT_TRUE(ReadConsoleOutputCharacterW(buffer, second, 2, COORD{0, 1}, &read));
  CloseHandle(buffer);
  EXPECT_EQ(std::wstring(first, 5), L"A\u00a2\u00a5\u00e9 ");
  EXPECT_EQ(std::wstring(second, 2), L"B ");
}

// A stream that takes no bytes (the read end of a pipe): false, with the system's reason, as
// the program's text.
TEST_P(StandardStreamWrite, GivesTheReasonWhenTheWriteFails) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  std::string failure;
  bool written = true;
  {
    const StandardHandleTo to(GetParam().handle, read_end);
    written = write_standard_stream(GetParam().stream, "text\n", failure);
  }
  CloseHandle(read_end);
  CloseHandle(write_end);
  EXPECT_FALSE(written);
  EXPECT_EQ(failure, system_message(ERROR_ACCESS_DENIED));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardStreamWrite,
    ::testing::Values(StreamCase{"Output", StandardStream::output, STD_OUTPUT_HANDLE},
                      StreamCase{"Error", StandardStream::error, STD_ERROR_HANDLE}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's messages as the program's text: the accented letters of a French message in
// code page 437 (è, é as 0x8A, 0x82, not the Windows code page's 0xE8, 0xE9), the
// full stop and line end dropped; an error the system has no message for by its number.
TEST(SystemMessage, InTheLanguageAskedForInCodePage437) {
  struct Case {
    const char* name;
    DWORD error;
    LANGID language;
    std::string message;
  };
  for (const Case& c : {
           Case{"French", ERROR_ACCESS_DENIED, MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH),
                "Acc\x8as refus\x82"},
           Case{"no message", 0x20001234, 0, "error 536875572"},
       }) {
    EXPECT_EQ(system_message(c.error, c.language), c.message) << c.name;
  }
}

}  // namespace
}  // namespace morvik
