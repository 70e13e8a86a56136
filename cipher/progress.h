/* progress.h -- the progress and stop globals and the time-gated message pump */
#ifndef KOLV_CIPHER_PROGRESS_H
#define KOLV_CIPHER_PROGRESS_H

#include <stdint.h>

#include "platform/winapi.h"

/* Sent with SendMessage to progressWindow; lParam points to a ProgressRecord
   that belongs to the sender and is valid only during the call. wParam holds
   the low 16 bits of the done count and is not used by receivers. The same
   number is WM_ENCRYPT_FILE to the operation dialog: the receiver decides. */
#define WM_PROGRESS (WM_USER + 102)

struct ProgressRecord {
  int32_t done;  /* bytes processed so far */
  int32_t total; /* bytes in all; the bar is done * width / (total + 1) */
};

/* The state below is each thread's own: kolvar's workers run files side by
   side, each with its own progress, Stop and cipher state (the GUI program
   has one thread, so for it they are plain globals). */

/* Raised by Stop; cleared when a buffer operation starts and polled by every
   long loop. Only handlers reached through a dispatch point set it. */
extern thread_local uint8_t stopFlag;
/* Receives the cipher loops' WM_PROGRESS; 0 = no messages and no pumping. */
extern thread_local HWND progressWindow;
/* Bytes done by earlier buffer calls of the current file, and its size;
   64-bit, since a file has no size limit of its own. */
extern thread_local int64_t progressDone;
extern thread_local int64_t progressTotal;

/* Fills record with done and total, both halved as often as the larger
   needs to fit a signed 32-bit field, so the bar keeps its proportion for
   any size. Negative values count as 0. */
void FillProgressRecord(ProgressRecord *record, int64_t done, int64_t total);

/* Milliseconds between two looks at the message queue. A look costs about
   27 us under Wine (a round trip to the server), so looking once per 8-byte
   block would cap a run near 0.3 MB/s; a few milliseconds keep Stop as
   quick for the user while the loops run at the cipher's speed. */
#define PUMP_INTERVAL_MS 4

/* A dispatch point: if PUMP_INTERVAL_MS have passed since the last look,
   removes at most one waiting message of the thread (any window, any
   message) and dispatches it without translation. Returns true when a
   message was dispatched. Never blocks. */
bool PumpPendingMessage(void);

/* Makes the next PumpPendingMessage look at the queue whatever the time;
   for tests that need a look at a known point. */
void ResetMessagePump(void);

/* A window of this thread may take WM_PROGRESS as a plain call of its own
   instead of a sent message: the receiver still runs inside the sender's
   loop and the sender still waits for it, but under Wine one SendMessage
   costs about a fifth of what the cipher spends on the 200 bytes between
   two progress messages. One receiver at a time; a null window removes it. */
typedef void (*ProgressReceiver)(HWND window, const ProgressRecord *record);
void SetProgressReceiver(HWND window, ProgressReceiver receiver);
/* The receiver registered for window, or 0. */
ProgressReceiver ProgressReceiverOf(HWND window);

/* Delivers WM_PROGRESS with record to window: to its registered receiver,
   or else by SendMessage with wParam the low 16 bits of record->done. */
void SendProgressMessage(HWND window, const ProgressRecord *record);

/* Clears the globals as the program does at start-up. */
void ResetProgressGlobals(void);

#endif
