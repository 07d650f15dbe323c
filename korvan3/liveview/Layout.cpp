// Applying a saved layout; see Layout.h.
#include "korvan3/liveview/Layout.h"

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/LayoutData.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/liveview/ScreenLayout.h"

#include <algorithm>
#include <stdexcept>

namespace k3 {

TLayout::TLayout(TMonitorNode* monitor, std::string name, std::string slabel,
                 std::unique_ptr<std::vector<std::uint8_t>> data, bool enabled)
    : Monitor(monitor), Enabled(enabled), Name(std::move(name)), SLabel(std::move(slabel)), Data(std::move(data))
{
}

TLayout::~TLayout() = default;

std::string TLayout::labelOfCellRequest(int cellRequest)
{
    // chooseScreens decides between mosaic and grid: a nonzero type means a mosaic, which takes
    // the mosaic's caption; otherwise the grid side that gridDivisions gives for the cell count is
    // written as "side" x "side".
    const TScreenChoice c = chooseScreens(cellRequest);
    if (c.type != 0) return mosaicCaption(c.type);
    const int side = gridDivisions(0, c.count);
    return std::to_string(side) + "x" + std::to_string(side);
}

void TLayout::init()
{
    // This check comes before the monitor is looked at, so a layout without data throws even when
    // its monitor is absent.
    if (!Data) throw std::runtime_error("TLayout.Init()  : no data");
    TMonitorNode* node = Monitor;
    if (!node || !node->Avaliable) return;
    // Monitor 0 is never enabled here, and a monitor that is already enabled is not set again.
    if (node->MonitorIndex != 0 && !node->Enabled()) node->SetEnabled(true);
    TK3MultiScreen* ms = node->ms;
    if (!ms) return;
    const auto decoded = decodeLayoutData(*Data);
    if (!decoded) return;
    // The arrangement is set before any camera is placed, so the cell indices in the records refer
    // to the cells of the new arrangement.
    ms->SetCount(decoded->record.cellRequest);

    std::vector<TCam*> placed;
    if (TCamTree* tree = node->tree().camTree) {
        for (const TLayoutSourceRecord& source : decoded->record.sources) {
            const auto& servers = tree->ServerList();
            auto server = std::find_if(servers.begin(), servers.end(), [&](const auto& s) {
                // A source must match both name and board type, so a source whose board type
                // changed loses all of its cameras from this layout.
                return s->Name == source.Name && static_cast<std::uint8_t>(s->BoardType) == source.BoardType;
            });
            if (server == servers.end()) continue;
            for (const TLayoutCameraRecord& rec : source.cameras) {
                // The last camera of that name and kind, as the tree lists them.
                TCam* cam = nullptr;
                for (const auto& c : (*server)->CamList)
                    if (c->Name == rec.Name && static_cast<std::uint8_t>(c->CType) == rec.CType) cam = c.get();
                if (!cam) continue;
                // A cell index the multi-screen does not have skips the camera.
                TOneScreen* cell = ms->screen(rec.cell);
                if (!cell) continue;
                // Every camera that is placed is remembered, so the sweep below does not stop it.
                cam->Play(cell);
                placed.push_back(cam);
            }
        }
    }
    // The cameras this layout does not name leave the multi-screen.
    const std::vector<TOneScreen*> cells = ms->screens();
    for (TOneScreen* cell : cells) {
        TCam* cam = cell->Used() ? cell->PlayedCam() : nullptr;
        // Cells that play a camera this layout did not place are emptied; empty cells are skipped.
        if (cam && std::find(placed.begin(), placed.end(), cam) == placed.end()) cam->Stop();
    }
    // The camera tree is redrawn once, after every Play and Stop.
    if (TCamTree* tree = node->tree().camTree) tree->Draw();
}

} // namespace k3
