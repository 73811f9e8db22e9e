// An upward include in a system folder, and a header of the other system. The check reports
// the includes in the order they are written, which the test expects.
#pragma once

// clang-format off
#include "platform/wait.h"
#include "runtime/run_end.h"
#include "platform/win32/handle.h"
// clang-format on
