// The test process's own standard output and error, read from pipes while a call runs: the
// program answers its command line there before anything else is set up.
#pragma once

#include <functional>
#include <string>

namespace morvik::testing {

struct StandardStreams {
  std::string output;
  std::string errors;
};

// What body wrote to standard output and to standard error, as the system's own writes reach
// them; afterwards the streams are the test's own again.
StandardStreams capture_standard_streams(const std::function<void()>& body);

}  // namespace morvik::testing
