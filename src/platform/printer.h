// The printer: the system's print spooler. Each print job is an `lp` process fed through a
// socket; the job ends when the sink is destroyed.
#pragma once

#include <memory>

#include "platform/byte_sink.h"

namespace morvik {

// Starts a print job; null when lp cannot be started. The sink's write gives false when lp no
// longer takes the bytes.
std::unique_ptr<ByteSink> start_printer();

}  // namespace morvik
