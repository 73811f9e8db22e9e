#include "platform/win32/console_keyboard.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "keyboard/console_keys.h"
#include "platform/keyboard_events.h"
#include "platform/keyboard_queue.h"

namespace morvik {

namespace {

console_keys::KeyEvent key_event_of(const KEY_EVENT_RECORD& record) {
  console_keys::KeyEvent event;
  event.key_down = record.bKeyDown != FALSE;
  event.repeat_count = record.wRepeatCount;
  event.virtual_key = record.wVirtualKeyCode;
  event.scan_code = record.wVirtualScanCode;
  event.character = static_cast<char16_t>(record.uChar.UnicodeChar);
  event.control_keys = record.dwControlKeyState;
  return event;
}

class ConsoleKeyboard;

// The console keyboard that the control handler hands Ctrl+Break to; one at a time.
std::mutex active_mutex;
ConsoleKeyboard* active = nullptr;

class ConsoleKeyboard : public KeyboardMonitor {
 public:
  ConsoleKeyboard(HANDLE input, KeyboardEvents& events, std::function<void()> bell,
                  std::function<bool()> window_changed)
      : input_(input),
        keyboard_events_(events),
        window_changed_(std::move(window_changed)),
        queue_(events, std::move(bell), [this] { return input_pending(); }) {
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without it the thread could never be stopped.
    if (stop_event_ == nullptr) {
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                              "CreateEvent");
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      CloseHandle(stop_event_);
      throw;
    }
    std::lock_guard lock(active_mutex);
    active = this;
  }

  ~ConsoleKeyboard() override {
    stop();
    CloseHandle(stop_event_);
  }
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

  void stop() override {
    {
      std::lock_guard lock(active_mutex);
      if (active == this) active = nullptr;
    }
    if (thread_.joinable()) {
      SetEvent(stop_event_);
      thread_.join();
    }
    queue_.mark_stopped();
  }

  std::optional<Keystroke> take() override { return queue_.take(); }
  bool wait(std::chrono::milliseconds timeout) override { return queue_.wait(timeout); }
  void discard() override { queue_.discard(); }
  End end() const override { return queue_.end(); }
  bool wait_for_key_press(const std::function<bool()>& cancelled) override {
    return queue_.wait_for_key_press(cancelled);
  }

  // Ctrl+Break as the control handler reports it.
  void break_pressed() { queue_.handle(KeyPress{KeyPress::Kind::break_key, {}, true}); }

 private:
  // Whether the console holds input records this thread has not read yet.
  bool input_pending() const {
    DWORD count = 0;
    return GetNumberOfConsoleInputEvents(input_, &count) && count > 0;
  }

  void run() {
    queue_.read_until_end([this] { read_records(); });
  }

  void read_records() {
    const HANDLE handles[2] = {stop_event_, input_};
    INPUT_RECORD records[64];
    for (;;) {
      const DWORD woke =
          WaitForMultipleObjects(2, handles, FALSE, window_changed_ ? 250 : INFINITE);
      if (woke == WAIT_TIMEOUT) {
        if (window_changed_()) keyboard_events_.request_resize();
        continue;
      }
      if (woke == WAIT_OBJECT_0) return;
      if (woke != WAIT_OBJECT_0 + 1) return;  // the handle failed: the input has ended
      DWORD count = 0;
      if (!GetNumberOfConsoleInputEvents(input_, &count)) return;
      if (count == 0) continue;
      queue_.set_busy(true);
      DWORD got = 0;
      const BOOL read = ReadConsoleInputW(input_, records, std::min<DWORD>(count, 64), &got);
      if (read) {
        for (DWORD i = 0; i < got; ++i) handle(records[i]);
      }
      queue_.set_busy(false);
      if (!read) return;
    }
  }

  void handle(const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      keyboard_events_.request_resize();
      return;
    }
    if (record.EventType != KEY_EVENT) return;  // mouse, focus and menu events
    const console_keys::KeyEvent event = key_event_of(record.Event.KeyEvent);
    const std::optional<KeyPress> press = console_keys::translate(event);
    if (!press) return;
    // A key held down comes as one event with a count.
    const int presses = std::max<int>(1, event.repeat_count);
    for (int i = 0; i < presses; ++i) queue_.handle(*press);
  }

  HANDLE input_;
  KeyboardEvents& keyboard_events_;
  std::function<bool()> window_changed_;
  HANDLE stop_event_ = nullptr;
  KeyboardQueue queue_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<KeyboardMonitor> start_console_keyboard(HANDLE input, KeyboardEvents& events,
                                                        std::function<void()> bell,
                                                        std::function<bool()> window_changed) {
  return std::make_unique<ConsoleKeyboard>(input, events, std::move(bell),
                                           std::move(window_changed));
}

bool console_keyboard_break_event() {
  std::lock_guard lock(active_mutex);
  if (active == nullptr) return false;
  active->break_pressed();
  return true;
}

}  // namespace morvik
