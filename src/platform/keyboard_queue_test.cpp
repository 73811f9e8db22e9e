#include "platform/keyboard_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/run_events.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;
using Kind = KeyPress::Kind;

KeyPress typed(int character, int scan = 0) {
  return KeyPress::of(
      Keystroke{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)});
}
const KeyPress break_key{Kind::break_key, {}};
const KeyPress pause_key{Kind::pause_key, {}};
const KeyPress echo_key{Kind::echo_key, {0, 114}};
const KeyPress insert = typed(0, 82);
const KeyPress bell{Kind::bell, {}};

// The monitor logic driven with key presses directly, on the test's thread.
class KeyboardQueueTest : public ::testing::Test {
 protected:
  void press(std::initializer_list<KeyPress> presses) {
    for (const KeyPress& p : presses) queue_.handle(p);
  }
  std::vector<Keystroke> typed_ahead() {
    std::vector<Keystroke> keys;
    while (auto key = queue_.take()) keys.push_back(*key);
    return keys;
  }
  // The events now pending, as letters in the order break, pause, pause end, echo switch.
  std::string events() {
    std::string s;
    if (events_.take_break()) s += 'B';
    if (events_.take_pause_request()) s += 'P';
    if (events_.take_pause_end()) s += 'E';
    if (events_.take_echo_switch()) s += 'O';
    return s;
  }

  RunEvents events_;
  std::atomic<int> bells_{0};
  KeyboardQueue queue_{events_, [this] { ++bells_; }};
};

struct Case {
  const char* name;
  std::vector<KeyPress> presses;
  std::vector<Keystroke> typed_ahead;
  std::string events;  // B break, P pause, E pause end, O echo switch
  int bells = 0;
};

const Case cases[] = {
    {"keys in order", {typed('a'), typed(0, 75), typed(13)}, {{'a', 0}, {0, 75}, {13, 0}}, ""},
    {"Ctrl+C queues its keystroke, then requests the break",
     {typed('x'), typed(3)},
     {{'x', 0}, {3, 0}},
     "B"},
    {"the break key queues 0/0, then requests the break", {break_key}, {{0, 0}}, "B"},
    {"Ctrl+S pauses; the next key ends it and is swallowed",
     {typed(19), typed(' '), typed('z')},
     {{'z', 0}},
     "PE"},
    {"the pause key pauses", {pause_key, typed('q'), typed('r')}, {{'r', 0}}, "PE"},
    {"the pause key while paused changes nothing", {pause_key, pause_key, typed('q')}, {}, "PE"},
    {"the break key ends a pause and is not queued",
     {typed(19), break_key, typed('k')},
     {{'k', 0}},
     "PE"},
    {"Ctrl+C ends a pause like any key", {pause_key, typed(3)}, {}, "PE"},
    {"Insert is typed through a pause",
     {pause_key, insert, typed('a'), typed('b')},
     {{0, 82}, {'b', 0}},
     "PE"},
    {"Ctrl+Insert and Alt+Insert are typed through a pause too",
     {typed(19), typed(0, 146), typed(0, 162), typed('a')},
     {{0, 146}, {0, 162}},
     "PE"},
    {"R, whose code is Insert's scan code, ends a pause",
     {pause_key, typed(82), typed('c')},
     {{'c', 0}},
     "PE"},
    {"Ctrl+P switches the echo and is not typed", {typed(16), typed('a')}, {{'a', 0}}, "O"},
    {"the echo key switches the echo and is typed", {echo_key}, {{0, 114}}, "O"},
    {"Ctrl+S with a scan code is a key like any", {typed(19, 31)}, {{19, 31}}, ""},
    {"a character the code page lacks rings", {bell, typed('e')}, {{'e', 0}}, "", 1},
    {"a bell ends a pause without ringing", {typed(19), bell}, {}, "PE", 0},
};

TEST(KeyboardQueue, MonitorKeysAndTypeAhead) {
  for (const Case& c : cases) {
    RunEvents events;
    std::atomic<int> bells{0};
    KeyboardQueue queue(events, [&] { ++bells; });
    for (const KeyPress& p : c.presses) queue.handle(p);
    std::vector<Keystroke> keys;
    while (auto key = queue.take()) keys.push_back(*key);
    EXPECT_EQ(keys, c.typed_ahead) << c.name;
    std::string got;
    if (events.take_break()) got += 'B';
    if (events.take_pause_request()) got += 'P';
    if (events.take_pause_end()) got += 'E';
    if (events.take_echo_switch()) got += 'O';
    EXPECT_EQ(got, c.events) << c.name;
    EXPECT_FALSE(events.any_pending()) << c.name;
    EXPECT_EQ(bells, c.bells) << c.name;
  }
}

TEST_F(KeyboardQueueTest, TypeAheadStopsAtItsLimit) {
  for (std::size_t i = 0; i < KeyboardQueue::max_type_ahead + 10; ++i) {
    press({typed('a' + static_cast<int>(i % 26))});
  }
  std::vector<Keystroke> keys = typed_ahead();
  ASSERT_EQ(keys.size(), KeyboardQueue::max_type_ahead);
  EXPECT_EQ(keys.back(),
            (Keystroke{static_cast<std::uint8_t>('a' + (KeyboardQueue::max_type_ahead - 1) % 26),
                       0}))
      << "the keys past the limit are the ones lost";
  // Full, a break still requests the break though its keystroke finds no room.
  for (std::size_t i = 0; i < KeyboardQueue::max_type_ahead; ++i) press({typed('x')});
  press({break_key});
  EXPECT_EQ(events(), "B");
}

TEST_F(KeyboardQueueTest, DiscardDropsTheTypeAhead) {
  press({typed('a'), typed('b')});
  queue_.discard();
  EXPECT_FALSE(queue_.take().has_value());
  press({typed('c')});
  EXPECT_EQ(typed_ahead(), (std::vector<Keystroke>{{'c', 0}}));
}

TEST_F(KeyboardQueueTest, WaitEndsAtAKeyOrAMonitorEvent) {
  EXPECT_FALSE(queue_.wait(20ms));
  // An event set before the wait began does not end it, so the echo switch (an event, no key)
  // is pressed again and again until the wait has ended: one of them comes while it waits.
  std::atomic<bool> waited{false};
  std::thread later([this, &waited] {
    while (!waited) {
      press({typed(16)});
      std::this_thread::sleep_for(10ms);
    }
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue_.wait(5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "ended by the echo switch";
  waited = true;
  later.join();
  const std::string switches = events();
  EXPECT_FALSE(switches.empty());
  EXPECT_EQ(switches.find_first_not_of('O'), std::string::npos) << switches;

  std::thread key([this] {
    std::this_thread::sleep_for(50ms);
    press({typed('k')});
  });
  EXPECT_TRUE(queue_.wait(5000ms));
  key.join();
}

TEST_F(KeyboardQueueTest, KeyPressModeTakesAnyPressAndActsOnNone) {
  press({typed('x'), typed('y')});
  for (const KeyPress& p : {typed(19), typed(3), break_key, pause_key, echo_key, typed(16), bell}) {
    // The key comes once the wait is under way: the wait asks whether it is cancelled only
    // while it waits for the press, and the press is made there.
    bool pressed = false;
    EXPECT_TRUE(queue_.wait_for_key_press([&] {
      if (!pressed) press({p});
      pressed = true;
      return false;
    })) << static_cast<int>(p.kind);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(queue_.take().has_value()) << "the type-ahead is dropped before and after";
    EXPECT_EQ(events(), "") << static_cast<int>(p.kind);
  }
  EXPECT_EQ(bells_, 0);
  // Afterwards the monitor keys act again.
  press({typed(3)});
  EXPECT_EQ(events(), "B");
}

TEST_F(KeyboardQueueTest, KeyPressWaitEndsWithTheInputOrWhenCancelled) {
  int asked = 0;
  EXPECT_FALSE(queue_.wait_for_key_press([&] { return ++asked == 2; }));
  EXPECT_EQ(asked, 2);

  std::thread later([this] {
    std::this_thread::sleep_for(30ms);
    queue_.mark_ended();
  });
  EXPECT_FALSE(queue_.wait_for_key_press({}));
  later.join();
  EXPECT_TRUE(queue_.ended());
  EXPECT_EQ(queue_.end(), KeySource::End::input_ended);
}

TEST_F(KeyboardQueueTest, AFrontOutOfMemoryEndsTheInputWithThatReason) {
  EXPECT_EQ(queue_.end(), KeySource::End::none);
  queue_.handle(KeyPress::of({'a', 0}));
  queue_.mark_out_of_memory();
  EXPECT_EQ(queue_.end(), KeySource::End::out_of_memory);
  EXPECT_EQ(queue_.take(), (Keystroke{'a', 0})) << "the keys it holds are still there";
  EXPECT_FALSE(queue_.wait_for_key_press({}));
}

TEST_F(KeyboardQueueTest, StoppedEndsTheWaits) {
  queue_.mark_stopped();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue_.wait(5000ms));
  EXPECT_FALSE(queue_.wait_for_key_press({}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_FALSE(queue_.ended()) << "stopped is not the end of the input";
}

TEST(KeyboardQueueCatchUp, TakeWaitsForInputTheFrontHasNotHandedOverYet) {
  RunEvents events;
  std::atomic<bool> held{true};
  KeyboardQueue queue(events, {}, [&] { return held.load(); });
  std::thread front([&] {
    std::this_thread::sleep_for(50ms);
    queue.handle(typed('h'));
    held = false;
  });
  EXPECT_EQ(queue.take(), (Keystroke{'h', 0})) << "the key typed before take() counts";
  front.join();

  // The same for input read but not handed over (busy).
  queue.set_busy(true);
  std::thread busy([&] {
    std::this_thread::sleep_for(50ms);
    queue.handle(typed('b'));
    queue.set_busy(false);
  });
  queue.discard();
  busy.join();
  EXPECT_FALSE(queue.take().has_value()) << "discard waited for the key and dropped it";
}

TEST(KeyboardQueueCatchUp, DiscardAndTheFinalKeyWaitTakeAllTheFrontStillHolds) {
  // Two keys typed before the program drops the type-ahead, handed over with a gap: both
  // are dropped, and neither counts as the press the final key wait waits for.
  RunEvents events;
  KeyboardQueue queue(events, {});
  auto hand_over_two = [&] {
    queue.set_busy(true);
    return std::thread([&] {
      std::this_thread::sleep_for(20ms);
      queue.handle(typed('1'));
      std::this_thread::sleep_for(30ms);
      queue.handle(typed('2'));
      queue.set_busy(false);
    });
  };
  std::thread front = hand_over_two();
  queue.discard();
  front.join();
  EXPECT_FALSE(queue.take().has_value());

  front = hand_over_two();
  bool cancelled = false;
  EXPECT_FALSE(queue.wait_for_key_press([&] { return cancelled = true; }));
  EXPECT_TRUE(cancelled) << "no key typed before the wait ended it";
  front.join();
}

// A front that counts its bytes: a discard drops every byte the system held when it began,
// however long the front takes to turn them into keys (longer here than any bound of time the
// wait could have), and is not held up by bytes that keep coming after it began.
TEST(KeyboardQueueCountedCatchUp, DiscardWaitsForEveryByteHeldWhenItBeganAndNoMore) {
  RunEvents events;
  std::atomic<std::size_t> waiting{2};
  std::atomic<bool> asked{false};
  KeyboardQueue queue(events, {}, KeyboardQueue::CountedInput{[&] {
                        asked = true;
                        return waiting.load();
                      }});
  std::thread front([&] {
    while (!asked) std::this_thread::yield();
    std::this_thread::sleep_for(1500ms);
    queue.begin_read();
    waiting = 5;  // typed after the discard began, and still coming
    queue.end_read(2);
    queue.handle(typed('1'));
    queue.handle(typed('\r'));
    queue.handed_over(false);
  });
  queue.discard();
  front.join();
  waiting = 0;
  EXPECT_FALSE(queue.take().has_value()) << "the two keys held when the discard began are gone";
  queue.handle(typed('7'));
  EXPECT_EQ(queue.take(), (Keystroke{'7', 0}));
}

// A read under way when the discard begins is waited for, and so is the end of a sequence
// held for its rest; keys the front hands over later stay.
TEST(KeyboardQueueCountedCatchUp, DiscardWaitsForAReadUnderWayAndAHeldSequence) {
  RunEvents events;
  KeyboardQueue queue(events, {}, KeyboardQueue::CountedInput{[] { return std::size_t{0}; }});
  queue.begin_read();
  std::thread front([&] {
    std::this_thread::sleep_for(50ms);
    queue.end_read(2);
    queue.handle(typed('a'));
    queue.handed_over(true);  // a lone Esc waits for the rest of its sequence
    std::this_thread::sleep_for(50ms);
    queue.handle(typed(27));
    queue.handed_over(false);
  });
  queue.discard();
  front.join();
  EXPECT_FALSE(queue.take().has_value());
}

// A character held for its rest, which may never come, holds up neither a take nor a
// discard: the take gives the keys before it, the discard drops them and the held character,
// and the front is told once to forget what it holds.
TEST(KeyboardQueueCountedCatchUp, AHeldCharacterHoldsUpNeitherATakeNorADiscard) {
  RunEvents events;
  KeyboardQueue queue(events, {}, KeyboardQueue::CountedInput{[] { return std::size_t{0}; }});
  queue.begin_read();
  queue.end_read(2);
  queue.handle(typed('a'));
  queue.handed_over(KeyboardQueue::Held::character);
  EXPECT_EQ(queue.take(), (Keystroke{'a', 0}));
  EXPECT_FALSE(queue.take().has_value());
  EXPECT_FALSE(queue.drop_held_character()) << "a take drops nothing";

  queue.begin_read();
  queue.end_read(1);
  queue.handle(typed('b'));
  queue.handed_over(KeyboardQueue::Held::character);
  // On this thread, with no front to hand anything over: a wait here would never end.
  queue.discard();
  EXPECT_FALSE(queue.take().has_value()) << "the key typed before the discard is gone";
  EXPECT_TRUE(queue.drop_held_character());
  EXPECT_FALSE(queue.drop_held_character()) << "told once";
  queue.discard();  // nothing held any more
  EXPECT_FALSE(queue.drop_held_character());
  EXPECT_FALSE(queue.drop_held_character());
}

}  // namespace
}  // namespace morvik
