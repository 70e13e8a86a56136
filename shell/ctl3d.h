/* ctl3d.h -- the three-dimensional dialog look, registered at start-up */
#ifndef KOLV_SHELL_CTL3D_H
#define KOLV_SHELL_CTL3D_H

#include <windows.h>

/* Win32 draws dialogs of version 4 programs in three dimensions by itself
   (DS_3DLOOK is implied), so these only keep the start-up and shut-down
   order in one place; they succeed and change nothing. */
BOOL Ctl3dRegister(HINSTANCE instance);
BOOL Ctl3dAutoSubclass(HINSTANCE instance);
BOOL Ctl3dUnregister(HINSTANCE instance);

#endif
