/* run_report.cpp -- the lines a run writes in its report, shared by the walker and the steps */
#include "operations/run_report.h"

#include <string.h>

#include "container/safe_write.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/dos_error_text.h"


const char *FileNameOfPath(const char *path) {
  const char *name = path;
  for (const char *p = path; *p != '\0'; p++)
    if (IsPathSeparator(*p)) name = p + 1;
  return name;
}

void AppendToLine(char line[REPORT_LINE_SIZE], const char *text) {
  size_t used = strlen(line);
  size_t length = strlen(text);
  if (length > REPORT_LINE_SIZE - 1 - used) length = REPORT_LINE_SIZE - 1 - used;
  memcpy(line + used, text, length);
  line[used + length] = '\0';
}

void ReportJoined(HWND report, const char *first, const char *second) {
  char line[REPORT_LINE_SIZE] = "";
  AppendToLine(line, first);
  AppendToLine(line, second);
  ReportLine(report, line);
}

void ReportJoined3(HWND report, const char *first, const char *second, const char *third) {
  char line[REPORT_LINE_SIZE] = "";
  AppendToLine(line, first);
  AppendToLine(line, second);
  AppendToLine(line, third);
  ReportLine(report, line);
}

thread_local int reportLineKind = REPORT_LINE_STEP;
uint8_t runChangesDisk = 1;

void ReportLineOfKind(HWND report, const char *text, int kind) {
  reportLineKind = kind;
  ReportLine(report, text);
  reportLineKind = REPORT_LINE_STEP;
}

void ReportLine(HWND report, const char *text) {
  /* Names come from the file system and from containers, and may hold any
     byte: a control character would split the line or drive a terminal,
     so those are shown as \xNN. */
  char shown[4 * REPORT_LINE_SIZE];
  size_t used = 0;
  for (const char *p = text; *p != '\0' && used + 5 < sizeof shown; p++) {
    unsigned char c = (unsigned char)*p;
    if (c < 32 || c == 127) {
      static const char hex[] = "0123456789abcdef";
      shown[used++] = '\\';
      shown[used++] = 'x';
      shown[used++] = hex[c >> 4];
      shown[used++] = hex[c & 15];
    } else {
      shown[used++] = (char)c;
    }
  }
  shown[used] = '\0';
  SendDlgItemMessageA(report, IDC_REPORT_LIST, LB_ADDSTRING, 0, (LPARAM)shown);
}

void ReportFailedPath(HWND report, const char *path, const char *reason) {
  char line[REPORT_LINE_SIZE] = "";
  AppendToLine(line, path);
  AppendToLine(line, " ");
  AppendToLine(line, reason);
  ReportLineOfKind(report, line, REPORT_LINE_FAILURE);
  resourceCounts.filesFailed++;
}

/* ---- Leftovers of interrupted runs */

static void ReportSweptPartial(const char *path, int outcome, int16_t code, void *context) {
  HWND report = (HWND)context;
  char reason[REPORT_LINE_SIZE] = "";
  switch (outcome) {
    case SWEEP_REMOVED:
      AppendToLine(reason, path);
      AppendToLine(reason, " removed: the unfinished output of an interrupted run");
      ReportLineOfKind(report, reason, REPORT_LINE_RUN);
      return;
    case SWEEP_PUT_BACK:
      AppendToLine(reason, path);
      AppendToLine(reason, " put back: an interrupted run was deleting it");
      ReportLineOfKind(report, reason, REPORT_LINE_RUN);
      return;
    case SWEEP_BOTH_KEPT:
      AppendToLine(reason, "left alone: its own name is taken; both are kept");
      break;
    default:
      AppendToLine(reason, "not removed: ");
      AppendToLine(reason, DosErrorText(code));
      break;
  }
  ReportFailedPath(report, path, reason);
}

bool RemoveLeftoverPartial(HWND report, char *path) {
  if (runChangesDisk == 0) return false;
  char restored[SYSTEM_PATH_SIZE];
  if (!SweepLeftover(path, restored, ReportSweptPartial, report)) return false;
  strcpy(path, restored);
  return true;
}

void SweepPartialOutputs(HWND report, const char *path) {
  if (runChangesDisk == 0) return;
  SweepPartialsBeside(path, ReportSweptPartial, report);
}
