#include "platform/win32/console_session.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/start_failure.h"
#include "platform/win32/console_keyboard.h"

namespace morvik {

namespace {

// Drawing goes through the cell calls; of the output modes only the processing of BEL (the
// bell) is wanted, with no wrap; and the cursor-shape sequences where the console takes them.
constexpr DWORD session_output_mode = ENABLE_PROCESSED_OUTPUT;
constexpr DWORD session_output_mode_with_sequences = ENABLE_PROCESSED_OUTPUT |
                                                     ENABLE_VIRTUAL_TERMINAL_PROCESSING;

// The session a crash gives the console back for, and the filter of unhandled exceptions that
// its own replaced (the C runtime's), which then goes on as before.
std::atomic<WindowsConsoleSession*> crash_session{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER former_crash_filter = nullptr;

LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
  if (WindowsConsoleSession* session = crash_session.exchange(nullptr)) {
    session->put_back_after_crash();
  }
  return former_crash_filter != nullptr ? former_crash_filter(exception)
                                        : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool console_takes_sequences() {
  HANDLE probe = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (probe == INVALID_HANDLE_VALUE || probe == nullptr) return false;
  bool takes = false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (SetConsoleMode(probe, session_output_mode_with_sequences) &&
      SetConsoleCursorPosition(probe, COORD{0, 0})) {
    DWORD written = 0;
    WriteConsoleW(probe, user_cursor_shape_sequence.data(),
                  static_cast<DWORD>(user_cursor_shape_sequence.size()), &written, nullptr);
    // A sequence that was shown as characters moved the cursor along.
    takes = GetConsoleScreenBufferInfo(probe, &info) && info.dwCursorPosition.X == 0 &&
            info.dwCursorPosition.Y == 0;
  }
  CloseHandle(probe);
  return takes;
}

DWORD session_input_mode(DWORD saved) {
  DWORD mode = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
  if ((saved & ENABLE_EXTENDED_FLAGS) != 0) {
    mode |= saved & (ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE |
                     ENABLE_AUTO_POSITION);
  }
  return mode;
}

ConsoleArea window_area(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  ConsoleArea area;
  area.left = info.srWindow.Left;
  area.top = info.srWindow.Top;
  area.columns = std::max(1, info.srWindow.Right - info.srWindow.Left + 1);
  area.rows = std::max(2, info.srWindow.Bottom - info.srWindow.Top + 1);
  return area;
}

ConsoleArea anchored_area(const ConsoleArea& anchor, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const ConsoleArea window = window_area(info);
  const bool same_size = window.columns == anchor.columns && window.rows == anchor.rows;
  const bool in_buffer = anchor.left >= 0 && anchor.top >= 0 &&
                         anchor.left + anchor.columns <= info.dwSize.X &&
                         anchor.top + anchor.rows <= info.dwSize.Y;
  return same_size && in_buffer ? anchor : window;
}

WindowsConsoleSession::WindowsConsoleSession(HANDLE output, HANDLE input, bool owns_output,
                                             std::function<bool()> sequences_check)
    : output_(output),
      input_(input),
      owns_output_(owns_output),
      sequences_check_(std::move(sequences_check)) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ConsoleArea area;
  WORD normal = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  if (GetConsoleScreenBufferInfo(output_, &info)) {
    area = window_area(info);
    normal = info.wAttributes;
  }
  saved_.attributes = normal;
  saved_.have_output_mode = GetConsoleMode(output_, &saved_.output_mode) != 0;
  if (input_ != nullptr) saved_.have_input_mode = GetConsoleMode(input_, &saved_.input_mode) != 0;
  saved_.have_cursor = GetConsoleCursorInfo(output_, &saved_.cursor) != 0;
  painter_ = std::make_unique<WindowsConsolePainter>(output_, area, normal);
}

WindowsConsoleSession::~WindowsConsoleSession() {
  restore();
  unguard_crashes();
  if (owns_output_) CloseHandle(output_);
}

void WindowsConsoleSession::guard_crashes() {
  if (guarding_) return;
  WindowsConsoleSession* none = nullptr;
  if (!crash_session.compare_exchange_strong(none, this)) return;  // another session guards
  former_crash_filter = SetUnhandledExceptionFilter(on_crash);
  guarding_ = true;
}

void WindowsConsoleSession::unguard_crashes() {
  if (!guarding_) return;
  SetUnhandledExceptionFilter(former_crash_filter);
  former_crash_filter = nullptr;
  crash_session.store(nullptr);
  guarding_ = false;
}

// The console's code pages stay as they are: the cells are written and the keys read in
// UTF-16, through the code page 437 tables, so no code page changes what is shown or typed
// (and switching one on a CJK console can change its font and window size).
void WindowsConsoleSession::set_modes() {
  sequences_on_ = false;
  if (saved_.have_output_mode) {
    if (!takes_sequences_) takes_sequences_ = sequences_check_ ? sequences_check_() : false;
    if (*takes_sequences_) {
      sequences_on_ = SetConsoleMode(output_, session_output_mode_with_sequences) != 0;
    }
    if (!sequences_on_) SetConsoleMode(output_, session_output_mode);
  }
  painter_->use_cursor_sequences(sequences_on_);
  if (keyboard_ && saved_.have_input_mode) {
    SetConsoleMode(input_, session_input_mode(saved_.input_mode));
  }
}

void WindowsConsoleSession::start() {
  if (started_) return;
  started_ = true;
  guard_crashes();
  set_modes();
  painter_->begin();
  painter_->flush();
}

void WindowsConsoleSession::update_size() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(output_, &info)) {
    painter_->set_area(anchored_area(painter_->area(), info));
  }
}

std::unique_ptr<KeyboardMonitor> WindowsConsoleSession::start_keyboard(RunEvents& events) {
  if (input_ == nullptr) {
    throw StartError(StartFailure::no_resources);  // standard input is not the console
  }
  keyboard_ = true;
  guard_crashes();
  if (saved_.have_input_mode) SetConsoleMode(input_, session_input_mode(saved_.input_mode));
  HANDLE output = output_;
  // The area as the keyboard's thread last worked it out, apart from the painter's, which the
  // program's thread changes. A window made smaller within its buffer gives no size event, so
  // the thread looks for itself; a window only scrolled along the buffer changes no area and
  // asks for nothing.
  auto window_changed = [output, seen = painter_->area()]() mutable {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output, &info)) return false;
    const ConsoleArea now = anchored_area(seen, info);
    if (now == seen) return false;
    seen = now;
    return true;
  };
  return start_console_keyboard(
      input_, events, [output] { ring_console_bell(output); }, window_changed);
}

// What was saved at the start, put back; the cursor stays where the screen left it (on a
// fresh line at the end of a run).
void WindowsConsoleSession::put_back() {
  painter_->flush();
  painter_->use_cursor_sequences(false);
  put_back_modes();
}

void WindowsConsoleSession::put_back_after_crash() noexcept { put_back_modes(); }

// The cursor as found at the start, as far as the console can tell it: its size and
// visibility. A shape the program set by its sequence is then put back to the user's own by
// the default's sequence, after the size (a new size sets a console's shape back to the one
// the size gives), while the sequences are still taken; where no sequence was written the
// console's shape is left as it is. Then the output mode as it was.
void WindowsConsoleSession::put_back_modes() noexcept {
  if (keyboard_ && saved_.have_input_mode) SetConsoleMode(input_, saved_.input_mode);
  if (saved_.have_cursor) SetConsoleCursorInfo(output_, &saved_.cursor);
  if (sequences_on_ && painter_->shape_sequence_written()) {
    DWORD written = 0;
    WriteConsoleW(output_, user_cursor_shape_sequence.data(),
                  static_cast<DWORD>(user_cursor_shape_sequence.size()), &written, nullptr);
  }
  painter_->forget_shape_sequence();
  sequences_on_ = false;
  if (saved_.have_output_mode) SetConsoleMode(output_, saved_.output_mode);
  SetConsoleTextAttribute(output_, saved_.attributes);
}

void WindowsConsoleSession::restore() {
  if (!started_ && !keyboard_) return;
  if (!given_back_) put_back();
  unguard_crashes();
  started_ = false;
  keyboard_ = false;
  given_back_ = false;
}

void WindowsConsoleSession::give_back() {
  if (given_back_ || (!started_ && !keyboard_)) return;
  put_back();
  given_back_ = true;
}

void WindowsConsoleSession::take_back() {
  if (!given_back_) return;
  given_back_ = false;
  set_modes();
}

}  // namespace morvik
