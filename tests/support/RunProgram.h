// Starts a program as a real process (argument vector, no shell) and collects
// its exit code and output, for tests that drive tools and child helpers.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zvtest {

struct ProgramResult {
  int exitCode = -1;  // -1 when it could not be started or did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] with the given arguments and the current environment, feeding it
// no input, and waits for it to end.
ProgramResult RunProgram(const std::vector<std::string>& argv);

// Starts argv[0] without waiting; returns its pid (or -1). Output goes to the
// test's own stdout/stderr.
pid_t StartProgram(const std::vector<std::string>& argv);
// Waits for a started program; its exit code, or -1.
int WaitProgram(pid_t pid);

}  // namespace zvtest
