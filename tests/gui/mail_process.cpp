/* mail_process.cpp -- the stand-in mail client started as a process of its own, as in real use */
#include "tests/gui/mail_process.h"

#include <stdio.h>

#include "tests/gui/gui_harness.h"

bool MailProcess::Start(const std::string &arguments, const char *caption, const char *className) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string program = std::string(path, length);
  program = program.substr(0, program.rfind('\\') + 1) + "mailclient.exe";
  std::string command = "\"" + program + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  /* Under load Wine now and then fails a process creation outright (seen
     once in thirteen rounds of the suite, as kolvar.exe's silent ends
     are): tried again, and said, so that a test fails only on a client
     that does not come up. */
  bool created = false;
  for (int attempt = 0; attempt < 3 && !created; attempt++) {
    created = CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process) != 0;
    if (!created) {
      printf("note: starting mailclient.exe failed with error %lu; tried again\n",
             (unsigned long)GetLastError());
    }
  }
  if (!created) return false;
  CloseHandle(process.hThread);
  window = WaitForWindow(caption, className, 20000, process.dwProcessId);
  if (window == nullptr) return false;
  /* The window exists before the client has shown and activated it; a
     test that brings another window to the front in between would see the
     client take the front back when its start-up catches up (seen under
     load). Idle means the start-up's messages are all handled. */
  WaitForInputIdle(process.hProcess, 20000);
  return true;
}

bool MailProcess::StartWithBody(const std::string &arguments, const std::string &body,
                                const char *caption, const char *className) {
  /* One name per process and body: a test may hold several mail windows
     at once. */
  static unsigned bodies = 0;
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  bodyFile = std::string(folder) + "kolv-body-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(bodies++) + ".txt";
  HANDLE handle = CreateFileA(bodyFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    HarnessFailure(__FILE__, __LINE__, "cannot write " + bodyFile);
    return false;
  }
  DWORD written = 0;
  bool whole = WriteFile(handle, body.data(), (DWORD)body.size(), &written, nullptr) &&
               written == body.size();
  CloseHandle(handle);
  if (!whole) {
    HarnessFailure(__FILE__, __LINE__, "cannot write all of " + bodyFile);
    return false;
  }
  return Start(arguments + " --body-file \"" + bodyFile + "\"", caption, className);
}

MailProcess::~MailProcess() {
  if (window != nullptr && IsWindow(window)) PostMessageA(window, WM_CLOSE, 0, 0);
  if (process.hProcess != nullptr) {
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
      TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
  }
  if (!bodyFile.empty()) DeleteFileA(bodyFile.c_str());
}
