// The diagnostic text log: one line per call, "<date> <time> : <text>", the
// file opened, appended, flushed and closed every time so a crash loses
// nothing written. Safe from any thread.
#pragma once

#include <filesystem>
#include <string>

namespace k3 {

// Chooses the file of this deliverable ("Log.txt" in the program folder for
// the main program, "Vaultdev.txt" for the storage library).
void setLogFile(const std::filesystem::path& file);
std::filesystem::path logFile();

// Appends one line. Returns false when the line could not be written (the
// caller need not care: a failed log write is also reported on stderr once).
bool WriteLog(const std::string& text);

} // namespace k3
