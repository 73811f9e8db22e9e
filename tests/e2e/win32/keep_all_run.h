// A run of the Windows end-to-end tests that keeps every data line as it is: the answers, the
// prompts as the transcript shows them, data files of numbered days and the result they give
// (those two shared with the Linux tests, in sample_runs.h).
#pragma once

#include <string>

#include "e2e/sample_runs.h"

namespace morvik::testing {

// Keep the dates (format 1) and every line (more days than any file holds).
inline const std::string kKeepAll = "1\n99999999\n";
inline const std::string kPromptsKeepingAll =
    " ENTER CHOICE [ 2 ] ? 1\r\n"
    "\r\n"
    " MAXIMUM DAYS IN OUTPUT FILE [ 600 ] ? 99999999\r\n"
    "\r\n";

// Data files of numbered days, and the result kKeepAll gives for them.
using sample::data_lines;
using sample::kept_unchanged;

}  // namespace morvik::testing
