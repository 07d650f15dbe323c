// TAddonLibrary: one loaded add-on library - the library, its exports, what
// its information record says, and the calls the station makes into it. It
// is the add-on list's element (a TDynAddon, the face the detectors see).
//
// Loading resolves every required export before Init runs, so a library that
// lacks one is never initialised; a library that answers Init with false is
// freed again (after its Destroy). Destruction calls Destroy when Init ran,
// then unloads the library: nothing of the add-on runs after that.
//
// Threads: loading, Show, Hide, SetColor, Select, SetLang and destruction run
// on the user-interface thread; Activate and Deactivate on whichever thread
// switches a detector.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#define K3ADDON_NO_PROTOTYPES
#include "k3addon.h"
#include "korvan3/addons/AddonRecords.h"
#include "korvan3/detection/Addon.h"

namespace k3::platform {
class DynamicLibrary;
}

namespace k3::addons {

class TAddonLibrary final : public TDynAddon {
public:
    // The text of the error for a required export that a library lacks.
    static std::string missingExportText(const char* name);

    // Loads one library in the station's order. On failure: null, with the
    // reason in `error` (empty when the add-on only declined in Init).
    static std::unique_ptr<TAddonLibrary> Create(const std::filesystem::path& file, std::string& error);
    ~TAddonLibrary() override;

    // Calls into the add-on (no-ops without the export).
    void Show(K3WND wnd) const;
    void Hide() const;
    void SetColor(std::uint32_t backColor, std::uint32_t fontColor) const;
    void SetLang(TLang lang) const;
    // The camera's face, created at the first activation of any add-on on it.
    bool ActivateCam(TCam* cam, std::int32_t userObj) const;
    bool DeactivateCam(TCam* cam) const;
    void SelectCam(TCam* cam) const;
    // The add-on's own end (Destroy, once, when Init ran). The destructor
    // calls it too, then unloads the library.
    void CallDestroy();
    // GetInfo again (the main window's start-up asks a second time).
    TAddonInfo GetInfoAgain() const;

    std::uint32_t Handle = 0;      // number of the library in the table of loaded libraries
    bool Inited = false;
    std::string Description;
    bool ShowInSettings = true;
    bool ShowPanel = false;
    bool NeedImgStream = true;
    std::filesystem::path FileName;

private:
    TAddonLibrary() = default;
    void queryInfoEx();

    std::shared_ptr<platform::DynamicLibrary> lib_;
    bool initCalled_ = false;
    bool destroyCalled_ = false;
    K3GetIcoProc GetIco = nullptr;
    K3GetInfoProc GetInfo = nullptr;
    K3GetInfoExProc GetInfoEx = nullptr;
    K3InitProc Init = nullptr;
    K3ShowProc Show_I = nullptr;
    K3HideProc Hide_I = nullptr;
    K3SetColorProc SetColor_I = nullptr;
    K3ActivateProc Activate_I = nullptr;
    K3DeactivateProc Deactivate_I = nullptr;
    K3SelectProc Select_I = nullptr;
    K3SetLangProc SetLang_I = nullptr;
    K3DestroyProc Destroy_I = nullptr;
    void* ShowEx = nullptr;         // looked up when present, never called
    void* SelectScreen = nullptr;   // likewise
};

} // namespace k3::addons
