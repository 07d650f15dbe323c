// The C interface of the library: 32-bit handles through handle tables,
// UTF-8 text, caller-owned buffers. No exception leaves this file.
#include <cstring>
#include <exception>

#include "RemoteVaultdev.h"
#include "Vaultdev.h"
#include "Vaultdev.hpp"
#include "WriteFile.h"
#include "common/HandleTable.h"
#include "common/K3Logger.h"
#include "common/ShortString.h"
#include "platform/ProgramFolder.h"

using namespace vaultdev;
using k3::HandleTable;

namespace {

// This is a function-local static, built on first use with initialization that is safe across
// threads. Instance handles and write-file handles come from separate tables, so the same number
// can mean different things in each.
HandleTable<TVaultdev>& instances() {
    static HandleTable<TVaultdev> t;
    return t;
}
HandleTable<TWriteFile>& writeFiles() {
    static HandleTable<TWriteFile> t;
    return t;
}

// Remote instances are rejected here. Exports that go through local() do nothing on a remote
// handle, while the listing calls use find() and serve both kinds.
std::shared_ptr<TVaultdev> local(std::uint32_t h) {
    auto v = instances().find(h);
    return v && v->isLocal() ? v : nullptr;
}

// A null C string becomes an empty std::string.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// R is deduced from onError, so f's result must convert to it. Any exception is logged with the
// name of the export and turned into onError.
template <typename F, typename R>
R guarded(const char* where, R onError, F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        k3::WriteLog(std::string(where) + " " + e.what());
    } catch (...) {
        k3::WriteLog(std::string(where) + " unknown error");
    }
    return onError;
}

} // namespace

extern "C" {

VAULTDEV_API uint32_t CreateVaultdev(int64_t ReservedSpace, const char* DiskLetters) {
    return guarded("CreateVaultdev", 0u, [&] {
        // The log file is set again on every create call, before the instance is built.
        k3::setLogFile(k3::platform::programFolder() / "Vaultdev.txt");
        auto v = std::make_shared<TVaultdev>(ReservedSpace, text(DiskLetters), TVaultdevEnvironment::system());
        return instances().add(std::move(v));
    });
}

VAULTDEV_API uint32_t CreateVaultdevReader(const char* DiskLetters) {
    return guarded("CreateVaultdevReader", 0u, [&] {
        k3::setLogFile(k3::platform::programFolder() / "Vaultdev.txt");
        TVaultdevEnvironment env = TVaultdevEnvironment::system();
        // A reader has no cleaner thread and is created with a reserved space of 0.
        env.startCleaner = false;
        auto v = std::make_shared<TVaultdev>(0, text(DiskLetters), std::move(env));
        return instances().add(std::move(v));
    });
}

VAULTDEV_API uint32_t CreateRemoteVaultdev(const char* IP, uint16_t port) {
    return guarded("CreateRemoteVaultdev", 0u, [&] {
        k3::setLogFile(k3::platform::programFolder() / "Vaultdev.txt");
        std::shared_ptr<TVaultdev> v = std::make_shared<TRemoteVaultdev>(text(IP), port);
        return instances().add(std::move(v));
    });
}

VAULTDEV_API void SetEventCallBack(uint32_t instance, TVaultdevEventCallBack call_back, void* UserObj) {
    guarded("SetEventCallBack", 0, [&] {
        if (auto v = local(instance)) {
            if (call_back)
                v->SetEventCallBack([call_back, UserObj, instance](int32_t code, const std::string& t) {
                    call_back(UserObj, instance, code, t.c_str());
                });
            else
                v->SetEventCallBack(nullptr);
        }
        // guarded needs a value to return even for void exports, so these lambdas return 0.
        return 0;
    });
}

VAULTDEV_API void AddDiskLetter(uint32_t instance, const char* letters) {
    guarded("AddDiskLetter", 0, [&] {
        if (auto v = local(instance)) v->AddDrives(text(letters));
        return 0;
    });
}

VAULTDEV_API void DelDiskLetter(uint32_t instance, const char* letters) {
    guarded("DelDiskLetter", 0, [&] {
        if (auto v = local(instance)) v->DelDrives(text(letters));
        return 0;
    });
}

VAULTDEV_API const char* GetDiskLetters(uint32_t instance) {
    return guarded("GetDiskLetters", static_cast<const char*>(""), [&]() -> const char* {
        auto v = local(instance);
        // The string belongs to the instance. An unknown or remote handle gives "".
        return v ? v->DiskLettersC() : "";
    });
}

VAULTDEV_API void GetFullDiskList(uint32_t instance, uint8_t* dest) {
    guarded("GetFullDiskList", 0, [&] {
        auto v = local(instance);
        // Nothing is written when dest is null. Otherwise dest must hold what writeShortString
        // writes with a limit of 255.
        if (v && dest) k3::writeShortString(dest, 255, v->GetFullDiskList());
        return 0;
    });
}

VAULTDEV_API void SetMinFreeSize(uint32_t instance, int64_t size) {
    if (auto v = local(instance)) v->SetMinFreeSize(size);
}

VAULTDEV_API void SetDiskFullAction(uint32_t instance, uint8_t action) {
    if (auto v = local(instance)) v->SetDiskFullAction(action);
}

VAULTDEV_API uint8_t GetDiskFullAction(uint32_t instance) {
    auto v = local(instance);
    return v ? v->GetDiskFullAction() : 0;
}

VAULTDEV_API bool BeginRecordFile(uint32_t instance, double StartTime, const char* CamName, uint8_t RecType,
                                  const char* ServerName, char* FileName, int32_t BufSize, uint32_t FileSize,
                                  uint32_t* FileIdx) {
    // The outputs are cleared before anything else, so the caller sees 0 and an empty name on
    // every failure, including an exception inside guarded.
    if (FileIdx) *FileIdx = 0;
    if (FileName && BufSize > 0) FileName[0] = 0;
    return guarded("BeginRecordFile", false, [&] {
        auto v = local(instance);
        if (!v || !FileName || BufSize <= 0 || !FileIdx) return false;
        std::string name;
        auto wf = v->PrepareFileName(StartTime, text(CamName), RecType, text(ServerName), name,
                                     static_cast<std::size_t>(BufSize), FileSize);
        if (!wf) return false;
        // The name is copied with its terminating zero. BufSize was handed to PrepareFileName as
        // the limit.
        std::memcpy(FileName, name.c_str(), name.size() + 1);
        *FileIdx = writeFiles().add(std::shared_ptr<TWriteFile>(std::move(wf)));
        return true;
    });
}

VAULTDEV_API bool FlushWriteFile(uint32_t FileIdx) {
    // Errors from Flush are only logged, and the export reports true whatever happens.
    guarded("FlushWriteFile", 0, [&] {
        if (auto wf = writeFiles().find(FileIdx)) wf->Flush();
        return 0;
    });
    return true;
}

VAULTDEV_API bool EndRecordFile(uint32_t FileIdx) {
    bool ok = guarded("EndRecordFile", false, [&] {
        // take() removes the handle first, so a second EndRecordFile with the same index finds
        // nothing and returns false.
        auto wf = writeFiles().take(FileIdx);
        return wf && wf->Close();
    });
    // An unknown index is logged here too, because take() then yields null.
    if (!ok) k3::WriteLog("ERROR EndRecordFile" + std::to_string(FileIdx));
    return ok;
}

VAULTDEV_API int32_t GetServerList(uint32_t instance, uint8_t* Names, int32_t MaxCount, double Date) {
    return guarded("GetServerList", 0, [&] {
        // find(), not local(), is used here, so listing also works on remote instances.
        auto v = instances().find(instance);
        return v ? v->GetServerList(Names, MaxCount, Date) : 0;
    });
}

VAULTDEV_API int32_t GetCamList(uint32_t instance, const char* Servername, uint8_t* Names, int32_t MaxCount) {
    return guarded("GetCamList", 0, [&] {
        auto v = instances().find(instance);
        return v ? v->GetCamList(text(Servername), Names, MaxCount) : 0;
    });
}

VAULTDEV_API bool GetDays(uint32_t instance, uint8_t* Days, int32_t DaysCount, double FromDate, double ToDate) {
    return guarded("GetDays", false, [&] {
        auto v = instances().find(instance);
        return v ? v->GetDays(Days, DaysCount, FromDate, ToDate) : false;
    });
}

VAULTDEV_API int32_t GetRecordList(uint32_t instance, const char* Servername, const char* CamName, TRecordItem* Items,
                                   int32_t MaxCount, double Date) {
    return guarded("GetRecordList", 0, [&] {
        auto v = instances().find(instance);
        return v ? v->GetRecordList(text(Servername), text(CamName), Items, MaxCount, Date) : 0;
    });
}

VAULTDEV_API bool GetDaysEx(uint32_t instance, uint8_t* Days, int32_t DaysCount, double FromDate, double ToDate,
                            const char* ServerName, const char* CamName) {
    return guarded("GetDaysEx", false, [&] {
        auto v = local(instance);
        if (!v) {
            // On a missing or remote instance the whole Days array is zeroed, so the caller never
            // reads stale flags.
            if (Days && DaysCount > 0) std::memset(Days, 0, std::size_t(DaysCount));
            return false;
        }
        return v->GetDaysEx(Days, DaysCount, FromDate, ToDate, text(ServerName), text(CamName));
    });
}

VAULTDEV_API bool GetDirName(uint32_t instance, const char* Disk, const char* Servername, const char* CamName,
                             double Date, uint8_t* DirName) {
    return guarded("GetDirName", false, [&] {
        if (!DirName) return false;
        // A null or empty Disk becomes ' ', which is passed on as the drive.
        const char drive = Disk && Disk[0] ? Disk[0] : ' ';
        // A path of this machine: UTF-8, whatever the code page.
        k3::writeShortStringUtf8(DirName, 255,
                             TVaultdev::GetDirName(k3::platform::volumes(), drive, text(Servername), text(CamName), Date));
        return true;
    });
}

} // extern "C"
