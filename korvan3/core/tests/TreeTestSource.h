// A source kind that exists only in the tree tests: it saves the source
// header, its cameras' records and record plans, and reads them back, so that
// the tree file can be exercised without any real driver. Registered under
// any tag the test chooses; the cameras it reads must be of its camera kind.
#pragma once

#include <memory>
#include <string>

#include "common/LittleEndian.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/TreeFile.h"

namespace k3::treetest {

class TTestTreeServer : public TCamServer {
public:
    TTestTreeServer(std::string name, std::string slabel, TBoardType kind, TCamType camKind)
        : TCamServer(std::move(name), std::move(slabel), kind), camKind_(camKind) {}

    TCam* AddTestCam(const std::string& name, const std::string& caption) {
        auto cam = std::make_unique<TCam>(name, caption);
        cam->CType = camKind_;
        return AddCam(std::move(cam));
    }

    void Save(TTreeWriter& stream) override {
        stream.write(serverHeaderOf(*this, static_cast<std::int32_t>(CamList.size())).toBytes());
        for (const auto& cam : CamList) {
            cam->Save(stream);
            stream.write(cam->RecPlan.bytes);
        }
    }

    // The section after its tag; nullptr for a camera of a foreign kind.
    static std::unique_ptr<TCamServer> Read(TTreeReader& stream, TCamType camKind) {
        auto server = std::make_unique<TTestTreeServer>("", "", TBoardType::btIPCam, camKind);
        const TServerHeader h = readServerHeader(stream, *server);
        server->SetCheckState(h.CheckState);
        for (std::int32_t i = 0; i < h.CamCount; ++i) {
            const auto rec = stream.readRecord<TCamStruct::kSize>();
            const TCamStruct s = TCamStruct::fromBytes(rec);
            if (s.CType != camKind) return nullptr;
            auto cam = std::make_unique<TCam>(s.Name, s.SLabel);
            cam->applyCamStruct(s);
            stream.read(cam->RecPlan.bytes);
            server->AddCam(std::move(cam));
        }
        return server;
    }

private:
    TCamType camKind_;
};

// Registers the reader for a tag while alive.
class ScopedReader {
public:
    ScopedReader(TBoardType tag, TCamType camKind) : tag_(tag) {
        registerSourceReader(tag, [camKind](TTreeReader& r) { return TTestTreeServer::Read(r, camKind); });
    }
    ~ScopedReader() { unregisterSourceReader(tag_); }

private:
    TBoardType tag_;
};

} // namespace k3::treetest
