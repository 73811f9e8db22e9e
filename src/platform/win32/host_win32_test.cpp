// The Windows host's standard streams: bytes pass through unchanged both ways, a pipe without
// bytes yet gives an interruption (so that the break test runs), a closed pipe the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/host.h"
#include "platform/keyboard_events.h"

namespace morvik {
namespace {

// Puts a pipe in place of one standard handle for the test, and the former handle back after.
class StdHandlePipe {
 public:
  explicit StdHandlePipe(DWORD which) : which_(which), former_(GetStdHandle(which)) {
    EXPECT_TRUE(CreatePipe(&read_, &write_, nullptr, 0));
    SetStdHandle(which_, which_ == STD_INPUT_HANDLE ? read_ : write_);
  }
  ~StdHandlePipe() {
    SetStdHandle(which_, former_);
    close_write();
    CloseHandle(read_);
  }
  void put(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr));
    ASSERT_EQ(written, bytes.size());
  }
  std::string take(std::size_t size) {
    std::string bytes(size, '\0');
    DWORD got = 0;
    if (!ReadFile(read_, bytes.data(), static_cast<DWORD>(size), &got, nullptr)) return {};
    bytes.resize(got);
    return bytes;
  }
  void close_write() {
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
  }

 private:
  DWORD which_;
  HANDLE former_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

const std::string kRawBytes("20060101,1\r\nx\n\x1a\xff\0\r", 18);

TEST(HostWin32, StandardInputGivesEveryByteThenWaitsThenEnds) {
  KeyboardEvents events;
  std::unique_ptr<Host> host = make_host(events);
  StdHandlePipe pipe(STD_INPUT_HANDLE);
  std::unique_ptr<ByteSource> input = host->standard_input();
  pipe.put(kRawBytes);
  std::string read;
  for (std::size_t i = 0; i < kRawBytes.size(); ++i) {
    const ByteRead next = input->read();
    ASSERT_EQ(next.kind, ByteRead::Kind::byte) << i;
    read += static_cast<char>(next.value);
  }
  EXPECT_EQ(read, kRawBytes);
  // Nothing written yet: the read comes back interrupted, after about 100 ms.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(input->read(), ByteRead::interruption());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  pipe.put("A");
  EXPECT_EQ(input->read(), ByteRead::of('A'));
  pipe.close_write();
  EXPECT_EQ(input->read(), ByteRead::end());
  EXPECT_EQ(input->read(), ByteRead::end());
}

TEST(HostWin32, StandardOutputWritesEveryByteOnFlush) {
  KeyboardEvents events;
  std::unique_ptr<Host> host = make_host(events);
  StdHandlePipe pipe(STD_OUTPUT_HANDLE);
  std::unique_ptr<ByteSink> output = host->standard_output();
  EXPECT_TRUE(output->write(kRawBytes.substr(0, 5)));
  EXPECT_TRUE(output->write(kRawBytes.substr(5)));
  output->flush();
  EXPECT_EQ(pipe.take(100), kRawBytes);
  host->write_standard_output_now("\r\nOut of memory\r\n");
  EXPECT_EQ(pipe.take(100), "\r\nOut of memory\r\n");
}

}  // namespace
}  // namespace morvik
