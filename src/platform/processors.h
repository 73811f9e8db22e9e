// How many processors the process may run on (its affinity, so `taskset -c 0` gives 1).
#pragma once

namespace morvik {

// At least 1.
unsigned usable_processor_count();

}  // namespace morvik
