// A shared file that uses a system folder.
#pragma once

#include "platform/linux/poll.h"
