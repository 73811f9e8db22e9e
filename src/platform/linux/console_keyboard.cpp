#include "platform/linux/console_keyboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/linux/console_painter.h"
#include "platform/start_failure.h"

namespace morvik {

namespace {

// A longer ESCDELAY is taken for a mistake.
constexpr long max_escape_wait_ms = 60000;

// A BEL written to the terminal, when the caller gives no bell of its own.
LinuxConsoleKeyboard::Bell bell_or_default(LinuxConsoleKeyboard::Bell bell, int fd) {
  if (bell) return bell;
  return [fd] { [[maybe_unused]] ssize_t n = ::write(fd, "\a", 1); };
}

}  // namespace

std::chrono::milliseconds LinuxConsoleKeyboard::escape_wait_from_environment() {
  // As ncurses reads it: a whole number of milliseconds.
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return default_escape_wait;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0 || value > max_escape_wait_ms) {
    return default_escape_wait;
  }
  return std::chrono::milliseconds(value);
}

LinuxConsoleKeyboard::LinuxConsoleKeyboard(int fd, RunEvents& events,
                                           std::unique_ptr<TypedCharacters> characters,
                                           std::string typed_before)
    : LinuxConsoleKeyboard(fd, events, {}, escape_wait_from_environment(), std::move(typed_before),
                           std::move(characters),
                           TerminalCapabilities::from_terminfo(std::getenv("TERM"), fd).keys) {}

LinuxConsoleKeyboard::LinuxConsoleKeyboard(int fd, RunEvents& events, Bell bell,
                                           std::chrono::milliseconds escape_wait,
                                           std::string typed_before,
                                           std::unique_ptr<TypedCharacters> characters,
                                           std::vector<EntryKey> entry)
    : KeyboardFront(events, bell_or_default(std::move(bell), fd), CountsInput{}),
      fd_(fd),
      escape_wait_(escape_wait),
      decoder_(std::move(characters), std::move(entry)) {
  // The bytes read before are keys typed before anything here: they are in the type-ahead
  // before the constructor returns, so that a discard that follows drops them whenever the
  // thread comes to run.
  if (!typed_before.empty()) {
    std::vector<DecodedKey> decoded;
    queue().end_read(typed_before.size());
    decoder_.feed(typed_before, decoded);
    for (const DecodedKey& key : decoded) handle(key);
    queue().handed_over(held());
  }
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without it the thread could never be stopped.
  if (stop_fd_ < 0) {
    throw StartError(errno == EMFILE || errno == ENFILE  ? StartFailure::too_many_files
                     : errno == EPERM || errno == EACCES ? StartFailure::access_denied
                                                         : StartFailure::no_resources);
  }
  try {
    start_reading();
  } catch (...) {
    ::close(stop_fd_);
    throw;
  }
}

LinuxConsoleKeyboard::~LinuxConsoleKeyboard() {
  stop();
  ::close(stop_fd_);
}

void LinuxConsoleKeyboard::wake_reader() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
}

void LinuxConsoleKeyboard::read_keys() {
  using clock = std::chrono::steady_clock;
  char buffer[256];
  std::vector<DecodedKey> decoded;
  // Room for every key one read can give, so that the loop itself does not allocate.
  decoded.reserve(sizeof buffer + 1);
  clock::time_point last_byte = clock::now();
  for (;;) {
    // A character of several bytes waits for its rest as long as it takes.
    int timeout = -1;
    if (decoder_.pending() && !decoder_.holds_character()) {
      // Rounded up: the wait never ends before its time.
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(last_byte + escape_wait_ - clock::now());
      timeout = static_cast<int>(std::max<long>(0, left.count()));
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) return;
    decoded.clear();
    if (ready == 0) {
      decoder_.flush_pending(decoded);  // the rest of the sequence never came
    } else if (fds[0].revents != 0) {
      // The bytes poll saw may be gone by now: the process was stopped and continued in
      // between and the shell read them. A read would then wait for the next key while a
      // discard or a take waits for the read, deaf to every signal, so only bytes that are
      // there are read (an end or an error of the input is read as ever).
      int there = 0;
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0 &&
          ioctl(fd_, FIONREAD, &there) == 0 && there == 0) {
        continue;
      }
      // Told before and after the read, so that a discard knows which bytes it has taken.
      queue().begin_read();
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      queue().end_read(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        queue().handed_over(held());
        continue;
      }
      if (n <= 0) {
        drop_discarded_character(decoded);
        decoder_.flush_pending(decoded);  // no more bytes come
        for (const DecodedKey& key : decoded) handle(key);
        queue().handed_over(false);
        break;
      }
      last_byte = clock::now();
      drop_discarded_character(decoded);
      decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), decoded);
    }
    for (const DecodedKey& key : decoded) handle(key);
    // An Esc waiting for the rest of its sequence, or a character for its rest, is input not
    // handed over yet.
    queue().handed_over(held());
  }
}

void LinuxConsoleKeyboard::drop_discarded_character(std::vector<DecodedKey>& decoded) {
  if (!queue().drop_held_character() || !decoder_.holds_character()) return;
  // The held first bytes of a character were typed before a discard: what they decode to
  // on their own is dropped with them.
  decoder_.flush_pending(decoded);
  decoded.clear();
}

KeyboardQueue::Held LinuxConsoleKeyboard::held() const {
  if (!decoder_.pending()) return KeyboardQueue::Held::nothing;
  return decoder_.holds_character() ? KeyboardQueue::Held::character
                                    : KeyboardQueue::Held::sequence;
}

void LinuxConsoleKeyboard::handle(const DecodedKey& decoded) {
  if (decoded.kind == DecodedKey::Kind::bell) {
    queue().handle(KeyPress{KeyPress::Kind::bell, {}});
    return;
  }
  queue().handle(KeyPress::of(decoded.key));
}

std::size_t LinuxConsoleKeyboard::input_waiting() const {
  int bytes = 0;
  return ioctl(fd_, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

}  // namespace morvik
