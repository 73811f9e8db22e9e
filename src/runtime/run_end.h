// The ways a run ends other than by a run-time error. Thrown to unwind to the end of the run;
// only the program's entry catches it.
#pragma once

namespace morvik {

struct RunEnd {
  enum class Kind {
    normal,     // after the closing pause, or at the end of redirected input in the flush
    break_key,  // the break key: "*Break*", exit status unchanged
    signal,     // a signal such as SIGTERM: an orderly end, then the process ends by it
  };
  Kind kind;
  int signal_number = 0;
};

[[noreturn]] inline void normal_end() { throw RunEnd{RunEnd::Kind::normal}; }
[[noreturn]] inline void break_end() { throw RunEnd{RunEnd::Kind::break_key}; }

}  // namespace morvik
