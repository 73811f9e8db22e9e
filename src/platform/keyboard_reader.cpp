#include "platform/keyboard_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>
#include <vector>


namespace morvik {

namespace {

constexpr std::uint8_t ctrl_c = 3, ctrl_p = 16, ctrl_s = 19;

}  // namespace

KeyboardReader::KeyboardReader(int fd, KeyboardEvents& events, Bell bell,
                               std::chrono::milliseconds escape_wait)
    : fd_(fd), keyboard_events_(events), bell_(std::move(bell)), escape_wait_(escape_wait) {
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without it the thread could never be stopped.
  if (stop_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  if (!bell_) {
    bell_ = [fd] {
      [[maybe_unused]] ssize_t n = ::write(fd, "\a", 1);
    };
  }
  thread_ = std::thread([this] { run(); });
}

KeyboardReader::~KeyboardReader() {
  stop();
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void KeyboardReader::stop() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

void KeyboardReader::run() {
  // Short of memory (a tight address-space limit), the thread must not die of an exception:
  // that would end the whole process without giving the terminal back. Input it cannot keep
  // any more counts as ended, and line entry then reports that as it does for a closed input.
  try {
    read_keys();
  } catch (const std::bad_alloc&) {
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void KeyboardReader::read_keys() {
  using clock = std::chrono::steady_clock;
  char buffer[256];
  std::vector<DecodedKey> decoded;
  // Room for every key one read can give, so that the loop itself does not allocate.
  decoded.reserve(sizeof buffer + 1);
  clock::time_point last_byte = clock::now();
  for (;;) {
    int timeout = -1;
    if (decoder_.pending()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          last_byte + escape_wait_ - clock::now());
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
    if (ready > 0) {
      std::lock_guard lock(mutex_);
      busy_ = true;
    }
    if (ready == 0) {
      decoder_.flush_pending(decoded);  // the rest of the sequence never came
    } else if (fds[0].revents != 0) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        decoder_.flush_pending(decoded);
        for (const DecodedKey& key : decoded) handle(key);
        break;
      }
      last_byte = clock::now();
      decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), decoded);
    }
    for (const DecodedKey& key : decoded) handle(key);
    std::lock_guard lock(mutex_);
    busy_ = decoder_.pending();
    changed_.notify_all();
  }
}

void KeyboardReader::push(Keystroke key) {
  if (keys_.size() >= max_type_ahead) return;
  try {
    keys_.push_back(key);
  } catch (const std::bad_alloc&) {
    // No memory for one more key: it is lost, as a key past the full type-ahead is.
  }
}

void KeyboardReader::handle(const DecodedKey& decoded) {
  bool ring = false;
  {
    std::lock_guard lock(mutex_);
    if (key_press_mode_) {
      push(decoded.key);
    } else if (pausing_) {
      // Any key ends the pause and is swallowed.
      pausing_ = false;
      keyboard_events_.end_pause();
      ++events_;
    } else if (decoded.kind == DecodedKey::Kind::bell) {
      ring = true;
    } else if (decoded.key.scan == 0 && decoded.key.character == ctrl_c) {
      push(decoded.key);  // first the keystroke, so line entry finds it when it wakes
      keyboard_events_.request_break();
      ++events_;
    } else if (decoded.key.scan == 0 && decoded.key.character == ctrl_s) {
      pausing_ = true;
      keyboard_events_.request_pause();
      ++events_;
    } else if (decoded.key.scan == 0 && decoded.key.character == ctrl_p) {
      keyboard_events_.request_echo_switch();
      ++events_;
    } else {
      push(decoded.key);
    }
    changed_.notify_all();
  }
  if (ring && bell_) bell_();
}

bool KeyboardReader::input_pending() const {
  int bytes = 0;
  return ioctl(fd_, FIONREAD, &bytes) == 0 && bytes > 0;
}

void KeyboardReader::catch_up(std::unique_lock<std::mutex>& lock) {
  // Bytes the terminal already holds were typed before now: they count as waiting keys once
  // this thread has read and decoded them, which takes it a moment, or longer on a busy
  // machine; the wait has a bound in case the thread cannot run at all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (keys_.empty() && !stopped_ && !ended_ && (busy_ || input_pending())) {
    if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(2)),
                            [&] { return !keys_.empty(); }) ||
        std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }
}

std::optional<Keystroke> KeyboardReader::take() {
  std::unique_lock lock(mutex_);
  if (keys_.empty()) catch_up(lock);
  if (keys_.empty()) return std::nullopt;
  Keystroke key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyboardReader::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const unsigned long seen = events_;
  changed_.wait_for(lock, timeout, [&] { return !keys_.empty() || events_ != seen || stopped_; });
  return !keys_.empty();
}

void KeyboardReader::discard() {
  std::unique_lock lock(mutex_);
  catch_up(lock);
  keys_.clear();
}

bool KeyboardReader::wait_for_key_press(const std::function<bool()>& cancelled) {
  std::unique_lock lock(mutex_);
  catch_up(lock);
  keys_.clear();
  key_press_mode_ = true;
  for (;;) {
    if (changed_.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return !keys_.empty() || ended_ || stopped_; })) {
      break;
    }
    if (cancelled) {
      lock.unlock();
      const bool stop = cancelled();
      lock.lock();
      if (stop) break;
    }
  }
  const bool pressed = !keys_.empty();
  keys_.clear();
  key_press_mode_ = false;
  return pressed;
}

bool KeyboardReader::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace morvik
