// The camera tree menu's items for boards shared between stations: serving
// this station's boards and the stream a remote channel is shown from (the
// boards of another station are added through the add-device dialog).
#include <QAction>
#include <QMenu>

#include "korvan3/core/CamTree.h"
#include "korvan3/shell/K3User.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/shell/NetBoardPrompts.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/netboard/NetBoardClientCam.h"

namespace k3 {

void TForm1::addNetBoardItems(QMenu* menu, TCamServer* server, TCam* cam, bool mayAdd) {
    TCamTree* tree = camTree_.get();
    // Remote-channel cameras get a stream submenu. type counts 0 for main and 1 for sub, and the
    // item equal to StreamType() is checked.
    if (auto* netCam = dynamic_cast<TNetBoardClientCam*>(cam)) {
        QMenu* stream = menu->addMenu(shellQText("s_stream"));
        const std::uint8_t current = netCam->StreamType();
        int type = 0;
        for (const char* key : {"s_main_channel", "s_sub_channel"}) {
            QAction* a = stream->addAction(shellQText(key), this, [tree, netCam, type] {
                // The menu can outlive the camera, so the camera is changed only if the tree still
                // holds it.
                if (tree->ContainsCam(netCam)) netCam->SetStreamType(static_cast<std::uint8_t>(type));
            });
            a->setCheckable(true);
            a->setChecked(current == type++);
        }
    }
    if (auto* boards = dynamic_cast<TBoardServer*>(server)) {
        QAction* serve = menu->addAction(shellQText("s_serve_boards"), this, [this, tree, boards] {
            // The right is checked when the item is chosen, not when the menu is built. A source
            // that is already serving is switched off without a prompt.
            if (!tree->ContainsServer(boards) || !HasRight(urAddCam)) return;
            if (boards->Server()) {
                boards->SetServer(false);
                return;
            }
            const auto r = askServing(this, {boards->Port, boards->UserName, boards->PassWord});
            // askServing returns empty on cancel. The tree is checked again because the source may
            // have been removed while the dialog was open.
            if (!r || !tree->ContainsServer(boards)) return;
            boards->Port = r->port;
            boards->UserName = r->userName;
            boards->PassWord = r->passWord;
            boards->SetServer(true);
            // Only switching serving on saves the tree.
            camTree_->Save();
        });
        serve->setCheckable(true);
        serve->setChecked(boards->Server());
        serve->setEnabled(mayAdd);
    }
}

} // namespace k3
