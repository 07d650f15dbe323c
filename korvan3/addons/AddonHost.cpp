// The add-on list of the station: scanning, loading, languages, the settings
// choice and the orderly end.
#include "korvan3/addons/AddonHost.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "common/K3Logger.h"
#include "korvan3/addons/HostServices.h"
#include "korvan3/addons/MsgReceiver.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/SimpleCam.h"
#include "platform/ProgramFolder.h"

namespace fs = std::filesystem;

namespace k3::addons {

namespace {

// Only directory entries with exactly this extension count as add-on libraries; a directory that
// carries the extension is passed over.
constexpr const char* kExtension = ".k3a";

// Recurses into SubChannels, so faces of nested channels close too; a camera without a SimpleCam
// is skipped, but its sub-channels are still visited. StopDelivery calls this while holding
// CameraTreeLock.
void closeFaces(const std::vector<std::unique_ptr<TCam>>& cams) {
    for (const auto& cam : cams) {
        if (cam->SimpleCam) cam->SimpleCam->Close();
        closeFaces(cam->SubChannels);
    }
}

} // namespace

// The home "Addons" folder always comes first. If the environment variable is set and non-empty,
// it replaces the shipped folder; if set but empty, there is no second folder. If unset, the path
// is normalised lexically, so ".." is folded away without touching the disk.
std::vector<fs::path> TAddonHost::defaultFolders() {
    std::vector<fs::path> folders{platform::programFolder() / "Addons"};
    if (const char* shipped = std::getenv("KORVAN3_SHIPPED_ADDONS")) {
        if (*shipped) folders.emplace_back(shipped);
    } else {
        folders.push_back((platform::binaryFolder() / ".." / "lib" / "korvan3" / "addons").lexically_normal());
    }
    return folders;
}

// Keying a std::map by file name gives byte order, and emplace never overwrites, so the earliest
// folder wins. Example: Addons/a.k3a, shipped/a.k3a and shipped/b.k3a give [Addons/a.k3a,
// shipped/b.k3a].
std::vector<fs::path> TAddonHost::addonFiles(const std::vector<fs::path>& folders) {
    // By file name, byte order; the first folder that has a name wins.
    std::map<std::string, fs::path> byName;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        // A missing folder, or one that fails while being listed, sets ec and ends only that
        // folder's loop. The next folder is still scanned and no error reaches the caller.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.extension() != kExtension) continue;
            std::error_code fec;
            if (fs::is_directory(it->status(fec))) continue;
            byName.emplace(p.filename().string(), p);
        }
    }
    std::vector<fs::path> files;
    for (auto& [name, path] : byName) files.push_back(path);
    return files;
}

// The receiver exists for the host's whole life, so main-thread requests from add-ons have a
// target. The global service tree is set at once, so services called during loading already see
// the cameras.
TAddonHost::TAddonHost(TCamTree* tree) : tree_(tree), receiver_(std::make_unique<TMsg_receiver>()) {
    setServiceTree(tree);
}

// The full end sequence runs again in its order, so a host destroyed without the explicit calls
// still stops delivery before Destroy and unloads last. CallDestroy runs Destroy at most once, so
// repeats are harmless.
TAddonHost::~TAddonHost() {
    StopDelivery();
    DetachTree();
    DestroyAll();
    UnloadAll();
}

// List order follows addonFiles, so indices stay stable between runs. A library that only declined
// in Init returns an empty error; it is logged by Create and left out of the returned texts.
std::vector<std::string> TAddonHost::Load(const std::vector<fs::path>& folders) {
    std::vector<std::string> errors;
    for (const fs::path& file : addonFiles(folders)) {
        std::string error;
        std::unique_ptr<TAddonLibrary> addon = TAddonLibrary::Create(file, error);
        if (addon) {
            WriteLog("LoadAddons | " + file.filename().string() + " loaded: " + addon->Name);
            list_.Items.push_back(std::move(addon));
        } else if (!error.empty()) {
            errors.push_back(file.filename().string() + ": " + error);
        }
    }
    return errors;
}

void TAddonHost::DropPlayerAddons() {
    // Walking backwards keeps the indices of items not yet visited valid while erasing. The
    // selection is cleared before the selected add-on is freed, so FSelected never points at a
    // destroyed library.
    for (std::size_t i = list_.Items.size(); i-- > 0;) {
        if (static_cast<int>(list_.Items[i]->DeviceType) < static_cast<int>(TDeviceType::dtPlayerCam)) continue;
        if (FSelected == list_.Items[i].get()) SetItemIndex(-1);
        list_.Items.erase(list_.Items.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Gives null when i is out of range. The static_cast relies on the list items being TAddonLibrary
// objects, as Load puts them there.
TAddonLibrary* TAddonHost::at(std::size_t i) const {
    return i < list_.Items.size() ? static_cast<TAddonLibrary*>(list_.Items[i].get()) : nullptr;
}

void TAddonHost::SetLang(TLang lang) {
    for (std::size_t i = 0; i < size(); ++i) at(i)->SetLang(lang);
}

// A negative index, or one past the end (through at), leaves FSelected null, while FItemIndex
// still stores i as given.
void TAddonHost::SetItemIndex(std::int32_t i) {
    list_.FItemIndex = i;
    FSelected = i >= 0 ? at(static_cast<std::size_t>(i)) : nullptr;
}

void TAddonHost::ChooseInSettings(std::int32_t i, TCam* cam, K3WND panel, std::uint32_t backColor,
                                  std::uint32_t fontColor) {
    // A negative or out-of-range i changes nothing, and the add-on already shown stays visible.
    TAddonLibrary* chosen = i >= 0 ? at(static_cast<std::size_t>(i)) : nullptr;
    if (!chosen) return;
    // The previous add-on is hidden even when it is the one chosen; it is then shown again.
    // Colours and the camera are given only after Show.
    if (list_.FItemIndex != -1 && FSelected) FSelected->Hide();
    SetItemIndex(i);
    chosen->Show(panel);
    chosen->SetColor(backColor, fontColor);
    chosen->SelectCam(cam);
}

void TAddonHost::LeaveSettings() {
    if (list_.FItemIndex != -1 && FSelected) FSelected->Hide();
    SetItemIndex(-1);
}

void TAddonHost::StopDelivery() {
    // The shutdown flag is set even without a tree, so waiting main-thread requests answer 0
    // either way.
    TMsg_receiver::BeginShutdown();
    if (!tree_) return;
    std::lock_guard lock(CameraTreeLock());
    for (const auto& server : tree_->ServerList()) closeFaces(server->CamList);
}

void TAddonHost::DetachTree() {
    // Clearing the global under CameraTreeLock means a service running on another thread sees null
    // instead of a freed tree.
    setServiceTree(nullptr);
    tree_ = nullptr;
}

void TAddonHost::DestroyAll() {
    TMsg_receiver::BeginShutdown();
    receiver_.reset();   // what is still queued for it is dropped
    // Libraries stay loaded here; each add-on's Destroy runs, but unloading waits for UnloadAll.
    for (std::size_t i = 0; i < size(); ++i) at(i)->CallDestroy();
}

void TAddonHost::UnloadAll() {
    // The selection is cleared before the list, so FSelected never outlives its library. Clearing
    // the list destroys each TAddonLibrary, which unloads its library.
    SetItemIndex(-1);
    list_.Items.clear();
}

} // namespace k3::addons
