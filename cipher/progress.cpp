/* progress.cpp -- the progress and stop globals and the time-gated message pump */
#include "cipher/progress.h"

// Long loops on a thread share this state: they pump at most one message per interval, through
// which a handler can raise stopFlag, and pass a scaled done/total record to a window by direct
// call or SendMessage.
thread_local uint8_t stopFlag = 0;
thread_local HWND progressWindow = 0;
thread_local int64_t progressDone = 0;
thread_local int64_t progressTotal = 0;

void FillProgressRecord(ProgressRecord *record, int64_t done, int64_t total) {
  if (done < 0) done = 0;
  if (total < 0) total = 0;
  // Both are halved together to keep their ratio: 3000000000 of 4000000000 becomes 1500000000 of
  // 2000000000 after one pass.
  while (done > INT32_MAX || total > INT32_MAX) {
    done >>= 1;
    total >>= 1;
  }
  record->done = (int32_t)done;
  record->total = (int32_t)total;
}

static thread_local DWORD lastLookTick = 0;
static thread_local bool lookDue = true;

bool PumpPendingMessage(void) {
  DWORD now = GetTickCount();
  /* Unsigned difference: GetTickCount wraps after 49.7 days. */
  if (!lookDue && (DWORD)(now - lastLookTick) < PUMP_INTERVAL_MS) return false;
  // The interval restarts before the peek, so a look that finds the queue empty closes the gate
  // too.
  lookDue = false;
  lastLookTick = now;
  MSG msg;
  if (!PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) return false;
  DispatchMessageA(&msg);
  return true;
}

static thread_local HWND receiverWindow = 0;
static thread_local ProgressReceiver receiver = nullptr;

void SetProgressReceiver(HWND window, ProgressReceiver newReceiver) {
  receiverWindow = window;
  receiver = window != 0 ? newReceiver : nullptr;
}

ProgressReceiver ProgressReceiverOf(HWND window) {
  // Without the null test, window 0 would match receiverWindow while none is registered.
  return (window != 0 && window == receiverWindow) ? receiver : nullptr;
}

void SendProgressMessage(HWND window, const ProgressRecord *record) {
  if (window != 0 && window == receiverWindow && receiver != nullptr) {
    receiver(window, record);
    return;
  }
  SendMessageA(window, WM_PROGRESS, (WPARAM)(record->done & 0xffff), (LPARAM)record);
}

void ResetMessagePump(void) {
  lookDue = true;
}

// The pump's gate and the registered receiver keep their state.
void ResetProgressGlobals(void) {
  progressWindow = 0;
  stopFlag = 0;
  progressTotal = 0;
  progressDone = 0;
}
