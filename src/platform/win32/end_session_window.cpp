#include "platform/win32/end_session_window.h"

#include <system_error>
#include <utility>

#include "platform/win32/system_library.h"

namespace morvik {

namespace {

// The functions of user32 that the window uses, found once user32 is loaded.
struct User32 {
  decltype(&RegisterClassExW) register_class = nullptr;
  decltype(&CreateWindowExW) create_window = nullptr;
  decltype(&DestroyWindow) destroy_window = nullptr;
  decltype(&DefWindowProcW) default_procedure = nullptr;
  decltype(&GetMessageW) get_message = nullptr;
  decltype(&DispatchMessageW) dispatch_message = nullptr;
  decltype(&PostMessageW) post_message = nullptr;
  decltype(&PostQuitMessage) post_quit = nullptr;
};

// user32, loaded at the first window; null when it or one of its functions is missing.
const User32* user32() {
  static const User32* const loaded =
      load_system_functions<User32>(L"user32.dll", [](FunctionFinder& find, User32& f) {
        find("RegisterClassExW", f.register_class);
        find("CreateWindowExW", f.create_window);
        find("DestroyWindow", f.destroy_window);
        find("DefWindowProcW", f.default_procedure);
        find("GetMessageW", f.get_message);
        find("DispatchMessageW", f.dispatch_message);
        find("PostMessageW", f.post_message);
        find("PostQuitMessage", f.post_quit);
      });
  return loaded;
}

// Sent by the destructor: the window's own end. WM_CLOSE is not it, as anyone may send that
// (taskkill without /F does), and the window must stay for the session's end.
constexpr UINT kEndWindow = WM_APP;

// The on_end of the window of this thread; a window's procedure runs on its own thread only.
thread_local const std::function<void()>* window_on_end = nullptr;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const User32& user = *user32();
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the session may end: the run ends in order when it does
    case WM_ENDSESSION:
      if (wparam != FALSE && window_on_end != nullptr) (*window_on_end)();
      return 0;
    case WM_CLOSE: return 0;
    case kEndWindow: user.destroy_window(window); return 0;
    case WM_DESTROY: user.post_quit(0); return 0;
    default: return user.default_procedure(window, message, wparam, lparam);
  }
}

}  // namespace

EndSessionWindow::EndSessionWindow(std::function<void()> on_end) : on_end_(std::move(on_end)) {
  std::promise<HWND> made;
  std::future<HWND> window = made.get_future();
  try {
    thread_ = std::thread([this](std::promise<HWND> promise) { run(promise); }, std::move(made));
  } catch (const std::system_error&) {
    return;  // no thread: no window
  }
  window_ = window.get();
}

EndSessionWindow::~EndSessionWindow() {
  if (window_ != nullptr) user32()->post_message(window_, kEndWindow, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void EndSessionWindow::run(std::promise<HWND>& made) {
  const User32* user = user32();
  HWND window = nullptr;
  if (user != nullptr) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kClassName;
    // A second window of the process finds the class already there.
    if (user->register_class(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
      window_on_end = &on_end_;
      // Top-level (no parent, not a message-only window), as only those get the session's
      // end; never shown.
      window = user->create_window(0, kClassName, L"morvik-convert", WS_OVERLAPPED, 0, 0, 0, 0,
                                   nullptr, nullptr, instance, nullptr);
    }
  }
  made.set_value(window);
  if (window == nullptr) return;
  MSG message;
  while (user->get_message(&message, nullptr, 0, 0) > 0) user->dispatch_message(&message);
}

}  // namespace morvik
