// An upward include: the platform layer may use nothing of the tool.
#pragma once

#include "platform/clock.h"
#include "runtime/run_end.h"
