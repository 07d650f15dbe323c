// The multi-screen's link to the camera tree: selection and drops. Kept apart
// from the drag payload so that the cells build and test without the tree.
#include "korvan3/core/CamTree.h"
#include "korvan3/liveview/CamTreeDrag.h"
#include "korvan3/liveview/K3MultiScreen.h"

namespace k3 {

std::vector<TCam*> camerasOfDragItem(const TCamTree& tree, const TCamTreeDragItem& item)
{
    std::vector<TCam*> cams;
    const TCamServer* server = tree.FindServer(item.serverName.toStdString());
    if (!server) return cams;
    const std::string camName = item.camName.toStdString();
    for (const auto& cam : server->CamList) {
        if (cam->Locked()) continue;   // hidden from the logged-in user
        if (!item.isCamera) cams.push_back(cam.get());
        else if (cam->Name == camName) {
            cams.push_back(cam.get());
            break;
        }
    }
    return cams;
}

void connectCamTree(TK3MultiScreen& multiScreen, TCamTree& tree)
{
    multiScreen.onSelectCam = [&tree](TCam* cam) {
        if (!tree.ContainsCam(cam)) return;
        tree.SelectCam(cam);
        tree.Draw();
    };
    multiScreen.camerasOfDrop = [&tree](const TCamTreeDragItem& item) { return camerasOfDragItem(tree, item); };
}

} // namespace k3
