#include "platform/win32/console_keyboard.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "keyboard/console_keys.h"
#include "keyboard/keys.h"
#include "platform/keyboard_front.h"
#include "platform/run_events.h"
#include "platform/start_failure.h"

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

class WindowsConsoleKeyboard;

// The console keyboard that the control handler hands Ctrl+Break to; one at a time.
std::mutex active_mutex;
WindowsConsoleKeyboard* active = nullptr;

class WindowsConsoleKeyboard : public KeyboardFront {
 public:
  WindowsConsoleKeyboard(HANDLE input, RunEvents& events, std::function<void()> bell,
                         std::function<bool()> window_changed)
      : KeyboardFront(events, std::move(bell), CountsInput{}),
        input_(input),
        run_events_(events),
        window_changed_(std::move(window_changed)) {
    // A console host on a Unix terminal (Wine's) turns the terminal's bytes into input records
    // only from the first request for input on: a look at the records is one, a count of them
    // is none in Wine 8. Asked now, it reads the terminal from the keyboard's start.
    INPUT_RECORD first;
    DWORD looked = 0;
    PeekConsoleInputW(input_, &first, 1, &looked);
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without it the thread could never be stopped.
    if (stop_event_ == nullptr) throw StartError(start_failure_of(GetLastError()));
    try {
      start_reading();
    } catch (...) {
      CloseHandle(stop_event_);
      throw;
    }
    std::lock_guard lock(active_mutex);
    active = this;
  }

  ~WindowsConsoleKeyboard() override {
    stop();
    CloseHandle(stop_event_);
  }

  void stop() override {
    {
      std::lock_guard lock(active_mutex);
      if (active == this) active = nullptr;
    }
    KeyboardFront::stop();
  }

  // Ctrl+Break as the control handler reports it.
  // A key the console reported as a control event instead of an input record.
  void control_key_pressed(const KeyPress& press) { queue().handle(press); }

 private:
  static StartFailure start_failure_of(DWORD error) {
    switch (error) {
      case ERROR_TOO_MANY_OPEN_FILES: return StartFailure::too_many_files;
      case ERROR_ACCESS_DENIED: return StartFailure::access_denied;
      default: return StartFailure::no_resources;
    }
  }

  // The input records the console holds that this thread has not read yet.
  std::size_t input_waiting() const override {
    DWORD count = 0;
    return GetNumberOfConsoleInputEvents(input_, &count) ? count : 0;
  }

  void wake_reader() override { SetEvent(stop_event_); }

  void read_keys() override {
    const HANDLE handles[2] = {stop_event_, input_};
    INPUT_RECORD records[64];
    for (;;) {
      const DWORD woke =
          WaitForMultipleObjects(2, handles, FALSE, window_changed_ ? 250 : INFINITE);
      if (woke == WAIT_TIMEOUT) {
        if (window_changed_()) run_events_.request_resize();
        continue;
      }
      if (woke == WAIT_OBJECT_0) return;
      if (woke != WAIT_OBJECT_0 + 1) return;  // the handle failed: the input has ended
      DWORD count = 0;
      if (!GetNumberOfConsoleInputEvents(input_, &count)) return;
      if (count == 0) continue;
      // Told before and after the read, in records, so that a discard knows which records it
      // has taken; every record read is handed over, also one that gives no key.
      queue().begin_read();
      DWORD got = 0;
      const BOOL read = ReadConsoleInputW(input_, records, std::min<DWORD>(count, 64), &got);
      queue().end_read(read ? got : 0);
      if (read) {
        for (DWORD i = 0; i < got; ++i) handle(records[i]);
      }
      queue().handed_over(false);
      if (!read) return;
    }
  }

  void handle(const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      run_events_.request_resize();
      return;
    }
    if (record.EventType != KEY_EVENT) return;  // mouse, focus and menu events
    const console_keys::KeyEvent event = key_event_of(record.Event.KeyEvent);
    const std::optional<KeyPress> press = key_events_.read(event);
    if (!press) return;
    // A key held down comes as one event with a count; a release is one press at most.
    const int presses = event.key_down ? std::max<int>(1, event.repeat_count) : 1;
    for (int i = 0; i < presses; ++i) queue().handle(*press);
  }

  HANDLE input_;
  RunEvents& run_events_;
  std::function<bool()> window_changed_;
  HANDLE stop_event_ = nullptr;
  console_keys::KeyEventReader key_events_;  // only the reading thread uses it
};

}  // namespace

std::unique_ptr<KeyboardMonitor> start_console_keyboard(HANDLE input, RunEvents& events,
                                                        std::function<void()> bell,
                                                        std::function<bool()> window_changed) {
  return std::make_unique<WindowsConsoleKeyboard>(input, events, std::move(bell),
                                                  std::move(window_changed));
}

namespace {

// Hands a control event's key to the running console keyboard; false when none runs.
bool hand_to_active_keyboard(const KeyPress& press) {
  std::lock_guard lock(active_mutex);
  if (active == nullptr) return false;
  active->control_key_pressed(press);
  return true;
}

}  // namespace

bool console_keyboard_break_event() {
  return hand_to_active_keyboard(KeyPress{KeyPress::Kind::break_key, {}});
}

bool console_keyboard_control_c_event() {
  return hand_to_active_keyboard(KeyPress::of({keys::ctrl_c, 0}));
}

}  // namespace morvik
