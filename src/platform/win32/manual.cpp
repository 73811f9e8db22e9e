#include "platform/manual.h"

namespace morvik {

// The Windows manual, a text file of the zip.
const char* manual_reference() {
  return "morvik-convert.txt, beside morvik-convert.exe in its zip";
}

}  // namespace morvik
