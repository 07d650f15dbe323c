// The 17 event types the main program reports, and where each is raised.
#pragma once

namespace k3::events {

constexpr int kEventTypeCount = 17;

enum EventType : int {
    evProgramStarted = 0,      // main window created, settings loaded
    evProgramClosed = 1,
    evRecordStarted = 2,       // sender "server camera", caption "Record type = N"
    evRecordStopped = 3,
    evSettingsOpened = 4,
    evSettingsClosed = 5,
    evFullScreen = 6,          // caption "Full screen" or "Client"
    evMiniMonitorShown = 7,
    evMiniMonitorClosed = 8,
    evArchivePlayerStarted = 9,
    evSignalLost = 10,
    evSignalRestored = 11,
    evIpCameraAdded = 12,      // sender "USER", caption "model sub-type"
    evNotRaised = 13,
    evUserLogin = 14,          // caption: the login
    evFastView = 15,
    evArchiveDeleted = 16,     // caption: the deleted directory
};

inline constexpr const char* kSystemSender = "SYSTEM";
inline constexpr const char* kUserSender = "USER";

constexpr bool isEventType(int type) { return type >= 0 && type < kEventTypeCount; }

} // namespace k3::events
