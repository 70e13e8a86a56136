/* ctl3d.cpp -- the three-dimensional dialog look, registered at start-up */
#include "shell/ctl3d.h"

static HINSTANCE registeredInstance;

BOOL Ctl3dRegister(HINSTANCE instance) {
  registeredInstance = instance;
  return TRUE;
}

BOOL Ctl3dAutoSubclass(HINSTANCE instance) {
  return instance == registeredInstance;
}

BOOL Ctl3dUnregister(HINSTANCE instance) {
  if (instance == registeredInstance) registeredInstance = nullptr;
  return TRUE;
}
