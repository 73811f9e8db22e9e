// Allowed: a system folder's header uses the shared files of its room and its own folder.
#pragma once

#include "platform/wait.h"
#include "platform/win32/event.h"
