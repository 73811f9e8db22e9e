// A shared file with system headers of both systems, in any spelling; a CPU's intrinsics and
// the standard library are no system's.
#pragma once

#include <Windows.h>
#include <atomic>
#include <emmintrin.h>
#include <sys/types.h>
#include <signal.h>
# include <unistd.h>
