/* processors_test.cpp -- the processors a process may use: its affinity, and cgroup quotas over fixture trees */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/processors.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/stat.h>

#include "platform/posix/processors_posix.h"
#endif

namespace {

#ifdef _WIN32
/* The process's affinity, kept to the lowest count processors of it;
   false when it has fewer or cannot be changed. */
bool KeepAffinityTo(int count, DWORD_PTR *before) {
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), before, &system)) return false;
  DWORD_PTR kept = 0;
  // Each round takes the lowest set bit of `rest` and then clears it. With a mask of binary 1101
  // and a count of 2, `kept` becomes 0001, then 0101, and the loop ends with `count` at 0.
  for (DWORD_PTR rest = *before; rest != 0 && count > 0; rest &= rest - 1, count--)
    kept |= rest & (~rest + 1);
  // A count still above 0 means the mask ran out of processors first. The affinity is then left as
  // it was, and the caller has nothing to restore.
  return count == 0 && SetProcessAffinityMask(GetCurrentProcess(), kept);
}
void RestoreAffinity(const DWORD_PTR *before) {
  SetProcessAffinityMask(GetCurrentProcess(), *before);
}
// Lets the test below declare and restore the saved affinity in the same words on both systems.
typedef DWORD_PTR Affinity;
#else
/* The same for the calling thread, whose affinity is the one read. */
bool KeepAffinityTo(int count, cpu_set_t *before) {
  // A process id of 0 stands for the calling thread, so the test has to call
  // `SystemProcessorsAllowed` from this same thread.
  if (sched_getaffinity(0, sizeof *before, before) != 0) return false;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  // Goes up from processor 0 and takes only those already allowed: from {1, 3, 5} a count of 2
  // keeps {1, 3}. Asking for a processor outside the present set could make the call below fail.
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; cpu++)
    if (CPU_ISSET(cpu, before)) {
      CPU_SET(cpu, &kept);
      count--;
    }
  // As on Windows, nothing is changed when fewer than `count` processors were found.
  return count == 0 && sched_setaffinity(0, sizeof kept, &kept) == 0;
}
void RestoreAffinity(const cpu_set_t *before) {
  sched_setaffinity(0, sizeof *before, before);
}
typedef cpu_set_t Affinity;
#endif

}  // namespace

TEST(SystemProcessorsAllowed, FollowsTheAffinity) {
  // Whatever affinity or quota the test itself runs under is already in this number, so the checks
  // below are made against it and not against the machine's processor count.
  int unrestricted = SystemProcessorsAllowed();
  unsigned online = std::thread::hardware_concurrency();
  EXPECT_GE(unrestricted, 1);
  // The standard library may return 0 when it cannot tell the number; there is then no upper bound
  // to check.
  if (online > 0) {
    EXPECT_LE(unrestricted, (int)online);
  }

  for (int count = 1; count <= 2; count++) {
    Affinity before;
    if (!KeepAffinityTo(count, &before)) {
      // A machine with a single processor cannot keep two, for example. Such a count is skipped
      // with a note and does not fail the test.
      printf("note: the affinity cannot be kept to %d processor(s) here\n", count);
      continue;
    }
    int got = SystemProcessorsAllowed();
    // Restored before anything is checked, because the next round starts from the current
    // affinity: still kept to one processor, it could never be narrowed to two.
    RestoreAffinity(&before);
    /* A quota below the count stays in force. */
    int expected = count < unrestricted ? count : unrestricted;
    EXPECT_EQ(got, expected) << "affinity of " << count << " processor(s): got " << got
                             << ", expected " << expected;
  }
  EXPECT_EQ(SystemProcessorsAllowed(), unrestricted) << "the affinity restored";
}

#ifndef _WIN32

namespace {

/* One fixture file under the tree's root; its folders are made. */
struct FixtureFile {
  // Relative to the root, with forward slashes. It is null in the entries of `files` that a case
  // leaves out, and the test skips those.
  const char *path;
  const char *text;
};

struct QuotaCase {
  const char *what;
  // Text in the form of /proc/self/cgroup: lines of hierarchy number, controllers and path, parted
  // by colons. Version 2 has the line with number 0 and no controllers.
  const char *selfCgroup;
  FixtureFile files[4];
  // A quota divided by its period is rounded up: 150000 / 100000 is 1.5 and gives 2, and 5000 /
  // 100000 gives 1, not 0. Unlimited, missing and damaged quotas all give 0.
  int expected; /* processors, 0 for no cap */
};

// clang-format off
const QuotaCase kQuotaCases[] = {
    {"v2 quota of one and a half processors", "0::/app\n",
     {{"app/cpu.max", "150000 100000\n"}}, 2},
    {"v2 quota of exactly two", "0::/app\n", {{"app/cpu.max", "200000 100000\n"}}, 2},
    {"v2 quota below one period", "0::/app\n", {{"app/cpu.max", "5000 100000\n"}}, 1},
    {"v2 other period", "0::/app\n", {{"app/cpu.max", "300000 50000\n"}}, 6},
    {"v2 unlimited", "0::/app\n", {{"app/cpu.max", "max 100000\n"}}, 0},
    {"v2 parent's smaller quota wins", "0::/a/b/c\n",
     {{"a/cpu.max", "100000 100000\n"},
      {"a/b/cpu.max", "400000 100000\n"},
      {"a/b/c/cpu.max", "max 100000\n"}},
     1},
    {"v2 own smaller quota wins", "0::/a/b\n",
     {{"a/cpu.max", "800000 100000\n"}, {"a/b/cpu.max", "250000 100000\n"}}, 3},
    {"v2 root of a container's own view", "0::/system.slice/docker-1.scope\n",
     {{"cpu.max", "300000 100000\n"}}, 3},
    {"v2 missing files", "0::/nothing/here\n", {}, 0},
    {"v2 damaged cpu.max", "0::/app\n", {{"app/cpu.max", "lots\n"}}, 0},
    {"v2 quota without a period", "0::/app\n", {{"app/cpu.max", "100000\n"}}, 0},
    {"v2 zero period", "0::/app\n", {{"app/cpu.max", "100000 0\n"}}, 0},
    {"v1 cpu,cpuacct quota", "5:memory:/job\n4:cpu,cpuacct:/user/job\n0::/\n",
     {{"cpu,cpuacct/user/job/cpu.cfs_quota_us", "250000\n"},
      {"cpu,cpuacct/user/job/cpu.cfs_period_us", "100000\n"}},
     3},
    {"v1 unlimited", "4:cpu,cpuacct:/job\n",
     {{"cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
      {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
     0},
    {"v1 mounted as cpu", "2:cpuacct,cpu:/g\n",
     {{"cpu/g/cpu.cfs_quota_us", "100000\n"}, {"cpu/g/cpu.cfs_period_us", "50000\n"}}, 2},
    {"v1 parent's smaller quota wins", "1:cpu:/a/b\n",
     {{"cpu/a/cpu.cfs_quota_us", "100000\n"},
      {"cpu/a/cpu.cfs_period_us", "100000\n"},
      {"cpu/a/b/cpu.cfs_quota_us", "900000\n"},
      {"cpu/a/b/cpu.cfs_period_us", "100000\n"}},
     1},
    {"v1 quota without its period", "1:cpu:/g\n", {{"cpu/g/cpu.cfs_quota_us", "100000\n"}}, 0},
    {"v1 cpuacct is not cpu", "3:cpuacct:/g\n",
     {{"cpuacct/g/cpu.cfs_quota_us", "100000\n"}, {"cpuacct/g/cpu.cfs_period_us", "100000\n"}},
     0},
    {"hybrid: the v1 quota, v2 without cpu.max", "1:cpu:/g\n0::/g\n",
     {{"cpu/g/cpu.cfs_quota_us", "200000\n"}, {"cpu/g/cpu.cfs_period_us", "100000\n"},
      {"g/cgroup.procs", "1\n"}},
     2},
    {"the smaller of v2 and v1", "1:cpu:/g\n0::/h\n",
     {{"cpu/g/cpu.cfs_quota_us", "400000\n"}, {"cpu/g/cpu.cfs_period_us", "100000\n"},
      {"h/cpu.max", "300000 100000\n"}},
     3},
    {"a path that is not absolute", "0::app\n", {{"app/cpu.max", "100000 100000\n"}}, 0},
    {"no text", "", {{"cpu.max", "100000 100000\n"}}, 0},
    {"no line end", "0::/app", {{"app/cpu.max", "100000 100000\n"}}, 1},
};
// clang-format on

/* Writes the file under root, with the folders on its way. */
bool MakeFixtureFile(const std::string &root, const FixtureFile &file) {
  std::string path = root + "/" + file.path;
  // The search starts behind the root, which exists already. For "a/b/cpu.max" it makes "a" and
  // then "a/b"; the file name has no slash after it and is left to the write. The result of mkdir
  // is not looked at, since an earlier file of the same case may have made the folder; one that is
  // really missing makes the write fail.
  for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
  return WriteTestFile(path, file.text);
}

}  // namespace

TEST(CgroupQuotaProcessors, TheSmallestQuotaOnTheWayToTheRoot) {
  for (const QuotaCase &c : kQuotaCases) {
    // A new tree for each case: many of them use the same "app/cpu.max", and a file left from one
    // case would set the result of the next.
    TestFolder root;
    // With an empty root the fixture paths would start at "/" and name places in the real file
    // system.
    ASSERT_FALSE(root.path.empty());
    for (const FixtureFile &file : c.files) {
      if (file.path != nullptr) {
        ASSERT_TRUE(MakeFixtureFile(root.path, file)) << c.what;
      }
    }
    int got = CgroupQuotaProcessors(c.selfCgroup, root.path.c_str());
    EXPECT_EQ(got, c.expected) << c.what << ": got " << got << ", expected " << c.expected;
  }
}

#endif
