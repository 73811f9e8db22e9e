// Allowed: a system folder of the helpers uses its system's headers.
#pragma once

#include <consoleapi2.h>
#include <windows.h>

#include "support/win32/handle.h"
