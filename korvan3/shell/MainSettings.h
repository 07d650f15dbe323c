// TK3MainSettingsStruct: the station-wide options, stored raw as the 312-byte
// file "MS.o" in the program folder; loading with its version check, the
// defaults, saving, and export/import of the station's settings.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvan3/core/Vocabulary.h"

namespace k3 {

struct TK3MainSettingsStruct {
    static constexpr std::size_t kSize = 312;
    static constexpr const char* kSignature = "Korvan 3 Main Settings";
    static constexpr std::uint16_t kVersion = 1;
    static constexpr std::size_t kReservedSize = 164;

    std::string MainLabel;                 // String[25]
    std::uint16_t MainVersion = 0;
    std::string SkinName;                  // String[20]
    TExitType ExitType = TExitType::etNormal;
    TLang Lang = TLang::lUKR;
    std::int32_t RightOffset = 0;
    std::int32_t BottomOffset = 0;         // stored, not used for the layout
    std::string DiskLetters;               // String[10]
    bool LogEvents = false;
    std::uint8_t DiskFullAct = 0;
    bool Authorization = false;
    bool showLockedCam = false;
    bool autoLogin = false;
    bool TransparentLog = false;
    std::string login;                     // String[20]
    bool ShowCPUUsage = false;
    std::string LoggerIP;                  // String[35]
    std::array<std::uint8_t, kReservedSize> RESERVED{};   // carried unchanged
    bool ShowTime = false;
    std::int32_t MinFreeSize = 0;          // MiB
    bool synchronize_time = false;
    std::int32_t sync_interval = 0;        // hours

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes toBytes() const;
    static TK3MainSettingsStruct fromBytes(std::span<const std::uint8_t, kSize> bytes);

    // The values used when loading fails; other fields keep what loading left.
    void applyDefaults();
    bool signatureValid() const;
};

namespace mainsettings {
constexpr std::size_t MainLabel = 0, MainVersion = 26, SkinName = 28, ExitType = 49, Lang = 50,
                      RightOffset = 52, BottomOffset = 56, DiskLetters = 60, LogEvents = 71,
                      DiskFullAct = 72, Authorization = 73, showLockedCam = 74, autoLogin = 75,
                      TransparentLog = 76, login = 77, ShowCPUUsage = 98, LoggerIP = 99,
                      RESERVED = 135, ShowTime = 299, MinFreeSize = 300, synchronize_time = 306,
                      sync_interval = 308;
static_assert(RESERVED + TK3MainSettingsStruct::kReservedSize == ShowTime);
static_assert(sync_interval + 4 == TK3MainSettingsStruct::kSize);
} // namespace mainsettings

// What a save takes from the rest of the program at the moment of saving.
struct SettingsSaveContext {
    std::function<std::string()> diskLetters;       // storage instance's letters
    std::function<std::uint8_t()> diskFullAction;   // storage instance's action
    std::function<std::string()> currentLogin;      // when Authorization is on
};

class MainSettingsFile {
public:
    static constexpr const char* kFileName = "MS.o";

    // Loads into `s`. False for a missing file (record untouched), a foreign
    // or old file ("Error Load : Incorrect version", record holds what was
    // read) or a read error.
    static bool Load(TK3MainSettingsStruct& s, const std::filesystem::path& file);
    static bool Load(TK3MainSettingsStruct& s);
    // Writes atomically, owner read/write only.
    static bool Save(TK3MainSettingsStruct& s, const std::filesystem::path& file,
                     const SettingsSaveContext& ctx = {});
    static bool Save(TK3MainSettingsStruct& s, const SettingsSaveContext& ctx = {});
    static std::filesystem::path defaultPath();
};

// Export and import of the station's settings to and from a folder. Each
// step runs only when the previous one succeeded; steps already done stay
// done. The result box: caption "Korvan 3", "\"<what>\" - <outcome>".
struct SettingsTransferStep {
    std::string name;
    std::function<bool(const std::filesystem::path& folder)> run;
    // Import: whether the folder's file of this step can be applied. Every
    // check passes before the first step runs, so a folder that lacks a file
    // never leaves a half-imported station.
    std::function<bool(const std::filesystem::path& folder)> check = {};
};
using TextLookup = std::function<std::string(const std::string& key)>;

// folder nullopt = the operator cancelled the folder dialog. Returns true when
// every step succeeded.
bool exportSettings(const std::optional<std::filesystem::path>& folder,
                    const std::vector<SettingsTransferStep>& steps, const TextLookup& text);
bool importSettings(const std::optional<std::filesystem::path>& folder,
                    const std::vector<SettingsTransferStep>& steps, const TextLookup& text);

} // namespace k3
