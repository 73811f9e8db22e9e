#include "runtime/error_number.h"

#include <ostream>

namespace morvik {

std::ostream& operator<<(std::ostream& out, ErrorNumber number) {
  return out << error_code(number) << " (" << error_message(number) << ")";
}

}  // namespace morvik
