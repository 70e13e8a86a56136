/* resource_walker.h -- walking a directory resource and handing each accepted file to the run */
#ifndef KOLV_OPERATIONS_RESOURCE_WALKER_H
#define KOLV_OPERATIONS_RESOURCE_WALKER_H

#include <stdint.h>

#include "operations/run_state.h"
#include "platform/winapi.h"

/* The separator the walker puts after a subdirectory's name. Windows takes
   '/' as well, but the report shows the system's own form. */
#ifdef _WIN32
#define WALK_SEPARATOR '\\'
#else
#define WALK_SEPARATOR '/'
#endif

/* Walks the directory resource whose prefix (the resource's text up to its
   first '*', ending in a separator) is given: lists prefix + "*.*" and, with
   recurseSubdirs, every subdirectory depth first. For every file met it adds
   1 to resourceCounts.filesSeen; for every file MatchExtension accepts it
   sets the text of control 130 of report to the path and sends fileMessage
   to GetParent(report) with wParam = report and lParam = the path, which the
   receiver may change in place (the result is ignored). Each level is
   listed whole before its first entry is handed on, so the files a step
   creates or deletes in a folder being walked (a container beside a plain
   file) are never met by the same walk.

   Before each entry it dispatches at most one waiting message (the pump of
   PumpPendingMessage) and ends the walk, at every level, as soon as
   walkAbort or stopFlag is 1. walkAbort is cleared at the start and
   walkInProgress is 1 for the whole call; stopFlag is only read.

   What is listed: files and subdirectories, hidden ones included; entries
   with the system attribute are not, and on POSIX that means anything that
   is neither a regular file nor a folder (symbolic links included, so a
   walk never leaves its tree nor runs in a circle); Windows reparse points
   (junctions, links) are not entered for the same reason. Names beginning
   with "." are passed over ("." and ".." among them).

   Nothing is passed over in silence. A prefix that cannot be listed (for
   a reason other than having no entries: access denied, a missing folder)
   gives the line prefix + " not walked: " + DosErrorText and ends the
   walk; an error in the middle of a listing gives that line for its level
   and ends that level only. A file whose path is longer than the system
   takes (SYSTEM_PATH_SIZE) is counted as met, not sent, and reported as
   its folder + PATH_TOO_LONG_TEXT; a subfolder likewise is not entered.
   Each of these counts in resourceCounts.filesFailed.

   Partial outputs of interrupted runs met in a listed folder are removed
   (RemoveLeftoverPartial), with their line; they are not counted. */
void WalkResource(HWND report, UINT fileMessage, const char *prefix);

/* One level of the walk of the enclosing WalkResource call; it has its own
   path buffer and find state, so a descent leaves the level above intact. */
void WalkDirectory(const char *prefix);

/* True when the file name's extension passes the filter: always with
   extFilterOn 0 or slot 0 beginning with '*'; otherwise when a non-empty
   slot matches the extension (the text after the last '.', "   " for a name
   without one) at positions 0 to 2, '?' matching any character.

   Both texts are filled with NUL to three positions, so a one-letter
   pattern H matches only the extension H, not HTM. Case is folded for
   ASCII letters: patterns are entered in upper case, but Windows and POSIX
   names come in any case, and "report.doc" is meant by the pattern DOC as
   REPORT.DOC was under DOS. */
bool MatchExtension(const char *fileName);

#endif
