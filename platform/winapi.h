/* winapi.h -- the one header through which portable modules reach the system */
#ifndef KOLV_PLATFORM_WINAPI_H
#define KOLV_PLATFORM_WINAPI_H

/* On Windows this is the real API. On Linux it is a small stand-in of
   exactly the calls the portable modules make, with the same names, types
   and results, so that both builds compile the same module sources. The
   stand-in never emulates dialogs, controls, painting or timers: whatever
   shows a window is tested under Wine. */
#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/winapi_posix.h"
#endif

#endif
