// The ONVIF search of the add-device dialog: TOnvifClass starts the ONVIF
// helper (k3onvif) and receives the devices it found through a window of the
// local-window layer (copy-data, message 74: the record count in the data
// value, 328-byte records as the block); the records become IP device
// sources of the camera tree, one per device address, its streams the
// source's cameras in order (01, 01a, 01b ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "onvif/OnvifRecord.h"

class QWidget;

namespace k3 {

namespace platform { class WindowServer; }
class TCamTree;

// A stream address as a source keeps it: scheme and host lower-cased (the
// path keeps its case, stream paths are case-sensitive), and for rtsp://
// without user information "%L:%P@" after the scheme, so that the source's
// credentials are placed there when it is opened.
std::string onvifStreamAddress(const std::string& rtsp);

// Whether a device address may name a source: a host name or an IPv4/IPv6
// address (letters, digits, '.', '-', ':'), nothing that could make a path.
bool validDeviceAddress(const std::string& address);

// Creates one IP device source per run of records with the same address:
// named UniqueServerName(address), credentials and port of the run's last
// record, protocol TCP, its streams as cameras. Records of an invalid
// address are skipped. Returns the number of sources created; redraws.
int AddOnvifDevices(TCamTree& tree, const std::vector<TOnvifRecord>& records);

class TOnvifClass {
public:
    using TOnvifCallBack = std::function<void(const std::vector<TOnvifRecord>& records)>;
    // Message number of the copy-data result.
    static constexpr std::uint32_t WM_COPYDATA = 74;

    explicit TOnvifClass(TOnvifCallBack call_back);
    ~TOnvifClass();   // ends the helper if it still runs
    TOnvifClass(const TOnvifClass&) = delete;
    TOnvifClass& operator=(const TOnvifClass&) = delete;

    // The title of MsgWND (the helper's call_back_wnd).
    const std::string& callbackTitle() const { return title_; }
    // The helper's arguments: "Lang" L "Back_Color" B "Font_Color" F
    // "Parent" P "call_back_wnd" <callbackTitle> "Accounts" "stdin" (the
    // accounts to try come on its standard input).
    std::vector<std::string> helperArguments(const std::string& lang, unsigned backColor, unsigned fontColor,
                                             const std::string& parent) const;
    // Starts the helper; false when it could not be started. `accounts`
    // (user TAB password per line) reach it on its standard input, never
    // in its argument list.
    bool start(const std::filesystem::path& helper, const std::vector<std::string>& args,
               const std::string& accounts = {});

    // What MsgWND's handler does with a copy-data record (also for tests).
    void Onvif_msg(std::uintptr_t dwData, const std::vector<std::uint8_t>& data);

private:
    TOnvifCallBack call_back_;
    std::string title_;
    std::unique_ptr<platform::WindowServer> MsgWND;
    std::optional<pid_t> helper_;
};

// The dialog's ONVIF search: a search form (650 x 620, modal) while the
// helper runs; its result creates the sources and closes the form. The
// helper is the program that platform::programPath("onvif.exe") names; the
// account the operator typed into the dialog (when any) is the one it tries
// on the devices it finds.
void RunOnvifSearch(TCamTree& tree, QWidget* parent, const std::string& user = {}, const std::string& password = {});

} // namespace k3
