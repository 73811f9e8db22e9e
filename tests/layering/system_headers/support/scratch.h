// A shared test helper: a system header and a system folder's helper are refused.
#pragma once

#include <cstdio>
#include <fcntl.h>

#include "support/linux/pty.h"
#include "support/trimmed.h"
