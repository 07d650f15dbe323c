// Reading, defaulting and writing of MS.o.
#include "korvan3/shell/MainSettings.h"

#include <cstring>
#include <exception>
#include <fstream>

#include "common/AtomicFile.h"
#include "common/K3Logger.h"
#include "common/LittleEndian.h"
#include "common/ShortString.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

namespace k3 {

namespace o = mainsettings;
using namespace k3::platform;

// Starts from a zero-filled image and writes each field at its offset from mainsettings. A short
// string takes one byte more than its capacity, so MainLabel (25) spans bytes 0..25 and
// MainVersion starts at 26. Bytes that no field covers, such as byte 51 between Lang at 50 and
// RightOffset at 52, stay zero.
TK3MainSettingsStruct::Bytes TK3MainSettingsStruct::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    writeShortString(b.data() + o::MainLabel, 25, MainLabel);
    w.put(o::MainVersion, MainVersion);
    writeShortString(b.data() + o::SkinName, 20, SkinName);
    w.put(o::ExitType, static_cast<std::uint8_t>(ExitType));
    w.put(o::Lang, static_cast<std::uint8_t>(Lang));
    w.put(o::RightOffset, RightOffset);
    w.put(o::BottomOffset, BottomOffset);
    writeShortString(b.data() + o::DiskLetters, 10, DiskLetters);
    w.putBool(o::LogEvents, LogEvents);
    w.put(o::DiskFullAct, DiskFullAct);
    w.putBool(o::Authorization, Authorization);
    w.putBool(o::showLockedCam, showLockedCam);
    w.putBool(o::autoLogin, autoLogin);
    w.putBool(o::TransparentLog, TransparentLog);
    writeShortString(b.data() + o::login, 20, login);
    w.putBool(o::ShowCPUUsage, ShowCPUUsage);
    writeShortString(b.data() + o::LoggerIP, 35, LoggerIP);
    // The 164 reserved bytes go back exactly as fromBytes read them, so whatever a file holds at
    // 135..298 survives a load followed by a save.
    w.putBytes(o::RESERVED, RESERVED.data(), RESERVED.size());
    w.putBool(o::ShowTime, ShowTime);
    w.put(o::MinFreeSize, MinFreeSize);
    w.putBool(o::synchronize_time, synchronize_time);
    w.put(o::sync_interval, sync_interval);
    return b;
}

// Reads the same offsets that toBytes writes, so every field round-trips; the uncovered gap bytes
// are never read.
TK3MainSettingsStruct TK3MainSettingsStruct::fromBytes(std::span<const std::uint8_t, kSize> b) {
    RecordReader r(b);
    TK3MainSettingsStruct s;
    s.MainLabel = readShortString(b.data() + o::MainLabel, 25);
    s.MainVersion = r.get<std::uint16_t>(o::MainVersion);
    s.SkinName = readShortString(b.data() + o::SkinName, 20);
    s.ExitType = static_cast<TExitType>(r.get<std::uint8_t>(o::ExitType));
    s.Lang = static_cast<TLang>(r.get<std::uint8_t>(o::Lang));
    s.RightOffset = r.get<std::int32_t>(o::RightOffset);
    s.BottomOffset = r.get<std::int32_t>(o::BottomOffset);
    s.DiskLetters = readShortString(b.data() + o::DiskLetters, 10);
    s.LogEvents = r.getBool(o::LogEvents);
    s.DiskFullAct = r.get<std::uint8_t>(o::DiskFullAct);
    s.Authorization = r.getBool(o::Authorization);
    s.showLockedCam = r.getBool(o::showLockedCam);
    s.autoLogin = r.getBool(o::autoLogin);
    s.TransparentLog = r.getBool(o::TransparentLog);
    s.login = readShortString(b.data() + o::login, 20);
    s.ShowCPUUsage = r.getBool(o::ShowCPUUsage);
    s.LoggerIP = readShortString(b.data() + o::LoggerIP, 35);
    std::memcpy(s.RESERVED.data(), b.data() + o::RESERVED, s.RESERVED.size());
    s.ShowTime = r.getBool(o::ShowTime);
    s.MinFreeSize = r.get<std::int32_t>(o::MinFreeSize);
    s.synchronize_time = r.getBool(o::synchronize_time);
    s.sync_interval = r.get<std::int32_t>(o::sync_interval);
    return s;
}

// MinFreeSize 2000 is the same value that Load falls back to when the stored one is out of range.
void TK3MainSettingsStruct::applyDefaults() {
    RightOffset = 170;
    BottomOffset = 70;
    ShowTime = true;
    ShowCPUUsage = true;
    SkinName = "Gray";
    Lang = TLang::lRUS;
    MinFreeSize = 2000;
    DiskLetters.clear();
    DiskFullAct = 0;
    LogEvents = false;
    LoggerIP = "localhost";
}

// Compares the decoded label, whereas Load compares the raw bytes of the label field.
bool TK3MainSettingsStruct::signatureValid() const {
    return MainLabel == kSignature && MainVersion == kVersion;
}

std::filesystem::path MainSettingsFile::defaultPath() { return programFolder() / kFileName; }

bool MainSettingsFile::Load(TK3MainSettingsStruct& s) { return Load(s, defaultPath()); }

bool MainSettingsFile::Load(TK3MainSettingsStruct& s, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened returns here, before s is touched.
    if (!in) return false;
    try {
        TK3MainSettingsStruct::Bytes image{};
        in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // A short file is not an error here. The read stops at end of file and gcount says how
        // many bytes arrived, so only bad() marks a failed read.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (in.bad()) return false;
        if (got < TK3MainSettingsStruct::kSize) {
            // Older, shorter files: these two fields did not exist yet. The
            // bytes of the file then land over the start of the record.
            TK3MainSettingsStruct::Bytes shortImage{};
            // Example: a 306-byte file fills bytes 0..305. That leaves synchronize_time (306)
            // false and sync_interval (308..311) at 60 from this pre-filled image.
            RecordWriter w(shortImage);
            w.putBool(o::synchronize_time, false);
            w.put<std::int32_t>(o::sync_interval, 60);
            std::memcpy(shortImage.data(), image.data(), got);
            image = shortImage;
        }
        s = TK3MainSettingsStruct::fromBytes(image);
        // The signature is compared byte for byte, length byte included.
        if (!shortStringEquals(image.data() + o::MainLabel, 25, TK3MainSettingsStruct::kSignature) ||
            s.MainVersion != TK3MainSettingsStruct::kVersion) {
            MessageBox("Error Load : Incorrect version", "", MB_ICONERROR);
            return false;
        }
        // MinFreeSize is in MiB. A value below 0 or above 300000, such as -1, is replaced by 2000
        // while the rest of the record is kept.
        if (s.MinFreeSize < 0 || s.MinFreeSize > 300000) s.MinFreeSize = 2000;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool MainSettingsFile::Save(TK3MainSettingsStruct& s, const SettingsSaveContext& ctx) {
    return Save(s, defaultPath(), ctx);
}

bool MainSettingsFile::Save(TK3MainSettingsStruct& s, const std::filesystem::path& file,
                            const SettingsSaveContext& ctx) {
    // The caller's s is itself stamped with the signature, the version and a normal exit type
    // before encoding, so afterwards it matches what was written.
    try {
        s.MainLabel = TK3MainSettingsStruct::kSignature;
        s.MainVersion = TK3MainSettingsStruct::kVersion;
        s.ExitType = TExitType::etNormal;
        // Each context callback is optional; an unset one leaves the field as s already holds it.
        // The texts are cut to the capacity of their string fields, 10 and 20, and the login is
        // refreshed only while Authorization is on.
        if (ctx.diskLetters) s.DiskLetters = cutToAnsiLength(ctx.diskLetters(), 10);
        if (ctx.diskFullAction) s.DiskFullAct = ctx.diskFullAction();
        if (s.Authorization && ctx.currentLogin) s.login = cutToAnsiLength(ctx.currentLogin(), 20);
        const auto bytes = s.toBytes();
        return writeFileAtomically(file, std::span<const std::uint8_t>(bytes), FileMode::Private);
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Runs in two passes. First every step's check runs, stopping at the first that fails; then, only
// if all passed, each step's run goes in order, stopping at the first failure. A missing check or
// run counts as success, and an exception counts as failure. Example with steps A, B, C: if B's
// check fails, nothing runs; if B's run fails, A stays applied and C is skipped.
bool transfer(const std::optional<std::filesystem::path>& folder,
              const std::vector<SettingsTransferStep>& steps, const TextLookup& text,
              const char* whatKey) {
    const std::string what = text(whatKey);
    auto box = [&](const char* outcomeKey, unsigned icon) {
        MessageBox("\"" + what + "\" - " + text(outcomeKey), "Korvan 3", icon);
    };
    // A cancelled folder choice shows a warning box and writes no log line.
    if (!folder) {
        box("s_Cancel", MB_ICONWARNING);
        return false;
    }
    auto attempt = [&](const std::function<bool(const std::filesystem::path&)>& fn) {
        try {
            return !fn || fn(*folder);
        } catch (const std::exception&) {
            return false;
        }
    };
    bool ok = true;
    for (const auto& step : steps) {
        ok = attempt(step.check);
        if (!ok) {
            WriteLog(std::string(whatKey) + ": " + step.name + " cannot be used");
            break;
        }
    }
    for (const auto& step : steps) {
        // ok still holds the result of the check pass, so a failed check skips every run.
        if (!ok) break;
        ok = attempt(step.run);
        if (!ok) WriteLog(std::string(whatKey) + ": " + step.name + " failed");
    }
    // Exactly one result box is shown on every path past the cancel check.
    box(ok ? "s_Succes" : "s_Error", ok ? MB_ICONINFORMATION : MB_ICONERROR);
    return ok;
}

} // namespace

// whatKey serves both as the text key for the box and, untranslated, as the prefix of the log
// lines.
bool exportSettings(const std::optional<std::filesystem::path>& folder,
                    const std::vector<SettingsTransferStep>& steps, const TextLookup& text) {
    return transfer(folder, steps, text, "s_Export_settings");
}

bool importSettings(const std::optional<std::filesystem::path>& folder,
                    const std::vector<SettingsTransferStep>& steps, const TextLookup& text) {
    return transfer(folder, steps, text, "s_Import_settings");
}

} // namespace k3
