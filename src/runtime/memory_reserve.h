// A reserve of memory held for the whole run and given back a part at each allocation that
// fails. A run started with almost no address space left could otherwise fail to allocate even
// the exception that reports the failure, and the C++ runtime then aborts the process with the
// terminal still in raw mode. With the reserve, each failure is thrown as std::bad_alloc with
// room left for the exception and for what the failure's handling needs next (the host made
// once more, the "Out of memory" report).
#pragma once

#include <cstddef>
#include <new>

namespace morvik {

class MemoryReserve {
 public:
  // Takes parts blocks of part_bytes each (fewer if even that fails) and handles failed
  // allocations until it is destroyed; the handler that was set before is set again then.
  MemoryReserve(int parts, std::size_t part_bytes);
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  // The parts still held.
  static int held();
  // Gives back every part still held: the end of a run that ran out of memory does this
  // before its report, so that the report, Close all and the terminal's restore find room.
  static void give_back_all() noexcept;

 private:
  std::new_handler previous_;
};

}  // namespace morvik
