// A hidden top-level window, on a thread of its own, that answers the system's messages at the
// end of the session (logoff, shutdown). A console program is told of these by its console
// control handler only while it has neither user32 nor gdi32 loaded; once it has (the print
// spooler brings them in), the system sends the end of the session to its top-level windows
// instead, and ends the process when the last answer is given. user32 is loaded by the
// window's thread, not imported, so that the program has it only from then on.
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <thread>

namespace morvik {

class EndSessionWindow {
 public:
  // The window's class name, one for every such window.
  static constexpr const wchar_t* kClassName = L"morvik-convert end of session";

  // Starts the thread and waits until its window is there or could not be made. on_end runs on
  // the window's thread when the session really ends (WM_ENDSESSION with TRUE), and the answer
  // to the system waits until it returns: on_end must return, or end the process, within the
  // time the system gives (about 20 s).
  explicit EndSessionWindow(std::function<void()> on_end);
  // Destroys the window and ends its thread; on_end must have returned or return soon.
  ~EndSessionWindow();
  EndSessionWindow(const EndSessionWindow&) = delete;
  EndSessionWindow& operator=(const EndSessionWindow&) = delete;

  // The window; null when user32 or the window could not be had (no desktop to make it on).
  HWND window() const { return window_; }

 private:
  void run(std::promise<HWND>& made);

  std::function<void()> on_end_;
  HWND window_ = nullptr;
  std::thread thread_;
};

}  // namespace morvik
