#include "console/key_input.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/run_end.h"
#include "support/console_fakes.h"

namespace morvik {
namespace {

// A keyboard whose keys are all waiting from the start; wait() runs a step each time (a key
// typed, a request set), and a wait with no step left is a fault of the test.
class WaitingKeys : public KeySource {
 public:
  std::deque<Keystroke> waiting;
  std::deque<std::function<void()>> steps;
  int discards = 0;

  std::optional<Keystroke> take() override {
    if (waiting.empty()) return std::nullopt;
    Keystroke k = waiting.front();
    waiting.pop_front();
    return k;
  }
  bool wait(std::chrono::milliseconds) override {
    if (steps.empty()) throw std::logic_error("waited with nothing to come");
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
    return !waiting.empty();
  }
  void discard() override {
    waiting.clear();
    ++discards;
  }
  End end() const override { return ended; }
  End ended = End::none;
};

// The look-ahead slot: asking whether a key waits takes it into the slot, and the next take
// empties the slot first; discarding drops the slot and the keyboard's keys.
TEST(KeyboardInput, TheLookAheadSlotHoldsTheKeyThatWasAskedFor) {
  RunControl control;
  WaitingKeys keys;
  keys.waiting = {{'a', 0}, {'b', 0}};
  KeyboardInput input(keys, control);
  EXPECT_TRUE(input.waiting());
  EXPECT_EQ(keys.waiting.size(), 1u) << "a sits in the slot";
  EXPECT_EQ(input.take_waiting(), (Keystroke{'a', 0}));
  EXPECT_EQ(input.next(Place()), (Keystroke{'b', 0}));
  EXPECT_FALSE(input.waiting());
  EXPECT_EQ(input.take_waiting(), std::nullopt);

  keys.waiting = {{'c', 0}, {'d', 0}};
  EXPECT_TRUE(input.waiting());
  input.discard();
  EXPECT_EQ(keys.discards, 1);
  EXPECT_EQ(input.take_waiting(), std::nullopt);
}

// next() asks for a key before it runs the break test, so Ctrl+C, which the keyboard reader
// queues before its break request, reaches the editor; a request with no key waiting ends the
// run at the break test. before_wait runs once, before the first wait.
TEST(KeyboardInput, AsksForAKeyFirstThenRunsTheBreakTestWhileItWaits) {
  RunControl control;
  WaitingKeys keys;
  int prepared = 0;
  KeyboardInput input(keys, control, [&] { ++prepared; });
  keys.waiting = {{3, 0}};
  control.events().request_break();
  EXPECT_EQ(input.next(Place()), (Keystroke{3, 0}));
  EXPECT_EQ(prepared, 0);

  keys.steps = {[] {}, [&] { keys.waiting.push_back({'x', 0}); }};
  control.events().reset();
  EXPECT_EQ(input.next(Place()), (Keystroke{'x', 0}));
  EXPECT_EQ(prepared, 1);

  keys.steps = {[&] { control.events().request_break(); }};
  EXPECT_THROW(input.next(Place()), RunEnd);
}

// A keyboard that has ended still gives the keys it holds; then, instead of a wait that could
// never end, the run ends with the error of its reason.
TEST(KeyboardInput, AnEndedKeyboardGivesItsLastKeysThenTheErrorOfItsEnd) {
  const struct {
    KeySource::End end;
    ErrorNumber error;
  } cases[] = {{KeySource::End::input_ended, ErrorNumber::input_past_end_of_file},
               {KeySource::End::out_of_memory, ErrorNumber::out_of_memory}};
  for (const auto& c : cases) {
    RunControl control;
    WaitingKeys keys;
    keys.waiting = {{'a', 0}};
    keys.ended = c.end;
    KeyboardInput input(keys, control);
    EXPECT_EQ(input.next(Place()), (Keystroke{'a', 0}));
    try {
      input.next(Place());
      ADD_FAILURE() << "no error for an ended keyboard";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), c.error);
    }
  }
}

using testing::TextBytes;

std::vector<Keystroke> all_keys(ByteInput& input) {
  std::vector<Keystroke> keys;
  try {
    for (;;) keys.push_back(input.next(Place()));
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::input_past_end_of_file);
  }
  return keys;
}

// CR, LF and CR LF each end an entry once; a CR after a CR is a second Enter; a byte 0 and the
// byte after it are a key without a character; the end of the input is 62.
TEST(ByteInput, LineEndsAndKeysWithoutACharacter) {
  RunControl control;
  constexpr Keystroke enter{13, 0};
  struct Case {
    std::string bytes;
    std::vector<Keystroke> keys;
  };
  const std::vector<Case> cases = {
      {"a\nb\r\nc\r", {{'a', 0}, enter, {'b', 0}, enter, {'c', 0}, enter}},
      {"\r\r\n\n", {enter, enter, enter}},
      {std::string("\0K\0", 3), {{0, 'K'}}},  // a 0 without its scan code is the end
      {"", {}},
  };
  for (const Case& c : cases) {
    TextBytes bytes(c.bytes);
    ByteInput input(bytes, control);
    EXPECT_EQ(all_keys(input), c.keys) << ::testing::PrintToString(c.bytes);
  }
}

// An interrupted wait for input, anywhere (also between a byte 0 and its scan code), loses
// nothing and runs the break test: a request set meanwhile is acted on at once.
TEST(ByteInput, AnInterruptedWaitRunsTheBreakTestAndReadsOn) {
  RunControl control;
  int switches = 0;
  control.set_echo_switch_handler([&] { ++switches; });
  TextBytes bytes(std::string("ab\0K\r", 5), {0, 1, 3, 4},
                  [&] { control.events().request_echo_switch(); });
  ByteInput input(bytes, control);
  EXPECT_EQ(all_keys(input), (std::vector<Keystroke>{{'a', 0}, {'b', 0}, {0, 'K'}, {13, 0}}));
  EXPECT_EQ(bytes.interruptions(), 4);
  EXPECT_EQ(switches, 4);

  TextBytes more("xyz\n", {1}, [&] { control.events().request_break(); });
  ByteInput breaking(more, control);
  EXPECT_EQ(breaking.next(Place()), (Keystroke{'x', 0}));
  try {
    breaking.next(Place());
    ADD_FAILURE() << "no break";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::break_key);
  }
}

}  // namespace
}  // namespace morvik
