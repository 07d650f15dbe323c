// Starting and ending outside programs. Programs named with their Windows
// names are mapped to their Linux names in one table (VUzediz.exe -> k3player)
// and looked up in the program's binary folder first, then PATH.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace k3::platform {

// "VUzediz.exe" -> "k3player"; names not in the table are returned unchanged.
std::string linuxProgramName(const std::string& windowsName);
std::filesystem::path programPath(const std::string& windowsName);

// Splits a Windows-style command line: blanks separate, double quotes group,
// a quote inside a word stays part of it.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// Starts without a shell; returns the pid, or nullopt when it could not be started.
std::optional<pid_t> startProcess(const std::filesystem::path& program, const std::vector<std::string>& args);
// As startProcess, with `input` written to the program's standard input,
// which is then closed (secrets for a helper travel this way, never in its
// argument list, which every user of the machine can read). At most 60 000
// bytes, so the write never waits for the child.
std::optional<pid_t> startProcessWithInput(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           const std::string& input);
bool processRunning(pid_t pid);            // reaps it when it has ended
bool terminateProcess(pid_t pid, int exitCode);   // SIGTERM, then SIGKILL after 2 s
// Waits up to timeoutMs; the exit code, or nullopt when still running.
std::optional<int> waitProcess(pid_t pid, int timeoutMs);

} // namespace k3::platform
