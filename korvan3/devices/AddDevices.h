// The camera tree's AddIPCam and AddBoard: they run the add-device dialog or
// the board dialog and create the sources the operator chose.
//
// The network-board clients and the DVR sources come from their drivers,
// which plug their creation in here (TDeviceAdders); a kind whose driver is
// not plugged in is refused with a message instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "korvan3/core/Vocabulary.h"

class QWidget;

namespace k3 {

class TCamServer;
class TCamTree;
class TFormAddBoard;
class TFormAddIpCam;

struct TDeviceAdders {
    // The camera tree's AddNetClient (btNetHik or btNetVec).
    std::function<TCamServer*(TCamTree&, const std::string& IPadr, const std::string& Slabel,
                              const std::string& password, const std::string& UserName, std::uint32_t port,
                              TBoardType boardType)>
        AddNetClient;
    // The camera tree's AddDVR (DVRType 0 Dahua, 1 Hikvision).
    std::function<TCamServer*(TCamTree&, const std::string& Caption, const std::string& ServerIP, int DVRType,
                              std::uint32_t Port, const std::string& PassWord, const std::string& UserName)>
        AddDVR;
};

// The process's adders; drivers fill them at start-up.
TDeviceAdders& deviceAdders();

// Creates the source the dialog (closed with OK) describes and raises event
// 12 for it. Null when nothing was created (a message says why).
TCamServer* CreateFromAddDialog(TCamTree& tree, const TFormAddIpCam& dialog);

// AddIPCam: runs the dialog modally and creates what it describes; runs the
// ONVIF search (OnvifClass.h) when the dialog was left through its search
// button.
TCamServer* AddIPCam(TCamTree& tree, TFormAddIpCam& dialog);

// AddBoard: runs the board dialog (cleared first) and adds the board source
// of every checked maker: "DS40xx" for HIKVISION, "VEC" for DAHUA.
void AddBoard(TCamTree& tree, TFormAddBoard& dialog);

} // namespace k3
