// Loading the network board client libraries (NetClientLibrary.h).
#include "korvan3/sources/netboard/NetClientLibrary.h"

#include <utility>

#include "platform/Library.h"
#include "platform/MessageBox.h"

namespace k3::netclient_api {

namespace {

// The fixed texts of one vendor that drive loading, entry naming and the error boxes.
struct TVendorTexts {
    const char* library;         // as the operator sees it
    const char* prefix;          // of the entry names
    const char* startName;       // the start entry
    const char* loadCaption;     // "Wrong DLL" box
    const char* entryCaption;    // missing entry box
    std::uint32_t message;       // start-up message number
    std::int32_t defaultPort;
    // The entries in the order the vendor's loader resolves them.
    const char* order[12];
};

// The order list decides the order in which missing entries are reported, one box each.
constexpr TVendorTexts kHik{
    "hikclient.dll", "MP4_Client", "MP4_ClientStart_Other", "Net Hik Client SDK ERROR", "Net Hik Client SDK ERROR",
    1027, 5050,
    {"SetNetPort", "Startup", "Cleanup", "GetServerChanNum", "SetShowMode", "SetTTL", "SavePicFile", "Stop",
     "Start", "StartCapture", "StopCapture", "SetCapPicCallBack"}};
constexpr TVendorTexts kDahua{
    "dhvecclient.dll", "DH_Client", "DH_ClientStart", "Net Dahua Client SDK ERROR", "Net Dahun Client SDK ERROR",
    1028, 5060,
    {"SavePicFile", "StartCapture", "StopCapture", "Start", "Stop", "SetCapPicCallBack", "SetNetPort", "Startup",
     "Cleanup", "GetServerChanNum", "SetShowMode", "SetTTL"}};

// Any vendor value other than Hik selects the Dahua texts.
const TVendorTexts& texts(TNetVendor v) { return v == TNetVendor::Hik ? kHik : kDahua; }

// Function-local statics are created once, and their first-call initialisation is thread-safe, so
// each vendor always gets the same library object.
platform::DynamicLibrary& library(TNetVendor v) {
    // Never unmapped (see the header); deliberately leaked.
    static auto* hik = new platform::DynamicLibrary();
    static auto* dahua = new platform::DynamicLibrary();
    return v == TNetVendor::Hik ? *hik : *dahua;
}

} // namespace

// Each vendor's loader is created on first use and lives for the whole process; every caller of
// the same vendor shares its count, lock and entries.
TNetClientLoader& TNetClientLoader::of(TNetVendor vendor) {
    static TNetClientLoader hik(TNetVendor::Hik);
    static TNetClientLoader dahua(TNetVendor::Dahua);
    return vendor == TNetVendor::Hik ? hik : dahua;
}

// The port begins as the vendor's default: 5050 for Hik, 5060 for Dahua.
TNetClientLoader::TNetClientLoader(TNetVendor vendor)
    : vendor_(vendor), libraryName_(texts(vendor).library), port_(texts(vendor).defaultPort) {}

void TNetClientLoader::setLibraryName(std::string name) {
    std::lock_guard lk(lock_);
    libraryName_ = std::move(name);
}

void TNetClientLoader::SetPort(std::int32_t port) {
    std::lock_guard lk(lock_);
    port_ = port;
}

bool TNetClientLoader::Loaded() const {
    std::lock_guard lk(lock_);
    return loaded_;
}

int TNetClientLoader::LoadCount() const {
    std::lock_guard lk(lock_);
    return count_;
}

void TNetClientLoader::resolveAll() {
    const TVendorTexts& t = texts(vendor_);
    platform::DynamicLibrary& lib = library(vendor_);
    TNetClientEntries& e = entries_;
    for (const char* entry : t.order) {
        // Only "Start" has its own name, for example MP4_ClientStart_Other. Every other entry gets
        // the prefix, so "SetNetPort" becomes MP4_ClientSetNetPort.
        const std::string name = std::string(entry) == "Start" ? t.startName : std::string(t.prefix) + entry;
        void* sym = lib.symbol(name.c_str());
        // A missing symbol raises a box but does not stop the loop, so its slot is set to null.
        if (!sym)
            platform::MessageBox("Can\x60t find '" + name + "'", t.entryCaption, platform::MB_ICONERROR);
        const std::string_view n(entry);
        // The found address is cast to the slot's own function pointer type.
        auto bind = [&](auto& slot) { slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(sym); };
        if (n == "SetNetPort") bind(e.SetNetPort);
        else if (n == "Startup") bind(e.Startup);
        else if (n == "Cleanup") bind(e.Cleanup);
        else if (n == "GetServerChanNum") bind(e.GetServerChanNum);
        else if (n == "SetShowMode") bind(e.SetShowMode);
        else if (n == "SetTTL") bind(e.SetTTL);
        else if (n == "SavePicFile") bind(e.SavePicFile);
        else if (n == "Stop") bind(e.Stop);
        else if (n == "Start") bind(e.Start);
        else if (n == "StartCapture") bind(e.StartCapture);
        else if (n == "StopCapture") bind(e.StopCapture);
        else if (n == "SetCapPicCallBack") bind(e.SetCapPicCallBack);
    }
}

bool TNetClientLoader::Load() {
    std::lock_guard lk(lock_);
    // The user is counted before any check, so a failed load still needs its Free.
    ++count_;
    if (loaded_) return true;
    const TVendorTexts& t = texts(vendor_);
    if (!mapped_) {
        platform::DynamicLibrary& lib = library(vendor_);
        // If the open fails, mapped_ stays false and the next Load tries to open the file again.
        if (!lib.open(libraryName_)) {
            platform::MessageBox("Wrong DLL " + std::string(t.library) + "\r\n" + lib.error(), t.loadCaption,
                                 platform::MB_ICONERROR);
            return false;
        }
        mapped_ = true;
        resolveAll();
    }
    // After a Free has cleaned up, a later Load skips the mapping and only sets the port and calls
    // Startup again.
    applyPort(port_);
    // The library counts as loaded only when Startup was resolved and returns nonzero for the
    // vendor's message number (1027 or 1028).
    loaded_ = entries_.Startup && entries_.Startup(t.message, 0) != 0;
    return loaded_;
}

bool TNetClientLoader::Free() {
    std::lock_guard lk(lock_);
    // The count never goes below zero. Only the last user cleans up a started library, and it
    // stays mapped.
    if (count_ > 0) --count_;
    if (count_ == 0 && loaded_) {
        if (entries_.Cleanup) entries_.Cleanup();
        loaded_ = false;
    }
    return true;
}

// The second port is the first plus ten: 5050 gives 5050 and 5060.
void TNetClientLoader::applyPort(std::int32_t port) {
    if (entries_.SetNetPort)
        entries_.SetNetPort(static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(port + 10));
}

std::int32_t TNetClientLoader::ChannelCount(const std::string& address, std::int32_t port) {
    std::lock_guard lk(lock_);
    // The ports are set and the call made under one lock, so another server's ports cannot come
    // between them. The result keeps its low 16 bits: 0x00010004 gives 4.
    if (!loaded_ || !entries_.GetServerChanNum) return 0;
    applyPort(port);
    return entries_.GetServerChanNum(address.c_str()) & 0xFFFF;
}

std::int32_t TNetClientLoader::Start(const CLIENT_VIDEOINFO& ci, CLIENT_DATA_CALLBACK callback, std::int32_t port) {
    std::lock_guard lk(lock_);
    // Returns -1 without touching the library when it is not loaded or has no Start entry.
    if (!loaded_ || !entries_.Start) return -1;
    applyPort(port);
    return entries_.Start(&ci, callback);
}

} // namespace k3::netclient_api
