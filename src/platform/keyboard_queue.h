// The keyboard monitor apart from how keys are read: the type-ahead queue with its limit, the
// monitor keys and the pause, the key-press mode of the final key wait, and the program's side
// (take, wait, discard, wait_for_key_press). A front (the terminal's reader on Linux, the
// console's on Windows) reads the system's keys on its own thread, turns each press into a
// KeyPress and hands it to handle().
//
// The monitor keys: Ctrl+C requests the break after queueing its keystroke 3, which line entry
// handles while it waits; Ctrl+S and the pause key request the pause, and the next key that
// ends it is swallowed; Ctrl+P requests the printer echo switch and is not typed; the break
// key queues the keystroke 0/0 and requests the break, or only ends a pause; the echo key
// requests the printer echo switch and is typed as well.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>

#include "keyboard/key_press.h"
#include "platform/key_source.h"
#include "platform/run_events.h"

namespace morvik {

class KeyboardQueue {
 public:
  using Bell = std::function<void()>;
  static constexpr std::size_t max_type_ahead = 256;

  // bell is called, on the front's thread, for a typed character the code page lacks.
  // input_pending tells whether the system holds keys the front has not read yet (the
  // catch-up of take and discard waits for those, briefly); none: it holds none.
  KeyboardQueue(RunEvents& events, Bell bell, std::function<bool()> input_pending = {});
  // A front that counts its input: input_waiting tells how many bytes the system holds that
  // the front has not read yet, and the front tells each read (begin_read, end_read) and each
  // hand-over (handed_over). Take and discard then wait, with no bound of time, until every
  // byte the system held when they began has become keys or is held by the front; bytes that
  // come later do not hold them up.
  struct CountedInput {
    std::function<std::size_t()> input_waiting;
  };
  KeyboardQueue(RunEvents& events, Bell bell, CountedInput counted);
  KeyboardQueue(const KeyboardQueue&) = delete;
  KeyboardQueue& operator=(const KeyboardQueue&) = delete;

  // ---- The front's side.
  // The front has read input that it has not handed over yet; while busy, take and discard
  // wait (briefly) for it.
  void set_busy(bool busy);
  // A counting front: about to read the system's input (busy from now on); the read gave
  // bytes; the keys of everything read so far are handed over, but for an unfinished
  // sequence when held (busy as long as it is held). Bytes read by someone else before the
  // front began are told by end_read alone.
  void begin_read();
  void end_read(std::size_t bytes);
  // What a front holds back at a hand-over: nothing; the start of an escape sequence, whose
  // wait runs out; or the start of a character of several bytes, which has no wait that runs
  // out. A take waits for a held sequence only. A discard waits for a held sequence too, so
  // that nothing typed before it comes in after it; a held character, whose rest may never
  // come, it drops instead: the front learns so from drop_held_character().
  enum class Held { nothing, sequence, character };
  void handed_over(Held held);
  void handed_over(bool held) { handed_over(held ? Held::sequence : Held::nothing); }
  // Whether a discard dropped the character the front held at its last hand-over (asked once:
  // true only the first time after that discard). The front then drops the bytes it holds
  // of it before it decodes what it reads next.
  bool drop_held_character();
  void handle(const KeyPress& press);
  // The input ended (end of file, a failing handle), or the front stopped reading.
  void mark_ended();
  // The front could not go on for want of memory: the end, with that reason.
  void mark_out_of_memory();
  void mark_stopped();

  // Runs the front's reading on its thread until it returns, then marks the end. Short of
  // memory the thread must not die of an exception, which would end the whole process without
  // giving the console back: the keyboard ends, and line entry reports "Out of memory" once it
  // waits for a key.
  template <typename Read>
  void read_until_end(Read read) {
    try {
      read();
    } catch (const std::bad_alloc&) {
      mark_out_of_memory();
      return;
    }
    mark_ended();
  }

  // ---- The program's side, as KeyboardMonitor has them.
  std::optional<Keystroke> take();
  // Also returns early when this monitor has just set a keyboard event, or stopped.
  bool wait(std::chrono::milliseconds timeout);
  void discard();
  // Drops the type-ahead, waits for one key press of any kind (the monitor keys included, and
  // not acted on), then drops what is left. False when the input ended, the front stopped or
  // cancelled() (asked every 100 ms) said so.
  bool wait_for_key_press(const std::function<bool()>& cancelled);
  bool ended() const;
  // Why the input ended: none while it has not.
  KeySource::End end() const;

 private:
  void push(Keystroke key);
  // Marks a keyboard event as set by this monitor, for wait().
  void count_event() { ++events_; }
  // Waits, briefly, until the front has turned the input the system holds into keys: into the
  // first key (all false) or all of them.
  void catch_up(std::unique_lock<std::mutex>& lock, bool all);
  void catch_up_counted(std::unique_lock<std::mutex>& lock, bool all);

  RunEvents& run_events_;
  Bell bell_;
  std::function<bool()> input_pending_;
  std::function<std::size_t()> input_waiting_;  // set for a counting front

  // A counting front's progress, in bytes of the system's input: read, and turned into keys.
  std::uint64_t bytes_read_ = 0;
  std::uint64_t bytes_handed_ = 0;
  std::uint64_t hand_overs_ = 0;
  bool reading_ = false;
  Held held_ = Held::nothing;
  bool drop_held_ = false;  // a discard dropped the held character

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Keystroke> keys_;
  unsigned long events_ = 0;  // counts the keyboard events this monitor set
  bool pausing_ = false;
  bool busy_ = false;
  bool key_press_mode_ = false;
  bool key_pressed_ = false;  // a press came in key-press mode
  bool ended_ = false;
  bool out_of_memory_ = false;
  bool stopped_ = false;
};

}  // namespace morvik
