// Small helpers of the tests that drive the real main window: running the
// event loop until a condition holds, reading a station file whole.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace k3::test {

// Runs the event loop until `done` holds or `ms` passed; the last answer of `done`.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
    }
    return done();
}

inline std::string slurp(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace k3::test
