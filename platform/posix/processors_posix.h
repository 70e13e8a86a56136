/* processors_posix.h -- the cgroup CPU quota of the POSIX platform layer, readable over any tree */
#ifndef KOLV_PLATFORM_POSIX_PROCESSORS_POSIX_H
#define KOLV_PLATFORM_POSIX_PROCESSORS_POSIX_H

/* The processors a cgroup CPU quota leaves a process, 0 when none caps it.
   selfCgroup is the text of its /proc/self/cgroup ("0::/path" for cgroup
   v2, "N:cpu,cpuacct:/path" for the v1 cpu controller); root is where the
   cgroup file systems are mounted ("/sys/fs/cgroup"; a test gives a
   fixture tree). For cgroup v2 each of root/path/cpu.max ("max PERIOD" or
   "QUOTA PERIOD") and those of its parents up to root itself counts; for
   v1, cpu.cfs_quota_us (-1: none) over cpu.cfs_period_us in
   root/CONTROLLERS/path and its parents (root/cpu/path where that is
   the mount). The smallest quota wins, as the kernel applies every one
   of them: ceil(quota / period), at least 1. A missing or unreadable file,
   or a line that does not parse, caps nothing. Reads files only. */
int CgroupQuotaProcessors(const char *selfCgroup, const char *root);

#endif
