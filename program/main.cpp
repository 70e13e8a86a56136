/* main.cpp -- program entry; the program takes no arguments and ends with 0 */
#include <windows.h>

#include "program/program.h"
#include "shell/shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return RunProgram(instance);
}
