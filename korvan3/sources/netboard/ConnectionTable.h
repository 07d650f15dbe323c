// The table of one vendor's network board client connections by handle
// (korvan3/core/CallbackTable.h).
#pragma once

#include "korvan3/core/CallbackTable.h"

namespace k3 {

class TNetBoardClientCam;

class TConnectionTable : public TCallbackTable<TNetBoardClientCam> {};

} // namespace k3
