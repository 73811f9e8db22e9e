// The recent-days extraction: one data file into its result file, keeping the last complete
// lines (as many as the maximum-days setting says), unchanged when the date-format setting is
// 1 and with the date rewritten as MM/DD/YYYY otherwise. The break test of control runs between
// its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/channels.h"
#include "runtime/run_control.h"

namespace morvik {

// How the first pass over a big regular data file is shared among threads. Each thread reads
// parts of part_size bytes into a buffer of its own, and the parts are joined in order on the
// program's thread, which keeps running the break test meanwhile.
struct ScanSettings {
  // The processors to use; 1 keeps to the program's thread.
  unsigned threads = 1;
  // The most threads that scan at once: beyond about 8 the reads of the page cache gain
  // nothing more, and the join waits more often for a thread the system has put aside.
  unsigned most_scanners = 8;
  std::size_t part_size = 256 * 1024;
  // Files shorter than this are scanned by the program's thread alone: below it, starting
  // the threads and waiting for them costs more than they save (measured on a busy 15-core
  // machine: even at 16 MiB, at a gain from 32 MiB on).
  std::uint64_t parallel_from = 32u << 20;
  // A whole number of days up to the file's length divided by this is found back from the
  // end of the data, and then the first pass counts no lines; more days are counted forward.
  std::uint64_t back_count_divisor = 64;
};

void recent_days_extraction(Channels& channels, RunControl& control, const std::string& data_path,
                            const std::string& result_path, float date_format_setting,
                            float maximum_days_setting, const ScanSettings& scan = ScanSettings());

}  // namespace morvik
