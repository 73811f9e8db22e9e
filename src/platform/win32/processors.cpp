#include <windows.h>

#include <bitset>

#include "platform/processors.h"

namespace morvik {

unsigned usable_processor_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  const auto count = std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace morvik
