/* mail_process.h -- the stand-in mail client started as a process of its own, as in real use */
#ifndef KOLV_TESTS_GUI_MAIL_PROCESS_H
#define KOLV_TESTS_GUI_MAIL_PROCESS_H

#include <windows.h>

#include <string>

/* mailclient.exe from beside the running test program (the build puts it
   there). Start launches it with the given command-line arguments and
   waits (20 s, with the harness's failure and screenshot) for its window of
   that caption and class. The destructor closes the window if it is still
   there and waits up to 10 s for the process to end, then ends it. */
struct MailProcess {
  PROCESS_INFORMATION process = {};
  HWND window = nullptr;
  bool Start(const std::string &arguments, const char *caption, const char *className);
  ~MailProcess();
};

#endif
