// TCamServer: the base of every source and owner of its cameras.
#include "korvan3/core/CamServer.h"

#include <mutex>

#include "korvan3/core/CameraTreeLock.h"

namespace k3 {

TCamServer::TCamServer() = default;

TCamServer::TCamServer(std::string name, std::string slabel, TBoardType boardType)
    : FSLabel(std::move(slabel)), Name(std::move(name)), BoardType(boardType) {}

TCamServer::~TCamServer() {
    platform::LiveObjects::remove(liveId_);
    std::vector<std::unique_ptr<TCam>> doomed;
    {
        std::lock_guard lk(CameraTreeLock());
        doomed.swap(CamList);
    }
    // Detectors are disabled by each camera's destruction (they belong to it).
    doomed.clear();
}

TCamServer* TCamServer::Find(platform::LiveId id) {
    return static_cast<TCamServer*>(platform::LiveObjects::find(id));
}

void TCamServer::SetURL(const std::string& value) { FURL = value; }
void TCamServer::SetSLabel(const std::string& value) { FSLabel = value; }
void TCamServer::SetCheckState(bool value) { FCheckState = value; }
void TCamServer::Save(TTreeWriter&) {}

TCam* TCamServer::AddCam(std::unique_ptr<TCam> cam) {
    if (!cam) return nullptr;
    cam->Server = this;
    cam->ServerName = Name;
    if (tree_ && !cam->Tree()) cam->SetTree(tree_);
    std::lock_guard lk(CameraTreeLock());
    CamList.push_back(std::move(cam));
    return CamList.back().get();
}

void TCamServer::RemoveCam(std::size_t index) {
    std::unique_ptr<TCam> doomed;
    {
        std::lock_guard lk(CameraTreeLock());
        if (index >= CamList.size()) return;
        doomed = std::move(CamList[index]);
        CamList.erase(CamList.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // No walker finds it any more; one that acts on it has pinned it, and
    // the destruction waits for that.
    doomed.reset();
}

void TCamServer::SetTree(ICamTreeSink* tree) {
    tree_ = tree;
    for (auto& c : CamList) c->SetTree(tree);
}

} // namespace k3
