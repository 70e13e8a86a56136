/* run_report.h -- the lines a run writes in its report, shared by the walker and the steps */
#ifndef KOLV_OPERATIONS_RUN_REPORT_H
#define KOLV_OPERATIONS_RUN_REPORT_H

#include "platform/file_system.h"
#include "platform/winapi.h"

/* A report line: a path the system takes and the longest text after it. */
#define REPORT_LINE_SIZE (SYSTEM_PATH_SIZE + 256)

/* Appends text to line (REPORT_LINE_SIZE bytes), cutting what does not
   fit. */
void AppendToLine(char line[REPORT_LINE_SIZE], const char *text);

/* The file name of path: the text after its last separator (the backslash;
   on POSIX the slash; on Windows either), or all of it without one. */
const char *FileNameOfPath(const char *path);

/* What a line of the report is, for a front end that shows only the
   failures (kolvar --quiet): its list reads reportLineKind when it is
   handed the line (LB_ADDSTRING), on the thread that hands it.
   - REPORT_LINE_STEP: a file's own line, which the step's outcome tells
     the meaning of (the run's stepCounted, file_run.h);
   - REPORT_LINE_RUN: the run's own (its settings, a folder's heading and
     counts, the totals, a leftover removed, a file passed over);
   - REPORT_LINE_FAILURE: a failure that no step's outcome tells (a folder
     not walked, a path too long, an input not deleted). */
#define REPORT_LINE_STEP 0
#define REPORT_LINE_RUN 1
#define REPORT_LINE_FAILURE 2
extern thread_local int reportLineKind;

/* Appends text as a line of the report (its list, control 121), of the
   kind REPORT_LINE_STEP. */
void ReportLine(HWND report, const char *text);
/* The same, of the kind given. */
void ReportLineOfKind(HWND report, const char *text, int kind);
/* Appends first followed by second as one line (cut at the length of a
   line: a path the system takes and 256 characters). */
void ReportJoined(HWND report, const char *first, const char *second);

/* first, second and third as one line, cut as ReportJoined cuts. */
void ReportJoined3(HWND report, const char *first, const char *second, const char *third);

/* A leftover of an interrupted run met in a folder a run goes through
   (path is its full path, SYSTEM_PATH_SIZE bytes):
   - a partial output: removed when no writer holds it any more (its
     writer ended, however it ended), with the line path + " removed: the
     unfinished output of an interrupted run";
   - a file that an interrupted deletion had set aside: given its own name
     back, with the line path + " put back: an interrupted run was deleting
     it"; path then holds that name and the result is true, so that the
     caller takes it as the file it is (its output is beside it, and its
     step finishes what the interrupted one began); when its name is taken
     meanwhile, path + " left alone: its own name is taken; both are kept".
   A failure gives path + " not removed: " + DosErrorText; failures count.
   A leftover still held is another step's, at work now, and is left to it.
   Returns false but for a file put back. */
bool RemoveLeftoverPartial(HWND report, char *path);

/* 1 (the default): the run may change the disk, and removes or puts back
   the leftovers it meets. 0 for a run that only reads (kolvar's verify
   and decrypt --stdout): leftovers are passed over as every other dot
   name, without a line, and RemoveLeftoverPartial returns false. */
extern uint8_t runChangesDisk;

/* Removes the leftovers of the folder that holds path (the walker meets
   those of the folders it lists). */
void SweepPartialOutputs(HWND report, const char *path);

/* The line of a file the run could not even look at, with the reason:
   path + " " + reason; counted in resourceCounts.filesFailed. */
void ReportFailedPath(HWND report, const char *path, const char *reason);

/* A path this long or longer cannot be opened: SYSTEM_PATH_SIZE. */
#define PATH_TOO_LONG_TEXT "left alone: its path is longer than the system takes"

#endif
