// The small dialogs that share capture boards between stations until the
// add-device dialogs take over: which station's boards to show (kind,
// address, port, user, password, label), and how this station serves its
// own boards (port and the share's account). The fields carry object names
// so that tests can fill them.
#pragma once

#include <optional>
#include <string>

#include "korvan3/core/Vocabulary.h"

class QWidget;

namespace k3 {

struct TNetClientRequest {
    TBoardType boardType = TBoardType::btNetHik;
    std::string label;
    std::string address;
    int port = 5050;
    std::string userName;
    std::string passWord;
};

// "Boards of another station": nullopt when cancelled or the address is blank.
std::optional<TNetClientRequest> askNetClient(QWidget* parent);

struct TServingRequest {
    int port = 5050;
    std::string userName;
    std::string passWord;
};

// "Serve these boards to other stations", starting from the current values.
std::optional<TServingRequest> askServing(QWidget* parent, const TServingRequest& current);

} // namespace k3
