/* wine_todo.h -- known differences of Wine from Windows, marked the way Wine's own tests mark them */
#ifndef KOLV_TESTS_WINE_TODO_H
#define KOLV_TESTS_WINE_TODO_H

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

/* True in a Windows test program that Wine runs. */
inline bool RunningUnderWine(void) {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

/* A check with a known difference of Wine: the test expects what Windows
   gives (windowsValue); under Wine it expects wineValue instead, says so
   on its output with `why` (which Wine behaviour it stands for), and fails
   once Wine gives the Windows result, so that the mark is removed the day
   Wine stops differing. */
#define TODO_WINE_EXPECT_EQ(windowsValue, wineValue, got, why)                           \
  do {                                                                                   \
    if (!RunningUnderWine()) {                                                           \
      EXPECT_EQ(windowsValue, got);                                                      \
    } else if ((got) == (windowsValue)) {                                                \
      ADD_FAILURE() << "todo_wine no more: Wine now gives the Windows result; drop the " \
                       "mark: "                                                          \
                    << (why);                                                            \
    } else {                                                                             \
      printf("todo_wine: %s\n", (why));                                                  \
      EXPECT_EQ(wineValue, got);                                                         \
    }                                                                                    \
  } while (0)

#endif
