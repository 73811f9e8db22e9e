// Allowed: a system folder of the helpers uses its system's headers.
#pragma once

#include <pty.h>
#include <sys/wait.h>

#include "support/scratch.h"
