// The dialog in which the operator says how this station serves its own
// boards to other stations (port and the share's account). The fields carry
// object names so that tests can fill them.
#pragma once

#include <optional>
#include <string>

#include "korvan3/core/Vocabulary.h"

class QWidget;

namespace k3 {

struct TServingRequest {
    int port = 5050;
    std::string userName;
    std::string passWord;
};

// "Serve these boards to other stations", starting from the current values.
std::optional<TServingRequest> askServing(QWidget* parent, const TServingRequest& current);

} // namespace k3
