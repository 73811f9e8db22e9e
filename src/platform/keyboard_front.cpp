#include "platform/keyboard_front.h"

#include <system_error>
#include <utility>

#include "platform/start_failure.h"

namespace morvik {

KeyboardFront::KeyboardFront(RunEvents& events, KeyboardQueue::Bell bell, CountsInput)
    : queue_(events, std::move(bell),
             KeyboardQueue::CountedInput{[this] { return input_waiting(); }}) {}

KeyboardFront::~KeyboardFront() {
  // The front has stopped the thread already; this only keeps a thread from being destroyed
  // while joinable, which would end the process.
  if (thread_.joinable()) thread_.join();
}

void KeyboardFront::start_reading() {
  try {
    thread_ = std::thread([this] { queue_.read_until_end([this] { read_keys(); }); });
  } catch (const std::system_error&) {
    throw StartError(StartFailure::no_resources);
  }
}

void KeyboardFront::stop() {
  if (thread_.joinable()) {
    wake_reader();
    thread_.join();
  }
  queue_.mark_stopped();
}

}  // namespace morvik
