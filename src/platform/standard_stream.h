// The standard streams written at once as raw bytes, for what the program writes before a run
// has set anything up: the answers to --help and --version and their failure. Each system has
// its own (linux/standard_stream.cpp, win32/standard_stream.cpp).
#pragma once

#include <string>
#include <string_view>

namespace morvik {

enum class StandardStream { output, error };

// Writes every byte of text to the stream as it is, with no line-end translation. False when a
// write fails, with the system's description of the failure (as "No space left on device") in
// failure.
bool write_standard_stream(StandardStream stream, std::string_view text, std::string& failure);

}  // namespace morvik
