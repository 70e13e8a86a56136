// bench_process.cpp -- what the benchmarks that run a helper program share: its path and its peak memory.
#include "bench_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Gets a figure such as peak memory out of a helper program run as a child process. The helper is
// looked up in the running executable's own folder, its stdout is collected through a pipe until
// it closes, and the number behind the last "resident " is parsed from that text. Failures come
// back as values, -1 or an empty string.
long OwnPeakResidentKiB() {
  FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

std::string ProgramBeside(const char *name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  std::string path = self;
  return path.substr(0, path.rfind('/') + 1) + name;
}

std::string RunProgramOutput(const std::string &program,
                             const std::vector<std::string> &arguments) {
  int ends[2];
  if (pipe(ends) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the read loop, or read would wait for an
  // end of file that cannot come.
  close(ends[1]);
  std::string output;
  char chunk[256];
  ssize_t n;
  while ((n = read(ends[0], chunk, sizeof chunk)) > 0) output.append(chunk, (size_t)n);
  close(ends[0]);
  // pid is set only by a successful spawn, so this check stands before waitpid.
  if (spawned != 0) return "";
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return output;
}

long ResidentKiBIn(const std::string &output) {
  size_t at = output.rfind("resident ");
  return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 9);
}
