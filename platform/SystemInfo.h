// Processor load, the user's documents folder, the speaker beep.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace k3::platform {

// Load over the interval since the previous sample, 0 … 100, from /proc/stat:
// 100 - idle share (idle + iowait) in percent, rounded half up. The first
// sample, any failed read and a counter reset give 0.
class CpuLoadMeter {
public:
    explicit CpuLoadMeter(std::filesystem::path procStat = "/proc/stat");
    int sample();

private:
    std::filesystem::path file_;
    bool primed_ = false;
    unsigned long long lastIdle_ = 0, lastTotal_ = 0;
};

// $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of ~/.config/user-dirs.dirs, else ~/Documents.
std::filesystem::path documentsFolder();

// A short tone. The main program installs a desktop sound; tests install an observer.
using BeepHandler = std::function<void(int frequencyHz, int durationMs)>;
void setBeepHandler(BeepHandler h);
void Beep(int frequencyHz, int durationMs);

} // namespace k3::platform
