// Allowed: runtime uses platform; test helpers are no room of the table.
#pragma once

#include "platform/wait.h"
#include "support/scratch_dir.h"
