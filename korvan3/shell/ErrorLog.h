// The log of unhandled errors under the user's documents folder, and the
// application object whose event dispatch catches what escapes a handler.
#pragma once

#include <QApplication>

#include <filesystem>
#include <string>

namespace k3 {

// "<documents>/Korvan/Korvan3/Korvan3Baglog.txt"
std::filesystem::path unhandledErrorLogPath();
// Appends "<date time>\t<message>", creating the folders when needed.
bool appendUnhandledError(const std::string& message);
// Logs, shows the error, then offers an error report (Yes/No).
void handleUnhandledError(const std::string& message);

class TKorvanApplication : public QApplication {
public:
    TKorvanApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace k3
