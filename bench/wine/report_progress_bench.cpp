/* report_progress_bench.cpp -- cost of the report window's progress bar to an IDEA run, under Wine */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "cipher/buffer_crypt.h"
#include "cipher/progress.h"
#include "operations/report_window.h"
#include "program/program.h"
#include "shell/shell.h"

// Measures how much progress reporting slows IDEA encryption by timing the same run with no
// window, with a window that ignores WM_PROGRESS and with the real report window. TimeRun passes
// the choice to EncryptBuffer through the progress globals, and main keeps the fastest time of
// each kind. TimeMessages then prices a single message apart from the cipher. The windows must
// exist and their pending messages be handled before timing starts, and they are destroyed before
// ShutDown.
#define RUN_BYTES (64 * 1024 * 1024)
// Divides RUN_BYTES exactly into 2048 chunks, so the last call ends at the buffer's end. With a
// window, EncryptBuffer calls SendProgress 164 times a chunk: at the 163 multiples of 200 from
// 32600 down to 200, and once after the loop.
#define CHUNK_BYTES 32768
#define REPETITIONS 5

static INT_PTR CALLBACK ParentDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) {
    DestroyWindow(dialog);
    return TRUE;
  }
  // TRUE for WM_INITDIALOG lets the system set the default focus; FALSE leaves other messages to
  // the default handling.
  return message == WM_INITDIALOG;
}

static BOOL CALLBACK HideChild(HWND child, LPARAM) {
  ShowWindow(child, SW_HIDE);
  // TRUE keeps the enumeration going; FALSE would leave the remaining children visible.
  return TRUE;
}

static LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PROGRESS) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

static void DrainMessages(void) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

/* One file of RUN_BYTES as the container writes it: chunk calls that share
   progressDone and progressTotal. Returns seconds. */
static double TimeRun(uint8_t *data, HWND window) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  progressWindow = window;
  progressTotal = RUN_BYTES;
  // Each EncryptBuffer call adds its length, so the second chunk reports from 32768 on; without
  // this reset a later run would start beyond the total.
  progressDone = 0;
  ResetMessagePump();
  QueryPerformanceCounter(&start);
  // Encrypts in place, so each run works on the output of the one before. Of a 32768-byte chunk,
  // 4095 blocks are encrypted and the check value goes into the first four of the last 8 bytes.
  for (int32_t offset = 0; offset < RUN_BYTES; offset += CHUNK_BYTES)
    EncryptBuffer(data + offset, CHUNK_BYTES, "benchmark password", CIPHER_IDEA);
  QueryPerformanceCounter(&end);
  progressWindow = 0;
  return (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

/* The cost of one WM_PROGRESS alone: count messages sent to window with
   a record that keeps the bar as it is. Returns microseconds per message. */
static double TimeMessages(HWND window, int count) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  // A local record is enough because SendMessageA returns only after the window procedure has
  // handled the message.
  ProgressRecord record = {RUN_BYTES / 3, RUN_BYTES};
  QueryPerformanceCounter(&start);
  for (int i = 0; i < count; i++) SendMessageA(window, WM_PROGRESS, 0, (LPARAM)&record);
  QueryPerformanceCounter(&end);
  return 1e6 * (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart / count;
}

int main(void) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!StartUp(instance)) {
    fprintf(stderr, "start-up failed\n");
    return 1;
  }
  HWND parent = CreateDialogParamA(instance, "ESTATUS", nullptr, ParentDialogProc, 0);
  if (parent == nullptr) {
    fprintf(stderr, "no operation dialog\n");
    return 1;
  }
  /* As the operation dialog does before it opens the report. */
  EnumChildWindows(parent, HideChild, 0);
  ShowWindow(parent, SW_SHOW);
  HWND report = OpenReportWindow(parent);
  if (report == nullptr) {
    fprintf(stderr, "no report window\n");
    return 1;
  }
  UpdateWindow(parent);
  // Handles the messages left from opening the windows, which the first timed run with a window
  // would otherwise dispatch.
  DrainMessages();

  uint8_t *data = (uint8_t *)malloc(RUN_BYTES);
  if (data == nullptr) return 1;
  for (int32_t i = 0; i < RUN_BYTES; i++) data[i] = (uint8_t)(i * 131 + (i >> 9));

  /* A window that does nothing with WM_PROGRESS: what the messages cost
     the run before the report draws anything. */
  WNDCLASSA bareClass = {};
  bareClass.lpfnWndProc = BareWindowProc;
  bareClass.hInstance = instance;
  bareClass.lpszClassName = "KolvBenchBare";
  RegisterClassA(&bareClass);
  // HWND_MESSAGE makes a message-only window: it is never shown or painted, so its time holds
  // delivery without drawing.
  HWND bare =
      CreateWindowA("KolvBenchBare", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, instance, nullptr);

  double bestWithout = 1e30, bestBare = 1e30, bestWith = 1e30;
  // The three kinds take turns within each round, so a slow spell of the machine does not fall on
  // one kind alone; taking the minimum then drops the disturbed rounds.
  for (int r = 0; r < REPETITIONS; r++) {
    double without = TimeRun(data, nullptr);
    double bareTime = TimeRun(data, bare);
    double with = TimeRun(data, report);
    // Clears what the run with the report left queued, so the next round does not pay for it.
    DrainMessages();
    if (without < bestWithout) bestWithout = without;
    if (bareTime < bestBare) bestBare = bareTime;
    if (with < bestWith) bestWith = with;
    printf("run %d: %.3f s without window, %.3f s with a bare window, %.3f s with the report\n",
           r + 1, without, bareTime, with);
  }
  const int messages = 200000;
  double usBare = TimeMessages(bare, messages);
  double usReport = TimeMessages(report, messages);
  double mib = RUN_BYTES / (1024.0 * 1024.0);
  printf(
      "best: %.3f s (%.1f MiB/s) without window, %.3f s with a bare window, "
      "%.3f s (%.1f MiB/s) with the report\n",
      bestWithout, mib / bestWithout, bestBare, bestWith, mib / bestWith);
  printf(
      "one WM_PROGRESS that leaves the bar as it is: %.3f us to a bare window, "
      "%.3f us to the report\n",
      usBare, usReport);
  // Both figures are times, so 1.05 s against 1.00 s prints 1.050, a cost of 5 percent.
  printf("ratio: bare-window progress overhead %.3f\n", bestBare / bestWithout);
  printf("ratio: report-window progress overhead %.3f\n", bestWith / bestWithout);

  DestroyWindow(bare);
  free(data);
  DestroyWindow(parent);
  DestroyWindow(toolbar);
  DestroyWindow(mainWindow);
  // Dispatches what the destroyed windows left in the queue before ShutDown runs.
  DrainMessages();
  ShutDown(instance);
  return 0;
}
