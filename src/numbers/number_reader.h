// Reading a typed answer as a number, and storing it into a single-precision setting.
#pragma once

#include <string_view>

#include "runtime/run_error.h"

namespace morvik {

// The value of the longest beginning of text that forms a number: a decimal number (sign,
// digits, point, exponent, blanks ignored inside) or a radix number (&H hexadecimal, &O or &
// octal), optionally followed by a type suffix (! # % & @). A text that does not begin with a
// number gives 0; trailing text is ignored. Raises error 6 "Overflow" when a decimal number's
// magnitude reaches the double-precision overflow bound, and 13 "Type mismatch" when a suffix
// contradicts the number. A written minus sign on a zero gives negative zero.
double text_to_number(std::string_view text, Place place = Place());

// value rounded to single precision, to nearest with ties to even. A value that does not round
// to a finite single-precision number raises error 6 "Overflow"; one below the range becomes
// the nearest subnormal or zero without an error. The sign of zero is kept.
float to_single(double value, Place place = Place());

}  // namespace morvik
