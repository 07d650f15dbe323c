// The message texts of the shell, answered by the language registry.
#include "korvan3/shell/ShellTexts.h"

#include "korvan3/shell/lang/ProgramTexts.h"

#include <map>

namespace k3 {

namespace {

// English of the shell keys that no language file or registered table has yet.
const std::map<std::string, std::string>& builtInTable() {
    static const std::map<std::string, std::string> t = {
        {"s_Export_settings", "Export settings"},
        {"s_Import_settings", "Import settings"},
        {"s_Cancel", "Cancelled"},
        {"s_Succes", "Done"},
        {"s_Error", "Error"},
        {"s_NotAllowed", "Not allowed for this user"},
        {"s_FullScreen", "Full screen"},
        {"s_ExitFullScreen", "Exit full screen"},
        {"s_SyncClocks", "Synchronise the clocks of the IP devices"},
        {"s_CamTree", "cam tree"},
        {"s_MonitorTree", "monitor tree"},
        {"s_Login", "Login"},
        {"s_PassWord", "PASSWORD"},
        {"s_Confirm", "CONFIRM"},
        {"s_NewPassWord", "NEW PASSWORD"},
        {"s_ConfirmNewPassWord", "CONFORM NEW PASSWORD"},
        {"s_Apply", "APPLY"},
        {"s_Delete", "DELETE"},
        {"s_Account", "ACCOUNT"},
        {"s_edit", "Edit"},
        {"s_UsersPage", "Users and rights..."},
        {"s_PlayerNotStarted", "The archive player could not be started"},
        {"s_SendReport", "An error occurred. Prepare an error report?"},
        // The add-device and board dialogs (language section "AddIPCam").
        {"s_IP_Device_RTSP", "IP Device (RTSP)"},
        {"s_Custom_RTSP_Device", "Custom RTSP Device"},
        {"s_Korvan_Network_Board", "Korvan Network Board"},
        {"s_DVR", "DVR (Digital Video Recorder)"},
        {"s_ZELK_Server", "ZELK Server"},
        {"s_Name_cannot_be_empty", "Name cannot be empty"},
        {"s_Not_an_RTSP_address", "Not an RTSP address"},
        {"s_AddDevice", "Add device"},
        {"s_AddBoard", "Add board"},
        {"s_DeviceKind", "Device"},
        {"s_DeviceType", "Type"},
        {"s_RtspAddress", "RTSP address"},
        {"s_Name", "Name"},
        {"s_Address", "Address"},
        {"s_Port", "Port"},
        {"s_Protocol", "Protocol"},
        {"s_ChannelCount", "Channels"},
        {"s_MainStream", "Main stream"},
        {"s_SubStream", "Sub-stream"},
        {"s_User", "User"},
        {"s_Password", "Password"},
        {"s_Caption", "Caption"},
        {"s_CancelButton", "Cancel"},
        {"s_Search", "Search"},
        {"s_AddDeviceMenu", "Add device..."},
        {"s_AddBoardMenu", "Add board..."},
    };
    return t;
}

} // namespace

std::string shellText(const std::string& key) {
    const std::string text = GlobalText(QString::fromStdString(key)).toStdString();
    if (text != key) return text;
    const auto it = builtInTable().find(key);
    return it == builtInTable().end() ? key : it->second;
}

void setShellText(const std::string& key, const std::string& text) {
    SetGlobalText(QString::fromStdString(key), QString::fromStdString(text));
}

} // namespace k3
