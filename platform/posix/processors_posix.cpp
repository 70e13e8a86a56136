/* processors_posix.cpp -- the processors this process may use: its affinity and its cgroup's CPU quota */
#include "platform/processors.h"

#include "platform/posix/processors_posix.h"

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* ---- The cgroup quota */

/* ceil(quota / period) processors; 0, no cap, for what is not a quota. */
static int QuotaProcessors(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  long long processors = quota / period + (quota % period != 0 ? 1 : 0);
  return processors > INT_MAX ? INT_MAX : (int)processors;
}

/* The smaller of two caps, 0 standing for none. */
static int SmallerCap(int a, int b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

/* The first line of folder/name into line; false when it cannot be read. */
static bool ReadFirstLine(const char *folder, const char *name, char *line, size_t size) {
  char path[PATH_MAX];
  int length = snprintf(path, sizeof path, "%s/%s", folder, name);
  if (length < 0 || (size_t)length >= sizeof path) return false;
  FILE *file = fopen(path, "r");
  if (file == nullptr) return false;
  bool read = fgets(line, (int)size, file) != nullptr;
  fclose(file);
  return read;
}

/* A decimal number at *text; *text moves past it. */
static bool ReadNumber(const char **text, long long *value) {
  char *end;
  errno = 0;
  long long number = strtoll(*text, &end, 10);
  if (end == *text || errno == ERANGE) return false;
  *value = number;
  *text = end;
  return true;
}

/* cgroup v2: cpu.max is "max PERIOD" when unlimited, else "QUOTA PERIOD"
   in microseconds. */
static int CpuMaxCap(const char *folder) {
  char line[128];
  if (!ReadFirstLine(folder, "cpu.max", line, sizeof line)) return 0;
  const char *text = line;
  long long quota, period;
  if (!ReadNumber(&text, &quota) || !ReadNumber(&text, &period)) return 0;
  return QuotaProcessors(quota, period);
}

/* cgroup v1: the quota is -1 when unlimited. */
static int CfsQuotaCap(const char *folder) {
  char line[128];
  if (!ReadFirstLine(folder, "cpu.cfs_quota_us", line, sizeof line)) return 0;
  const char *text = line;
  long long quota, period;
  if (!ReadNumber(&text, &quota)) return 0;
  if (!ReadFirstLine(folder, "cpu.cfs_period_us", line, sizeof line)) return 0;
  text = line;
  if (!ReadNumber(&text, &period)) return 0;
  return QuotaProcessors(quota, period);
}

/* The smallest cap of mount + path and of every folder above it up to
   mount itself. The mount is also the way in for a container that sees
   its own cgroup as the root while /proc/self/cgroup names the host's
   path: that path is missing below the mount, and the walk reaches the
   mount, where the container's quota is. */
static int SmallestCapOnTheWay(const char *mount, const char *path, size_t pathLength,
                               int (*capOf)(const char *folder)) {
  char folder[PATH_MAX];
  size_t mountLength = strlen(mount);
  if (mountLength + pathLength >= sizeof folder) return 0;
  memcpy(folder, mount, mountLength);
  memcpy(folder + mountLength, path, pathLength);
  size_t length = mountLength + pathLength;
  int smallest = 0;
  for (;;) {
    folder[length] = '\0';
    smallest = SmallerCap(smallest, capOf(folder));
    if (length <= mountLength) break;
    /* One folder up: its name, then the separators before it. */
    while (length > mountLength && folder[length - 1] != '/') length--;
    while (length > mountLength && folder[length - 1] == '/') length--;
  }
  return smallest;
}

/* Whether the comma-separated list names the controller. */
static bool ListsController(const char *list, size_t listLength, const char *controller) {
  size_t wanted = strlen(controller);
  const char *end = list + listLength;
  for (const char *item = list; item < end;) {
    const char *comma = (const char *)memchr(item, ',', (size_t)(end - item));
    const char *itemEnd = comma ? comma : end;
    if ((size_t)(itemEnd - item) == wanted && memcmp(item, controller, wanted) == 0) return true;
    item = itemEnd + 1;
  }
  return false;
}

int CgroupQuotaProcessors(const char *selfCgroup, const char *root) {
  int smallest = 0;
  const char *line = selfCgroup;
  while (*line != '\0') {
    const char *end = strchr(line, '\n');
    if (end == nullptr) end = line + strlen(line);
    /* ID:CONTROLLERS:PATH; the path may hold colons of its own. */
    const char *first = (const char *)memchr(line, ':', (size_t)(end - line));
    const char *second =
        first ? (const char *)memchr(first + 1, ':', (size_t)(end - first - 1)) : nullptr;
    if (second != nullptr && second[1] == '/') {
      const char *controllers = first + 1;
      size_t controllersLength = (size_t)(second - controllers);
      const char *path = second + 1;
      size_t pathLength = (size_t)(end - path);
      if (first - line == 1 && line[0] == '0' && controllersLength == 0) {
        smallest = SmallerCap(smallest, SmallestCapOnTheWay(root, path, pathLength, CpuMaxCap));
      } else if (ListsController(controllers, controllersLength, "cpu")) {
        /* Mounted under the name of its controllers ("cpu,cpuacct"),
           often with "cpu" beside it as a link; either may be missing. */
        char mount[PATH_MAX];
        int length =
            snprintf(mount, sizeof mount, "%s/%.*s", root, (int)controllersLength, controllers);
        if (length > 0 && (size_t)length < sizeof mount)
          smallest =
              SmallerCap(smallest, SmallestCapOnTheWay(mount, path, pathLength, CfsQuotaCap));
        bool cpuAlone = controllersLength == 3; /* the list is "cpu" itself */
        length = snprintf(mount, sizeof mount, "%s/cpu", root);
        if (!cpuAlone && length > 0 && (size_t)length < sizeof mount)
          smallest =
              SmallerCap(smallest, SmallestCapOnTheWay(mount, path, pathLength, CfsQuotaCap));
      }
    }
    line = *end != '\0' ? end + 1 : end;
  }
  return smallest;
}

/* ---- The affinity */

/* The processors of the calling thread's affinity, 0 when it cannot be
   read. A set of 1024 processors is refused (EINVAL) on a system that
   has more, so the set grows until the kernel's fits. */
static int AffinityProcessors(void) {
  for (int processors = 1024; processors <= (1 << 22); processors *= 2) {
    cpu_set_t *set = CPU_ALLOC(processors);
    if (set == nullptr) return 0;
    size_t size = CPU_ALLOC_SIZE(processors);
    int count = 0, error = 0;
    if (sched_getaffinity(0, size, set) == 0)
      count = CPU_COUNT_S(size, set);
    else
      error = errno;
    CPU_FREE(set);
    if (error != EINVAL) return count;
  }
  return 0;
}

/* The whole of a small file of /proc into text, NUL-terminated; a line
   cut by the end of the buffer is left out. */
static bool ReadProcText(const char *path, char *text, size_t size) {
  FILE *file = fopen(path, "r");
  if (file == nullptr) return false;
  size_t length = fread(text, 1, size - 1, file);
  bool complete = feof(file) != 0;
  fclose(file);
  text[length] = '\0';
  if (!complete) {
    char *lastEnd = strrchr(text, '\n');
    if (lastEnd == nullptr) return false;
    lastEnd[1] = '\0';
  }
  return true;
}

int SystemProcessorsAllowed(void) {
  int processors = AffinityProcessors();
  if (processors <= 0) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    processors = online <= 0 ? 1 : online > INT_MAX ? INT_MAX : (int)online;
  }
  char selfCgroup[16384];
  if (ReadProcText("/proc/self/cgroup", selfCgroup, sizeof selfCgroup)) {
    int cap = CgroupQuotaProcessors(selfCgroup, "/sys/fs/cgroup");
    if (cap > 0 && cap < processors) processors = cap;
  }
  return processors;
}
