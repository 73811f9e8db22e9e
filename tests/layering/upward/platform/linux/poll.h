// An upward include in a system folder, and a header of the other system.
#pragma once

#include "platform/wait.h"
#include "runtime/run_end.h"
#include "platform/win32/handle.h"
