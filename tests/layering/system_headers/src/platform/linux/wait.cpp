// Allowed: the Linux folder's own system headers; not the other system's.
#include "platform/wait.h"

#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <term.h>
#include <unistd.h>
#include <windows.h>
