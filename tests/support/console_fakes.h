// Fakes for the console tests: a keyboard driven by a script, standard input that is a fixed
// text, and standard output redirected into a string.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/screen_model.h"
#include "platform/byte_sink.h"
#include "platform/byte_source.h"
#include "platform/key_source.h"
#include "support/trimmed.h"

namespace morvik::testing {

// Raised when the code under test waits for a key the script does not hold, so that a test
// that would wait for ever fails instead.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the test asked for more keys than the script holds") {}
};

// A keyboard driven by a script. Keys are either waiting already (typed ahead before the code
// under test looks) or arrive in bursts, one burst each time it waits for a key; a burst of one
// key is a key typed by hand.
class ScriptedKeys : public KeySource {
 public:
  // With a screen, each wait notes whether the screen's cursor was visible then.
  explicit ScriptedKeys(const ScreenModel* screen = nullptr) : screen_(screen) {}

  // Keys waiting now, before the next wait.
  void waiting(std::string_view text) {
    for (char c : text) waiting_.push_back(character(c));
  }
  void waiting(Keystroke k) { waiting_.push_back(k); }

  // Each key as its own burst.
  void typed(const std::vector<Keystroke>& keys) {
    for (Keystroke k : keys) bursts_.push_back({{k}, {}});
  }
  void typed(Keystroke k) { bursts_.push_back({{k}, {}}); }
  void typed(std::string_view text) {
    for (char c : text) bursts_.push_back({{character(c)}, {}});
  }
  // All keys in one burst; action runs when the burst arrives.
  void typed_ahead(const std::vector<Keystroke>& keys, std::function<void()> action = {}) {
    bursts_.push_back({keys, std::move(action)});
  }

  std::optional<Keystroke> take() override {
    if (waiting_.empty()) return std::nullopt;
    Keystroke k = waiting_.front();
    waiting_.pop_front();
    return k;
  }
  bool wait(std::chrono::milliseconds) override {
    ++waits_;
    if (screen_ != nullptr) {
      cursor_seen_visible_.push_back(screen_->cursor_visible());
    }
    if (!waiting_.empty()) return true;
    if (bursts_.empty()) throw ScriptEnded();
    Burst burst = std::move(bursts_.front());
    bursts_.pop_front();
    waiting_.assign(burst.keys.begin(), burst.keys.end());
    if (burst.action) burst.action();
    return true;
  }
  void discard() override {
    waiting_.clear();
    ++discards_;
  }

  int waits() const { return waits_; }
  int discards() const { return discards_; }
  const std::vector<bool>& cursor_seen_visible() const { return cursor_seen_visible_; }

 private:
  struct Burst {
    std::vector<Keystroke> keys;
    std::function<void()> action;
  };
  static Keystroke character(char c) { return Keystroke{static_cast<std::uint8_t>(c), 0}; }

  const ScreenModel* screen_;
  std::deque<Burst> bursts_;
  std::deque<Keystroke> waiting_;
  int waits_ = 0;
  int discards_ = 0;
  std::vector<bool> cursor_seen_visible_;
};

// Standard input that is not a terminal: the bytes of a fixed text. Before the byte at each
// position in interrupted_at the wait is interrupted once, and on_interrupt runs (as a signal
// would set its request).
class TextBytes : public ByteSource {
 public:
  explicit TextBytes(std::string text, std::vector<std::size_t> interrupted_at = {},
                     std::function<void()> on_interrupt = {})
      : text_(std::move(text)),
        interrupted_at_(std::move(interrupted_at)),
        on_interrupt_(std::move(on_interrupt)) {}
  ByteRead read() override {
    if (!interrupted_at_.empty() && interrupted_at_.front() == at_) {
      interrupted_at_.erase(interrupted_at_.begin());
      ++interruptions_;
      if (on_interrupt_) on_interrupt_();
      return ByteRead::interruption();
    }
    if (at_ == text_.size()) return ByteRead::end();
    return ByteRead::of(static_cast<std::uint8_t>(text_[at_++]));
  }
  // How many bytes have been read.
  std::size_t consumed() const { return at_; }
  int interruptions() const { return interruptions_; }

 private:
  std::string text_;
  std::vector<std::size_t> interrupted_at_;
  std::function<void()> on_interrupt_;
  std::size_t at_ = 0;
  int interruptions_ = 0;
};

// Standard output redirected to a file (or the printer): the bytes written, in text.
class RecordingSink : public ByteSink {
 public:
  RecordingSink() = default;
  // Records into *into instead, for a sink that the code under test owns and may drop. takes:
  // how many bytes it takes before a write fails (a printer that has gone).
  explicit RecordingSink(std::string* into, std::size_t takes = std::string::npos)
      : into_(into), takes_(takes) {}
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  bool write(std::string_view bytes) override {
    if (bytes.size() > takes_) return false;
    if (takes_ != std::string::npos) takes_ -= bytes.size();
    into_->append(bytes);
    return true;
  }

  std::string text;

 private:
  std::string* into_ = &text;
  std::size_t takes_ = std::string::npos;
};

}  // namespace morvik::testing
