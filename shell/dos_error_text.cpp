/* dos_error_text.cpp -- the short English text of a DOS error code for report lines */
#include "shell/dos_error_text.h"

/* The error codes that OpenFile and the DOS file services return, and the
   program's own -5 for a stopped run. One entry covers 40 to 49, which DOS
   reserves; its text keeps its leading blank, so a line built as path,
   blank and text shows two blanks there. 36 and 91 to 99 have no entry. */
static const struct {
  int16_t first;
  int16_t last;
  const char *text;
} dosErrorTexts[] = {
    {-5, -5, "user break"},
    {0, 0, "no error"},
    {1, 1, "function number invalid"},
    {2, 2, "file not found"},
    {3, 3, "path not found"},
    {4, 4, "too many open files"},
    {5, 5, "access denied"},
    {6, 6, "invalid handle"},
    {7, 7, "memory control block destroyed"},
    {8, 8, "insufficient memory"},
    {9, 9, "memory block address invalid"},
    {10, 10, "environment invalid"},
    {11, 11, "format invalid"},
    {12, 12, "access code invalid"},
    {13, 13, "data invalid"},
    {14, 14, "unknown error"},
    {15, 15, "invalid drive"},
    {16, 16, "attempted to remove current directory"},
    {17, 17, "not same device"},
    {18, 18, "no more files"},
    {19, 19, "disk write-protected"},
    {20, 20, "unknown unit"},
    {21, 21, "drive not ready"},
    {22, 22, "unknown command"},
    {23, 23, "data error"},
    {24, 24, "bad request structure length"},
    {25, 25, "seek error"},
    {26, 26, "unknown media type"},
    {27, 27, "sector not found"},
    {28, 28, "printer out of paper"},
    {29, 29, "write fault"},
    {30, 30, "read fault"},
    {31, 31, "general failure"},
    {32, 32, "sharing violation"},
    {33, 33, "lock violation"},
    {34, 34, "disk change invalid"},
    {35, 35, "FCB unavailable"},
    {37, 37, "code page mismatch"},
    {38, 38, "cannot complete file operation"},
    {39, 39, "insufficient disk space"},
    {40, 49, " dos error"},
    {50, 50, "network request not supported"},
    {51, 51, "remote computer not listening"},
    {52, 52, "duplicate name on network"},
    {53, 53, "network name not found"},
    {54, 54, "network busy"},
    {55, 55, "network device no longer exists"},
    {56, 56, "network BIOS command limit exceeded"},
    {57, 57, "network adapter hardware error"},
    {58, 58, "incorrect response from network"},
    {59, 59, "unexpected network error"},
    {60, 60, "incompatible remote adapter"},
    {61, 61, "print queue full"},
    {62, 62, "queue not full"},
    {63, 63, "not enough space to print file"},
    {64, 64, "network name was deleted"},
    {65, 65, "network: Access denied"},
    {66, 66, "network device type incorrect"},
    {67, 67, "network name not found"},
    {68, 68, "network name limit exceeded"},
    {69, 69, "network BIOS session limit exceeded"},
    {70, 70, "temporarily paused"},
    {71, 71, "network request not accepted"},
    {72, 72, "network print/disk redirection paused"},
    {73, 73, "network software not installed"},
    {74, 74, "unexpected adapter close"},
    {75, 75, "password expired"},
    {76, 76, "login attempt invalid at this time"},
    {77, 77, "disk limit exceeded on network node"},
    {78, 78, "not logged in to network node"},
    {79, 79, "unknown error"},
    {80, 80, "file exists"},
    {81, 81, "unknown error"},
    {82, 82, "cannot make directory"},
    {83, 83, "fail on INT 24h"},
    {84, 84, "too many redirections"},
    {85, 85, "duplicate redirection"},
    {86, 86, "invalid password"},
    {87, 87, "invalid parameter"},
    {88, 88, "network write fault"},
    {89, 89, "function not supported on network"},
    {90, 90, "required system component not installed"},
    {100, 100, "unknown error"},
    {101, 101, "not ready"},
    {102, 102, "EMS memory no longer valid"},
    {103, 103, "not High Sierra or ISO-9660 format"},
    {104, 104, "door open"},
};
static_assert(sizeof dosErrorTexts / sizeof dosErrorTexts[0] == 87, "one row per entry");

/* A code without an entry gets the table's own text for codes it has no
   meaning for, so such a report line reads like the reserved codes' lines
   instead of showing a number that the user cannot look up. */
static const char unknownErrorText[] = "unknown error";

const char *DosErrorText(int16_t code) {
  for (const auto &entry : dosErrorTexts)
    if (code >= entry.first && code <= entry.last) return entry.text;
  return unknownErrorText;
}
