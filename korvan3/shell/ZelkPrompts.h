// The operator's dialog for a camera to add to a ZELK relay server (the
// camera tree's menu and the server's settings page).
#pragma once

class QWidget;

namespace k3 {

class TZELKServer;

// Asks for caption, address, account, protocol and port and sends the
// request; false when the operator cancelled.
bool askZelkCamera(QWidget* parent, TZELKServer& server);

} // namespace k3
