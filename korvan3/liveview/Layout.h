// TLayout: one saved layout of a monitor - its name and label in the monitor
// tree and its data (LayoutData.h): the arrangement and which camera goes
// into which cell. Applying it (init) sets the monitor's multi-screen up
// accordingly. Runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace k3 {

class TMonitorNode;

class TLayout {
public:
    TLayout(TMonitorNode* monitor, std::string name, std::string slabel,
            std::unique_ptr<std::vector<std::uint8_t>> data, bool enabled = true);
    ~TLayout();
    TLayout(const TLayout&) = delete;
    TLayout& operator=(const TLayout&) = delete;

    // Applies the layout to its monitor: a monitor other than the first is
    // enabled first (an absent one is left alone); the multi-screen takes
    // the arrangement; every camera the layout names that the camera tree
    // still has plays in its cell; the other cameras of that multi-screen
    // stop. A layout without data throws std::runtime_error with
    // "TLayout.Init()  : no data".
    void init();

    // The label shown beside a layout's name: "3x3" for a grid, the mosaic's
    // caption ("1+5") for a mosaic.
    static std::string labelOfCellRequest(int cellRequest);

    // --- fields, in declared order ---
    TMonitorNode* Monitor = nullptr;   // not owned
    bool Enabled = true;               // kept in the file, no further effect
    bool Selected = false;
    std::string Name;
    std::string SLabel;
    std::unique_ptr<std::vector<std::uint8_t>> Data;
};

} // namespace k3
