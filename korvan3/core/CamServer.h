// TCamServer: the base class of every video source (a board of this PC, an
// IP device, a DVR, a remote workstation, the ZELK server). A source owns its
// cameras; the camera tree owns the sources. Drivers derive from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korvan3/core/Cam.h"
#include "korvan3/core/Vocabulary.h"

namespace k3 {

class TTreeWriter;
class TTreeReader;

class TCamServer {
public:
    TCamServer();
    TCamServer(std::string name, std::string slabel, TBoardType boardType = TBoardType::btIPCam);
    TCamServer(const TCamServer&) = delete;
    TCamServer& operator=(const TCamServer&) = delete;
    // Takes the cameras out of the list under CameraTreeLock, then destroys
    // them (each switches its detectors off and stops its recording and
    // display) outside it: a camera's destruction may wait for other
    // threads, which may be waiting for that lock.
    virtual ~TCamServer();

    // --- virtual operations, in their declared order ---
    virtual void SetURL(const std::string& value);
    virtual void SetSLabel(const std::string& value);
    virtual void SetCheckState(bool value);
    // Writes the source's section data (the base writes nothing).
    virtual void Save(TTreeWriter& stream);

    void Load(TTreeReader& /*stream*/) {}

    const std::string& URL() const { return FURL; }
    const std::string& SLabel() const { return FSLabel; }
    bool CheckState() const { return FCheckState; }

    // Appends a camera: sets its Server, ServerName and tree. Returns it.
    TCam* AddCam(std::unique_ptr<TCam> cam);
    // Removes the camera at the index under CameraTreeLock and destroys it
    // after the lock is released.
    void RemoveCam(std::size_t index);
    // Gives every camera (and later ones) the tree to post to.
    void SetTree(ICamTreeSink* tree);
    ICamTreeSink* Tree() const { return tree_; }

    // The source's identity in the registry of live objects (see TCam::Id).
    platform::LiveId Id() const { return liveId_; }
    // User-interface thread: the source with that identity, or null.
    static TCamServer* Find(platform::LiveId id);

protected:
    std::string FURL = "127.0.0.1";
    std::string FSLabel;
    bool FCheckState = false;

public:
    std::string Name;
    std::string SerialNumber;
    TServerState State = TServerState::ssOk;
    TBoardType BoardType = TBoardType::btIPCam;
    bool Expanded = true;
    bool Selected = false;
    bool ShowName = true;
    // Changed only on the user-interface thread under CameraTreeLock.
    std::vector<std::unique_ptr<TCam>> CamList;

private:
    ICamTreeSink* tree_ = nullptr;
    platform::LiveId liveId_ = platform::LiveObjects::add(this);
};

} // namespace k3
