/* mail_process.cpp -- the stand-in mail client started as a process of its own, as in real use */
#include "tests/gui/mail_process.h"

#include "tests/gui/gui_harness.h"

bool MailProcess::Start(const std::string &arguments, const char *caption,
                        const char *className) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string program = std::string(path, length);
  program = program.substr(0, program.rfind('\\') + 1) + "mailclient.exe";
  std::string command = "\"" + program + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  window = WaitForWindow(caption, className, 20000, process.dwProcessId);
  return window != nullptr;
}

MailProcess::~MailProcess() {
  if (window != nullptr && IsWindow(window)) PostMessageA(window, WM_CLOSE, 0, 0);
  if (process.hProcess != nullptr) {
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
      TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
  }
}
