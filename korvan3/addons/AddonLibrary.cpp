// Loading one add-on library and calling into it.
#include "korvan3/addons/AddonLibrary.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "common/HandleTable.h"
#include "common/K3Logger.h"
#include "common/LittleEndian.h"
#include "korvan3/addons/HostServices.h"
#include "korvan3/addons/SimpleCamFace.h"
#include "korvan3/core/Cam.h"
#include "platform/Library.h"

namespace k3::addons {

namespace {

// The loaded libraries by their 32-bit numbers.
HandleTable<platform::DynamicLibrary>& libraries() {
    // A function-local static, created on first use and shared by every library.
    static HandleTable<platform::DynamicLibrary> t;
    return t;
}

// Casts the exported address to the export's pointer type; yields null when the library lacks the
// name.
template <typename F>
F resolve(const platform::DynamicLibrary& lib, const char* name) {
    return reinterpret_cast<F>(lib.symbol(name));
}

} // namespace

std::string TAddonLibrary::missingExportText(const char* name) {
    return std::string("INCORRECT ADDON! Can`t find procedure ") + name;
}

// Each failure returns null, and the unique_ptr then destroys the partly built add-on: its handle
// is removed and the library unloaded, with Destroy only if Init already ran.
std::unique_ptr<TAddonLibrary> TAddonLibrary::Create(const std::filesystem::path& file, std::string& error) {
    error.clear();
    std::unique_ptr<TAddonLibrary> a(new TAddonLibrary());
    a->FileName = file;
    // 1. The library.
    auto lib = std::make_shared<platform::DynamicLibrary>();
    if (!lib->open(file.string())) {
        // The platform's own error text is preferred; an empty one is replaced by a generic
        // message naming the file.
        error = lib->error().empty() ? "cannot load " + file.string() : lib->error();
        return nullptr;
    }
    a->lib_ = lib;
    // The library is registered here, and the destructor removes this handle again.
    a->Handle = libraries().add(lib);
    // Only the first missing export's name is kept in error. The return value lets GetIco and
    // GetInfo stop loading at once, while the later exports are all checked first.
    auto required = [&](auto& slot, const char* name) {
        using F = std::remove_reference_t<decltype(slot)>;
        slot = resolve<F>(*lib, name);
        if (!slot && error.empty()) error = missingExportText(name);
        return slot != nullptr;
    };
    // 2. The icon, copied at once.
    if (!required(a->GetIco, "GetIco")) return nullptr;
    const K3AddonIcon* icon = a->GetIco();
    TIconRecord record;
    // A null icon, or one out of bounds, becomes the blank 16 x 16 picture in copyIcon.
    if (icon) record = {icon->Width, icon->Height, icon->Stride, icon->Pixels};
    a->ico = copyIcon(icon ? &record : nullptr);
    // 3. The information record, then the defaults of what GetInfoEx may change.
    if (!required(a->GetInfo, "GetInfo")) return nullptr;
    // DeviceType keeps whatever byte the add-on wrote. The flags set next are the defaults that
    // queryInfoEx passes to the add-on and may have overwritten.
    const TAddonInfo info = a->GetInfoAgain();
    a->DeviceType = static_cast<TDeviceType>(info.DeviceType);
    a->Name = info.Name;
    a->Description = info.Description;
    a->ShowPanel = info.ShowPanel;
    a->ShowInSettings = true;
    a->NeedImgStream = true;
    a->AutoActivate = false;
    a->CamType = -1;
    // 4. Optional.
    a->GetInfoEx = resolve<K3GetInfoExProc>(*lib, "GetInfoEx");
    // 5-6. Every required export before Init, so that a library that lacks
    // one is never initialised; then the optional ones.
    required(a->Init, "Init");
    required(a->Show_I, "Show");
    required(a->Hide_I, "Hide");
    required(a->SetColor_I, "SetColor");
    required(a->Activate_I, "Activate");
    required(a->Deactivate_I, "Deactivate");
    required(a->Select_I, "Select");
    required(a->SetLang_I, "SetLang");
    if (!error.empty()) return nullptr;
    a->Destroy_I = resolve<K3DestroyProc>(*lib, "Destroy");
    a->ShowEx = lib->symbol("ShowEx");
    a->SelectScreen = lib->symbol("SelectScreen");
    // This is set before Init, so Destroy still runs when Init declines or throws.
    a->initCalled_ = true;
    // Init receives the service lookup and this add-on object as its context; a zero answer counts
    // as declining.
    a->Inited = a->Init(&GetFunction, a.get()) != 0;
    if (!a->Inited) {
        WriteLog("LoadAddons | " + file.filename().string() + " declined in Init");
        return nullptr;   // freed: Destroy, then unloaded
    }
    // 7. What GetInfoEx says.
    a->queryInfoEx();
    // The lambdas capture the raw object pointer; the destructor clears them before the library is
    // unloaded.
    a->onActivate = [p = a.get()](TCam* cam, std::int32_t userObj) { return p->ActivateCam(cam, userObj); };
    a->onDeactivate = [p = a.get()](TCam* cam) { return p->DeactivateCam(cam); };
    return a;
}

void TAddonLibrary::CallDestroy() {
    // Init ran (whatever it answered): the add-on's own end.
    if (!initCalled_ || !Destroy_I || destroyCalled_) return;
    destroyCalled_ = true;
    try {
        // Any exception from Destroy is caught and logged with the file name, and destruction goes
        // on.
        Destroy_I();
    } catch (...) {
        WriteLog("TDynAddon.Destroy : " + FileName.filename().string());
    }
}

TAddonLibrary::~TAddonLibrary() {
    // The order matters: the icon is released, Destroy runs while the code is still loaded, the
    // callbacks are dropped, the handle is removed, and only then is the library unloaded.
    ico = QImage();
    CallDestroy();
    onActivate = nullptr;
    onDeactivate = nullptr;
    if (Handle) libraries().remove(Handle);
    lib_.reset();   // unloaded here
}

TAddonInfo TAddonLibrary::GetInfoAgain() const {
    // The record starts zeroed, so an add-on that writes fewer bytes leaves zeros, which parse as
    // an empty record.
    std::array<std::uint8_t, kInfoSize> record{};
    if (GetInfo) GetInfo(record.data(), static_cast<std::int32_t>(record.size()));
    return parseInfoRecord(record);
}

void TAddonLibrary::queryInfoEx() {
    if (!GetInfoEx) return;
    // Each flag travels as one byte in and out: the current default goes in, and whatever the
    // add-on leaves there is read back as nonzero or zero.
    std::uint8_t one = ShowInSettings ? 1 : 0;
    GetInfoEx(K3_INFOEX_SHOW_IN_SETTINGS, 0, &one, 1);
    ShowInSettings = one != 0;
    one = NeedImgStream ? 1 : 0;
    GetInfoEx(K3_INFOEX_NEED_IMG_STREAM, 0, &one, 1);
    NeedImgStream = one != 0;
    one = AutoActivate ? 1 : 0;
    GetInfoEx(K3_INFOEX_AUTO_ACTIVATE, 0, &one, 1);
    AutoActivate = one != 0;
    std::array<std::uint8_t, 8> mask{};
    // CamType crosses as eight little-endian bytes. The default -1 goes in as eight 0xFF bytes and
    // stays -1 if the add-on does not touch them.
    storeLE(mask.data(), CamType);
    GetInfoEx(K3_INFOEX_CAM_TYPE, 0, mask.data(), static_cast<std::int32_t>(mask.size()));
    CamType = loadLE<std::int64_t>(mask.data());
}

void TAddonLibrary::Show(K3WND wnd) const {
    if (Show_I) Show_I(wnd);
}

void TAddonLibrary::Hide() const {
    if (Hide_I) Hide_I();
}

void TAddonLibrary::SetColor(std::uint32_t backColor, std::uint32_t fontColor) const {
    if (SetColor_I) SetColor_I(backColor, fontColor);
}

void TAddonLibrary::SetLang(TLang lang) const {
    if (SetLang_I) SetLang_I(static_cast<std::int32_t>(lang));
}

bool TAddonLibrary::ActivateCam(TCam* cam, std::int32_t userObj) const {
    // A null camera, a missing export, or a camera with no face (it is going away) all answer
    // false.
    if (!cam || !Activate_I) return false;
    TSimpleCamFace* face = TSimpleCamFace::of(*cam);
    if (!face) return false;   // the camera is going away
    return Activate_I(face->c(), userObj) != 0;
}

bool TAddonLibrary::DeactivateCam(TCam* cam) const {
    if (!cam || !Deactivate_I) return false;
    TSimpleCamFace* face = TSimpleCamFace::of(*cam);
    // A missing export still answers false, unlike a missing face.
    if (!face) return true;   // never activated there: nothing to switch off
    return Deactivate_I(face->c()) != 0;
}

void TAddonLibrary::SelectCam(TCam* cam) const {
    if (!cam || !Select_I) return;
    if (TSimpleCamFace* face = TSimpleCamFace::of(*cam)) Select_I(face->c());
}

} // namespace k3::addons
