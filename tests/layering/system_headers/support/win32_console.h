// Allowed: a helper named as one system's file while it still lies among the shared ones.
#pragma once

#include <windows.h>
