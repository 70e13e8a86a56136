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
  /* As Start, with body as the message text (--body-file): handed over in
     a file of its own, so that texts longer than a command line and their
     line breaks arrive as they are. The file goes with the process. */
  bool StartWithBody(const std::string &arguments, const std::string &body, const char *caption,
                     const char *className);
  ~MailProcess();
  std::string bodyFile;
};

#endif
