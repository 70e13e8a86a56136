/* fake_run_windows.h -- a run's windows for the walker, step and driver tests (resource_walker_test.cpp) */
#ifndef KOLV_TESTS_OPERATIONS_FAKE_RUN_WINDOWS_H
#define KOLV_TESTS_OPERATIONS_FAKE_RUN_WINDOWS_H

#include <map>
#include <string>
#include <vector>

#include "platform/winapi.h"

/* An operation dialog that takes the file messages, and a report child of
   it with the list 121 and the labels 130, 132 and 150, all recording what
   reaches them. Natively stand-in windows; on Windows real windows under a
   message-only one. */
extern std::vector<std::string> reportLines;
extern std::map<int, std::string> controlTexts;
extern std::vector<std::string> sentPaths;
/* Called for every file message after it is recorded; may be null. */
extern void (*onFileMessage)(HWND report, UINT message, char *path);
/* Called for every WM_PROGRESS the report receives; may be null. */
extern void (*onProgress)(void);
/* The report; CloseFakeReport destroys it with its dialog and clears the
   records and both hooks. */
HWND OpenFakeReport(void);
void CloseFakeReport(HWND report);

#endif
