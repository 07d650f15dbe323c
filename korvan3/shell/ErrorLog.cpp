// Unhandled errors: logged, shown, and a report offered.
#include "korvan3/shell/ErrorLog.h"

#include <exception>
#include <filesystem>
#include <fstream>

#include "common/DateTime.h"
#include "common/K3Logger.h"
#include "korvan3/shell/ShellTexts.h"
#include "platform/MessageBox.h"
#include "platform/SystemInfo.h"

namespace k3 {

using namespace k3::platform;

// The path sits under the documents folder that the platform layer reports, so it follows the user
// running the station.
std::filesystem::path unhandledErrorLogPath() {
    return documentsFolder() / "Korvan" / "Korvan3" / "Korvan3Baglog.txt";
}

// Errors from create_directories are left in ec and ignored. If the folder still cannot be made,
// the stream fails to open and false is returned. Binary mode with an explicit "\r\n" keeps the
// same line ending on every platform.
bool appendUnhandledError(const std::string& message) {
    const auto file = unhandledErrorLogPath();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    if (!out) return false;
    out << logStamp(now()) << '\t' << message << "\r\n";
    return static_cast<bool>(out.flush());
}

void handleUnhandledError(const std::string& message) {
    // When the documents log cannot be written, the message still reaches the station's own log.
    if (!appendUnhandledError(message)) WriteLog("Unhandled error (not logged to documents): " + message);
    MessageBox(message, "Korvan 3", MB_ICONERROR);
    // Only a Yes answer shows where the log file is.
    if (MessageBox(shellText("s_SendReport"), "Korvan 3", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        MessageBox("Please send the file\n" + unhandledErrorLogPath().string() +
                       "\nwith a short description of what happened to your support contact.",
                   "Korvan 3", MB_ICONINFORMATION);
    }
}

// An exception from any handler during dispatch ends here. After it is reported, the event counts
// as not handled and the event loop keeps running.
bool TKorvanApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        handleUnhandledError(e.what());
    } catch (...) {
        handleUnhandledError("Unknown error");
    }
    return false;
}

} // namespace k3
