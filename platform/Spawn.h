// Starting other programs: always with an argument vector through posix_spawnp,
// never through a shell, so that a path or address with blanks, quotes, ";" or
// "$(...)" reaches the program as one untouched argument.
//
// A started program is either waited for (WaitProcess, RunProcess) or given up
// (DetachProcess, StartProcess); a given-up child is reaped in the background so
// that no zombie remains. Children start with default signal dispositions, an
// empty signal mask, stdin on /dev/null and no descriptors beyond 0-2.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts program (searched in PATH when it has no "/") with argv = program
// followed by args. 1 on success with *pid set; 0 when it could not be started
// (missing, not executable), with the errno in *error if given.
int SpawnProcess(const std::string& program, const std::vector<std::string>& args, pid_t* pid,
                 int* error = nullptr);

// SpawnProcess with the child's working folder set to folder ("" = ours) and its
// standard output on /dev/null: a caller whose own output is a protocol stream
// (a browser's native-messaging host) must not share it with a program that
// outlives it. A folder the child cannot enter makes the start fail like a
// missing program.
int SpawnProcessIn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                   pid_t* pid, int* error = nullptr);

// Waits for a spawned child: timeout_ms < 0 waits for ever. Returns 1 when it
// ended (*exit_code = its exit status, or 128 + the signal that killed it),
// 0 on time-out (the child still runs and is still the caller's), -1 on error.
int WaitProcess(pid_t pid, int timeout_ms, int* exit_code);

// Gives a child up: it runs on and is reaped when it ends.
void DetachProcess(pid_t pid);

// SpawnProcess + WaitProcess. On a time-out the child is killed (SIGKILL) and
// reaped, and 0 is returned. 1 when it ran to its end (see *exit_code).
int RunProcess(const std::string& program, const std::vector<std::string>& args, int timeout_ms,
               int* exit_code);

// SpawnProcess + DetachProcess: start and forget. 1 when it started.
int StartProcess(const std::string& program, const std::vector<std::string>& args);

// Opens a file, a folder or a web address with the desktop's chosen program
// (xdg-open); the shell's "open" and "explore". Relative targets that start with
// "-" are prefixed with "./" so that they are never read as options.
int OpenWithDesktop(const std::string& path_or_url);

// Splits a command line into words as a POSIX shell does, without any
// expansion: blanks (space, tab, newline) separate words; '...' keeps
// everything literally; "..." keeps everything except that a backslash before
// " \ $ ` or a newline escapes it; outside quotes a backslash escapes the next
// character. "$", "`", "*", "~" and ";" are plain characters. Returns 1, or 0
// for an unclosed quote or a trailing lone backslash (words left empty).
int SplitCommandWords(std::string_view text, std::vector<std::string>* words);

// The arguments for the virus scanner: the words of param (SplitCommandWords)
// with every "%file%" (any letter case) inside them replaced by path; when no
// word holds the placeholder, path is appended as a word of its own. The path is
// never split or interpreted. Returns 1, or 0 when param cannot be split.
int BuildVirusScanArgs(std::string_view param, const std::string& path, std::vector<std::string>* args);

}  // namespace platform
