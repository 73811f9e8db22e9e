#include "app/program.h"

namespace morvik {

int run_program() { return 0; }

}  // namespace morvik
