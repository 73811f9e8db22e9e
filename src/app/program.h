// The program's entry: sets up the console, the keyboard and the files for one run, runs the
// driver and ends the run.
#pragma once

namespace morvik {

int run_program();

}  // namespace morvik
