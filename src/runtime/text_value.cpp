#include "runtime/text_value.h"

#include <new>

namespace morvik {

void append_text(std::string& a, std::string_view b, Place place) {
  if (a.size() + b.size() > max_text_length) raise_error(ErrorNumber::illegal_function_call, place);
  try {
    a.append(b);
  } catch (const std::bad_alloc&) {
    raise_error(ErrorNumber::out_of_string_space, place);
  }
}

}  // namespace morvik
