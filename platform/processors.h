/* processors.h -- how many processors this process may compute on at once */
#ifndef KOLV_PLATFORM_PROCESSORS_H
#define KOLV_PLATFORM_PROCESSORS_H

/* The processors this process may use, at least 1: those of its affinity
   (on POSIX the calling thread's, which a new thread inherits), fewer
   where the system caps its share of processor time: a cgroup CPU quota
   on Linux (the smallest of its cgroup and their parents), a job object's
   hard cap on Windows, counted as ceil(quota / period) processors. What
   cannot be read limits nothing; when not even the affinity can be read,
   the processors online. Read afresh on every call, from any thread. */
int SystemProcessorsAllowed(void);

#endif
