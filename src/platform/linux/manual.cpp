#include "platform/manual.h"

namespace morvik {

// The manual page installed with the package.
const char* manual_reference() { return "man morvik-convert"; }

}  // namespace morvik
