#include <windows.h>

#include <string>

#include "platform/standard_stream.h"
#include "platform/win32/write_all.h"

namespace morvik {

namespace {

// The system's message for a Win32 error, without the full stop and line end it ends with.
std::string message_of(DWORD error) {
  char* text = nullptr;
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = size > 0 && text != nullptr ? std::string(text, size) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

// WriteFile on the standard handle: the bytes go out as they are, LF line ends included.
bool write_standard_stream(StandardStream stream, std::string_view text, std::string& failure) {
  const HANDLE handle =
      GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    failure = message_of(ERROR_INVALID_HANDLE);
    return false;
  }
  if (const DWORD error = write_all(handle, text); error != ERROR_SUCCESS) {
    failure = message_of(error);
    return false;
  }
  return true;
}

}  // namespace morvik
