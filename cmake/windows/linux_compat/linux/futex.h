// Windows build only: the futex operations that runtime/keyboard_events.cpp uses, carried out by
// the syscall() of sys/syscall.h beside this file. This goes away when the wait on the event
// word moves into src/platform, with a Linux and a Windows file of its own.
#pragma once

#define FUTEX_WAIT_PRIVATE 128
#define FUTEX_WAKE_PRIVATE 129
