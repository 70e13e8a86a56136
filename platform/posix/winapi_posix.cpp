/* winapi_posix.cpp -- the POSIX stand-in: message queue, stand-in windows, clock */
#include "platform/posix/winapi_posix.h"

#include <time.h>

#include <algorithm>
#include <deque>
#include <vector>

struct StandInWindow {
  WNDPROC procedure;
  HWND parent;
  int controlId;
};

/* One thread, one queue, as the program runs. */
static std::deque<MSG> messageQueue;
static std::vector<HWND> liveWindows;

DWORD GetTickCount(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
  return (DWORD)ms;
}

BOOL IsWindow(HWND window) {
  return window != nullptr &&
         std::find(liveWindows.begin(), liveWindows.end(), window) != liveWindows.end();
}

HWND CreateStandInWindow(WNDPROC procedure, HWND parent, int controlId) {
  HWND window = new StandInWindow{procedure, parent, controlId};
  liveWindows.push_back(window);
  return window;
}

BOOL DestroyWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  if (window->procedure != nullptr) window->procedure(window, WM_DESTROY, 0, 0);
  /* Children go with their parent, as on Windows. */
  std::vector<HWND> children;
  for (HWND other : liveWindows)
    if (other->parent == window) children.push_back(other);
  for (HWND child : children) DestroyWindow(child);
  liveWindows.erase(std::remove(liveWindows.begin(), liveWindows.end(), window),
                    liveWindows.end());
  messageQueue.erase(std::remove_if(messageQueue.begin(), messageQueue.end(),
                                    [window](const MSG &m) { return m.hwnd == window; }),
                     messageQueue.end());
  delete window;
  return TRUE;
}

HWND GetParent(HWND window) {
  return IsWindow(window) ? window->parent : nullptr;
}

HWND GetDlgItem(HWND dialog, int controlId) {
  for (HWND window : liveWindows)
    if (window->parent == dialog && window->controlId == controlId) return window;
  return nullptr;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(window) || window->procedure == nullptr) return 0;
  return window->procedure(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != nullptr && !IsWindow(window)) return FALSE;
  MSG msg = {};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  messageQueue.push_back(msg);
  return TRUE;
}

static bool MessageMatches(const MSG &msg, HWND window, UINT first, UINT last) {
  if (window != nullptr && msg.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return msg.message >= first && msg.message <= last;
}

BOOL PeekMessageA(MSG *msg, HWND window, UINT first, UINT last, UINT remove) {
  for (auto it = messageQueue.begin(); it != messageQueue.end(); ++it) {
    if (!MessageMatches(*it, window, first, last)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) messageQueue.erase(it);
    return TRUE;
  }
  return FALSE;
}

LRESULT DispatchMessageA(const MSG *msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
