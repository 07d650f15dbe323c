// Restoring a camera's stored settings from its tree-file camera record, the
// step every driver's tree-file reader ends a camera section with: display
// flags, file limit, after-record and pre-record times, its cell (when it was
// shown and the cell still exists), proportions, resolution and the ring.
#pragma once

#include <functional>

namespace k3 {

class ICamCell;
class TCam;
struct TCamStruct;

// cellLocator: the cell numbered windowIndex of monitor screenIndex, or null.
void RestoreStoredCamSettings(TCam& cam, const TCamStruct& cs,
                              const std::function<ICamCell*(int screenIndex, int windowIndex)>& cellLocator);

} // namespace k3
