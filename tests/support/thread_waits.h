// Seeing a thread of this process wait, so that a test hands it an event once its wait is under
// way rather than after a fixed time and a hope.
#pragma once

#include <cstddef>

namespace morvik::testing {

class WaitingThread {
 public:
  // The calling thread, to be watched from another one.
  WaitingThread();

  // Waits until the thread stands in a wait on a word in [word, word + size), as an atomic's
  // wait blocks (on Linux its futex, which /proc shows); false if it did not within a minute.
  // Windows shows no such state of a thread in WaitOnAddress: there this gives true after a
  // short while, and the wait may have begun by then or not.
  bool wait_until_waiting_on(const void* word, std::size_t size) const;

 private:
  long id_;
};

}  // namespace morvik::testing
