// CPU time of a process, for the whole-program benchmarks that compare one
// side's cost with another's over the same seconds.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace k3::bench {

// User + system CPU seconds of another process so far (from /proc).
inline double processCpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string cur;
    for (char c : s.substr(close + 2)) {
        if (c == ' ') fields.push_back(cur), cur.clear();
        else cur += c;
    }
    // utime and stime are fields 14 and 15 of the line (11 and 12 after the name).
    return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// User + system CPU seconds of this process so far.
inline double ownCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace k3::bench
