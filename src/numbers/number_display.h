// The text in which a number is shown on the console.
#pragma once

#include <string>

namespace morvik {

// The display form of a finite single-precision value: a sign position (a minus sign for a
// negative value, otherwise a blank, also for negative zero), at most 7 significant digits in
// plain form (600, 12.5, .0000125) or exponent form (1.234568E+07, 1E-10), and one blank.
std::string display_form(float value);

}  // namespace morvik
