// The printer: the system's print spooler. Each print job is an `lp` process fed through a
// socket; the job ends when the sink is destroyed.
#pragma once

#include <memory>

#include "platform/byte_sink.h"
#include "runtime/run_error.h"

namespace morvik {

// Starts a print job. Raises 57 "Device I/O error" when lp cannot be started; the sink's
// write raises 57 when lp no longer takes the bytes.
std::unique_ptr<ByteSink> start_printer(Place place = Place());

}  // namespace morvik
