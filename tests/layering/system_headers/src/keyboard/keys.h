// A shared file: standard C++ and the C library are allowed, a terminal's header is not.
#pragma once

#include <csignal>
#include <cstdint>
#include <string.h>
#include <termios.h>
#include <time.h>
