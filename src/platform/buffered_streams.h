// What standard output and standard input as bytes are on both systems, apart from how the
// system writes and reads them: output gathered and written out on flush(), and input read
// through a buffer and handed out one byte at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/byte_sink.h"
#include "platform/byte_source.h"

namespace morvik {

// Bytes are gathered and go out on flush() (and once 4 KiB are waiting): the console flushes at
// every line end and before it waits for input, so a script reading the dialogue sees each
// prompt before the tool waits for its answer.
class GatheringSink : public ByteSink {
 public:
  // write_out writes every byte it is given, as far as the system takes them.
  explicit GatheringSink(std::function<void(std::string_view)> write_out)
      : write_out_(std::move(write_out)) {}
  ~GatheringSink() override { flush(); }
  GatheringSink(const GatheringSink&) = delete;
  GatheringSink& operator=(const GatheringSink&) = delete;

  // Always true: bytes that cannot be written (a closed pipe) are dropped, as console output
  // has no failure of its own.
  bool write(std::string_view bytes) override;
  void flush() override;

 private:
  std::function<void(std::string_view)> write_out_;
  std::string pending_;
};

// Input read through a buffer of 4 KiB that the system's side fills.
class BufferedByteSource : public ByteSource {
 public:
  // The next byte; the end of the input (a read error counts as the end); interrupted.
  ByteRead read() final;

 protected:
  // What one fill of the buffer gave: bytes (count of them, at least one), the end of the
  // input, or an interruption of the wait for input.
  struct Fill {
    enum class Kind : std::uint8_t { bytes, end, interrupted };
    Kind kind = Kind::end;
    std::size_t count = 0;
  };
  virtual Fill fill(std::span<std::uint8_t> buffer) = 0;

 private:
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

}  // namespace morvik
