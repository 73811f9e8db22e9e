// The printer: the system's print spooler. On Linux each print job is an `lp` process fed
// through a socket (printer.cpp); on Windows a raw print job on the default printer
// (win32/printer_win32.cpp). The job ends when the sink is destroyed.
#pragma once

#include <memory>

#include "platform/byte_sink.h"

namespace morvik {

// Starts a print job; null when none can be started (no lp, no default printer). The sink's
// write gives false when the job no longer takes the bytes.
std::unique_ptr<ByteSink> start_printer();

}  // namespace morvik
