// Allowed: the Windows folder's own system headers; not the other system's.
#include "platform/wait.h"

#include <io.h>
#include <pthread.h>
#include <synchapi.h>
#include <windows.h>
#include <winioctl.h>
