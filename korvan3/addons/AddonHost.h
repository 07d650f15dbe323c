// TAddonHost: the add-on list of the station and what the station does with
// it - scanning the add-on folders, loading every library, dropping the
// archive player's kinds, the language of all add-ons, the add-on chosen in
// the camera settings, and the orderly end: picture delivery stopped,
// detectors switched off (by the caller, through the detectors), queued
// procedures dropped, Destroy, unload.
//
// Folders: the station home's "Addons" folder first, then the folder of the
// add-ons shipped with the program; a file name found in an earlier folder
// hides the same name in a later one. Files are loaded in the order of their
// names, so the order (and with it every detector's ID) is stable.
//
// Threads: everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvan3/addons/AddonLibrary.h"
#include "korvan3/detection/Addon.h"

namespace k3 {
class TCam;
class TCamTree;
}

namespace k3::addons {

class TMsg_receiver;

// A colour as add-ons take it: 0x00BBGGRR.
template <class Color>
std::uint32_t AddonColor(const Color& c) {
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

class TAddonHost {
public:
    // The add-on folders of the station: <home>/Addons, then the shipped one
    // ($KORVAN3_SHIPPED_ADDONS when set - empty for none - else
    // <bin>/../lib/korvan3/addons).
    static std::vector<std::filesystem::path> defaultFolders();
    // The ".k3a" files of the folders in load order (see above).
    static std::vector<std::filesystem::path> addonFiles(const std::vector<std::filesystem::path>& folders);

    // tree: what the services show the add-ons (may be null in tests).
    explicit TAddonHost(TCamTree* tree);
    ~TAddonHost();
    TAddonHost(const TAddonHost&) = delete;
    TAddonHost& operator=(const TAddonHost&) = delete;

    // Loads every file; a library that cannot be loaded is skipped and its
    // error text ("<file>: <reason>") returned, the others load.
    std::vector<std::string> Load(const std::vector<std::filesystem::path>& folders);
    // Removes (and frees) every add-on of the archive player's kinds, walking
    // from the last to the first.
    void DropPlayerAddons();

    TDynAddonsList& list() { return list_; }
    std::size_t size() const { return list_.size(); }
    TAddonLibrary* at(std::size_t i) const;

    // Every add-on in list order (language change and start-up).
    void SetLang(TLang lang);

    // The add-on whose settings panel is shown (-1: none).
    void SetItemIndex(std::int32_t i);
    std::int32_t ItemIndex() const { return list_.FItemIndex; }
    TAddonLibrary* Selected() const { return FSelected; }
    // The camera settings screen chose add-on i for cam: the shown add-on is
    // hidden, i is shown in `panel` with the frame's colours and told the camera.
    void ChooseInSettings(std::int32_t i, TCam* cam, K3WND panel, std::uint32_t backColor,
                          std::uint32_t fontColor);
    // Leaving the add-on page: the shown add-on is hidden.
    void LeaveSettings();

    // --- the end, in this order ---
    // Shutdown begins: waiting main-thread requests answer 0, no picture
    // reaches an add-on any more (every camera's face is closed).
    void StopDelivery();
    // The tree is about to go: the services find no camera any more.
    void DetachTree();
    // Queued procedures are dropped and every add-on's Destroy runs.
    void DestroyAll();
    // Every library is unloaded and the list emptied.
    void UnloadAll();

private:
    TCamTree* tree_;
    TDynAddonsList list_;
    TAddonLibrary* FSelected = nullptr;
    std::unique_ptr<TMsg_receiver> receiver_;
};

} // namespace k3::addons
